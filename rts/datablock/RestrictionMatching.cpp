// Finding the rows of a compressed block that pass its prepared restrictions. Tests of packed or whole unsigned
// codes run here on the codes themselves: every such test is one interval of codes, run by the vector kernels of
// the running CPU over consecutive rows and by branch-free compaction over row lists; every other test goes to the
// value matchers. The first restriction that is not always true drives a range scan from a resumable position, and
// the others refine the rows it finds.
#include "rts/datablock/DataBlockScan.hpp"
#include "rts/datablock/DamagedColumn.hpp"

#include "rts/types/Type.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/datablock/BlockKernelFrame.hpp"
#include "rts/datablock/Compressor.hpp"
#include "rts/datablock/RestrictionMatchers.hpp"
#include "rts/datablock/ScanRestrictionState.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace norda {

namespace {

// What an inline code's test leaves of the column's codes: no code, every code, or the codes c with
// (c - low) mod 2^32 < span.
struct CodeInterval {
   enum Verdict : uint8_t { None, Every, Test } verdict;
   uint32_t low;
   uint32_t span;
};

// The bits of a code and the constant bits the tests use, by value layout 1 to 6.
constexpr uint32_t layoutBits[7] = {0, 1, 2, 4, 8, 16, 32};
constexpr uint64_t constantMask[7] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFFFF, 0xFFFFFFFF};

constexpr bool isInlineOpcode(uint32_t opcode) {
   return opcode >= RestrictionOpcode::Equal && opcode < RestrictionOpcode::NotNull && (opcode - RestrictionOpcode::Equal) % 7 != 0;
}

// The interval of codes that pass an inline opcode. Every operator is the half-open interval [begin, end) of the
// codes a layout can hold; a range whose lower bound exceeds its upper bound holds no code (the unsigned difference
// of the bounds would otherwise wrap and keep rows that neither comparison keeps), and a 1-bit comparison is decided
// from its constant like any other.
CodeInterval codeInterval(const ScanRestrictionState& state) {
   const uint32_t op = (state.opcode - RestrictionOpcode::Equal) / 7, layout = (state.opcode - RestrictionOpcode::Equal) % 7;
   uint64_t lo = 0, hi = 0;
   std::memcpy(&lo, state.operand1, sizeof lo);
   std::memcpy(&hi, state.operand2, sizeof hi);
   lo &= constantMask[layout];
   hi &= constantMask[layout];
   const uint64_t codes = uint64_t{1} << layoutBits[layout];
   uint64_t begin = 0, end = 0;
   switch (op) {
      case 0: begin = lo, end = lo + 1; break;
      case 1: begin = 0, end = lo; break;
      case 2: begin = 0, end = lo + 1; break;
      case 3: begin = lo + 1, end = codes; break;
      case 4: begin = lo, end = codes; break;
      case 5: begin = lo, end = hi + 1; break;
      case 6: begin = lo + 1, end = hi + 1; break;
      case 7: begin = lo, end = hi; break;
      default: begin = lo + 1, end = hi; break;
   }
   end = std::min(end, codes);
   if (begin >= end) return {CodeInterval::None, 0, 0};
   if (begin == 0 && end == codes) return {CodeInterval::Every, 0, 0};
   return {CodeInterval::Test, static_cast<uint32_t>(begin), static_cast<uint32_t>(end - begin)};
}

// The code of row r, as layout Bits stores it: packed codes from the most significant bits of each byte down,
// whole codes little-endian.
template <unsigned Bits>
inline uint32_t codeAt(const uint8_t* data, uint64_t r) {
   if constexpr (Bits == 1) return (data[r >> 3] >> (7 - (r & 7))) & 1u;
   if constexpr (Bits == 2) return (data[r >> 2] >> (6 - 2 * (r & 3))) & 3u;
   if constexpr (Bits == 4) return (data[r >> 1] >> (4 - 4 * (r & 1))) & 15u;
   if constexpr (Bits == 8) return data[r];
   if constexpr (Bits == 16) {
      uint16_t code;
      std::memcpy(&code, data + 2 * r, sizeof code);
      return code;
   }
   if constexpr (Bits == 32) {
      uint32_t code;
      std::memcpy(&code, data + 4 * r, sizeof code);
      return code;
   }
}

