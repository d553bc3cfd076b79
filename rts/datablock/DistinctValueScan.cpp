// The distinct-value path of compressed data blocks: the gate, the code range of the prepared restrictions and
// the walks over a column's codes (dictionary entries, the single value) or over its 1-byte truncation codes.
// Values are decoded by the column's own compressor, so strings go through its checked slot decode and float
// dictionaries of double columns are widened as the row decoders widen them.
#include "rts/datablock/DistinctValueScan.hpp"

#include "rts/datablock/Compressor.hpp"
#include "rts/datablock/CompressorRegistry.hpp"
#include "rts/datablock/DamagedColumn.hpp"
#include "rts/datablock/DataBlock.hpp"
#include "rts/datablock/DataBlockHandle.hpp"
#include "rts/datablock/ScanRestrictionState.hpp"
#include "rts/datablock/StorageTypes.hpp"
#include "rts/runtime/kernel/PartitionScanKernels.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"
#include "rts/types/Type.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace norda {

namespace {

// Where the next call resumes and whether the walk is finished.
struct DistinctScanResult {
   uint32_t position;
   bool done;
};

// An opcode is an operator's base (2, 9, ..., 58) plus the value layout: 0 compares decoded values, 1 to 6 codes.
constexpr uint32_t lastComparison = RestrictionOpcode::OpenRange + Codes32Bit;
bool isComparison(uint32_t opcode) { return opcode >= RestrictionOpcode::Equal && opcode <= lastComparison; }
bool isCodeComparison(uint32_t opcode) { return isComparison(opcode) && (opcode - RestrictionOpcode::Equal) % 7 != 0; }

uint64_t operandOf(const uint8_t* operand) {
   uint32_t word;
   std::memcpy(&word, operand, sizeof word);
   return word;
}

// Decides for one decoded value, or NULL, whether it passes every restriction the code range left open.
struct ValueFilter {
   const DistinctScanRestrictions& restrictions;
   const Type& columnType;
   bool needsValueCheck;

   const ScanRestrictionState& state(uint32_t i) const { return restrictions.prepared->restrictionStates()[i]; }
   bool probed(uint32_t i) const { return restrictions.probed && restrictions.probed[i]; }
   void* queryState() const { return restrictions.prepared->queryState; }
   void* threadState() const { return restrictions.prepared->threadState; }

   // A restriction whose prepared test is folded into the code range or holds for every row needs no value.
   bool decided(uint32_t i) const {
      const uint32_t opcode = state(i).opcode;
      return !probed(i) && (opcode == RestrictionOpcode::AllRows || opcode == RestrictionOpcode::NotNull || isCodeComparison(opcode));
   }

   bool passes(const uint8_t* value) const {
      if (!needsValueCheck) return true;
      for (uint32_t i = 0; i < restrictions.count; ++i)
         if (!decided(i) && !PartitionScanKernels::matches(restrictions.restrictions[i], columnType, value, queryState(), threadState()))
            return false;
      return true;
   }

   // A NULL passes only what accepts it: a test on codes has admitted code 0 already, a test that holds for every
   // row holds for the NULL rows, a not-NULL test never does, and everything else says so itself.
   bool passesNull() const {
      for (uint32_t i = 0; i < restrictions.count; ++i) {
         const uint32_t opcode = state(i).opcode;
         if (opcode == RestrictionOpcode::NotNull && !probed(i)) return false;
         if (decided(i)) continue;
         if (!PartitionScanKernels::matchesNull(restrictions.restrictions[i], queryState(), threadState())) return false;
      }
      return true;
   }
};

// The values of one call: written from the call's first output position on, up to its room.
template <class T>
struct DistinctWriter {
   const DistinctScanOutput& output;
   uint32_t first;
   uint32_t room;
   uint32_t produced = 0;

