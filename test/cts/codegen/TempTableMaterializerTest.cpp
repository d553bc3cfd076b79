// Tests of the generated operations on a temporary table's record, in VM and machine code: the record starts
// at its inline rows, appends grow the storage by the rule max(capacity + 128, capacity + capacity / 4) with
// the rows kept, a removal moves the last row into the gap, clearing keeps the storage and the tear-down gives
// the grown storage back; the rows are compared with a vector that the same operations change.
#include "cts/codegen/layout/TempTableMaterializer.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

// What the generated functions read: the query resources, the record, a value and a row id.
struct Input {
   QueryResources* resources;
   void* table;
   int64_t value;
   int64_t rowId;
};

// The record's fields as a function of a library reads them.
struct Record {
   int64_t size;
   int64_t capacity;
   const uint8_t* tuples;
};

constexpr uint32_t inlineRows = 3;

// The operations on one table as generated functions of an Input, run on a record of the table's size.
class TableOperations {
   public:
   // row gives the appended row's values from the input's value (read by calls.load(16, Int64)).
   TableOperations(const TempTableMaterializer& table, const std::function<std::vector<SqlValue>(test::GeneratedCalls&)>& row) : table(table) {
      ir::IRCodegen& ir = calls.ir;
      calls.codegen.setStringAllocatorSource([&ir] { return ir.constPtr(nullptr); });
      auto record = [&] { return calls.load(8, ir::Type::Ptr).value; };
      auto resources = [&] { return calls.load(0, ir::Type::Ptr).value; };
      initialize = calls.define([&] { return table.initialize(calls.codegen, record()), ir::IRValue::None; });
      append = calls.define([&] { return table.append(calls.codegen, record(), resources(), row(calls)), ir::IRValue::None; });
      remove = calls.define([&] { return table.removeRow(calls.codegen, record(), calls.load(24, ir::Type::Int64).value), ir::IRValue::None; });
      clear = calls.define([&] { return table.clear(calls.codegen, record()), ir::IRValue::None; });
      tearDown = calls.define([&] { return table.tearDown(calls.codegen, record(), resources()), ir::IRValue::None; });
   }

   // The run of the operations in one backend on a fresh record.
   class Run {
      public:
      Run(const TempTableMaterializer& table, const test::GeneratedCalls::Run& call, QueryResources& resources)
         : storage(table.getRecordSize() + table.getRecordAlignment()), call(call), resources(resources) {
         const uintptr_t start = reinterpret_cast<uintptr_t>(storage.data());
         address = storage.data() + (table.getRecordAlignment() - start % table.getRecordAlignment());
      }
      void operator()(ir::IRFunction function, int64_t value = 0, int64_t rowId = 0) {
         Input input{&resources, address, value, rowId};
         call(function, &input);
      }
      const Record& fields() const { return *reinterpret_cast<const Record*>(address); }
      // The inline rows follow the three fields.
      const uint8_t* scratchSpace() const { return address + sizeof(Record); }

      private:
      std::vector<uint8_t> storage;
      uint8_t* address = nullptr;
      const test::GeneratedCalls::Run& call;
      QueryResources& resources;
   };

   void forEachBackend(const std::function<void(Run&)>& body) {
      norda::test::QueryEnvironment environment;
      norda::test::SmallQueryResources resources{environment.transaction};
      calls.forEachBackend([&](const test::GeneratedCalls::Run& call) {
         Run run(table, call, resources);
         body(run);
      });
   }

   ir::IRFunction initialize, append, remove, clear, tearDown;

   private:
   const TempTableMaterializer& table;
   test::GeneratedCalls calls;
};

std::vector<SqlValue> bigint(test::GeneratedCalls& calls) { return {SqlValue{calls.load(16, ir::Type::Int64), {}, Type(TypeTag::BigInt, false)}}; }

