// Test support for the block restriction preparations of Double and 128-bit columns: a column packed under one
// forced compression kind, one restriction prepared on it, a small evaluator of the prepared test (opcode, value
// layout, operands) over the block's stored codes and values, and the naive oracle, the scan's per-value test on
// the column's own rows.
#pragma once

#include "infra/util/RuntimeException.hpp"
#include "rts/datablock/ScanRestrictionState.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/runtime/kernel/PartitionScanKernels.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"
#include "test/infra/util/UnlimitedMemoryRegion.hpp"
#include "test/rts/datablock/DataBlockTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace norda::test {

// The chooser that stores a column under the kind when the packer offers it; offered collects what it offers.
inline DataBlock::CompressorChooser forceKind(CompressionKind kind, std::set<CompressionKind>* offered = nullptr) {
   return [kind, offered](const DataBlock::CompressorBase* const* candidates, const uint64_t* costs, uint32_t count) {
      for (uint32_t j = 0; j < count; ++j)
         if (offered) offered->insert(candidates[j]->getKind());
      for (uint32_t j = 0; j < count; ++j)
         if (candidates[j]->getKind() == kind) return j;
      return DataBlock::chooseCheapestCompressor(candidates, costs, count);
   };
}

// The kinds the packer offers for the column.
inline std::set<CompressionKind> offeredKinds(const TestColumn& column, uint32_t rows) {
   std::set<CompressionKind> offered;
   packColumns({column}, false, rows, DataBlock::TupleOrder::Keep, 0, 0, forceKind(~0u, &offered));
   return offered;
}

// distinct[i * distinct.size() / rows] in row i, so that each value's rows lie together (and the position index
// tells them apart); NULL in every nullEvery-th row when it is set (in every row for 1).
template <class T>
std::vector<std::optional<T>> clustered(const std::vector<T>& distinct, uint32_t rows, uint32_t nullEvery = 0) {
   std::vector<std::optional<T>> result;
   for (uint32_t i = 0; i < rows; ++i)
      result.push_back(nullEvery && i % nullEvery == 3 % nullEvery ? std::nullopt : std::optional(distinct[uint64_t{i} * distinct.size() / rows]));
   return result;
}

// One column packed under a kind the test forces.
struct ForcedBlock {
   PackedBlock packed;
   DataBlock::ColumnView column;
};
template <class T>
ForcedBlock packAs(Type type, const std::vector<std::optional<T>>& rows, CompressionKind kind) {
   ForcedBlock block{packColumns({makeColumn<T>(type, rows)}, false, static_cast<uint32_t>(rows.size()), DataBlock::TupleOrder::Keep, 0, 0,
                                 forceKind(kind)),
                     {}};
   block.column = block.packed.column(0);
   return block;
}

template <class T>
ScanRestriction makeRestriction(uint8_t mode, std::optional<T> value, std::optional<T> value2 = std::nullopt) {
   ScanRestriction r{};
   r.kind = mode;
   r.value1IsNull = !value;
   r.value2IsNull = !value2;
   if (value) std::memcpy(r.value1, &*value, sizeof(T));
   if (value2) std::memcpy(r.value2, &*value2, sizeof(T));
   return r;
}

// One restriction prepared on one column: the scan state with its one restriction state.
struct PreparedRestriction {
   alignas(8) uint8_t bytes[RestrictionScanState::bytes(1)] = {};
   MovableMemoryRegion region;

   RestrictionScanState& scan() { return *reinterpret_cast<RestrictionScanState*>(bytes); }
   ScanRestrictionState& state() { return scan().restrictionStates()[0]; }

   // The region's memory is limited to limit bytes (0: none).
   explicit PreparedRestriction(uint64_t limit = 0)
      : region(AllocationContext(1, std::make_unique<LimitingTracker>("transaction", limit, nullptr),
                                 std::make_unique<LimitingTracker>("disk_transaction", 0, nullptr), nullptr, 0, "transaction")) {}
   PreparedRestriction(const PreparedRestriction&) = delete;
   ~PreparedRestriction() {
      if (state().entryByteMap) region.deallocateLocked(state().entryByteMap, state().entryByteMapCapacity);
   }

