// The value matchers of prepared restrictions: rows are decoded in pieces by the column's compressor and each
// value is tested as the restriction's opcode says. Dictionary columns with an entry byte map test each entry at
// most once per block, and only when a row that reaches the restriction holds it.
#include "rts/datablock/RestrictionMatchers.hpp"

#include "rts/types/Type.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/datablock/Compressor.hpp"
#include "rts/datablock/PlainValueKernels.hpp"
#include "rts/datablock/StorageTypes.hpp"
#include "rts/datablock/VariableSizeKernels.hpp"
#include "rts/runtime/kernel/PartitionAttributeEntry.hpp"
#include "rts/runtime/kernel/HashTableKeyProbe.hpp"
#include "rts/runtime/kernel/PartitionScanKernels.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace norda::datablock {

namespace {

// Rows are decoded in pieces of this many, through buffers on the stack.
constexpr uint32_t pieceRows = 512;

// The scan-restriction kind of each operator of the opcodes, in opcode order.
constexpr uint8_t operatorKinds[9] = {ScanRestriction::Equal,         ScanRestriction::Less,
                                      ScanRestriction::LessEqual,     ScanRestriction::Greater,
                                      ScanRestriction::GreaterEqual,  ScanRestriction::BetweenClosed,
                                      ScanRestriction::BetweenLeftOpen, ScanRestriction::BetweenRightOpen,
                                      ScanRestriction::BetweenOpen};

// The types whose values of storage type T compare as T does, so that the test needs no per-value type dispatch.
template <class T>
bool comparesAsStored(const Type& type) {
   if (type.getTagCode() & 1) return false;
   const TypeTag tag = type.getTag();
   if constexpr (std::is_same_v<T, int16_t>) return tag == TypeTag::SmallInt;
   if constexpr (std::is_same_v<T, int32_t>) return tag == TypeTag::Integer;
   if constexpr (std::is_same_v<T, int64_t>) return tag == TypeTag::BigInt || tag == TypeTag::Numeric;
   if constexpr (std::is_same_v<T, uint32_t>) return tag == TypeTag::Date;
   if constexpr (std::is_same_v<T, uint64_t>) return tag == TypeTag::Time || tag == TypeTag::Timestamp || tag == TypeTag::TimestampTZ;
   return false;
}

// The test of one restriction on one decoded value, set up once per call.
template <class T>
class ValueTest {
   public:
   ValueTest(const ScanRestriction& restriction, const ScanRestrictionState& state, const Type& type, const RestrictionScanState& compiled)
      : restriction(restriction), type(type), queryState(compiled.queryState), threadState(compiled.threadState) {
      const uint32_t opcode = state.opcode;
      if (opcode == RestrictionOpcode::NotNull) {
         mode = Mode::NotNull;
      } else if (opcode == RestrictionOpcode::JoinKeyFilter || opcode == RestrictionOpcode::FunctionFilter) {
         // The restriction is mode 12 or 11 itself; today's per-value test calls its probe or its function.
         mode = Mode::Restriction;
         if (opcode == RestrictionOpcode::JoinKeyFilter) {
            // The scan keeps the table's key bits in the filter's state (words null: the values are hashed).
            probe = true;
            std::memcpy(&stateBits, reinterpret_cast<const uint8_t*>(&state) + joinKeyBitsOffset, sizeof stateBits);
         }
      } else if (opcode == RestrictionOpcode::Equal && state.nullMatch) {
         // Operand 1 is the NULL sentinel: exactly the NULL rows qualify.
         mode = Mode::NullRows;
      } else {
         op = (opcode - RestrictionOpcode::Equal) / 7;
         comparison = restriction;
         comparison.kind = operatorKinds[op];
         comparison.value1IsNull = comparison.value2IsNull = false;
         std::memcpy(comparison.value1, state.operand1, sizeof comparison.value1);
         std::memcpy(comparison.value2, state.operand2, sizeof comparison.value2);
         if constexpr (std::is_integral_v<T> && sizeof(T) >= 2) {
            if (comparesAsStored<T>(type)) {
               mode = Mode::Stored;
               std::memcpy(&low, state.operand1, sizeof(T));
               std::memcpy(&high, state.operand2, sizeof(T));
               return;
            }
         }
         mode = Mode::Compare;
      }
   }