TEST(TempTableMaterializerTest, RowsGrowOutOfTheInlineRoomAndStayInOrder) {
   const TempTableMaterializer table({Type(TypeTag::BigInt, true)}, inlineRows);
   // A nullable bigint: its value and its null flag, padded to 16 bytes.
   ASSERT_EQ(table.getRowLayout().getSize(), 16u);
   // A negative value is stored as NULL.
   TableOperations operations(table, [](test::GeneratedCalls& calls) {
      const values::RawValue value = calls.load(16, ir::Type::Int64);
      return std::vector<SqlValue>{{value, calls.value(calls.ir.slt(value.value, calls.ir.constInt64(0))), Type(TypeTag::BigInt, true)}};
   });
   operations.forEachBackend([&](TableOperations::Run& run) {
      const Record& fields = run.fields();
      // The rows as the record holds them, a NULL as nullopt.
      auto rows = [&] {
         std::vector<std::optional<int64_t>> held;
         for (int64_t i = 0; i < fields.size; ++i) {
            const uint8_t* row = fields.tuples + i * 16;
            int64_t value;
            std::memcpy(&value, row, sizeof value);
            held.push_back(row[8] ? std::nullopt : std::optional<int64_t>(value));
         }
         return held;
      };

      run(operations.initialize);
      EXPECT_EQ(fields.size, 0);
      EXPECT_EQ(fields.capacity, int64_t{inlineRows});
      EXPECT_EQ(fields.tuples, run.scratchSpace());
      std::vector<std::optional<int64_t>> expected;
      int64_t capacity = inlineRows;
      for (int64_t value = 0; value < 1500; ++value) {
         const int64_t stored = value % 7 == 3 ? -1 : value;
         run(operations.append, stored);
         if (static_cast<int64_t>(expected.size()) == capacity) capacity = std::max(capacity + 128, capacity + capacity / 4);
         expected.push_back(stored < 0 ? std::nullopt : std::optional<int64_t>(stored));
         ASSERT_EQ(fields.capacity, capacity) << value;
         ASSERT_EQ(fields.tuples == run.scratchSpace(), capacity == inlineRows) << value;
      }
      EXPECT_EQ(rows(), expected);
      // Removals: the last row, a middle one, the first; the last row takes each gap.
      for (int64_t rowId : {int64_t{1499}, int64_t{700}, int64_t{0}, int64_t{5}}) {
         run(operations.remove, 0, rowId);
         expected[rowId] = expected.back();
         expected.pop_back();
         EXPECT_EQ(rows(), expected) << rowId;
      }
      // The next append takes the place after the rows left.
      run(operations.append, 77);
      expected.push_back(77);
      EXPECT_EQ(rows(), expected);
      const uint8_t* grown = fields.tuples;
      run(operations.clear);
      EXPECT_EQ(fields.size, 0);
      EXPECT_EQ(fields.capacity, capacity);
      EXPECT_EQ(fields.tuples, grown);
      run(operations.append, 42);
      EXPECT_EQ(rows(), (std::vector<std::optional<int64_t>>{42}));
      run(operations.tearDown);
      EXPECT_EQ(fields.size, 0);
      EXPECT_EQ(fields.capacity, int64_t{inlineRows});
      EXPECT_EQ(fields.tuples, run.scratchSpace());
      // A table that never left its inline rows has nothing to give back.
      run(operations.append, 7);
      run(operations.tearDown);
      EXPECT_EQ(fields.tuples, run.scratchSpace());
   });
}

// The removals a delete makes, from the highest row id down, keep the other rows: the last row moves into
// each gap.
TEST(TempTableMaterializerTest, RemovingFromTheHighestRowIdDownKeepsTheOtherRows) {
   struct Case {
      int64_t count;
      std::vector<int64_t> removed;  // in the order of removal
      std::vector<int64_t> left;
   };
   const std::vector<Case> cases = {
      {4, {3, 1}, {0, 2}},
      {4, {1}, {0, 3, 2}},
      {4, {3}, {0, 1, 2}},
      {1, {0}, {}},
      {5, {4, 3, 2, 1, 0}, {}},
      // More rows than the inline room holds: 38 moves into 20's place, then 37 into 0's.
      {40, {39, 20, 0}, [] {
          std::vector<int64_t> left = {37};
          for (int64_t value = 1; value < 37; ++value) left.push_back(value == 20 ? 38 : value);
          return left;
       }()},
   };
   const TempTableMaterializer table({Type(TypeTag::BigInt, false)}, inlineRows);
   TableOperations operations(table, bigint);
   operations.forEachBackend([&](TableOperations::Run& run) {
      auto rows = [&] {
         std::vector<int64_t> held(static_cast<size_t>(run.fields().size));
         for (size_t i = 0; i < held.size(); ++i) std::memcpy(&held[i], run.fields().tuples + i * 8, sizeof(int64_t));
         return held;
      };
      for (const Case& c : cases) {
         SCOPED_TRACE(std::to_string(c.count) + " rows");
         run(operations.initialize);
         for (int64_t value = 0; value < c.count; ++value) run(operations.append, value);
         for (int64_t rowId : c.removed) run(operations.remove, 0, rowId);
         EXPECT_EQ(rows(), c.left);
         run(operations.tearDown);
      }
      // An append after a removal takes the freed place at the end.
      run(operations.initialize);
      for (int64_t value = 0; value < 3; ++value) run(operations.append, value);
      run(operations.remove, 0, 0);
      run(operations.append, 7);
      EXPECT_EQ(rows(), (std::vector<int64_t>{2, 1, 7}));
      run(operations.tearDown);
   });
}

// Without inline rows the first append already takes storage from the query's memory.
TEST(TempTableMaterializerTest, ATableWithoutInlineRowsGrowsAtItsFirstRow) {
   const TempTableMaterializer table({Type(TypeTag::BigInt, false)}, 0);
   EXPECT_EQ(table.getRecordSize(), sizeof(Record));
   TableOperations operations(table, bigint);
   operations.forEachBackend([&](TableOperations::Run& run) {
      run(operations.initialize);
      EXPECT_EQ(run.fields().capacity, 0);
      run(operations.append, 9);
      EXPECT_EQ(run.fields().size, 1);
      EXPECT_EQ(run.fields().capacity, 128);
      int64_t value;
      std::memcpy(&value, run.fields().tuples, sizeof value);
      EXPECT_EQ(value, 9);
      run(operations.tearDown);
      EXPECT_EQ(run.fields().capacity, 0);
      EXPECT_EQ(run.fields().size, 0);
   });
}

}
}
