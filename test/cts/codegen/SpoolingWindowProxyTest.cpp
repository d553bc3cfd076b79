// Tests of the spooling window's proxies: their signatures, the class type that starts like the spooling sort's,
// and generated code that computes a discrete median per partition through them with generated callbacks.
#include "cts/codegen/proxy/SpoolingWindowProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "cts/codegen/proxy/SpoolingSortProxy.hpp"
#include "rts/segment/DatabasePartition.hpp"
#include "test/infra/util/SeedTestSupport.hpp"
#include "test/ir/VMBackendTestSupport.hpp"
#include "test/rts/operator/SpoolingTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <span>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::SpoolingWindow;
// Checks the SpoolingWindow proxies by signature and class layout, then drives a whole window
// computation through generated code. The fixture compiles four functions the test calls (start,
// store, produce, finish) and four callbacks the window calls (a consumer, two comparators and an
// aggregate). Rows are two 64-bit words, partition then value, and results are folded into one
// 64-bit state. The calls must run as start, one store per row, produce, then finish, because the
// window lives in raw storage that the generated code itself initialises and destroys.
constexpr uint8_t I1 = ir::Type::Int1, I32 = ir::Type::Int32, I64 = ir::Type::Int64, F64 = ir::Type::Float64,
                  PTR = ir::Type::Ptr;