   // Prepares the restriction with the candidate rows the whole column (or [begin, end) where given); the opcode and operands start as garbage,
   // so a preparation that leaves them shows.
   template <class Prepare>
   void prepare(const DataBlock::ColumnView& column, const ScanRestriction& restriction, Prepare&& preparation,
                const Collator* columnCollation = nullptr) {
      prepareWithin(0, column.tupleCount, column, restriction, preparation, columnCollation);
   }
   template <class Prepare>
   void prepareWithin(uint32_t begin, uint32_t end, const DataBlock::ColumnView& column, const ScanRestriction& restriction,
                      Prepare&& preparation, const Collator* columnCollation = nullptr) {
      scan().rowBegin = begin;
      scan().rowEnd = end;
      ScanRestrictionState& s = state();
      s.opcode = 0xDEAD;
      std::memset(s.operand1, 0xA5, 16);
      std::memset(s.operand2, 0xA5, 16);
      s.nullMatch = s.secondFlag = 0x5A;
      RestrictionContext context{&column, &scan(), &restriction, &s, columnCollation, nullptr};
      preparation(context, region);
   }
};

// What the evaluator reads of a column: the rows' values and NULL flags (those the column was packed from, which
// its decoders give back), the codes of a dictionary and the stored 32-bit words of a column of f32 values.
template <class T>
struct StoredRows {
   std::vector<T> values;
   std::vector<uint8_t> nulls;
   std::vector<uint32_t> codes;
   std::vector<uint32_t> words;
};

template <class T>
StoredRows<T> readStored(const DataBlock::ColumnView& column, BasicType basic, const std::vector<std::optional<T>>& rows) {
   const auto* compressor = static_cast<const BlockCompressor<T>*>(CompressorRegistry::instance().getCompressor(column.kind, basic));
   StoredRows<T> stored;
   uint32_t n = column.tupleCount;
   for (const auto& row : rows) {
      stored.values.push_back(row.value_or(T{}));
      stored.nulls.push_back(!row);
   }
   if (compressor->codeCount(column)) {
      stored.codes.resize(n);
      compressor->readCodeRange(column, 0, n, stored.codes.data());
   }
   if (column.kind == 39 || column.kind == 43) {
      stored.words.resize(n);
      std::memcpy(stored.words.data(), column.data.start, uint64_t{n} * 4);
   }
   return stored;
}

// The operator of an opcode of the operator rows applied to a three-way comparison with each operand.
inline bool operatorHolds(uint32_t base, int withFirst, int withSecond) {
   switch (base) {
      case 0: return withFirst == 0;
      case 1: return withFirst < 0;
      case 2: return withFirst <= 0;
      case 3: return withFirst > 0;
      case 4: return withFirst >= 0;
      case 5: return withFirst >= 0 && withSecond <= 0;
      case 6: return withFirst > 0 && withSecond <= 0;
      case 7: return withFirst >= 0 && withSecond < 0;
      default: return withFirst > 0 && withSecond < 0;
   }
}

