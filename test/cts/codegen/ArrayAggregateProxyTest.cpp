// Tests of the array run time's proxies for slices, arrayIn and ARRAY_AGG: their table, and generated
// code that aggregates values and arrays of both element families, merges partial states, reuses a
// window frame, slices, reads array literals by type OID, and passes the errors of each on.
#include "cts/codegen/proxy/ArrayRuntimeProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "test/ir/VMBackendTestSupport.hpp"
#include "test/rts/runtime/RoleSessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::ArrayRuntime;
// Checks the proxies for slicing arrays, reading them by type OID and aggregating them, first as a
// table of signatures and then by running generated code. The fixture wraps each proxy in a small
// IR function and compiles them all as one unit. A test starts a state with a base function,
// extends it with mergeValue or merge, and turns it into an array with finish. Fixed-size elements
// pass through pointers and a slot size, while texts pass by value and need no size. Arrays are
// read from and compared as their text form.
constexpr uint8_t I1 = ir::Type::Int1, I32 = ir::Type::Int32, D128 = ir::Type::Data128, PTR = ir::Type::Ptr;

// As an aggregate state this stands for a group without rows, for which finish and reuse report
// NULL.
const RuntimeString emptyArray = ArrayRuntime::getEmptyArrayRepresentation();

TEST(ArrayAggregateProxyTest, SlicesArrayInAndTheAggregateHaveTheirStaticProxies) {
   using Kinds = std::vector<std::pair<uint8_t, uint8_t>>;
   const char* allocator = "norda::StringAllocator*";
   // States, arrays and texts are all data128, so this list also fits proxies that take a state
   // and a value, such as the string form of mergeValue.
   const std::vector<std::string> twoStates{allocator, "data128", "data128"};
   const Kinds twoStatesKinds{{PTR, 0}, {D128, 0}, {D128, 0}};
   // The proxies for fixed-size elements take the slot size as a last parameter; their string
   // counterparts do without it.
   const std::vector<std::string> twoStatesSized{allocator, "data128", "data128", "int32"};
   const Kinds twoStatesSizedKinds{{PTR, 0}, {D128, 0}, {D128, 0}, {I32, 0}};
   const std::vector<std::string> oneValue{allocator, "data128"};
   const Kinds oneValueKinds{{PTR, 0}, {D128, 0}};
   const test::ProxyRow rows[] = {
      {P::CsliceArray::object(), P::CsliceArray::binding(), "data128", {allocator, "data128", "int32", "int32*", "int1"},
       {{PTR, 0}, {D128, 0}, {I32, 0}, {PTR, 0}, {I1, 0}}},
      {P::CarrayIn::object(), P::CarrayIn::binding(), "data128", {allocator, "data128", "int32", "int32"},
       {{PTR, 0}, {D128, 0}, {I32, 0}, {I32, 0}}},
      {P::CarrayAggBase::object(), P::CarrayAggBase::binding(), "data128", {allocator, "int8*", "int32"}, {{PTR, 0}, {PTR, 0}, {I32, 0}}},
      {P::CarrayAggBaseString::object(), P::CarrayAggBaseString::binding(), "data128", oneValue, oneValueKinds},
      {P::CarrayAggBaseArray::object(), P::CarrayAggBaseArray::binding(), "data128", {allocator, "data128", "int32"},
       {{PTR, 0}, {D128, 0}, {I32, 0}}},
      {P::CarrayAggBaseStringArray::object(), P::CarrayAggBaseStringArray::binding(), "data128", oneValue, oneValueKinds},
      {P::CarrayAggMerge::object(), P::CarrayAggMerge::binding(), "data128", twoStatesSized, twoStatesSizedKinds},
      {P::CarrayAggMergeString::object(), P::CarrayAggMergeString::binding(), "data128", twoStates, twoStatesKinds},
      {P::CarrayAggMergeValue::object(), P::CarrayAggMergeValue::binding(), "data128", {allocator, "data128", "int8*", "int32"},
       {{PTR, 0}, {D128, 0}, {PTR, 0}, {I32, 0}}},
      {P::CarrayAggMergeValueString::object(), P::CarrayAggMergeValueString::binding(), "data128", twoStates, twoStatesKinds},
      {P::CarrayAggMergeValueArray::object(), P::CarrayAggMergeValueArray::binding(), "data128", twoStatesSized, twoStatesSizedKinds},
      {P::CarrayAggMergeValueStringArray::object(), P::CarrayAggMergeValueStringArray::binding(), "data128", twoStates,
       twoStatesKinds},
      {P::CarrayAggFinish::object(), P::CarrayAggFinish::binding(), "data128", {"data128", "int32", "int1*"},
       {{D128, 0}, {I32, 0}, {PTR, 0}}},
      {P::CarrayAggFinishString::object(), P::CarrayAggFinishString::binding(), "data128", {"data128", "int1*"}, {{D128, 0}, {PTR, 0}}},
      {P::CarrayAggReusePrevWindowFrame::object(), P::CarrayAggReusePrevWindowFrame::binding(), "data128",
       {allocator, "data128", "int1*"}, {{PTR, 0}, {D128, 0}, {PTR, 0}}},
   };
   // The table only compares declarations. Whether the right function is behind each proxy is left
   // to the tests that run generated code.
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

class GeneratedArrayAggregation : public testing::Test {
   protected:
   // Each body is emitted into the current block, so the slice function, already opened by
   // UnitBuilder, must get its return before defineCall opens the next one. The number given to
   // defineCall has to equal the length of its parameter list, since it decides how many arguments
   // are passed on.
   GeneratedArrayAggregation() {
      // f(allocator, array, count, bounds, variableSize) = sliceArray(allocator, array, count, bounds, variableSize)
      unit.ir.ret(callWith<P::CsliceArray>(std::make_index_sequence<5>{}).value);
      arrayIn = defineCall<P::CarrayIn, 4>("arrayIn", {{"allocator", PTR, 0}, {"text", D128, 0}, {"oid", I32, 0}, {"modifier", I32, 0}});
      base = defineCall<P::CarrayAggBase, 3>("base", {{"allocator", PTR, 0}, {"arg", PTR, 0}, {"slotSize", I32, 0}});
      mergeValue = defineCall<P::CarrayAggMergeValue, 4>("mergeValue",
         {{"allocator", PTR, 0}, {"state", D128, 0}, {"arg", PTR, 0}, {"slotSize", I32, 0}});
      baseArray = defineCall<P::CarrayAggBaseArray, 3>("baseArray", {{"allocator", PTR, 0}, {"array", D128, 0}, {"slotSize", I32, 0}});
      mergeValueArray = defineCall<P::CarrayAggMergeValueArray, 4>("mergeValueArray",
         {{"allocator", PTR, 0}, {"state", D128, 0}, {"array", D128, 0}, {"slotSize", I32, 0}});
      merge = defineCall<P::CarrayAggMerge, 4>("merge", {{"allocator", PTR, 0}, {"first", D128, 0}, {"second", D128, 0}, {"slotSize", I32, 0}});
      finish = defineCall<P::CarrayAggFinish, 3>("finish", {{"state", D128, 0}, {"slotSize", I32, 0}, {"null", PTR, 0}});
      baseString = defineCall<P::CarrayAggBaseString, 2>("baseString", {{"allocator", PTR, 0}, {"value", D128, 0}});
      mergeValueString = defineCall<P::CarrayAggMergeValueString, 3>("mergeValueString",
         {{"allocator", PTR, 0}, {"state", D128, 0}, {"value", D128, 0}});
      baseStringArray = defineCall<P::CarrayAggBaseStringArray, 2>("baseStringArray", {{"allocator", PTR, 0}, {"array", D128, 0}});
      mergeValueStringArray = defineCall<P::CarrayAggMergeValueStringArray, 3>("mergeValueStringArray",
         {{"allocator", PTR, 0}, {"state", D128, 0}, {"array", D128, 0}});
      mergeString = defineCall<P::CarrayAggMergeString, 3>("mergeString", {{"allocator", PTR, 0}, {"first", D128, 0}, {"second", D128, 0}});
      finishString = defineCall<P::CarrayAggFinishString, 2>("finishString", {{"state", D128, 0}, {"null", PTR, 0}});
      reuse = defineCall<P::CarrayAggReusePrevWindowFrame, 3>("reuse", {{"allocator", PTR, 0}, {"previous", D128, 0}, {"null", PTR, 0}});
      backend.compile(unit.ir,
         {unit.function, arrayIn, base, mergeValue, baseArray, mergeValueArray, merge, finish, baseString, mergeValueString,
          baseStringArray, mergeValueStringArray, mergeString, finishString, reuse},
         nullptr);
   }

   // Looks the parameter up in the function being built at that moment, so the same index serves
   // all the wrappers.
   values::RawValue argument(uint32_t i) { return values::RawValue{&codegen, unit.argument(i)}; }
   // Expands the index sequence into the argument list: for indexes 0, 1, 2 it emits
   // Proxy::call(argument(0), argument(1), argument(2)).
   template <class Proxy, size_t... I>
   values::RawValue callWith(std::index_sequence<I...>) {
      return Proxy::call(argument(I)...);
   }
   // A function of the parameters that returns what the proxy's call gives for them.
   template <class Proxy, size_t N>
   ir::IRFunction defineCall(const char* name, std::vector<ir::ParameterInfo> parameters) {
      // The result kind is fixed to D128, so this helper fits only proxies that return a data128,
      // as all the ones wrapped here do.
      ir::IRFunction function = unit.ir.defineFunction(name, D128, parameters);
      // The new entry block has to be current before callWith runs, or the call and its return
      // would land in the previous function.
      unit.ir.currentBlock = unit.ir.createBlock("entry", function);
      unit.ir.ret(callWith<Proxy>(std::make_index_sequence<N>{}).value);
      return function;
   }

   // Makes an array from its text form with the run time directly, so the inputs don't depend on
   // the generated code under test. The array's type tag is taken as the element's tag plus one,
   // which holds only while each array tag used here directly follows its element tag.
   RuntimeString read(TypeTag element, const std::string& text) {
      const Type type(static_cast<TypeTag>(static_cast<uint8_t>(element) + 1), true);
      return ArrayRuntime::inputArray(*allocator, type, kept(text));
   }
   // Gives the text form of an array, the counterpart of read(). It derives the array type in the
   // same way, so the element tag must be the one the array was built with.
   std::string written(TypeTag element, RuntimeString array) {
      norda::test::RecordingSink sink;
      const Type type(static_cast<TypeTag>(static_cast<uint8_t>(element) + 1), true);
      ArrayRuntime::outputArray(*allocator, &norda::test::RecordingSink::write, &sink, type, array);
      return sink.text;
   }

   // These are the parameters of the slice function, the one UnitBuilder opens itself. The count
   // is the number of ints behind bounds.
   ir::test::UnitBuilder unit{{{"allocator", PTR, 0}, {"array", D128, 0}, {"count", I32, 0}, {"bounds", PTR, 0}, {"variableSize", I1, 0}}, true, D128};
   // Holds a reference to unit.ir, so it must stay declared after unit.
   CodeGen codegen{unit.ir};
   ir::IRFunction arrayIn, base, mergeValue, baseArray, mergeValueArray, merge, finish, baseString, mergeValueString, baseStringArray,
      mergeValueStringArray, mergeString, finishString, reuse;
   VMBackend backend{Backend::nullResolver};
   norda::test::RoleSession query{{"postgres"}};
   // Points into query, so it has to be initialized after it. The states and arrays of the tests
   // are allocated here and live as long as the fixture.
   StringAllocator* allocator = &query.resources.stringAllocator;
   norda::test::KeptTexts kept;
};

TEST_F(GeneratedArrayAggregation, GeneratedCodeAggregatesFixedSizeValuesAndArrays) {
   test::runOnVMThread([&] {
      const int32_t one = 1, three = 3;
      // A fixed-size value goes in by address, along with its size of 4 bytes for an int32_t.
      auto state = test::callLambda<RuntimeString>(backend, base, allocator, &one, uint32_t{4});
      // A null address adds a NULL element. The cast is needed because a bare nullptr would give
      // the call template the type nullptr_t instead of a pointer to int32_t.
      state = test::callLambda<RuntimeString>(backend, mergeValue, allocator, state, static_cast<const int32_t*>(nullptr), uint32_t{4});
      state = test::callLambda<RuntimeString>(backend, mergeValue, allocator, state, &three, uint32_t{4});
      // The array's elements are appended one by one, its NULL included, which makes the state 1,
      // NULL, 3, 4, NULL.
      state = test::callLambda<RuntimeString>(backend, mergeValueArray, allocator, state, read(TypeTag::Integer, "{4,NULL}"), uint32_t{4});
      // A second partial state, started from an array. The input has two dimensions, yet its
      // elements 6 and 7 end up in a flat result.
      auto other = test::callLambda<RuntimeString>(backend, baseArray, allocator, read(TypeTag::Integer, "{{6,7}}"), uint32_t{4});
      // The order of the arguments counts: the elements of the first state come before those of
      // the second.
      state = test::callLambda<RuntimeString>(backend, merge, allocator, state, other, uint32_t{4});
      bool isNull = false;
      auto array = test::callLambda<RuntimeString>(backend, finish, state, uint32_t{4}, &isNull);
      EXPECT_FALSE(isNull);
      EXPECT_EQ(written(TypeTag::Integer, array), "{1,NULL,3,4,NULL,6,7}");

      // A window frame continues from the last frame's array; a group without rows is NULL.
      const int32_t eight = 8;
      // Takes the finished array back as a state, so the next frame only has to add its new value
      // 8 and needn't aggregate the seven earlier elements again.
      state = test::callLambda<RuntimeString>(backend, reuse, allocator, array, &isNull);
      state = test::callLambda<RuntimeString>(backend, mergeValue, allocator, state, &eight, uint32_t{4});
      EXPECT_EQ(written(TypeTag::Integer, test::callLambda<RuntimeString>(backend, finish, state, uint32_t{4}, &isNull)),
         "{1,NULL,3,4,NULL,6,7,8}");
      EXPECT_FALSE(isNull);
      // The flag was false just before, so the true checked next comes from this call. The
      // returned array is of no interest here.
      test::callLambda<RuntimeString>(backend, finish, emptyArray, uint32_t{4}, &isNull);
      EXPECT_TRUE(isNull);
      // Reset, or the flag left by finish would hide a reuse that doesn't set it.
      isNull = false;
      test::callLambda<RuntimeString>(backend, reuse, allocator, emptyArray, &isNull);
      EXPECT_TRUE(isNull);
   });
}

TEST_F(GeneratedArrayAggregation, GeneratedCodeAggregatesTextsAndTextArrays) {
   test::runOnVMThread([&] {
      auto state = test::callLambda<RuntimeString>(backend, baseString, allocator, kept("a"));
      // Texts are passed by value, so NULL is a special marker here and not a null address as for
      // fixed-size elements.
      state = test::callLambda<RuntimeString>(backend, mergeValueString, allocator, state, RuntimeString::nullMarker());
      state = test::callLambda<RuntimeString>(backend, mergeValueString, allocator, state, kept("a text longer than twelve bytes"));
      state = test::callLambda<RuntimeString>(backend, mergeValueStringArray, allocator, state, read(TypeTag::Varchar, "{x,NULL}"));
      // An empty text is an element of its own and differs from NULL, so it must come out quoted
      // as "" in the result.
      auto other = test::callLambda<RuntimeString>(backend, baseStringArray, allocator, read(TypeTag::Varchar, "{\"\",yz}"));
      state = test::callLambda<RuntimeString>(backend, mergeString, allocator, state, other);
      bool isNull = false;
      auto array = test::callLambda<RuntimeString>(backend, finishString, state, &isNull);
      EXPECT_FALSE(isNull);
      const std::string expected = "{a,NULL,\"a text longer than twelve bytes\",x,NULL,\"\",yz}";
      EXPECT_EQ(written(TypeTag::Varchar, array), expected);
      // The expected text is read back to compare bytes: the aggregate must build the same
      // representation as the array input does, not merely one that prints alike.
      const RuntimeString input = read(TypeTag::Varchar, expected);
      EXPECT_EQ(std::string(array.data(), array.length()), std::string(input.data(), input.length()));
      test::callLambda<RuntimeString>(backend, finishString, emptyArray, &isNull);
      EXPECT_TRUE(isNull);
   });
}

TEST_F(GeneratedArrayAggregation, GeneratedCodeSlicesReadsByTypeOidAndPassesErrorsOn) {
   test::runOnVMThread([&] {
      const RuntimeString array = read(TypeTag::Integer, "{1,2,3}");
      // Each pair is a lower and an upper bound on positions 1 to 3 of the array: 0 to 9 encloses
      // them all, 4 to 5 misses them, and 2 to 3 keeps the last two.
      const int whole[] = {0, 9}, none[] = {4, 5}, part[] = {2, 3};
      auto same = test::callLambda<RuntimeString>(backend, unit.function, allocator, array, uint32_t{2}, &whole[0], false);
      // The second word is unchanged, which a copy in new storage wouldn't give: a slice that
      // covers the whole array returns the array itself.
      EXPECT_EQ(same.words[1], array.words[1]);
      EXPECT_TRUE(ArrayRuntime::isEmpty(test::callLambda<RuntimeString>(backend, unit.function, allocator, array, uint32_t{2}, &none[0], false)));
      // The output has no bounds prefix, so the positions of a slice start at 1 again, although it
      // was cut from position 2.
      EXPECT_EQ(written(TypeTag::Integer, test::callLambda<RuntimeString>(backend, unit.function, allocator, array, uint32_t{2}, &part[0], false)),
         "{2,3}");

      // In PostgreSQL's catalog 23 is the OID of int4 and 1007 that of its array type. Either one
      // has to lead to an integer array.
      for (uint32_t oid : {23u, 1007u}) {
         // The modifier 0xFFFFFFFF is -1 as a signed int32, PostgreSQL's value for no modifier.
         // Unlike a slice, the input keeps the lower bound 0 given in the text.
         auto value = test::callLambda<RuntimeString>(backend, arrayIn, allocator, kept("[0:1]={5,NULL}"), oid, uint32_t{0xFFFFFFFF});
         EXPECT_EQ(written(TypeTag::Integer, value), "[0:1]={5,NULL}") << oid;
      }
      // The x is no integer, and the run time's 22P02 must pass through the generated function to
      // the caller.
      EXPECT_EQ(ir::test::sqlstateOf([&] {
         test::callLambda<RuntimeString>(backend, arrayIn, allocator, kept("{5,x}"), uint32_t{23}, uint32_t{0});
      }), "22P02");

      // Bounds come in pairs, so an odd count of 3 is refused with the internal error XX000. The
      // array part has only two ints, so the refusal must come before a third is read.
      EXPECT_EQ(ir::test::sqlstateOf([&] {
         test::callLambda<RuntimeString>(backend, unit.function, allocator, array, uint32_t{3}, &part[0], false);
      }), "XX000");
   });
}

TEST_F(GeneratedArrayAggregation, GeneratedCodePassesTheOverflowOfAStateOn) {
   // The lengths alone decide: no byte of the huge value is read and no huge slot is written.
   RuntimeString huge = kept("a text longer than twelve bytes");
   // The low 32 bits of the first word hold the length. They are replaced by 2^32 - 17, or
   // 4294967279, while the upper half and the second word stay as they were. The storage behind it
   // still has only 31 bytes.
   huge.words[0] = (huge.words[0] & ~uint64_t{0xFFFFFFFF}) | ((uint64_t{1} << 32) - 17);
   const int32_t one = 1;
   // This is 2^32 - 13, so 13 more bytes in the state are enough to take its size past 32 bits.
   // The address passed with it points to a single int.
   const uint32_t hugeSlot = 0xFFFFFFF3;
   test::runOnVMThread([&] {
      // Both states are made up front and by the run time itself, so that each action below holds
      // just the one generated call that has to fail. This one comes from an empty array and has
      // no values yet, which leaves the huge slot as the cause of the overflow.
      const RuntimeString withoutValues = ArrayRuntime::arrayAggBaseArray(*allocator, read(TypeTag::Integer, "{}"), 4);
      const RuntimeString texts = ArrayRuntime::arrayAggBaseString(*allocator, kept("ab"));
      // Starting a state and extending one are separate paths in both families, so each of the
      // four needs its own check. The lambdas delay the calls until sqlstateOf can catch the
      // error.
      const std::function<void()> overflowing[] = {
         [&] { test::callLambda<RuntimeString>(backend, base, allocator, &one, hugeSlot); },
         [&] { test::callLambda<RuntimeString>(backend, mergeValue, allocator, withoutValues, &one, hugeSlot); },
         [&] { test::callLambda<RuntimeString>(backend, baseString, allocator, huge); },
         [&] { test::callLambda<RuntimeString>(backend, mergeValueString, allocator, texts, huge); },
      };
      // A size that wrapped around to a small number would raise nothing and fail the comparison
      // with 54S01.
      for (const std::function<void()>& action : overflowing) EXPECT_EQ(ir::test::sqlstateOf(action), "54S01");
   });
}

}
}
