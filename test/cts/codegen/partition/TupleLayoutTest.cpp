// Tests of the stored tuple layout: column placement by alignment, the null bitmap, and generated code that
// stores and loads columns of a tuple struct.
#include "cts/codegen/partition/TupleLayout.hpp"

#include "cts/codegen/builder/CodeContainer.hpp"
#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/infra/Column.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "ir/VMBackend.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "test/cts/codegen/GeneratedFunctionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace norda::codegen {
namespace {

Column column(const char* name, TypeTag tag, bool nullable) {
   return Column(name, Type(tag, nullable));
}

TEST(TupleLayoutTest, ColumnsArePlacedByDecreasingAlignment) {
   struct Case {
      std::vector<Column> columns;
      std::vector<uint32_t> offsets, nullBits;
      uint32_t nullOffset, nullSize, totalSize, memberCount;
   };
   std::vector<Column> nine;
   for (int i = 0; i < 9; ++i) nine.push_back(column("c", TypeTag::Integer, true));
   const Case cases[] = {
      {{column("b", TypeTag::BigInt, false), column("s", TypeTag::SmallInt, true), column("i", TypeTag::Integer, false)},
       {0, 12, 8}, {0, 1, 0}, 14, 1, 16, 4},
      {{column("b", TypeTag::BigInt, false), column("s", TypeTag::SmallInt, false), column("i", TypeTag::Integer, false)},
       {0, 12, 8}, {0, 0, 0}, 14, 0, 16, 3},
      {nine, {0, 4, 8, 12, 16, 20, 24, 28, 32}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 36, 2, 40, 10},
      {{column("t", TypeTag::Varchar, true), column("f", TypeTag::Bool, false), column("n", TypeTag::BigInt, true)},
       {0, 24, 16}, {1, 0, 2}, 25, 1, 32, 4},
      {{}, {}, {}, 0, 0, 0, 0},
   };
   for (const Case& c : cases) {
      TupleLayout layout;
      layout.build(c.columns, "t");
      ASSERT_EQ(layout.columns.size(), c.offsets.size());
      for (size_t i = 0; i < c.offsets.size(); ++i) {
         EXPECT_EQ(layout.columns[i].offset, c.offsets[i]) << i;
         EXPECT_EQ(layout.columns[i].nullIndex, c.nullBits[i]) << i;
      }
      EXPECT_EQ(layout.nullIndicators.offset, c.nullOffset);
      EXPECT_EQ(layout.nullIndicators.size, c.nullSize);
      EXPECT_EQ(layout.nullIndicators.slot, c.nullSize ? static_cast<int32_t>(c.memberCount - 1) : -1);
      EXPECT_EQ(layout.total, c.totalSize);
      EXPECT_EQ(layout.getTupleType().getMembers().size(), c.memberCount);
      EXPECT_EQ(layout.name, "t");
   }
}

// Generated code stores (bigint, nullable smallint, integer) into a tuple and reads the nullable column back.
class TupleLayoutCodeTest : public ::testing::Test {
   protected:
   TupleLayoutCodeTest() {
      layout.build(std::vector<Column>{column("b", TypeTag::BigInt, false), column("s", TypeTag::SmallInt, true),
                                       column("i", TypeTag::Integer, false)},
                   "t");
   }

   // store(tuple, b, s, sIsNull, i, iIsNull) with i's value nullable, then load(tuple) → s or -1 for NULL.
   void generate() {
      CodeGen codegen(container);
      ir::IRCodegen& builder = container.getModule();
      const ir::Type ptr = ir::Type(ir::Type::Int8).pointerTo();
      values::RawValue tuple, b, s, sNull, i, iNull;
      const FunctionArgument storeParameters[] = {{ptr, "tuple", &tuple}, {ir::Type::Int64, "b", &b}, {ir::Type::Int16, "s", &s},
                                                  {ir::Type::Int1, "sNull", &sNull}, {ir::Type::Int32, "i", &i},
                                                  {ir::Type::Int1, "iNull", &iNull}};
      {
         FunctionHelper helper(codegen, "store", ir::Type(), storeParameters);
         layout.storeColumn(codegen, tuple, 0, SqlValue{b, {}, layout.columns[0].type});
         layout.storeColumn(codegen, tuple, 1, SqlValue{s, sNull, layout.columns[1].type});
         layout.storeColumn(codegen, tuple, 2, SqlValue{i, iNull, Type(TypeTag::Integer, true)});
         helper.getReturnBlock(0);
         store.finishFrom(helper);
      }
      const FunctionArgument loadParameters[] = {{ptr, "tuple", &tuple}};
      FunctionHelper helper(codegen, "load", ir::Type::Int64, loadParameters);
      SqlValue value = layout.loadColumn(codegen, tuple, 1);
      ir::IRValue widened = builder.sext(value.data.value, ir::Type::Int64);
      helper.createReturnBlock({&codegen, builder.select(value.nullIndicator.value, builder.constInt64(-1), widened)});
      load.finishFrom(helper);
      container.compile(std::make_unique<VMBackend>(Backend::nullResolver));
   }

   template <class R, class... Arguments>
   static R run(const GeneratedFunction& function, Arguments... arguments) {
      return test::runGenerated<R>(function, arguments...);
   }

   TupleLayout layout;
   CodeContainer container;
   GeneratedFunction store, load;
};

TEST_F(TupleLayoutCodeTest, StoredColumnsAndNullBitsReadBack) {
   generate();
   alignas(8) uint8_t tuple[16];
   std::memset(tuple, 0xAB, sizeof tuple);
   run<uint8_t>(store, static_cast<void*>(tuple), int64_t{-5}, int16_t{7}, false, int32_t{9}, false);
   int64_t b;
   int32_t i;
   int16_t s;
   std::memcpy(&b, tuple, 8);
   std::memcpy(&i, tuple + 8, 4);
   std::memcpy(&s, tuple + 12, 2);
   EXPECT_EQ(b, -5);
   EXPECT_EQ(i, 9);
   EXPECT_EQ(s, 7);
   EXPECT_EQ(tuple[14] & 1, 0);
   EXPECT_EQ(run<int64_t>(load, static_cast<void*>(tuple)), 7);

   // NULL sets the bit and leaves the member as it was.
   run<uint8_t>(store, static_cast<void*>(tuple), int64_t{1}, int16_t{99}, true, int32_t{2}, false);
   std::memcpy(&s, tuple + 12, 2);
   EXPECT_EQ(s, 7);
   EXPECT_EQ(tuple[14] & 1, 1);
   EXPECT_EQ(tuple[14] & 0xFE, 0xAA);
   EXPECT_EQ(run<int64_t>(load, static_cast<void*>(tuple)), -1);
}

TEST_F(TupleLayoutCodeTest, NullIntoANotNullColumnRaises) {
   generate();
   alignas(8) uint8_t tuple[16] = {};
   try {
      run<uint8_t>(store, static_cast<void*>(tuple), int64_t{1}, int16_t{2}, false, int32_t{3}, true);
      ADD_FAILURE();
   } catch (const RuntimeException& error) {
      EXPECT_EQ(error.state, makeSqlstate("23502"));
   }
}

}
}