template <unsigned Bits>
inline uint32_t passes(const uint8_t* data, uint64_t r, const CodeInterval& t) {
   return codeAt<Bits>(data, r) - t.low < t.span;
}

// The data area must hold the codes of the rows below end: the codes are read without the compressor.
void checkCodesHeld(const DataBlock::ColumnView& column, uint32_t layout, uint64_t end) {
   if (end > column.tupleCount) RuntimeException::throwDatabasePhysicallyCorrupted("ObjectStore.BlockPartition.DataBlock.TupleCount");
   datablock::checkAreaHolds(column.data, (end * layoutBits[layout] + 7) / 8);
}

// Refines the n listed rows in place by an interval test of their packed codes: each row is stored and the write
// position advances by the test's outcome, two rows per step, both read before either is written.
template <unsigned Bits>
uint32_t refineCodes(const uint8_t* data, const CodeInterval& t, uint32_t* rows, uint32_t n) {
   uint32_t* out = rows;
   uint32_t i = 0;
   for (; i + 2 <= n; i += 2) {
      const uint32_t r0 = rows[i], r1 = rows[i + 1];
      const uint32_t p0 = passes<Bits>(data, r0, t), p1 = passes<Bits>(data, r1, t);
      *out = r0;
      out += p0;
      *out = r1;
      out += p1;
   }
   if (i < n) {
      const uint32_t r = rows[i];
      *out = r;
      out += passes<Bits>(data, r, t);
   }
   return static_cast<uint32_t>(out - rows);
}

// The plain-value kernels' form of a code interval: codes are their own unsigned keys.
datablock::PlainTest codeTest(const CodeInterval& t) {
   datablock::PlainTest test;
   test.setInterval(t.low, t.span - 1);
   return test;
}

// The kernel class of whole codes of layout 4, 5 or 6.
datablock::ValueClass wholeCodeClass(uint32_t layout) {
   return layout == 4 ? datablock::ValueClass::Unsigned8 : layout == 5 ? datablock::ValueClass::Unsigned16 : datablock::ValueClass::Unsigned32;
}

uint32_t refineInline(const DataBlock::ColumnView& column, const ScanRestrictionState& state, uint32_t* rows, uint32_t n, uint32_t highest) {
   const CodeInterval t = codeInterval(state);
   if (t.verdict == CodeInterval::None) return 0;
   if (t.verdict == CodeInterval::Every) return n;
   const uint32_t layout = (state.opcode - RestrictionOpcode::Equal) % 7;
   checkCodesHeld(column, layout, uint64_t{highest} + 1);
   const uint8_t* data = column.data.start;
   switch (layout) {
      case 1: return refineCodes<1>(data, t, rows, n);
      case 2: return refineCodes<2>(data, t, rows, n);
      case 3: return refineCodes<4>(data, t, rows, n);
      default:
         return datablock::plainKernels(wholeCodeClass(layout)).refine[0]({data, uint64_t{highest} + 1}, codeTest(t), {rows, n});
   }
}

// Writes from, from + 1, ..., from + n - 1, sixteen at a time with vector adds.
void fillRows(uint32_t* out, uint32_t from, uint32_t n) {
   __m128i next = _mm_add_epi32(_mm_set1_epi32(static_cast<int32_t>(from)), _mm_setr_epi32(0, 1, 2, 3));
   const __m128i four = _mm_set1_epi32(4), sixteen = _mm_set1_epi32(16);
   uint32_t i = 0;
   for (; i + 16 <= n; i += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), next);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), _mm_add_epi32(next, four));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_add_epi32(next, _mm_add_epi32(four, four)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 12), _mm_sub_epi32(_mm_add_epi32(next, sixteen), four));
      next = _mm_add_epi32(next, sixteen);
   }
   for (; i < n; ++i) out[i] = from + i;
}