   bool full() const { return produced >= room; }
   uint32_t left() const { return room - produced; }
   void values(const T* v, uint32_t n) {
      std::memcpy(output.values + (uint64_t{first} + produced) * sizeof(T), v, uint64_t{n} * sizeof(T));
      if (output.nullIndicators) std::memset(nullRow(), 0, uint64_t{n} * output.nullBytesPerRow);
      produced += n;
   }
   void value(const T& v) {
      std::memcpy(output.values + (uint64_t{first} + produced) * sizeof(T), &v, sizeof(T));
      if (output.nullIndicators) std::memset(nullRow(), 0, output.nullBytesPerRow);
      ++produced;
   }
   void null() {
      const T zero{};
      std::memcpy(output.values + (uint64_t{first} + produced) * sizeof(T), &zero, sizeof(T));
      if (output.nullIndicators) {
         uint8_t* row = nullRow();
         std::memset(row, 0, output.nullBytesPerRow);
         row[output.nullBit / 8] |= static_cast<uint8_t>(1u << (output.nullBit % 8));
      }
      ++produced;
   }

   private:
   uint8_t* nullRow() const { return output.nullIndicators + (uint64_t{first} + produced) * output.nullBytesPerRow; }
};

template <class T>
bool produce(DistinctWriter<T>& writer, const ValueFilter& filter, const T& value, uint8_t isNull) {
   if (isNull) {
      if (!filter.passesNull()) return false;
      writer.null();
   } else {
      if (!filter.passes(reinterpret_cast<const uint8_t*>(&value))) return false;
      writer.value(value);
   }
   return true;
}

// Dictionary and single-value columns: the codes of the range, each standing for one distinct value of the block.
template <class T>
DistinctScanResult walkCodes(const BlockCompressor<T>& compressor, const DataBlock::ColumnView& column, const CodeRange& range,
                             uint32_t start, const ValueFilter& filter, DistinctWriter<T>& writer) {
   const uint32_t count = compressor.codeCount(column);
   const uint64_t first = std::max<uint64_t>(start, range.low);
   if (range.empty || count == 0 || first >= count || first > range.high) return {start, true};
   const uint64_t last = std::min<uint64_t>(range.high, count - 1);
   constexpr uint32_t chunk = 64;
   T values[chunk];
   uint8_t nulls[chunk];
   if (!filter.needsValueCheck) {
      // No value to test: the entries go out in runs, a NULL one as the restrictions on NULLs say.
      const bool nullPasses = filter.passesNull();
      uint64_t code = first;
      while (code <= last && !writer.full()) {
         const auto n = static_cast<uint32_t>(std::min<uint64_t>({chunk, last - code + 1, writer.left()}));
         compressor.decodeCodes(column, static_cast<uint32_t>(code), n, values, nulls);
         for (uint32_t k = 0; k < n;) {
            uint32_t end = k;
            while (end < n && !nulls[end]) ++end;
            writer.values(values + k, end - k);
            if (end < n && nullPasses) writer.null();
            k = end + 1;
         }
         code += n;
      }
      return {static_cast<uint32_t>(code), code > last};
   }
   for (uint64_t code = first; code <= last;) {
      const auto n = static_cast<uint32_t>(std::min<uint64_t>(chunk, last - code + 1));
      compressor.decodeCodes(column, static_cast<uint32_t>(code), n, values, nulls);
      for (uint32_t k = 0; k < n; ++k) {
         const uint64_t next = code + k + 1;
         if (produce(writer, filter, values[k], nulls[k]) && writer.full()) return {static_cast<uint32_t>(next), next > last};
      }
      code += n;
   }
   return {static_cast<uint32_t>(last + 1), true};
}

// The rows [first, end) by their codes: each code in the range, the first time this call meets it, stands for its
// value. Codes beyond the flags' reach (a dictionary larger than a block) are tested at every row.
template <class T>
DistinctScanResult walkRowCodes(const BlockCompressor<T>& compressor, const DataBlock::ColumnView& column, const CodeRange& range,
                                uint32_t first, uint32_t end, const ValueFilter& filter, DistinctWriter<T>& writer) {
   end = std::min(end, column.tupleCount);
   if (first >= end) return {first, true};
   if (range.empty || range.low > range.high) return {end, true};
   constexpr uint64_t flagBits = uint64_t{1} << 17;
   std::array<uint64_t, flagBits / 64> seen{};
   constexpr uint32_t chunk = 256;
   uint32_t codes[chunk];
   for (uint32_t row = first; row < end;) {
      const uint32_t n = std::min(chunk, end - row);
      compressor.readCodeRange(column, row, n, codes);
      for (uint32_t k = 0; k < n; ++k) {
         const uint32_t code = codes[k];
         if (code < range.low || code > range.high) continue;
         if (code < flagBits) {
            uint64_t& word = seen[code / 64];
            const uint64_t bit = uint64_t{1} << (code % 64);
            if (word & bit) continue;
            // Marked before it is tested: a code whose value fails is not tested again.
            word |= bit;
         }
         T value;
         uint8_t isNull;
         compressor.decodeCodes(column, code, 1, &value, &isNull);
         const uint32_t next = row + k + 1;
         if (produce(writer, filter, value, isNull) && writer.full()) return {next, next >= end};
      }
      row += n;
   }
   return {end, true};
}

const DataBlock::CompressorBase* compressorOf(const DataBlock::ColumnView& column, BasicType basic) {
   if (column.kind >= compressionKindCount) return nullptr;
   return CompressorRegistry::instance().getCompressor(column.kind, basic);
}

}