TEST(SpoolingWindowProxyTest, SignaturesFollowTheRunTimeFunctions) {
   const char* window = "norda::SpoolingWindow*";
   const test::ProxyRow rows[] = {
      {P::Cinitialize::object(), P::Cinitialize::binding(), "void",
       {window, "norda::QueryResources*", "int32", "int32", "int8*", "int8*", "int8*", "int8*", "int64"},
       {{PTR, 0}, {PTR, 0}, {I32, 0}, {I32, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}, {I64, 0}}},
      {P::Cdestroy::object(), P::Cdestroy::binding(), "void", {window}, {{PTR, 0}}},
      {P::CproduceOutput::object(), P::CproduceOutput::binding(), "void", {window, "int8*"}, {{PTR, 0}, {PTR, 0}}, 1},
      {P::CreleaseMem::object(), P::CreleaseMem::binding(), "void", {window}, {{PTR, 0}}, 1},
      {P::Creset::object(), P::Creset::binding(), "void", {window}, {{PTR, 0}}, 1},
      {P::CstoreInputTuple::object(), P::CstoreInputTuple::binding(), "int8*", {window, "int32"}, {{PTR, 0}, {I32, 0}}, 1},
      {P::CstoreInputTupleDone::object(), P::CstoreInputTupleDone::binding(), "void", {window}, {{PTR, 0}}, 1},
      {P::CaddOrderedSetAggregate::object(), P::CaddOrderedSetAggregate::binding(), "void",
       {window, "float64", "int1", "int8*", "int8*"}, {{PTR, 0}, {F64, 0}, {I1, 0}, {PTR, 0}, {PTR, 0}}, 1},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

TEST(SpoolingWindowProxyTest, TheClassTypeStartsLikeTheSortsType) {
   ir::Type type = P::getType();
   EXPECT_STREQ(type.getClassName(), "norda::SpoolingWindow");
   EXPECT_EQ(type.getSizeAndAlignment().size, 336u);
   EXPECT_EQ(type.getSizeAndAlignment().alignment, 3);
   const ir::Type bytes(ir::Type::Int8);
   // With eight-byte pointers the members add up to the size above: 24 + 8 + 16 + 8 + 280 = 336.
   const std::vector<ir::Type> members{bytes.arrayOf(24), bytes.pointerTo(), bytes.arrayOf(16), bytes.pointerTo(), bytes.arrayOf(280)};
   EXPECT_EQ(std::vector<ir::Type>(type.getMembers().begin(), type.getMembers().end()), members);
   const std::vector<ir::Type> sortMembers(proxy::SpoolingSort::getType().getMembers().begin(),
      proxy::SpoolingSort::getType().getMembers().begin() + 4);
   // The first four members, 56 bytes, must match the sort's because the fixture passes a window
   // pointer to the SpoolingSort proxies for beginning and finishing the sort.
   EXPECT_EQ(std::vector<ir::Type>(members.begin(), members.begin() + 4), sortMembers);
   EXPECT_EQ(P::getType(), type);
}

// Generated code over rows {partition, value}: start(window, resources, fraction) initialises the window
// with generated comparators and consumer, adds a generated discrete aggregate that writes its lower row's
// value into the result row, and begins the sort; store(window, partition, value) stores a row;
// produce(window, threadState) finishes the sort and produces; finish(window) releases and destroys it.
// The consumer folds (partition, result) of every row into the state as state * 3 + partition * 1000 + result.
class GeneratedSpoolingWindow : public testing::Test {
   protected:
   // Emits the callbacks first and the four driver functions after them, then compiles all eight
   // together. The default member initialisers have already run by now, so unit, codegen and
   // backend are ready to use.
   GeneratedSpoolingWindow() {
      const ir::Type i64(ir::Type::Int64);
      auto argument = [&](uint32_t i) { return values::RawValue{&codegen, unit.argument(i)}; };
      auto raw = [&](ir::IRValue value) { return values::RawValue{&codegen, value}; };
      // The second word of a row.
      auto valueOf = [&](ir::IRValue row) {
         // Index 1 in units of i64 is the address eight bytes past the start of the row.
         const ir::IRValue one = unit.ir.constInt64(1);
         return unit.ir.gep(i64, row, std::span<const ir::IRValue>(&one, 1));
      };

      consume = define("consume", ir::Type::Void, {{"queryState", PTR, 0}, {"threadState", PTR, 0}, {"tuple", PTR, 0}, {"result", PTR, 0}});
      // Multiplying the old state by 3 makes the order of the rows count, not just their sum. With
      // state 5, partition 2 and result 7 the new state is 15 + 2007 = 2022.
      ir::IRValue folded = unit.ir.add(unit.ir.mul(unit.ir.load(i64, unit.argument(0), {}), unit.ir.constInt64(3)),
         unit.ir.add(unit.ir.mul(unit.ir.load(i64, unit.argument(2), {}), unit.ir.constInt64(1000)), unit.ir.load(i64, unit.argument(3), {})));
      unit.ir.store(i64, unit.argument(0), folded, {});
      unit.ir.retVoid();
      // Three-way comparison without branches: (a > b) - (a < b). For 3 and 5 that is 0 - 1 = -1,
      // for equal values 0 - 0 = 0.
      auto three = [&](ir::IRValue a, ir::IRValue b) {
         return unit.ir.sub(unit.ir.zext(unit.ir.sgt(a, b), I32), unit.ir.zext(unit.ir.slt(a, b), I32));
      };
      const std::vector<ir::ParameterInfo> compareParameters = {{"queryState", PTR, 0}, {"leftTuple", PTR, 0}, {"rightTuple", PTR, 0}, {"isNull", PTR, 0}};
      sortCompare = define("comparePartitionByOrderBy", I32, compareParameters);
      {
         ir::IRValue byPartition = three(unit.ir.load(i64, unit.argument(1), {}), unit.ir.load(i64, unit.argument(2), {}));
         ir::IRValue byValue = three(unit.ir.load(i64, valueOf(unit.argument(1)), {}), unit.ir.load(i64, valueOf(unit.argument(2)), {}));
         // Both comparisons are computed and the value decides only within a partition. (2, 9)
         // against (2, 4) gives 1 by value, while (1, 9) against (2, 4) gives -1 by partition.
         unit.ir.ret(unit.ir.select(unit.ir.isZero(byPartition), byValue, byPartition));
      }
      // Looks at the first word alone. It has to agree with the leading key of the sort
      // comparator, so that rows it calls equal are neighbours in sorted order.
      partitionCompare = define("comparePartitionBy", I32, compareParameters);
      unit.ir.ret(three(unit.ir.load(i64, unit.argument(1), {}), unit.ir.load(i64, unit.argument(2), {})));
      ordAggState = define("ordAggState", ir::Type::Void,
         {{"queryState", PTR, 0}, {"ptr1", PTR, 0}, {"ptr2", PTR, 0}, {"firstEqSecond", I1, 0}, {"partitionFraction", F64, 0},
          {"firstPos", I64, 0}, {"allNull", I1, 0}, {"ptrRes", PTR, 0}});
      // The result is the value of the row behind ptr1, copied unchanged; ptr2 and the fraction
      // are not read, so nothing is interpolated between two rows. Consume later loads these eight
      // bytes as its result.
      unit.ir.store(i64, unit.argument(7), unit.ir.load(i64, valueOf(unit.argument(1)), {}), {});
      unit.ir.retVoid();

      // The defines above moved the current block into the callbacks. It must go back to the
      // unit's entry block, or the start code would land behind the aggregate's return and
      // argument() would see the wrong parameters.
      unit.ir.currentBlock = unit.entry;
      // The callbacks arrive as run-time arguments, and their order differs from start's own
      // parameter list: consumer, sort comparator and partition comparator are arguments 4 to 6,
      // followed by the state, which is argument 3.
      P::Cinitialize::call(argument(0), argument(1), raw(unit.ir.constInt32(2)), raw(unit.ir.constInt32(8)), argument(4),
         argument(5), argument(6), argument(3), raw(unit.ir.constInt64(1024)));
      P::CaddOrderedSetAggregate::call(argument(0), argument(2), raw(unit.ir.constInt1(false)), argument(7), argument(3));
      proxy::SpoolingSort::CbeginSort::call(argument(0));
      unit.ir.retVoid();

      store = define("store", ir::Type::Void, {{"window", PTR, 0}, {"partition", I64, 1}, {"value", I64, 1}});
      // Sixteen bytes hold the two words of a row. Both are written before the tuple is reported
      // as done, since until then the row is incomplete.
      values::RawValue room = P::CstoreInputTuple::call(argument(0), raw(unit.ir.constInt32(16)));
      unit.ir.store(i64, room.value, unit.argument(1), {});
      unit.ir.store(i64, valueOf(room.value), unit.argument(2), {});
      P::CstoreInputTupleDone::call(argument(0));
      unit.ir.retVoid();

      produce = define("produce", ir::Type::Void, {{"window", PTR, 0}, {"threadState", PTR, 0}});
      // Output needs the rows in sorted order, so the sort is finished before the window produces.
      // The state is not passed here, because the window received it at initialisation.
      proxy::SpoolingSort::CfinishSort::call(argument(0));
      P::CproduceOutput::call(argument(0), argument(1));
      unit.ir.retVoid();

      finish = define("finish", ir::Type::Void, {{"window", PTR, 0}});
      P::CreleaseMem::call(argument(0));
      P::Creset::call(argument(0));
      P::Cdestroy::call(argument(0));
      unit.ir.retVoid();

      backend.compile(unit.ir, {unit.function, store, produce, finish, consume, sortCompare, partitionCompare, ordAggState}, nullptr);
   }

   ir::IRFunction define(const char* name, uint8_t resultKind, std::vector<ir::ParameterInfo> parameters) {
      ir::IRFunction function = unit.ir.defineFunction(name, resultKind, parameters);
      unit.ir.currentBlock = unit.ir.createBlock("entry", function);
      return function;
   }

   // The parameters of start. The unit is declared before codegen because codegen is constructed
   // from unit.ir, and members are initialised in declaration order.
   ir::test::UnitBuilder unit{{{"window", PTR, 0}, {"resources", PTR, 0}, {"fraction", F64, 0}, {"state", PTR, 0},
                               {"consumer", PTR, 0}, {"sortCompare", PTR, 0}, {"partitionCompare", PTR, 0}, {"aggregate", PTR, 0}},
      false, ir::Type::Void};
   CodeGen codegen{unit.ir};
   ir::IRFunction store, produce, finish, consume, sortCompare, partitionCompare, ordAggState;
   VMBackend backend{Backend::nullResolver};
   norda::test::SpoolingQuery query{86};
   // Raw room for the window. The fixture does not destroy the window itself, so a test that runs
   // start must also run finish.
   norda::test::OperatorStorage<norda::SpoolingWindow> storage;
};

TEST_F(GeneratedSpoolingWindow, GeneratedCodeComputesADiscretePercentilePerPartition) {
   std::vector<std::pair<int64_t, int64_t>> rows;
   norda::test::TestSeed seed(12);
   std::mt19937_64 random(seed.value);
   // About 32 rows fall into each of the 37 partitions, and equal values within a partition are
   // allowed. The order in which the two random numbers are drawn does not matter, since the
   // expected result is computed from the rows stored here.
   for (int i = 0; i < 1200; ++i) rows.emplace_back(static_cast<int64_t>(random() % 37), static_cast<int64_t>(random() % 500));
   std::map<int64_t, std::vector<int64_t>> partitions;
   for (auto [partition, value] : rows) partitions[partition].push_back(value);
   // Unsigned on purpose for the fold: over 1200 rows it overflows 64 bits many times, and
   // unsigned arithmetic wraps in a defined way.
   uint64_t expected = 0;
   // The map visits partitions in ascending order, which is the order the sort comparator gives
   // the window.
   for (auto& [partition, values] : partitions) {
      std::sort(values.begin(), values.end());
      const uint64_t n = values.size();
      // (3 * n + 3) / 4 is three quarters of n rounded up, and subtracting 1 makes it an index.
      // For n = 5 it is 18 / 4 = 4, so index 3, the fourth smallest value; for n = 1 it is index
      // 0.
      const uint64_t position = std::max<uint64_t>((3 * n + 3) / 4, 1) - 1;
      // A partition's result is repeated for each of its rows, because the window outputs rows and
      // not groups.
      for (size_t i = 0; i < n; ++i) expected = expected * 3 + static_cast<uint64_t>(partition * 1000 + values[position]);
   }
   test::runOnVMThread([&] {
      QueryResources* resources = &query.resources;
      uint64_t state = 0;
      int threadState = 0;
      auto holder = [&](ir::IRFunction function) { return backend.getFunction(function).getHolder(); };
      // The fraction 0.75 must stay in step with the three quarters used for the expected
      // position. The state starts at zero like the expected value.
      test::callLambda<uint8_t>(backend, unit.function, static_cast<void*>(storage.bytes), resources, 0.75, static_cast<void*>(&state),
         holder(consume), holder(sortCompare), holder(partitionCompare), holder(ordAggState));
      for (auto [partition, value] : rows) test::callLambda<uint8_t>(backend, store, static_cast<void*>(storage.bytes), partition, value);
      test::callLambda<uint8_t>(backend, produce, static_cast<void*>(storage.bytes), static_cast<void*>(&threadState));
      // One number covers the number of rows, their partition order and the percentile of each
      // partition.
      EXPECT_EQ(state, expected);
      test::callLambda<uint8_t>(backend, finish, static_cast<void*>(storage.bytes));
      EXPECT_EQ(query.resources.getSpoolingPartition().getSegmentCount(), 0);
   });
}

}
}