   // A join-key filter's probe of many values at once, with the key bits the scan made of its table, if any.
   bool probesByBatch() const { return probe; }
   const HashTableKeyBits* keyBits() const { return &stateBits; }
   const ScanRestriction& restrictionOf() const { return restriction; }
   const Type& typeOf() const { return type; }
   void* queryStateOf() const { return queryState; }
   void* threadStateOf() const { return threadState; }

   bool operator()(const T& value, uint8_t isNull) const {
      switch (mode) {
         case Mode::Stored: return !isNull && stored(value);
         case Mode::Compare:
            return !isNull && PartitionScanKernels::matches(comparison, type, reinterpret_cast<const uint8_t*>(&value), queryState, threadState);
         case Mode::NullRows: return isNull;
         case Mode::NotNull: return !isNull;
         case Mode::Restriction:
            return isNull ? PartitionScanKernels::matchesNull(restriction, queryState, threadState)
                          : PartitionScanKernels::matches(restriction, type, reinterpret_cast<const uint8_t*>(&value), queryState, threadState);
      }
      return false;
   }

   private:
   enum class Mode : uint8_t { Stored, Compare, NullRows, NotNull, Restriction };

   bool stored(const T& v) const {
      if constexpr (!std::is_integral_v<T>) return false;
      else switch (op) {
         case 0: return v == low;
         case 1: return v < low;
         case 2: return v <= low;
         case 3: return v > low;
         case 4: return v >= low;
         case 5: return low <= v && v <= high;
         case 6: return low < v && v <= high;
         case 7: return low <= v && v < high;
         default: return low < v && v < high;
      }
   }

   const ScanRestriction& restriction;
   ScanRestriction comparison{};
   Type type;
   void* queryState;
   void* threadState;
   Mode mode = Mode::Compare;
   bool probe = false;
   HashTableKeyBits stateBits{};
   uint32_t op = 0;
   T low{};
   T high{};
};

// A restriction's test over pieces of rows of one column: by value, or by the entry byte map of a dictionary column.
template <class T>
class PieceTest {
   public:
   PieceTest(const DataBlockScan::ResolvedColumn& resolved, const Type& type, const ScanRestriction& restriction,
             const ScanRestrictionState& state, const RestrictionScanState& compiled)
      : column(resolved.column), compressor(static_cast<const BlockCompressor<T>&>(*resolved.compressor)),
        test(restriction, state, type, compiled) {
      // The map holds one byte per dictionary entry, zeroed for the block's entries only: the 8-bit offsets of a
      // truncated column number more values than its summary counts, so only dictionary codes go through it.
      if (state.entryByteMap && compressor.getScheme() == static_cast<int>(CompressionScheme::Dictionary)) {
         entries = compressor.codeCount(column);
         // With key bits a join-key filter tests each row by its bit, cheaper than looking up its entry.
         if (entries <= state.entryByteMapCapacity && !(test.probesByBatch() && test.keyBits()->words)) map = state.entryByteMap;
      }
   }

   // Writes, from out on, the rows[i] (or first + i for a range) of the n rows that pass; returns the end written.
   // out may equal rows: each row is read before its place is written.
   uint32_t* listed(const uint32_t* rows, uint32_t n, uint32_t* out) {
      if (map) {
         compressor.readCodes(column, rows, n, codes);
         return byEntry(rows, 0, n, out);
      }
      compressor.decode(column, rows, n, values, nulls);
      return byValue(rows, 0, n, out);
   }
   uint32_t* range(uint32_t first, uint32_t n, uint32_t* out) {
      if (map) {
         compressor.readCodeRange(column, first, n, codes);
         return byEntry(nullptr, first, n, out);
      }
      compressor.decodeRange(column, first, n, values, nulls);
      return byValue(nullptr, first, n, out);
   }

