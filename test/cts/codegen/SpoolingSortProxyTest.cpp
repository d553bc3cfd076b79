// Tests of the spooling sort's proxies: their signatures, the class type with its two pointer members, and
// generated code that sorts through them with a generated comparator, consumer and group test.
#include "cts/codegen/proxy/SpoolingSortProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "rts/segment/DatabasePartition.hpp"
#include "test/infra/util/SeedTestSupport.hpp"
#include "test/ir/VMBackendTestSupport.hpp"
#include "test/rts/operator/SpoolingTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::SpoolingSort;
// Checks the signatures and the class layout of the proxies, then sorts numbers through generated
// code and compares the output with a plain std::sort. The layout test reads raw bytes of a live
// object to prove that two pointers lie where the class type says. The fixture compiles one
// function for each phase, which must run as start, store, then either produce or groups, then
// finish. Comparator, consumer and group test are generated as well and passed in as lambda
// holders. The output is never collected; it is folded into one number and compared with the same
// fold over the expected list.
constexpr uint8_t I1 = ir::Type::Int1, I32 = ir::Type::Int32, I64 = ir::Type::Int64, PTR = ir::Type::Ptr;

TEST(SpoolingSortProxyTest, SignaturesFollowTheRunTimeFunctions) {
   const char* sort = "norda::SpoolingSort*";
   // The grouped output takes one pointer more than the plain output, for the function that tells
   // where a new group starts.
   const test::ProxyRow rows[] = {
      {P::Cinitialize::object(), P::Cinitialize::binding(), "void",
       {sort, "norda::QueryResources*", "int64", "int64", "int32", "int1", "int8*", "int8*", "int64"},
       {{PTR, 0}, {PTR, 0}, {I64, 0}, {I64, 0}, {I32, 0}, {I1, 0}, {PTR, 0}, {PTR, 0}, {I64, 0}}},
      {P::Cdestroy::object(), P::Cdestroy::binding(), "void", {sort}, {{PTR, 0}}},
      {P::CproduceOutput::object(), P::CproduceOutput::binding(), "void", {sort, "int8*", "int8*", "int8*"},
       {{PTR, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}}, 1},
      {P::CproduceOutputWithGroups::object(), P::CproduceOutputWithGroups::binding(), "void",
       {sort, "int8*", "int8*", "int8*", "int8*"}, {{PTR, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}}, 1},
      {P::Creset::object(), P::Creset::binding(), "void", {sort}, {{PTR, 0}}, 1},
      {P::CstoreInputTuple::object(), P::CstoreInputTuple::binding(), "int8*", {sort, "int32"}, {{PTR, 0}, {I32, 0}}, 1},
      {P::CstoreInputTupleDone::object(), P::CstoreInputTupleDone::binding(), "void", {sort}, {{PTR, 0}}, 1},
      {P::CbeginSort::object(), P::CbeginSort::binding(), "void", {sort}, {{PTR, 0}}, 1},
      {P::CfinishSort::object(), P::CfinishSort::binding(), "void", {sort}, {{PTR, 0}}, 1},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

TEST(SpoolingSortProxyTest, TheClassTypeShowsTheMemoryAreaAndItsFreeList) {
   ir::Type type = P::getType();
   EXPECT_STREQ(type.getClassName(), "norda::SpoolingSort");
   EXPECT_EQ(type.getSizeAndAlignment().size, 240u);
   EXPECT_EQ(type.getSizeAndAlignment().alignment, 3);
   const ir::Type bytes(ir::Type::Int8);
   // The sizes add up to the class size, 24 + 8 + 16 + 8 + 184 = 240, and place the two pointers
   // at 24 and at 24 + 8 + 16 = 48. A field added in front of either pointer would shift it and
   // break this split.
   const std::vector<ir::Type> members{bytes.arrayOf(24), bytes.pointerTo(), bytes.arrayOf(16), bytes.pointerTo(), bytes.arrayOf(184)};
   EXPECT_EQ(std::vector<ir::Type>(type.getMembers().begin(), type.getMembers().end()), members);
   EXPECT_EQ(P::getType(), type);

   // The pointers at 24 and 48 are the memory area's start and the head of its free list.
   norda::test::SpoolingQuery query{84};
   norda::test::OperatorStorage<norda::SpoolingSort> storage;
   LambdaHolder order;
   // An empty holder is enough for the comparator, since this test neither finishes the sort nor
   // asks for output.
   norda::SpoolingSort::initialize(storage.get(), query.resources, 0, 0, 2, false,
      TypedLambda<int(void*, const void*, const void*, bool&)>(Lambda(&order)), nullptr, 4096);
   norda::SpoolingSort& sort = storage.get();
   sort.beginSort();
   // Two tuples are stored and the first is released, so that the free list has an entry.
   // Otherwise the check at 48 could compare null with null.
   void* tuple = sort.storeInputTuple(64);
   sort.storeInputTuple(64);
   // The qualified name picks the base class's function.
   sort.MemoryAllocatingOperator::releaseMem(tuple);
   // Reads a pointer out of the object's bytes. Copying with memcpy avoids accessing the bytes
   // through a pointer of another type.
   auto pointerAt = [&](size_t offset) {
      uint8_t* pointer;
      std::memcpy(&pointer, storage.bytes + offset, sizeof(pointer));
      return pointer;
   };
   // Without the two null checks, zeroed bytes at the right offsets would pass as well.
   EXPECT_NE(sort.getMemory(), nullptr);
   EXPECT_EQ(pointerAt(24), sort.getMemory());
   EXPECT_NE(sort.getFreeList(), nullptr);
   EXPECT_EQ(pointerAt(48), sort.getFreeList());
   norda::SpoolingSort::destroy(sort);
}

// Generated code: start(sort, resources, compare, limit, distinct, state) initialises and begins a sort
// with fan-in 2 and 1024 bytes of memory; store(sort, value) stores one 8-byte tuple; produce(sort,
// consumer, accumulator) finishes the sort and produces its output, groups(sort, consumer, accumulator,
// isNewGroup) the grouped output; finish(sort) resets and destroys it. The consumer folds every tuple
// into the accumulator as accumulator * 3 + tuple, so the order counts.
class GeneratedSpoolingSort : public testing::Test {
   protected:
   // Emits every function into one unit, each body directly after its define call, and compiles
   // them all at the end, so the functions are ready when a test body begins.
   GeneratedSpoolingSort() {
      auto argument = [&](uint32_t i) { return values::RawValue{&codegen, unit.argument(i)}; };
      // The order differs from that of start's own parameters: compare is argument 2 there but the
      // seventh here, after limit, the constant 0, the fan-in and distinct. The state comes eighth
      // and is what the comparator gets as its first argument.
      P::Cinitialize::call(argument(0), argument(1), argument(3), values::RawValue{&codegen, unit.ir.constInt64(0)},
         values::RawValue{&codegen, unit.ir.constInt32(2)}, argument(4), argument(2), argument(5),
         values::RawValue{&codegen, unit.ir.constInt64(1024)});
      P::CbeginSort::call(argument(0));
      unit.ir.retVoid();

      store = define("store", ir::Type::Void, {{"sort", PTR, 0}, {"value", I64, 1}});
      // The value is written between the two calls: first room for 8 bytes, then the number, then
      // storeInputTupleDone to complete the tuple.
      values::RawValue room = P::CstoreInputTuple::call(argument(0), values::RawValue{&codegen, unit.ir.constInt32(8)});
      unit.ir.store(i64, room.value, unit.argument(1), {});
      P::CstoreInputTupleDone::call(argument(0));
      unit.ir.retVoid();

      produce = define("produce", ir::Type::Void, {{"sort", PTR, 0}, {"consumer", PTR, 0}, {"accumulator", PTR, 0}});
      // The sort has to be finished before output is read. Since produce and groups both do this,
      // a test calls just one of them after each start.
      P::CfinishSort::call(argument(0));
      // The accumulator fills both state parameters of the consumer, which uses only the first.
      P::CproduceOutput::call(argument(0), argument(1), argument(2), argument(2));
      unit.ir.retVoid();

      groups = define("groups", ir::Type::Void,
         {{"sort", PTR, 0}, {"consumer", PTR, 0}, {"accumulator", PTR, 0}, {"isNewGroup", PTR, 0}});
      P::CfinishSort::call(argument(0));
      P::CproduceOutputWithGroups::call(argument(0), argument(1), argument(2), argument(2), argument(3));
      unit.ir.retVoid();

      finish = define("finish", ir::Type::Void, {{"sort", PTR, 0}});
      P::Creset::call(argument(0));
      P::Cdestroy::call(argument(0));
      unit.ir.retVoid();

      // compare(state, left, right, duplicate): the order of the numbers; equal ones are duplicates.
      compare = define("compare", I32, {{"queryState", PTR, 0}, {"leftTuple", PTR, 0}, {"rightTuple", PTR, 0}, {"duplicate", PTR, 0}});
      ir::IRValue left = unit.ir.load(i64, unit.argument(1), {}), right = unit.ir.load(i64, unit.argument(2), {});
      // The flag is written on every call, for unequal tuples too, so the caller never reads a
      // stale value.
      unit.ir.store(ir::Type(ir::Type::Int1), unit.argument(3), unit.ir.eq(left, right), {});
      // Counts the comparisons in the state, which lets the test see that the pointer given to
      // initialize arrives here.
      unit.ir.store(i64, unit.argument(0), unit.ir.add(unit.ir.load(i64, unit.argument(0), {}), unit.ir.constInt64(1)), {});
      // Greater minus less gives the sign: 7 and 3 give 1 - 0 = 1, 3 and 7 give 0 - 1 = -1, and
      // equal numbers give 0. Subtracting the numbers themselves could overflow or lose the sign
      // when cut to 32 bits.
      unit.ir.ret(unit.ir.sub(unit.ir.zext(unit.ir.sgt(left, right), I32), unit.ir.zext(unit.ir.slt(left, right), I32)));

      consume = define("consume", ir::Type::Void, {{"a", PTR, 0}, {"b", PTR, 0}, {"tuple", PTR, 0}});
      // The order shows in the result: tuples 1 then 2 give (0 * 3 + 1) * 3 + 2 = 5, while 2 then
      // 1 give 7.
      ir::IRValue folded = unit.ir.add(unit.ir.mul(unit.ir.load(i64, unit.argument(0), {}), unit.ir.constInt64(3)),
         unit.ir.load(i64, unit.argument(2), {}));
      unit.ir.store(i64, unit.argument(0), folded, {});
      unit.ir.retVoid();

      // isNewGroup(left, right): the tens differ.
      isNewGroup = define("isNewGroup", I1, {{"leftTuple", PTR, 0}, {"rightTuple", PTR, 0}});
      // 10 and 19 both divide to 1 and share a group, while 19 and 20 give 1 and 2 and start a new
      // one. Division truncates towards zero, so -9 to 9 would form one group; the grouped test
      // uses no negative numbers.
      unit.ir.ret(unit.ir.neq(unit.ir.sdiv(unit.ir.load(i64, unit.argument(0), {}), unit.ir.constInt64(10)),
         unit.ir.sdiv(unit.ir.load(i64, unit.argument(1), {}), unit.ir.constInt64(10))));

      backend.compile(unit.ir, {unit.function, store, produce, groups, finish, compare, consume, isNewGroup}, nullptr);
   }

   ir::IRFunction define(const char* name, uint8_t resultKind, std::vector<ir::ParameterInfo> parameters) {
      ir::IRFunction function = unit.ir.defineFunction(name, resultKind, parameters);
      unit.ir.currentBlock = unit.ir.createBlock("entry", function);
      return function;
   }

   // Initialises the storage and begins a sort, so the previous sort on this storage must have
   // gone through finish. The address of the comparison counter serves as the comparator's state.
   void start(uint64_t limit, bool distinct) {
      QueryResources* resources = &query.resources;
      test::callLambda<uint8_t>(backend, unit.function, static_cast<void*>(storage.bytes), resources,
         backend.getFunction(compare).getHolder(), limit, distinct, static_cast<void*>(&comparisons));
   }
   void storeAll(const std::vector<int64_t>& values) {
      for (int64_t value : values) test::callLambda<uint8_t>(backend, store, static_cast<void*>(storage.bytes), value);
   }
   // Repeats the consumer's arithmetic in C++. It is unsigned because the value soon exceeds 64
   // bits and must wrap in a defined way. As 3 is odd, early tuples still influence the result
   // after wrapping, where an even factor would shift them out.
   static uint64_t fold(const std::vector<int64_t>& values) {
      uint64_t accumulator = 0;
      for (int64_t value : values) accumulator = accumulator * 3 + static_cast<uint64_t>(value);
      return accumulator;
   }

   const ir::Type i64{ir::Type::Int64};
   // These are the parameters of start. The code generator below is built on this unit's IR, so
   // the unit has to be declared first.
   ir::test::UnitBuilder unit{
      {{"sort", PTR, 0}, {"resources", PTR, 0}, {"compare", PTR, 0}, {"limit", I64, 0}, {"distinct", I1, 0}, {"state", PTR, 0}},
      true, ir::Type::Void};
   CodeGen codegen{unit.ir};
   ir::IRFunction store, produce, groups, finish, compare, consume, isNewGroup;
   VMBackend backend{Backend::nullResolver};
   // Declared before the storage, so the query's resources outlive the memory of the sort that
   // uses them.
   norda::test::SpoolingQuery query{85};
   norda::test::OperatorStorage<norda::SpoolingSort> storage;
   int64_t comparisons = 0;
};

TEST_F(GeneratedSpoolingSort, SortsInputSeveralTimesItsMemoryAndHonoursLimitAndDistinct) {
   std::vector<int64_t> values;
   norda::test::TestSeed seed(9);
   std::mt19937_64 random(seed.value);
   // The remainder is made signed before 350 is taken off, giving -350 to 349, so negative numbers
   // are sorted too. With 2000 numbers from 700 possible ones, duplicates are certain. Their 2000
   // * 8 = 16000 bytes are more than 15 times the 1024 bytes of memory.
   for (int i = 0; i < 2000; ++i) values.push_back(static_cast<int64_t>(random() % 700) - 350);
   std::vector<int64_t> sorted = values;
   std::sort(sorted.begin(), sorted.end());
   std::vector<int64_t> unique = sorted;
   // std::unique drops only neighbouring duplicates, so it needs the sorted list.
   unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
   struct Case {
      uint64_t limit;
      bool distinct;
      std::vector<int64_t> expected;
   };
   // A limit of 0 means no limit, so the first case expects everything. The second expects the 25
   // smallest numbers with their duplicates, the third each number once.
   const Case cases[] = {{0, false, sorted}, {25, false, {sorted.begin(), sorted.begin() + 25}}, {0, true, unique}};
   test::runOnVMThread([&] {
      for (const Case& c : cases) {
         // The counter belongs to the fixture and would otherwise carry the last case's
         // comparisons into this one.
         comparisons = 0;
         start(c.limit, c.distinct);
         storeAll(values);
         uint64_t accumulator = 0;
         test::callLambda<uint8_t>(backend, produce, static_cast<void*>(storage.bytes), backend.getFunction(consume).getHolder(),
            &accumulator);
         EXPECT_EQ(accumulator, fold(c.expected)) << c.limit << " " << c.distinct;
         // The comparator ran with the state given to initialize.
         EXPECT_GT(comparisons, 2000);
         // The next case initialises the same storage again, so this sort must be destroyed first.
         test::callLambda<uint8_t>(backend, finish, static_cast<void*>(storage.bytes));
         EXPECT_EQ(query.resources.getSpoolingPartition().getSegmentCount(), 0);
      }
   });
}

TEST_F(GeneratedSpoolingSort, GroupedOutputKeepsTheFirstTuplesOfEveryGroup) {
   std::vector<int64_t> values;
   norda::test::TestSeed seed(10);
   std::mt19937_64 random(seed.value);
   // Numbers from 0 to 399 fall into at most 40 groups of ten, so with 1500 of them the groups are
   // far larger than the limit on average.
   for (int i = 0; i < 1500; ++i) values.push_back(static_cast<int64_t>(random() % 400));
   std::vector<int64_t> sorted = values;
   std::sort(sorted.begin(), sorted.end());
   std::vector<int64_t> expected;
   for (size_t i = 0, position = 0; i < sorted.size(); ++i) {
      // The position counts within a group and returns to 0 when the tens change; the test of i
      // keeps the first element from looking before the list. For 10, 11, 11, 20 the positions are
      // 0, 1, 2, 0, so 10, 11 and 20 are kept.
      position = i > 0 && sorted[i - 1] / 10 == sorted[i] / 10 ? position + 1 : 0;
      if (position < 2) expected.push_back(sorted[i]);
   }
   test::runOnVMThread([&] {
      // With grouped output the limit of 2 applies to each group rather than to the whole result,
      // matching the position check above. Duplicates are kept, so 10, 10, 11 yields 10 twice.
      start(2, false);
      storeAll(values);
      uint64_t accumulator = 0;
      test::callLambda<uint8_t>(backend, groups, static_cast<void*>(storage.bytes), backend.getFunction(consume).getHolder(),
         &accumulator, backend.getFunction(isNewGroup).getHolder());
      // Equality needs the groups in ascending order and the first tuples of each in order too,
      // since the fold depends on the sequence.
      EXPECT_EQ(accumulator, fold(expected));
      test::callLambda<uint8_t>(backend, finish, static_cast<void*>(storage.bytes));
   });
}

}
}