// The batch loop of a range scan: batches bounded by the free output and the rows left, continued while the write
// position is below the midpoint; batch(first, n, out) writes the passing rows of [first, first + n) and returns the
// end it wrote.
template <class Batch>
uint32_t* batches(const datablock::RangeOutput& output, Batch&& batch) {
   uint32_t* write = output.write;
   uint32_t& position = *output.position;
   do {
      const auto n = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(output.outputEnd - write), output.rowEnd - position));
      write = batch(position, n, write);
      position += n;
   } while (write < output.midpoint && position < output.rowEnd);
   return write;
}

// The range scan of an inline code driving the block, prepared once for the passes of a call: the verdict of the
// interval and, where it tests, the kernel of the running CPU for the layout (packed codes of 1, 2 and 4 bits, whole
// codes of 8, 16 and 32 bits) with its access and test.
struct InlineRange {
   CodeInterval::Verdict verdict;
   uint32_t* (*kernel)(const datablock::PlainAccess&, const datablock::PlainTest&, const datablock::RangeForm&);
   datablock::PlainAccess access;
   datablock::PlainTest test;
};

void prepareInline(const DataBlock::ColumnView& column, const ScanRestrictionState& state, const CodeInterval& t, uint32_t rowEnd,
                   InlineRange& range) {
   range.verdict = t.verdict;
   if (t.verdict != CodeInterval::Test) return;
   const uint32_t layout = (state.opcode - RestrictionOpcode::Equal) % 7;
   checkCodesHeld(column, layout, rowEnd);
   range.access = {column.data.start, rowEnd};
   range.test = codeTest(t);
   range.kernel = layout <= 3 ? datablock::packedCodeKernels().range[layout - 1] : datablock::plainKernels(wholeCodeClass(layout)).range[0];
}

uint32_t* findInline(const InlineRange& range, const datablock::RangeOutput& output) {
   if (range.verdict == CodeInterval::None) {
      *output.position = output.rowEnd;
      return output.write;
   }
   if (range.verdict == CodeInterval::Every)
      return batches(output, [](uint32_t first, uint32_t n, uint32_t* out) {
         fillRows(out, first, n);
         return out + n;
      });
   return batches(output, [&](uint32_t first, uint32_t n, uint32_t* out) {
      return range.kernel(range.access, range.test, datablock::RangeForm{out, first, n});
   });
}

}

namespace {

// refineMatches once the highest row of the selection is known: the rows only thin out, so it bounds every read.
uint32_t refineBelow(const DataBlockHandle& block, const Type* columnTypes, const ScanRestriction* restrictions, uint32_t first, uint32_t end,
                     const RestrictionScanState& compiled, uint32_t* selection, uint32_t count, uint32_t highest) {
   const ScanRestrictionState* states = compiled.restrictionStates();
   for (uint32_t a = first; a < end && count; ++a) {
      const uint32_t attribute = restrictions[a].attribute;
      count = datablock::readingColumn(attribute, [&]() -> uint32_t {
         const DataBlockScan::ResolvedColumn column = DataBlockScan::resolve(block, attribute, columnTypes[attribute]);
         const uint32_t opcode = states[a].opcode;
         if (opcode == RestrictionOpcode::AllRows) return count;
         if (isInlineOpcode(opcode)) return refineInline(column.column, states[a], selection, count, highest);
         if (datablock::isValueMatcherOpcode(opcode))
            return static_cast<uint32_t>(datablock::refineByValues(column, columnTypes[attribute], restrictions, a, compiled, selection,
                                                                   selection + count, highest) -
                                         selection);
         return 0;
      });
   }
   return count;
}

}

uint32_t DataBlockScan::refineMatches(const DataBlockHandle& block, const Type* columnTypes, const ScanRestriction* restrictions,
                                      uint32_t first, uint32_t end, const RestrictionScanState& compiled, uint32_t* selection,
                                      uint32_t count) {
   if (first == end || count == 0) return count;
   // The largest row, not the last: a list out of order must not lead the reads out of the block.
   return refineBelow(block, columnTypes, restrictions, first, end, compiled, selection, count, datablock::highestRow(selection, count));
}

