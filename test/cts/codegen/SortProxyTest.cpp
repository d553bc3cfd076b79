// Tests of the in-memory sort's proxies: their signatures, the class type with its result range at the run-time
// object's place, the query resources' named members, and generated code that fills a sort through them (plainly
// and keeping the best k), has it sorted plainly, without duplicates and per group, and reads the result range.
#include "cts/codegen/proxy/SortProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "test/ir/VMBackendTestSupport.hpp"
#include "test/rts/operator/SpoolingTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::Sort;
// Stored as uint8_t because define takes its result kind in that form; the same names fill the
// parameter lists of the signature rows.
constexpr uint8_t I1 = ir::Type::Int1, I32 = ir::Type::Int32, I64 = ir::Type::Int64, PTR = ir::Type::Ptr;

// A row pairs a proxy's object and binding with the signature expected of it: the result type, the
// parameter types as text, and the same parameters as IR kinds. The kinds alone can't tell a sort
// from a callback, since both are PTR; the text does that. Callbacks such as the comparator of
// Cinit are typed int8*, so a change of a callback's own signature does not show up here.
TEST(SortProxyTest, SignaturesFollowTheRunTimeFunctions) {
   const char* sort = "norda::Sort*";
   const char* container = "norda::ThreadStateContainer*";
   const test::ProxyRow rows[] = {
      {P::Creset::object(), P::Creset::binding(), "void", {sort}, {{PTR, 0}}, 1},
      {P::CstoreInputTuple::object(), P::CstoreInputTuple::binding(), "int8*", {sort, "int32"}, {{PTR, 0}, {I32, 0}}, 1},
      {P::CstoreInputTupleTop::object(), P::CstoreInputTupleTop::binding(), "int8*", {sort, "int32", "int64"},
       {{PTR, 0}, {I32, 0}, {I64, 0}}, 1},
      {P::CstoreInputTupleTopDone::object(), P::CstoreInputTupleTopDone::binding(), "int1", {sort, "int64"}, {{PTR, 0}, {I64, 0}}, 1},
      {P::CholdsTop::object(), P::CholdsTop::binding(), "int1", {sort, "int64"}, {{PTR, 0}, {I64, 0}}, 1},
      {P::CkeepInGroups::object(), P::CkeepInGroups::binding(), "void", {sort, "int64", "int8*", "int8*"}, {{PTR, 0}, {I64, 0}, {PTR, 0}, {PTR, 0}}, 1},
      {P::CstoreInputTupleInGroups::object(), P::CstoreInputTupleInGroups::binding(), "int8*", {sort, "int32"}, {{PTR, 0}, {I32, 0}}, 1},
      {P::Cinit::object(), P::Cinit::binding(), "void", {sort, "norda::QueryResources*", "int8*"}, {{PTR, 0}, {PTR, 0}, {PTR, 0}}},
      {P::Cdestroy::object(), P::Cdestroy::binding(), "void", {sort}, {{PTR, 0}}},
      {P::Csort::object(), P::Csort::binding(), "void", {sort}, {{PTR, 0}}, 1},
      {P::CsortDistinct::object(), P::CsortDistinct::binding(), "void", {sort, "int8*"}, {{PTR, 0}, {PTR, 0}}, 1},
      {P::CsortDistinctTop::object(), P::CsortDistinctTop::binding(), "void", {sort, "int64", "int8*"}, {{PTR, 0}, {I64, 0}, {PTR, 0}}, 1},
      {P::CsortMT::object(), P::CsortMT::binding(), "void", {sort, "int8*", container, "int64", "int64"},
       {{PTR, 0}, {PTR, 0}, {PTR, 0}, {I64, 0}, {I64, 0}}, 1},
      {P::CsortTopMT::object(), P::CsortTopMT::binding(), "void", {sort, "int8*", container, "int64", "int64", "int64"},
       {{PTR, 0}, {PTR, 0}, {PTR, 0}, {I64, 0}, {I64, 0}, {I64, 0}}, 1},
      {P::CsortDistinctMT::object(), P::CsortDistinctMT::binding(), "void", {sort, "int8*", container, "int64", "int64", "int8*"},
       {{PTR, 0}, {PTR, 0}, {PTR, 0}, {I64, 0}, {I64, 0}, {PTR, 0}}, 1},
      {P::CsortDistinctTopMT::object(), P::CsortDistinctTopMT::binding(), "void",
       {sort, "int8*", container, "int64", "int64", "int64", "int8*"}, {{PTR, 0}, {PTR, 0}, {PTR, 0}, {I64, 0}, {I64, 0}, {I64, 0}, {PTR, 0}}, 1},
      {P::CsortWithGroups::object(), P::CsortWithGroups::binding(), "void", {sort, "int64", "int64", "int8*", "int8*"},
       {{PTR, 0}, {I64, 0}, {I64, 0}, {PTR, 0}, {PTR, 0}}, 1},
      {P::CsortWithGroupsMT::object(), P::CsortWithGroupsMT::binding(), "void",
       {sort, "int8*", container, "int64", "int64", "int64", "int64", "int8*", "int8*"},
       {{PTR, 0}, {PTR, 0}, {PTR, 0}, {I64, 0}, {I64, 0}, {I64, 0}, {I64, 0}, {PTR, 0}, {PTR, 0}}, 1},
      {P::CgetMemoryConsumption::object(), P::CgetMemoryConsumption::binding(), "int64", {sort}, {{PTR, 0}}, 1},
   };
   // The store functions return int8*, the place where the caller writes its tuple, so the rows
   // pin down that the tuple's size goes in and its bytes do not.
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

// Generated code reads the result range straight from the object's memory, without a call. The IR
// type must therefore agree with the C++ class in size, alignment and the offsets of the named
// members, or such a load would read other bytes.
TEST(SortProxyTest, TheClassTypeHasTheRunTimeObjectsSizeWithTheResultRangeAtItsPlace) {
   ir::Type type = P::getType();
   EXPECT_STREQ(type.getClassName(), "norda::Sort");
   EXPECT_EQ(type.getSizeAndAlignment().size, sizeof(norda::Sort));
   // The IR type keeps the alignment as a power of two: an exponent of 3 means 8 bytes, hence the
   // shift before it is compared with alignof.
   EXPECT_EQ(uint32_t{1} << type.getSizeAndAlignment().alignment, alignof(norda::Sort));
   // An ASSERT, because the lines below index into the members and must not run when there are
   // fewer of them than expected.
   ASSERT_EQ(type.getMembers().size(), 5u);
   // The range runs over pointers to tuples, so its two ends are pointers to pointers; topBound
   // below has one level less, as it points to bytes directly.
   const ir::Type tuples = ir::Type(ir::Type::Int8).pointerTo().pointerTo();
   EXPECT_EQ(type.getMembers()[P::begin.index], tuples);
   EXPECT_EQ(type.getMembers()[P::end.index], tuples);
   EXPECT_EQ(type.getMembers()[P::topBound.index], ir::Type(ir::Type::Int8).pointerTo());
   EXPECT_EQ(P::begin.name, "begin");
   EXPECT_EQ(P::end.name, "end");
   EXPECT_EQ(P::topBound.name, "topBound");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
   EXPECT_EQ(type.getMemberOffset(P::begin.index), offsetof(norda::Sort, sortedBegin));
   EXPECT_EQ(type.getMemberOffset(P::end.index), offsetof(norda::Sort, sortedEnd));
   EXPECT_EQ(type.getMemberOffset(P::topBound.index), offsetof(norda::Sort, topBound));
#pragma GCC diagnostic pop
   // Asking again must give an equal type, since users such as the fixture's loads call getType
   // anew where they need it.
   EXPECT_EQ(P::getType(), type);
}

// The same agreement of places as for the sort, here for the three members that the proxy names;
// the other members count only towards the number and the total size.
TEST(SortProxyTest, TheQueryResourcesShowTheirMemoryStringAllocatorAndCancellationAtTheirPlaces) {
   ir::Type type = proxy::QueryResources::getType();
   EXPECT_STREQ(type.getClassName(), "norda::QueryResources");
   EXPECT_EQ(type.getSizeAndAlignment().size, sizeof(QueryResources));
   ASSERT_EQ(type.getMembers().size(), 6u);
   EXPECT_STREQ(type.getMembers()[proxy::QueryResources::memory.index].getClassName(), "norda::ExternalMemoryRegion");
   EXPECT_STREQ(type.getMembers()[proxy::QueryResources::stringAllocator.index].getClassName(), "norda::StringAllocator");
   EXPECT_EQ(type.getMembers()[proxy::QueryResources::cancelation.index], ir::Type(ir::Type::Int8).pointerTo());
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
   EXPECT_EQ(type.getMemberOffset(proxy::QueryResources::memory.index), offsetof(QueryResources, memory));
   EXPECT_EQ(type.getMemberOffset(proxy::QueryResources::stringAllocator.index), offsetof(QueryResources, stringAllocator));
   EXPECT_EQ(type.getMemberOffset(proxy::QueryResources::cancelation.index), offsetof(QueryResources, cancelation));
#pragma GCC diagnostic pop
}

// Generated code over a sort of 8-byte tuples holding one number: start(sort, resources) initialises it with the
// comparator "compare" (the numbers' order); plain(sort, n) and top(sort, n, k) -> kept store a number; one
// function per sort operation; begin(sort) and end(sort) load the result range; reset, destroy and memory call
// those. isDuplicate tells equal numbers, isNewGroup numbers whose tens differ.
class GeneratedSort : public testing::Test {
   protected:
   // All functions go into one module. A body is emitted right after its define, because define
   // moves the builder to the new entry block and argument and number then refer to that
   // function's parameters. The three callbacks come first, as the later bodies take their
   // addresses.
   GeneratedSort() {
      compare = define("compare", I1, {{"leftTuple", PTR, 0}, {"rightTuple", PTR, 0}});
      // A strict signed less-than that returns a bool, not a three-way result: for equal numbers
      // it is false in both directions, and -4 comes before 4.
      unit.ir.ret(unit.ir.slt(number(0), number(1)));
      isDuplicate = define("isDuplicate", I1, {{"leftTuple", PTR, 0}, {"rightTuple", PTR, 0}});
      unit.ir.ret(unit.ir.eq(number(0), number(1)));
      isNewGroup = define("isNewGroup", I1, {{"leftTuple", PTR, 0}, {"rightTuple", PTR, 0}});
      // Signed division rounds toward zero, so the group around zero is wider than the others: -9
      // to 9 all give 0, while 10 to 19 give 1 and -19 to -10 give -1.
      unit.ir.ret(unit.ir.neq(unit.ir.sdiv(number(0), unit.ir.constInt64(10)), unit.ir.sdiv(number(1), unit.ir.constInt64(10))));

      start = define("start", ir::Type::Void, {{"sort", PTR, 0}, {"resources", PTR, 0}});
      P::Cinit::call(argument(0), argument(1), codegen.getFunctionPtr(compare));
      unit.ir.retVoid();
      plain = define("plain", ir::Type::Void, {{"sort", PTR, 0}, {"n", I64, 1}});
      // The store call reserves 8 bytes and returns their address; the number is written there
      // afterwards, so the sort has not seen it when the call returns.
      unit.ir.store(i64, P::CstoreInputTuple::call(argument(0), constant32(8)).value, unit.argument(1), {});
      unit.ir.retVoid();
      top = define("top", I1, {{"sort", PTR, 0}, {"n", I64, 1}, {"k", I64, 0}});
      // The number is written without a test of whether it will be kept, so the returned address
      // must be writable even for a number that is then rejected, and also when k is 0.
      unit.ir.store(i64, P::CstoreInputTupleTop::call(argument(0), constant32(8), argument(2)).value, unit.argument(1), {});
      // Must follow the write: the call gets the sort and k but not the number, so it can judge
      // the tuple only by the bytes already stored. Its result tells whether the tuple was kept.
      unit.ir.ret(P::CstoreInputTupleTopDone::call(argument(0), argument(2)).value);

      sortAll = define("sort", ir::Type::Void, {{"sort", PTR, 0}});
      P::Csort::call(argument(0));
      unit.ir.retVoid();
      distinct = define("distinct", ir::Type::Void, {{"sort", PTR, 0}});
      P::CsortDistinct::call(argument(0), codegen.getFunctionPtr(isDuplicate));
      unit.ir.retVoid();
      distinctTop = define("distinctTop", ir::Type::Void, {{"sort", PTR, 0}, {"k", I64, 0}});
      P::CsortDistinctTop::call(argument(0), argument(1), codegen.getFunctionPtr(isDuplicate));
      unit.ir.retVoid();
      groups = define("groups", ir::Type::Void, {{"sort", PTR, 0}, {"count", I64, 0}, {"offset", I64, 0}});
      // No duplicate test: nothing is removed as a duplicate.
      P::CsortWithGroups::call(argument(0), argument(1), argument(2), codegen.getFunctionPtr(isNewGroup), codegen.getFunctionPtr(ir::IRFunction::None));
      unit.ir.retVoid();

      for (const proxy::NamedField& field : {P::begin, P::end}) {
         ir::IRFunction load = define(field.name == "begin" ? "begin" : "end", PTR, {{"sort", PTR, 0}});
         // The first index, 0, stays at the object the pointer refers to; the second picks the
         // member within it.
         const ir::IRValue path[] = {unit.ir.constInt32(0), unit.ir.constInt32(static_cast<int32_t>(field.index))};
         unit.ir.ret(unit.ir.load(P::getType(), unit.argument(0), path, field.name));
         (field.name == "begin" ? loadBegin : loadEnd) = load;
      }
      reset = define("reset", ir::Type::Void, {{"sort", PTR, 0}});
      P::Creset::call(argument(0));
      unit.ir.retVoid();
      destroy = define("destroy", ir::Type::Void, {{"sort", PTR, 0}});
      P::Cdestroy::call(argument(0));
      unit.ir.retVoid();
      memory = define("memory", I64, {{"sort", PTR, 0}});
      unit.ir.ret(P::CgetMemoryConsumption::call(argument(0)).value);

      // Compiled once, after the last body is complete. The callbacks are in the list although no
      // test calls them directly, because start, distinct, distinctTop and groups hand out their
      // addresses.
      backend.compile(unit.ir, {compare, isDuplicate, isNewGroup, start, plain, top, sortAll, distinct, distinctTop, groups, loadBegin,
                                loadEnd, reset, destroy, memory},
                      nullptr);
   }

   ir::IRFunction define(const char* name, uint8_t resultKind, std::vector<ir::ParameterInfo> parameters) {
      ir::IRFunction function = unit.ir.defineFunction(name, resultKind, parameters);
      unit.ir.currentBlock = unit.ir.createBlock("entry", function);
      return function;
   }
   values::RawValue argument(uint32_t i) { return {&codegen, unit.argument(i)}; }
   values::RawValue constant32(int32_t value) { return {&codegen, unit.ir.constInt32(value)}; }
   // The number in the tuple at argument i.
   ir::IRValue number(uint32_t i) { return unit.ir.load(i64, unit.argument(i), {}); }

   void* object() { return static_cast<void*>(storage.bytes); }
   // Passes the sort object as the first argument, which the tested functions all take. The other
   // arguments go through with their C++ types, so callers spell them as int64_t or uint64_t to
   // match the 64-bit IR parameters; a bare literal would be passed as an int. The default R
   // serves the void functions, whose result is ignored.
   template <class R = uint8_t, class... A>
   R call(ir::IRFunction function, A... arguments) {
      return test::callLambda<R>(backend, function, object(), arguments...);
   }
   // The numbers of the result range, in order.
   std::vector<int64_t> result() {
      // Both ends are read from the object as the last sort left them, so this is for use after a
      // sort and before destroy. The range is half open, equal ends mean no tuples, and each
      // element is a pointer to a tuple, hence the double dereference. The numbers are copied out
      // and outlive the sort.
      auto first = call<int64_t**>(loadBegin);
      auto last = call<int64_t**>(loadEnd);
      std::vector<int64_t> numbers;
      for (int64_t** tuple = first; tuple != last; ++tuple) numbers.push_back(**tuple);
      return numbers;
   }

   // The order of the members matters: codegen is built from unit.ir, so unit has to be
   // initialised before it.
   const ir::Type i64{ir::Type::Int64};
   ir::test::UnitBuilder unit{{}, true, ir::Type::Void};
   CodeGen codegen{unit.ir};
   ir::IRFunction compare, isDuplicate, isNewGroup, start, plain, top, sortAll, distinct, distinctTop, groups, loadBegin, loadEnd, reset,
      destroy, memory;
   VMBackend backend{Backend::nullResolver};
   norda::test::SpoolingQuery query{86};
   // Space for the sort object, which the generated start initialises and destroy ends. The tests
   // pair the two calls and use the same space again for the next sort.
   norda::test::OperatorStorage<norda::Sort> storage;
};

TEST_F(GeneratedSort, ASortFilledThroughTheProxiesGivesItsResultRange) {
   std::vector<int64_t> numbers;
   std::mt19937_64 random(3);
   // The remainder is taken while the number is still unsigned, giving 0 to 119, and then shifted
   // to -60 to 59. With 500 draws from 120 values duplicates are certain, and the fixed seed makes
   // the run repeatable.
   for (int i = 0; i < 500; ++i) numbers.push_back(static_cast<int64_t>(random() % 120) - 60);
   std::vector<int64_t> sorted = numbers;
   std::sort(sorted.begin(), sorted.end());
   std::vector<int64_t> unique = sorted;
   unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
   // The first of every group of tens.
   std::vector<int64_t> firstOfGroups;
   // Uses the same rounding as isNewGroup, so -9 and 9 share a group here too. Over -60 to 59 the
   // quotients run from -6 to 5, which makes at most 12 groups, and -60 is alone in the lowest.
   for (int64_t n : sorted)
      if (firstOfGroups.empty() || firstOfGroups.back() / 10 != n / 10) firstOfGroups.push_back(n);
   test::runOnVMThread([&] {
      QueryResources* resources = &query.resources;
      // Starts a new sort for each operation, so tuples dropped by one don't affect the next. The
      // result is read before destroy, as the range points to tuples of the sort.
      auto run = [&](auto&& sortIt) {
         call(start, resources);
         for (int64_t n : numbers) call(plain, n);
         // The numbers alone take 500 * 8 = 4000 bytes, so the reported memory must be more than
         // that.
         EXPECT_GT(call<uint64_t>(memory), 500u * 8);
         sortIt();
         std::vector<int64_t> got = result();
         call(destroy);
         return got;
      };
      EXPECT_EQ(run([&] { call(sortAll); }), sorted);
      EXPECT_EQ(run([&] { call(distinct); }), unique);
      // The 5 counts distinct numbers: duplicates don't use up the limit, so the result is the
      // first five of unique, not what remains of the first five of sorted.
      EXPECT_EQ(run([&] { call(distinctTop, uint64_t{5}); }), std::vector<int64_t>(unique.begin(), unique.begin() + 5));
      // A count of 1 at offset 0 keeps one tuple per group, the smallest, as the groups are read
      // in sorted order.
      EXPECT_EQ(run([&] { call(groups, uint64_t{1}, uint64_t{0}); }), firstOfGroups);

      // An empty sort has an empty result; a reset one is filled again.
      call(start, resources);
      call(sortAll);
      EXPECT_TRUE(result().empty());
      // The sort is filled after it has already been sorted once while empty, without a reset
      // between; the next sort must set the range anew.
      call(plain, int64_t{4});
      call(plain, int64_t{-4});
      call(sortAll);
      EXPECT_EQ(result(), (std::vector<int64_t>{-4, 4}));
      // Drops -4 and 4 but keeps the sort usable with its comparator: start is not called again
      // before 9 is stored.
      call(reset);
      call(plain, int64_t{9});
      call(sortAll);
      EXPECT_EQ(result(), std::vector<int64_t>{9});
      call(destroy);
   });
}

TEST_F(GeneratedSort, TheTopStoreKeepsTheBestKAndNothingForZero) {
   test::runOnVMThread([&] {
      QueryResources* resources = &query.resources;
      call(start, resources);
      std::vector<bool> kept;
      // With k = 3, the numbers 50, 40 and 60 fill the places. 70 is rejected, 10 pushes out 60
      // and leaves 10, 40, 50, and then 45 pushes out 50.
      for (int64_t n : {50, 40, 60, 70, 10, 45}) kept.push_back(call<bool>(top, n, uint64_t{3}));
      // Three are held; 70 sorts after all of them, 10 and 45 replace the worst held.
      EXPECT_EQ(kept, (std::vector<bool>{true, true, true, false, true, true}));
      // The plain sort takes no k, because the limit was already applied while storing; it puts
      // the three held numbers in order.
      call(sortAll);
      EXPECT_EQ(result(), (std::vector<int64_t>{10, 40, 45}));
      call(destroy);

      call(start, resources);
      // With k = 0 even the first number is refused although there is nothing to compare it with,
      // and the sort that follows has to cope with no tuples.
      EXPECT_FALSE(call<bool>(top, int64_t{1}, uint64_t{0}));
      call(sortAll);
      EXPECT_TRUE(result().empty());
      call(destroy);
   });
}

}
}