CodeRange computeCodeRange(const ScanRestrictionState* states, uint32_t count) {
   CodeRange range;
   auto raise = [&](uint64_t low) { range.low = std::max(range.low, low); };
   auto lower = [&](uint64_t high) { range.high = std::min(range.high, high); };
   // "code < 0" and "code < e" with e = 0 admit no code.
   auto below = [&](uint64_t bound) {
      if (bound == 0)
         range.empty = true;
      else
         lower(bound - 1);
   };
   for (uint32_t i = 0; i < count; ++i) {
      const ScanRestrictionState& state = states[i];
      const uint32_t opcode = state.opcode;
      if (!isComparison(opcode)) {
         if (opcode == RestrictionOpcode::JoinKeyFilter || opcode == RestrictionOpcode::FunctionFilter) range.needsValueCheck = true;
         continue;
      }
      if (!isCodeComparison(opcode)) {
         range.needsValueCheck = true;
         continue;
      }
      const uint64_t d = operandOf(state.operand1), e = operandOf(state.operand2);
      switch (opcode - (opcode - RestrictionOpcode::Equal) % 7) {
         case RestrictionOpcode::Equal:
            raise(d);
            lower(d);
            break;
         case RestrictionOpcode::Less: below(d); break;
         case RestrictionOpcode::LessEqual: lower(d); break;
         case RestrictionOpcode::Greater: raise(d + 1); break;
         case RestrictionOpcode::GreaterEqual: raise(d); break;
         case RestrictionOpcode::ClosedRange:
            raise(d);
            lower(e);
            break;
         case RestrictionOpcode::LeftOpenRange:
            raise(d + 1);
            lower(e);
            break;
         case RestrictionOpcode::RightOpenRange:
            raise(d);
            below(e);
            break;
         default:
            raise(d + 1);
            below(e);
            break;
      }
   }
   if (range.low > range.high) range.empty = true;
   return range;
}