uint32_t DataBlockScan::findMatches(const DataBlockHandle& block, const Type* columnTypes, const ScanRestriction* restrictions,
                                    uint32_t count, const RestrictionScanState& compiled, uint32_t* output, uint32_t capacity,
                                    uint32_t* position) {
   if (*position < compiled.rowBegin) *position = compiled.rowBegin;
   const uint32_t rowEnd = compiled.rowEnd;
   if (*position >= rowEnd) return 0;
   const ScanRestrictionState* states = compiled.restrictionStates();
   uint32_t driving = 0;
   while (driving < count && states[driving].opcode == RestrictionOpcode::AllRows) ++driving;
   if (driving == count) {
      const uint32_t n = std::min(rowEnd - *position, capacity);
      fillRows(output, *position, n);
      *position += n;
      return n;
   }
   if (capacity == 0) return 0;
   uint32_t* const outputEnd = output + capacity;
   uint32_t* const midpoint = output + capacity / 2;
   uint32_t* committed = output;
   const ScanRestrictionState& state = states[driving];
   const uint32_t attribute = restrictions[driving].attribute;
   // The refinements inside name their own columns.
   return datablock::readingColumn(attribute, [&]() -> uint32_t {
      // The driving column and its test are the same in every pass of the call: the last passes of a call that fills
      // its buffer examine a few rows each, where finding the column again would cost more than testing them.
      const ResolvedColumn column = resolve(block, attribute, columnTypes[attribute]);
      const bool inlineCode = isInlineOpcode(state.opcode);
      const CodeInterval interval = inlineCode ? codeInterval(state) : CodeInterval{CodeInterval::None, 0, 0};
      if (!inlineCode && !datablock::isValueMatcherOpcode(state.opcode)) {
         // NoRows or an unknown code: no row of the block passes, so the block ends here instead of being asked for the
         // same rows again.
         *position = rowEnd;
         return 0;
      }
      InlineRange codes;
      if (inlineCode) prepareInline(column.column, state, interval, rowEnd, codes);
      datablock::PlainValueCall plain;
      const bool plainValues =
         !inlineCode && datablock::prepareValueRange(column, columnTypes[attribute], restrictions, driving, compiled, rowEnd, plain);
      // While the room holds a step of the kernels, a pass writes into it, the room about halved by each. Below that a
      // kernel's pass examines one step of rows into a list of its own and the rows that fit are taken, the position
      // set after the last of them when the buffer fills (the rows after it are examined again by the next call): the
      // buffer fills without passes of a few rows each, every one a call of the kernel for a partial step. Only a
      // kernel test alone examines rows twice: a refinement or a function filter reaches each row once.
      constexpr uint32_t step = 64;
      const bool kernelAlone = driving + 1 == count && ((inlineCode && codes.verdict == CodeInterval::Test) || plainValues);
      uint32_t scratch[step];
      while (committed != outputEnd && *position < rowEnd) {
         const auto room = static_cast<uint32_t>(outputEnd - committed);
         const bool direct = room >= step || !kernelAlone;
         const datablock::RangeOutput pass =
            direct ? datablock::RangeOutput{committed, midpoint, outputEnd, position, rowEnd}
                   : datablock::RangeOutput{scratch, scratch + step, scratch + step, position,
                                            static_cast<uint32_t>(std::min<uint64_t>(rowEnd, uint64_t{*position} + step))};
         uint32_t* const written = inlineCode    ? findInline(codes, pass)
                                   : plainValues ? datablock::findByPlainValues(plain, pass)
                                                 : datablock::findByValues(column, columnTypes[attribute], restrictions, driving, compiled, pass);
         // The pass wrote its rows ascending: the last is the highest. Without refinements it is not read: the load
         // would wait for the kernel's last wide store.
         if (!direct) {
            const uint32_t taken = std::min(static_cast<uint32_t>(written - scratch), room);
            committed = std::copy(scratch, scratch + taken, committed);
            if (taken == room) *position = scratch[taken - 1] + 1;
         } else if (driving + 1 == count) {
            committed = written;
         } else if (written != committed) {
            committed += refineBelow(block, columnTypes, restrictions, driving + 1, count, compiled, committed,
                                     static_cast<uint32_t>(written - committed), written[-1]);
         }
      }
      return static_cast<uint32_t>(committed - output);
   });
}

}