// The rows of the candidate range that the prepared test keeps. compare is the three-way order of plain values
// the matchers use for the column's type.
template <class T>
std::vector<uint32_t> keptRows(PreparedRestriction& prepared, const StoredRows<T>& stored, const ScanRestriction& restriction,
                               const std::function<int(const T&, const T&)>& compare) {
   std::vector<uint32_t> rows;
   const ScanRestrictionState& state = prepared.state();
   uint32_t opcode = state.opcode;
   uint32_t begin = prepared.scan().rowBegin, end = prepared.scan().rowEnd;
   if (opcode == RestrictionOpcode::NoRows) {
      EXPECT_EQ(begin, 0u);
      EXPECT_EQ(end, 0u);
      return rows;
   }
   EXPECT_LE(opcode, RestrictionOpcode::Last);
   EXPECT_NE(opcode, RestrictionOpcode::JoinKeyFilter) << "no join-key rows here";
   for (uint32_t row = begin; row < end && row < stored.values.size(); ++row) {
      bool isNull = stored.nulls[row];
      bool holds = false;
      if (opcode == RestrictionOpcode::AllRows) {
         holds = true;
      } else if (opcode == RestrictionOpcode::NotNull) {
         holds = !isNull;
      } else if (opcode == RestrictionOpcode::FunctionFilter) {
         holds = isNull ? PartitionScanKernels::matchesNull(restriction, nullptr, nullptr)
                        : PartitionScanKernels::matches(restriction, Type(TypeTag::Unknown, true), reinterpret_cast<const uint8_t*>(&stored.values[row]),
                                                        nullptr, nullptr);
      } else {
         uint32_t base = (opcode - 2) / 7, layout = (opcode - 2) % 7;
         if (layout == PlainValues) {
            if (isNull) {
               holds = base == 0 && state.nullMatch == 1;
            } else {
               T first, second;
               std::memcpy(&first, state.operand1, sizeof(T));
               std::memcpy(&second, state.operand2, sizeof(T));
               holds = operatorHolds(base, compare(stored.values[row], first), base >= 5 ? compare(stored.values[row], second) : 0);
            }
         } else {
            const std::vector<uint32_t>& words = stored.codes.empty() ? stored.words : stored.codes;
            EXPECT_FALSE(words.empty()) << "a code layout on a column without codes";
            if (words.empty()) return rows;
            uint32_t first, second;
            std::memcpy(&first, state.operand1, 4);
            std::memcpy(&second, state.operand2, 4);
            auto order = [](uint32_t a, uint32_t b) { return a < b ? -1 : a > b ? 1 : 0; };
            holds = operatorHolds(base, order(words[row], first), base >= 5 ? order(words[row], second) : 0);
         }
      }
      if (holds) rows.push_back(row);
   }
   return rows;
}

// The rows whose value the scan's per-value test accepts (a NULL constant of a comparison accepts none).
template <class T>
std::vector<uint32_t> oracleRows(const std::vector<std::optional<T>>& rows, const ScanRestriction& r, Type type) {
   std::vector<uint32_t> kept;
   for (uint32_t row = 0; row < rows.size(); ++row) {
      bool holds;
      if (r.kind == ScanRestriction::False)
         holds = false;
      else if (r.kind == ScanRestriction::ColumnComparison)
         holds = true;
      else if (!rows[row])
         holds = PartitionScanKernels::matchesNull(r, nullptr, nullptr);
      else if (r.kind <= ScanRestriction::BetweenOpen && (r.value1IsNull || (r.kind >= ScanRestriction::BetweenClosed && r.value2IsNull)))
         holds = false;
      else
         holds = PartitionScanKernels::matches(r, type, reinterpret_cast<const uint8_t*>(&*rows[row]), nullptr, nullptr);
      if (holds) kept.push_back(row);
   }
   return kept;
}

// A function restriction's generated function: counts its calls, raises on a chosen value, else asks the test.
struct TestFunction {
   LambdaHolder holder;
   std::function<bool(bool isNull, const void* value)> test;
   uint32_t calls = 0;

   // The record is the holder, the first member.
   static bool call(void*, void*, bool isNull, const void* value, const void* record) {
      auto* self = reinterpret_cast<TestFunction*>(const_cast<void*>(record));
      ++self->calls;
      return self->test(isNull, value);
   }
   explicit TestFunction(std::function<bool(bool, const void*)> test) : test(std::move(test)) {
      holder.entry.store(reinterpret_cast<const void*>(&TestFunction::call));
   }
   ScanRestriction restriction() {
      ScanRestriction r{};
      r.kind = ScanRestriction::Lambda;
      r.predicate = &holder;
      return r;
   }
};

[[noreturn]] inline void raiseInTest() { throw RuntimeException(makeSqlstate("22012"), LocalizedString("test", "raised by a test function")); }

}