   private:
   // The positions among values[0 .. n) of the values that are keys of a join-key filter's table (NULL ones as the
   // table holds the NULL key), by the scan's probe kernel: it hashes a group of values before it reads their slots,
   // or tests the key bits. Returns the end of the positions kept, from positions on.
   const uint32_t* probePositions(uint32_t n) {
      PartitionAttributeEntry piece{};
      piece.width = sizeof(T);
      piece.nullMask = 1;
      piece.type = test.typeOf();
      for (uint32_t i = 0; i < n; ++i) positions[i] = i;
      return PartitionScanKernels::refineNullable(piece, test.restrictionOf(), positions, positions, positions + n,
                                                  reinterpret_cast<const uint8_t*>(values), nulls, 1, 1, test.queryStateOf(),
                                                  test.threadStateOf(), test.keyBits());
   }

   uint32_t* byValue(const uint32_t* rows, uint32_t first, uint32_t n, uint32_t* out) {
      if (test.probesByBatch()) {
         const uint32_t* kept = probePositions(n);
         for (const uint32_t* p = positions; p < kept; ++p) *out++ = rows ? rows[*p] : first + *p;
         return out;
      }
      for (uint32_t i = 0; i < n; ++i) {
         const uint32_t row = rows ? rows[i] : first + i;
         *out = row;
         out += test(values[i], nulls[i]);
      }
      return out;
   }

   uint32_t* byEntry(const uint32_t* rows, uint32_t first, uint32_t n, uint32_t* out) {
      if (test.probesByBatch()) {
         // The piece's entries not evaluated yet, each once (marked 3 meanwhile), probed together.
         uint32_t pending = 0;
         for (uint32_t i = 0; i < n; ++i) {
            uint8_t& verdict = map[codes[i]];
            if (verdict) continue;
            verdict = 3;
            pendingCodes[pending] = codes[i];
            compressor.decodeCodes(column, codes[i], 1, &values[pending], &nulls[pending]);
            ++pending;
         }
         if (pending) {
            for (uint32_t k = 0; k < pending; ++k) map[pendingCodes[k]] = 1;
            for (const uint32_t *p = positions, *kept = probePositions(pending); p < kept; ++p) map[pendingCodes[*p]] = 2;
         }
         // Every code of the piece has its verdict (1 fails, 2 passes): its byte keeps the row, without a branch. (The
         // codes were read through the compressor, which checked them against the entry count.)
         if (rows)
            for (uint32_t i = 0; i < n; ++i) {
               *out = rows[i];
               out += map[codes[i]] >> 1;
            }
         else
            for (uint32_t i = 0; i < n; ++i) {
               *out = first + i;
               out += map[codes[i]] >> 1;
            }
         return out;
      }
      // The codes were read through the compressor, which checked them against the entry count.
      const CodeVerdicts verdicts{map, entries};
      for (uint32_t i = 0; i < n; ++i) {
         const uint32_t row = rows ? rows[i] : first + i;
         const bool passes = verdicts.passes(codes[i], [&](uint32_t code) {
            T value;
            uint8_t isNull;
            compressor.decodeCodes(column, code, 1, &value, &isNull);
            return test(value, isNull);
         });
         *out = row;
         out += passes;
      }
      return out;
   }

   const DataBlock::ColumnView& column;
   const BlockCompressor<T>& compressor;
   ValueTest<T> test;
   uint8_t* map = nullptr;
   uint32_t entries = 0;
   // Raw storage, so that a test made for every pass does not first zero a piece of values it may never decode.
   alignas(T) unsigned char valueBytes[pieceRows * sizeof(T)];
   T* const values = reinterpret_cast<T*>(valueBytes);
   uint8_t nulls[pieceRows];
   uint32_t codes[pieceRows];
   uint32_t positions[pieceRows];
   uint32_t pendingCodes[pieceRows];
};

[[noreturn]] void rowOutsideColumn() { RuntimeException::throwDatabasePhysicallyCorrupted("ObjectStore.BlockPartition.DataBlock.TupleCount"); }

}