bool canScanDistinctValues(const DataBlockHandle& block, const DistinctScanRestrictions& restrictions, const Type& columnType,
                           uint32_t column, const std::function<void(uint32_t)>& loadColumn) {
   const RestrictionScanState& prepared = *restrictions.prepared;
   if (prepared.rowBegin >= prepared.rowEnd) return false;
   uint32_t tupleCount;
   std::memcpy(&tupleCount, block.buffers[0].start, sizeof tupleCount);
   const bool wholeBlock = prepared.rowBegin == 0 && prepared.rowEnd >= tupleCount;
   const ScanRestrictionState* states = prepared.restrictionStates();
   for (uint32_t i = 0; i < restrictions.count; ++i) {
      const ScanRestriction& r = restrictions.restrictions[i];
      const uint32_t opcode = states[i].opcode;
      // The row code compares two columns of a row; the block's values of one cannot stand in for that.
      if (r.kind == ScanRestriction::ColumnComparison) return false;
      if (opcode == RestrictionOpcode::NoRows || opcode > RestrictionOpcode::Last) return false;
      if (r.attribute == column) continue;
      // Another column's restriction may only hold for every row, and must not have narrowed the block's rows:
      // the values of the rows outside would count as well.
      const bool probed = restrictions.probed && restrictions.probed[i];
      if (opcode != RestrictionOpcode::AllRows || probed || !wholeBlock) return false;
   }
   // The load names its own failures.
   if (loadColumn) loadColumn(column);
   return datablock::readingColumn(column, [&] {
      const DataBlock::ColumnView view = DataBlock::readColumn(block, column);
      const DataBlock::CompressorBase* compressor = compressorOf(view, columnType.getBasicType());
      return compressor && compressor->supportsDistinctScan();
   });
}

DistinctScanProgress scanDistinctValues(const DataBlockHandle& block, const DistinctScanRange& range, const DistinctScanRestrictions& restrictions,
                                        const Type& columnType, uint32_t column, const DistinctScanOutput& output, uint32_t produced,
                                        uint32_t capacity) {
   return datablock::readingColumn(column, [&]() -> DistinctScanProgress {
      const DataBlock::ColumnView view = DataBlock::readColumn(block, column);
      const BasicType basic = columnType.getBasicType();
      const DataBlock::CompressorBase* base = compressorOf(view, basic);
      if (!base || !base->supportsDistinctScan() || produced >= capacity) return {};
      const CodeRange codes = computeCodeRange(restrictions.prepared->restrictionStates(), restrictions.count);
      bool needsValueCheck = codes.needsValueCheck;
      for (uint32_t i = 0; restrictions.probed && i < restrictions.count; ++i) needsValueCheck |= restrictions.probed[i];
      const ValueFilter filter{restrictions, columnType, needsValueCheck};
      // Only dictionaries and single values know their values without the rows.
      const bool byEntries = range.rowBegin == 0 && range.rowEnd >= view.tupleCount &&
                             base->getScheme() != static_cast<int>(CompressionScheme::Truncation);
      return datablock::dispatchStorageType(basic, [&]<class T>(datablock::StorageTag<T>) -> DistinctScanProgress {
         const auto& compressor = static_cast<const BlockCompressor<T>&>(*base);
         DistinctWriter<T> writer{output, produced, capacity - produced};
         if (!byEntries) {
            const DistinctScanResult result = walkRowCodes(compressor, view, codes, range.rowBegin, range.rowEnd, filter, writer);
            return {writer.produced, result.done, false, result.position};
         }
         try {
            const DistinctScanResult result = walkCodes(compressor, view, codes, range.entry, filter, writer);
            return {writer.produced, result.done, true, result.position};
         } catch (const RuntimeException& e) {
            // A restriction raised on an entry. A row-by-row scan raises for the block's first row whose value
            // raises, which the entries' order does not tell: the rows are walked from the first on instead, and
            // the first of them whose value raises raises. A damaged block is reported as it was met.
            if (e.state == makeSqlstate("XX001")) throw;
         }
         DistinctWriter<T> rowWriter{output, produced, capacity - produced};
         const DistinctScanResult result = walkRowCodes(compressor, view, codes, 0, view.tupleCount, filter, rowWriter);
         return {rowWriter.produced, result.done, false, result.position};
      });
   });
}

}