uint32_t* refineByValues(const DataBlockScan::ResolvedColumn& column, const Type& type, const ScanRestriction* restrictions,
                         uint32_t index, const RestrictionScanState& compiled, uint32_t* begin, uint32_t* end, uint32_t highest) {
   if (begin == end) return begin;
   if (highest >= column.column.tupleCount) rowOutsideColumn();
   const ScanRestrictionState& state = compiled.restrictionStates()[index];
   if (!isValueMatcherOpcode(state.opcode)) return begin;
   PlainValueCall call;
   if (preparePlainValueCall(column, type, restrictions[index], state, call))
      return begin + call.refine({begin, static_cast<uint32_t>(end - begin)});
   StringCall strings;
   if (prepareStringCall(column, type, restrictions[index], state, compiled, strings))
      return begin + strings.refine({begin, static_cast<uint32_t>(end - begin)});
   return dispatchStorageType(column.basic, [&]<class T>(StorageTag<T>) {
      PieceTest<T> pieces(column, type, restrictions[index], state, compiled);
      uint32_t* out = begin;
      for (uint32_t* piece = begin; piece < end;) {
         const auto n = static_cast<uint32_t>(std::min<ptrdiff_t>(pieceRows, end - piece));
         out = pieces.listed(piece, n, out);
         piece += n;
      }
      return out;
   });
}

// Batches of as many rows as the output has room for, until the output passes its midpoint or the rows end. A
// batch interrupted by an error leaves the position where the batch before it ended.
template <class Range>
uint32_t* rangeInBatches(const RangeOutput& output, uint32_t* write, Range&& range) {
   uint32_t& position = *output.position;
   do {
      const auto batch = static_cast<uint32_t>(std::min<uint64_t>(static_cast<uint64_t>(output.outputEnd - write), output.rowEnd - position));
      write = range(write, position, batch);
      position += batch;
   } while (write < output.midpoint && position < output.rowEnd);
   return write;
}

bool prepareValueRange(const DataBlockScan::ResolvedColumn& column, const Type& type, const ScanRestriction* restrictions, uint32_t index,
                       const RestrictionScanState& compiled, uint32_t rowEnd, PlainValueCall& call) {
   if (rowEnd > column.column.tupleCount) rowOutsideColumn();
   const ScanRestrictionState& state = compiled.restrictionStates()[index];
   return isValueMatcherOpcode(state.opcode) && preparePlainValueCall(column, type, restrictions[index], state, call);
}

uint32_t* findByPlainValues(const PlainValueCall& call, const RangeOutput& output) {
   if (*output.position >= output.rowEnd) return output.write;
   return rangeInBatches(output, output.write, [&](uint32_t* at, uint32_t from, uint32_t rows) { return call.range({at, from, rows}); });
}

uint32_t* findByValues(const DataBlockScan::ResolvedColumn& column, const Type& type, const ScanRestriction* restrictions,
                       uint32_t index, const RestrictionScanState& compiled, const RangeOutput& output) {
   const uint32_t position = *output.position;
   uint32_t* write = output.write;
   if (position >= output.rowEnd) return write;
   PlainValueCall call;
   if (prepareValueRange(column, type, restrictions, index, compiled, output.rowEnd, call)) return findByPlainValues(call, output);
   const ScanRestrictionState& state = compiled.restrictionStates()[index];
   if (!isValueMatcherOpcode(state.opcode)) return write;
   StringCall strings;
   if (prepareStringCall(column, type, restrictions[index], state, compiled, strings))
      return rangeInBatches(output, write, [&](uint32_t* at, uint32_t from, uint32_t rows) { return strings.range({at, from, rows}); });
   return dispatchStorageType(column.basic, [&]<class T>(StorageTag<T>) {
      PieceTest<T> pieces(column, type, restrictions[index], state, compiled);
      return rangeInBatches(output, write, [&](uint32_t* at, uint32_t from, uint32_t rows) {
         for (uint32_t done = 0; done < rows;) {
            const uint32_t n = std::min(pieceRows, rows - done);
            at = pieces.range(from + done, n, at);
            done += n;
         }
         return at;
      });
   });
}

}
