// Tests of the array run time's proxies: their table, and generated code that reads dimension lengths
// and bounds with their NULL flag, reads and writes the brace form, joins arrays, writes the dimension
// text and reaches text elements by subscript.
#include "cts/codegen/proxy/ArrayRuntimeProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include "test/ir/VMBackendTestSupport.hpp"
#include "test/rts/runtime/RoleSessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::ArrayRuntime;
constexpr uint8_t I32 = ir::Type::Int32, I64 = ir::Type::Int64, D128 = ir::Type::Data128, PTR = ir::Type::Ptr;

// The first list of a row names the IR types and the second gives their kinds. Pointers to
// different things share the kind PTR, so an allocator mistaken for a type shows up in the names
// alone.
TEST(ArrayRuntimeProxyTest, EveryFunctionHasItsStaticProxy) {
   using Kinds = std::vector<std::pair<uint8_t, uint8_t>>;
   // Shared by length, lower bound and upper bound: the array, the number of the dimension and a
   // pointer through which the function reports NULL.
   const std::vector<std::string> ofDimension{"data128", "int32", "int1*"};
   const Kinds ofDimensionKinds{{D128, 0}, {I32, 0}, {PTR, 0}};
   const char* allocator = "norda::StringAllocator*";
   const char* type = "norda::Type*";
   const std::vector<std::string> fromValue{allocator, type, "data128"};
   const Kinds valueKinds{{PTR, 0}, {PTR, 0}, {D128, 0}};
   // Appending and prepending take the same arguments: after the array come the flags for a NULL
   // element and for variable-size elements, the slot size and a pointer to the element.
   const std::vector<std::string> addElement{allocator, "data128", "int1", "int1", "int32", "int8*"};
   const Kinds addElementKinds{{PTR, 0}, {D128, 0}, {ir::Type::Int1, 0}, {ir::Type::Int1, 0}, {I32, 0}, {PTR, 0}};
   const test::ProxyRow rows[] = {
      {P::CinputArray::object(), P::CinputArray::binding(), "data128", fromValue, valueKinds},
      {P::CinputArrayMask::object(), P::CinputArrayMask::binding(), "data128", {allocator, type, "data128", "int1*"},
       {{PTR, 0}, {PTR, 0}, {D128, 0}, {PTR, 0}}},
      {P::CinputArrayKnownSafe::object(), P::CinputArrayKnownSafe::binding(), "data128", fromValue, valueKinds},
      {P::CcastTextToArray::object(), P::CcastTextToArray::binding(), "data128", fromValue, valueKinds},
      {P::CinputArrayRaw::object(), P::CinputArrayRaw::binding(), "data128", {allocator, type, "int8*", "int32"},
       {{PTR, 0}, {PTR, 0}, {PTR, 0}, {I32, 0}}},
      {P::CoutputArray::object(), P::CoutputArray::binding(), "void",
       {"norda::StringAllocator*", "int8*", "int8*", "norda::Type*", "data128"}, {{PTR, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}, {D128, 0}}},
      {P::CarrayToString::object(), P::CarrayToString::binding(), "data128", {allocator, "data128", "data128", "data128", type},
       {{PTR, 0}, {D128, 0}, {D128, 0}, {D128, 0}, {PTR, 0}}},
      {P::CaccessArray::object(), P::CaccessArray::binding(), "int8*", {"data128", "int32", "int32", "int32*", "int32*"},
       {{D128, 0}, {I32, 0}, {I32, 0}, {PTR, 0}, {PTR, 0}}},
      {P::CelementCount::object(), P::CelementCount::binding(), "int64", {"data128"}, {{D128, 0}}},
      {P::Cndims::object(), P::Cndims::binding(), "int32", {"data128", "int1*"}, {{D128, 0}, {PTR, 0}}},
      {P::Cdims::object(), P::Cdims::binding(), "data128", {"norda::StringAllocator*", "data128", "int1*"}, {{PTR, 0}, {D128, 0}, {PTR, 0}}},
      {P::Clength::object(), P::Clength::binding(), "int32", ofDimension, ofDimensionKinds},
      {P::ClowerBound::object(), P::ClowerBound::binding(), "int32", ofDimension, ofDimensionKinds},
      {P::CupperBound::object(), P::CupperBound::binding(), "int32", ofDimension, ofDimensionKinds},
      {P::CappendElement::object(), P::CappendElement::binding(), "data128", addElement, addElementKinds},
      {P::CprependElement::object(), P::CprependElement::binding(), "data128", addElement, addElementKinds},
      {P::Cconcat::object(), P::Cconcat::binding(), "data128", {allocator, "data128", "data128", "int32"},
       {{PTR, 0}, {D128, 0}, {D128, 0}, {I32, 0}}},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

// Holds one module with a forwarding function per proxy, compiled once for a test and called
// through the VM. Since the bodies merely pass their parameters on, a wrong result points to the
// proxy, the calling convention or the run time function.
class GeneratedArrayFunctions : public testing::Test {
   protected:
   // Each define opens a new function and the line after its signature fills it, so these pairs
   // have to stay together. The first return has no define because the unit opens with its own
   // function.
   GeneratedArrayFunctions() {
      // f(array, dimension, isNull) = length(array, dimension, isNull)
      unit.ir.ret(P::Clength::call(argument(0), argument(1), argument(2)).value);
      upper = define("upper", I32, {{"array", D128, 0}, {"dimension", I32, 0}, {"isNull", PTR, 0}});
      unit.ir.ret(P::CupperBound::call(argument(0), argument(1), argument(2)).value);
      count = define("count", I64, {{"array", D128, 0}});
      unit.ir.ret(P::CelementCount::call(argument(0)).value);
      text = define("text", D128, {{"allocator", PTR, 0}, {"array", D128, 0}, {"isNull", PTR, 0}});
      unit.ir.ret(P::Cdims::call(argument(0), argument(1), argument(2)).value);
      // The last two parameters are addresses in the caller's memory: the subscripts to read, and
      // the place for the length of a text element.
      access = define("access", PTR,
         {{"array", D128, 0}, {"slotSize", I32, 0}, {"count", I32, 0}, {"subscripts", PTR, 0}, {"length", PTR, 0}});
      unit.ir.ret(P::CaccessArray::call(argument(0), argument(1), argument(2), argument(3), argument(4)).value);
      output = define("output", ir::Type::Void,
         {{"allocator", PTR, 0}, {"sink", PTR, 0}, {"state", PTR, 0}, {"type", PTR, 0}, {"array", D128, 0}});
      std::vector<values::RawValue> arguments{argument(0), argument(1), argument(2), argument(3), argument(4)};
      // The output proxy returns nothing, so it is called through its declaration and the function
      // is closed with retVoid instead of a returned value.
      codegen.callRuntime(P::CoutputArray::object().declare(codegen), arguments);
      unit.ir.retVoid();
      input = define("input", D128, {{"allocator", PTR, 0}, {"type", PTR, 0}, {"text", D128, 0}});
      unit.ir.ret(P::CinputArray::call(argument(0), argument(1), argument(2)).value);
      join = define("join", D128, {{"allocator", PTR, 0}, {"first", D128, 0}, {"second", D128, 0}, {"slotSize", I32, 0}});
      unit.ir.ret(P::Cconcat::call(argument(0), argument(1), argument(2), argument(3)).value);
      append = define("append", D128,
         {{"allocator", PTR, 0}, {"array", D128, 0}, {"isNull", ir::Type::Int1, 0}, {"isVariableSize", ir::Type::Int1, 0},
          {"slotSize", I32, 0}, {"element", PTR, 0}});
      unit.ir.ret(P::CappendElement::call(argument(0), argument(1), argument(2), argument(3), argument(4), argument(5)).value);
      toText = define("toText", D128,
         {{"allocator", PTR, 0}, {"array", D128, 0}, {"delimiter", D128, 0}, {"nullText", D128, 0}, {"type", PTR, 0}});
      unit.ir.ret(P::CarrayToString::call(argument(0), argument(1), argument(2), argument(3), argument(4)).value);
      // Takes the finished module, so it has to follow the last body. A function defined above
      // belongs in this list as well.
      backend.compile(unit.ir, {unit.function, upper, count, text, access, output, input, join, append, toText}, nullptr);
   }

   // Refers to the function under construction, so the same index means something else after the
   // next define. Index 0 is an array in upper and an allocator in text.
   values::RawValue argument(uint32_t i) { return values::RawValue{&codegen, unit.argument(i)}; }
   // Creates the function and makes its entry block current. The body of the previous function
   // must already end in a return, as later instructions no longer go there.
   ir::IRFunction define(const char* name, uint8_t resultKind, std::vector<ir::ParameterInfo> parameters) {
      ir::IRFunction function = unit.ir.defineFunction(name, resultKind, parameters);
      unit.ir.currentBlock = unit.ir.createBlock("entry", function);
      return function;
   }

   // codegen is built on unit.ir, so the unit has to stay declared before it. The parameters and
   // the Int32 result given here are those of the length function.
   ir::test::UnitBuilder unit{{{"array", D128, 0}, {"dimension", I32, 0}, {"isNull", PTR, 0}}, true, I32};
   CodeGen codegen{unit.ir};
   ir::IRFunction upper, count, text, access, output, input, join, append, toText;
   VMBackend backend{Backend::nullResolver};
   norda::test::RoleSession query{{"postgres"}};
};

TEST_F(GeneratedArrayFunctions, GeneratedCodeReadsDimensionsAndTheirNullFlag) {
   // Three values with lower bound 2 and length 3. The upper bound is therefore 2 + 3 - 1 = 4,
   // which differs from the length, so swapping the two proxies would be noticed.
   const std::vector<uint8_t> shifted = ArrayRuntime::constructArray({1, 2, 3}, {2}, {3});
   const std::vector<uint8_t> empty = ArrayRuntime::constructArray({}, {1}, {0});
   // The views do not own their bytes; the two vectors have to stay unchanged until the calls
   // below are done.
   const RuntimeString array = RuntimeString::view(reinterpret_cast<const char*>(shifted.data()), static_cast<uint32_t>(shifted.size()));
   const RuntimeString none = RuntimeString::view(reinterpret_cast<const char*>(empty.data()), static_cast<uint32_t>(empty.size()));
   test::runOnVMThread([&] {
      bool isNull = false;
      EXPECT_EQ(test::callLambda<uint32_t>(backend, unit.function, array, uint32_t{1}, &isNull), 3u);
      EXPECT_EQ(test::callLambda<uint32_t>(backend, upper, array, uint32_t{1}, &isNull), 4u);
      // The flag was false before the calls, so this shows that a dimension that exists does not
      // set it.
      EXPECT_FALSE(isNull);
      EXPECT_EQ(test::callLambda<uint64_t>(backend, count, array), 3u);
      RuntimeString dims = test::callLambda<RuntimeString>(backend, text, &query.resources.stringAllocator, array, &isNull);
      EXPECT_EQ(std::string(dims.data(), dims.length()), "[2:4]");
      EXPECT_FALSE(isNull);
      // The array has one dimension, so asking for the second is answered with NULL. The returned
      // number has no meaning then and is ignored.
      test::callLambda<uint32_t>(backend, unit.function, array, uint32_t{2}, &isNull);
      EXPECT_TRUE(isNull);
      // The call before left the flag set. Without the reset the next check would pass even if the
      // function did nothing.
      isNull = false;
      // An array without elements has no dimension text, so the answer is NULL and not an empty
      // string.
      test::callLambda<RuntimeString>(backend, text, &query.resources.stringAllocator, none, &isNull);
      EXPECT_TRUE(isNull);
   });
}

TEST_F(GeneratedArrayFunctions, GeneratedCodeReachesTextElementsBySubscript) {
   const std::string texts = ArrayRuntime::constructStringArray({"first", "a second text"});
   const RuntimeString array = RuntimeString::view(texts.data(), static_cast<uint32_t>(texts.size()));
   test::runOnVMThread([&] {
      // The two entries are used in separate calls with one subscript each, not as a pair. With
      // bounds 1 to 2, the first is the last valid subscript and the second lies just beyond it.
      const int subscripts[] = {2, 3};
      uint32_t length = 0;
      // The slot size is 4 although the texts are longer, because slots of variable-size elements
      // hold 32-bit offsets. The text is not zero-terminated for the caller, so its length comes
      // back through the last argument.
      auto* bytes = test::callLambda<const char*>(backend, access, array, uint32_t{4}, uint32_t{1}, &subscripts[0], &length);
      ASSERT_NE(bytes, nullptr);
      EXPECT_EQ(std::string(bytes, length), "a second text");
      EXPECT_EQ(test::callLambda<const char*>(backend, access, array, uint32_t{4}, uint32_t{1}, &subscripts[1], &length), nullptr);
      // The length held 13 after the first call, so the zero shows that a miss clears it.
      EXPECT_EQ(length, 0u);
   });
}

TEST_F(GeneratedArrayFunctions, GeneratedCodeReadsTheBraceFormAndPassesItsErrorsOn) {
   const Type type(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::Integer) + 1), false);
   const Type* arrayType = &type;
   // The good text has a lower bound other than 1 and a NULL. The bad one puts a nested array and
   // a plain value side by side, which cannot form a rectangular array.
   const std::string good = "[0:1]={5,NULL}", bad = "{{1},2}";
   test::runOnVMThread([&] {
      StringAllocator* allocator = &query.resources.stringAllocator;
      auto array = test::callLambda<RuntimeString>(backend, input, allocator, arrayType,
         RuntimeString::view(good.data(), static_cast<uint32_t>(good.size())));
      bool isNull = false;
      EXPECT_EQ(test::callLambda<uint32_t>(backend, unit.function, array, uint32_t{1}, &isNull), 2u);
      // Both subscripts are valid, as the array runs from 0 to 1.
      const int subscripts[] = {0, 1};
      // For fixed-size elements the result points to the value itself, read here as int32_t. Their
      // size is known from the slot, so no place for a length is given.
      const auto* first = test::callLambda<const int32_t*>(backend, access, array, uint32_t{4}, uint32_t{1}, &subscripts[0], nullptr);
      ASSERT_NE(first, nullptr);
      EXPECT_EQ(*first, 5);
      // This subscript is within the bounds, but its element is NULL. A null pointer can therefore
      // mean a NULL element as well as a subscript out of range, and a caller cannot tell the two
      // apart from the result.
      EXPECT_EQ(test::callLambda<const int32_t*>(backend, access, array, uint32_t{4}, uint32_t{1}, &subscripts[1], nullptr), nullptr);
      // The error is raised inside the run time function and has to pass through the generated
      // code to reach the caller with its state 22P02.
      EXPECT_EQ(ir::test::sqlstateOf([&] {
         test::callLambda<RuntimeString>(backend, input, allocator, arrayType, RuntimeString::view(bad.data(), static_cast<uint32_t>(bad.size())));
      }), "22P02");
   });
}

TEST_F(GeneratedArrayFunctions, GeneratedCodeJoinsArraysAndTheirTextsAndRefusesOtherShapes) {
   const Type type(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::Integer) + 1), false);
   const Type* arrayType = &type;
   norda::test::KeptTexts kept;
   test::runOnVMThread([&] {
      StringAllocator* allocator = &query.resources.stringAllocator;
      // Reads the operands through the generated input function, so the joined arrays come from
      // generated code too.
      auto read = [&](const char* text) { return test::callLambda<RuntimeString>(backend, input, allocator, arrayType, kept(text)); };
      const int32_t seven = 7;
      auto joined = test::callLambda<RuntimeString>(backend, join, allocator, read("{1,2}"), read("{3}"), uint32_t{4});
      // The two zeros say that the element is not NULL and that its type has a fixed size, so the
      // function takes 4 bytes from the address of seven. The flags are passed as uint8_t to match
      // Int1 parameters.
      auto longer = test::callLambda<RuntimeString>(backend, append, allocator, joined, uint8_t{0}, uint8_t{0}, uint32_t{4}, &seven);
      norda::test::RecordingSink sink;
      // Writes the result with the run time function directly, so that this check does not depend
      // on the generated output function.
      ArrayRuntime::outputArray(*allocator, &norda::test::RecordingSink::write, &sink, type, longer);
      EXPECT_EQ(sink.text, "{1,2,3,7}");
      // The third text argument stands in for NULL elements: {1,NULL,3} with the delimiter "; "
      // becomes "1; none; 3".
      auto joinedText = test::callLambda<RuntimeString>(backend, toText, allocator, read("{1,NULL,3}"), kept("; "), kept("none"), arrayType);
      EXPECT_EQ(std::string(joinedText.data(), joinedText.length()), "1; none; 3");
      // A one-dimensional and a two-dimensional array do not join here, even though both hold a
      // single integer. The refusal must reach the caller as 42804.
      EXPECT_EQ(ir::test::sqlstateOf([&] {
         test::callLambda<RuntimeString>(backend, join, allocator, read("{1}"), read("{{2}}"), uint32_t{4});
      }), "42804");
   });
}

TEST_F(GeneratedArrayFunctions, GeneratedCodeWritesTheBraceFormThroughTheSink) {
   // Lower bounds 0 and 1 with lengths 2 and 2 give the subscripts 0 to 1 and 1 to 2. Values are
   // given row by row.
   const std::vector<uint8_t> square = ArrayRuntime::constructArray({1, 2, 3, 4}, {0, 1}, {2, 2});
   const RuntimeString array = RuntimeString::view(reinterpret_cast<const char*>(square.data()), static_cast<uint32_t>(square.size()));
   test::runOnVMThread([&] {
      const Type type(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::SmallInt) + 1), false);
      const Type* arrayType = &type;
      norda::test::RecordingSink sink;
      OutputCallback write = &norda::test::RecordingSink::write;
      // The callback is passed as an untyped pointer and the recorder as its state, because
      // generated code knows both as plain pointers.
      test::callLambda<uint8_t>(backend, output, &query.resources.stringAllocator, reinterpret_cast<void*>(write),
         static_cast<void*>(&sink), arrayType, array);
      // The second dimension starts at 1 but is still written out: once one lower bound differs
      // from 1, the prefix covers both dimensions.
      EXPECT_EQ(sink.text, "[0:1][1:2]={{1,2},{3,4}}");
      // The size must be announced once and for the whole text, here 5 + 5 + 1 + 13 = 24 bytes.
      EXPECT_EQ(sink.reserved, std::vector<uint64_t>{sink.text.size()});
   });
}

// The comparison, sorting, splitting and matching proxies called from generated code (VM and machine code) against
// their functions: NULL elements, other bounds and dimensions, the empty array, and refused flags.
TEST(ArrayRuntimeProxyTest, GeneratedCallsOfTheOrderingSplittingAndMatchingProxiesAnswerAsTheFunctions) {
   using A = norda::ArrayRuntime;
   using test::viewOf;
   norda::test::QueryEnvironment environment;
   // Built on the transaction of the environment, so the environment has to be declared first and
   // outlive it.
   norda::test::SmallQueryResources resources{environment.transaction};
   StringAllocator& allocator = resources.stringAllocator;
   const Type integers(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::Integer) + 1), true),
              texts(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::Varchar) + 1), true);
   // Arrays in the query's memory, which stays while the test runs.
   const auto array = [&](const char* text) { return A::inputArray(allocator, integers, viewOf(text)); };
   // The arrays differ from one another in one respect at a time. shorter lacks the last element
   // of several, shifted has the elements of shorter with bounds 0 to 2, and square has four
   // elements like several but in two dimensions.
   const RuntimeString several = array("{3,NULL,1,2}"), shorter = array("{3,NULL,1}"), empty = array("{}"), square = array("{{4,3},{2,1}}"),
                       shifted = array("[0:2]={3,NULL,1}"), marker = RuntimeString::nullMarker();
   // These are passed by address to the matching and splitting calls below, so they have to stay
   // in place until the checks have run at the end of the test.
   const RegexArguments groups{viewOf("(a+)(x)?"), viewOf(""), marker, 1, 0, 0, 0, 0}, global{viewOf("a"), viewOf("g"), marker, 1, 0, 0, 0, 0},
                        digits{viewOf("[0-9]+"), viewOf(""), marker, 1, 0, 0, 0, 0}, anything{viewOf("x*"), viewOf(""), marker, 1, 0, 0, 0, 0};

   test::GeneratedCalls calls;
   // Adding a call to the checks registers its proxy, its function and the argument lists. The
   // generated calls run at the end of the test, so objects whose addresses are given here must
   // live that long.
   test::ProxiedCallChecks checks(calls);
   // The first two cases swap their operands, so that both directions of the order are seen, and
   // the third compares an array with itself. The others bring in the empty array, a second
   // dimension and other bounds.
   checks.add<P::CcompareArrays>(&A::compareArrays, {{several, shorter, integers}, {shorter, several, integers}, {several, several, integers},
                                                     {empty, several, integers}, {square, several, integers}, {shifted, shorter, integers}});
   // Numerics of one and of two places: 1.5 and 1.50 are one value, 2.5 lies above 1.75.
   const Type tenths(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::Numeric) + 1), true, 6, 1),
              hundredths(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::Numeric) + 1), true, 6, 2);
   const RuntimeString oneAndAHalf = A::inputArray(allocator, tenths, viewOf("{1.5,NULL,2.5}")),
                       sameInHundredths = A::inputArray(allocator, hundredths, viewOf("{1.50,NULL,2.50}")),
                       lower = A::inputArray(allocator, hundredths, viewOf("{1.50,NULL,1.75}"));
   // The two numbers are the scales of the left and the right array and have to be swapped
   // together with the operands, as in the third case. The type given is that of the left array.
   checks.add<P::CcompareNumericArrays>(&A::compareNumericArrays, {{oneAndAHalf, sameInHundredths, 1, 2, tenths}, {oneAndAHalf, lower, 1, 2, tenths},
                                                                   {lower, oneAndAHalf, 2, 1, hundredths}, {oneAndAHalf, empty, 1, 0, tenths}});
   // The checks compare generated code with the function, so a mistake common to both would go
   // unseen. These direct calls pin down the answers themselves.
   EXPECT_EQ(A::compareNumericArrays(oneAndAHalf, sameInHundredths, 1, 2, tenths), 0);
   // The first elements are equal and so are the NULLs, which leaves the decision to the third
   // pair, 2.5 against 1.75.
   EXPECT_GT(A::compareNumericArrays(oneAndAHalf, lower, 1, 2, tenths), 0);
   EXPECT_LT(A::compareNumericArrays(lower, oneAndAHalf, 2, 1, hundredths), 0);
   // Rescaled: tenths to hundredths, hundredths to tenths rounded half away from zero, and 1.75 beyond numeric(1,1).
   const Type oneDigit(tenths.getTag(), true, 1, 1);
   // A rescale consists of the target type and the scale the input has now, so toTenths expects an
   // array in hundredths.
   const norda::NumericArrayRescale toHundredths{hundredths, 1}, toTenths{tenths, 2}, toOneDigit{oneDigit, 2};
   bool failed = false;
   // numeric(1,1) reaches no further than 0.9, so the third case already fails at the element
   // 1.50. The fourth shows that an empty array passes through the same path.
   checks.add<P::CrescaleNumericArray>(&A::rescaleNumericArray, {{allocator, &toHundredths, oneAndAHalf}, {allocator, &toTenths, lower},
                                                                 {allocator, &toOneDigit, lower}, {allocator, &toTenths, empty}});
   // The mask variant reports a value that does not fit through its flag instead of raising an
   // error. One case fits and the other does not, so both outcomes of the flag are covered.
   checks.add<P::CrescaleNumericArrayMask>(&A::rescaleNumericArrayMask, {{allocator, &toTenths, lower, failed}, {allocator, &toOneDigit, lower, failed}});
   checks.add<P::CrescaleNumericArrayKnownSafe>(&A::rescaleNumericArrayKnownSafe, {{allocator, &toHundredths, oneAndAHalf}});
   EXPECT_EQ(A::compareArrays(A::rescaleNumericArray(allocator, &toHundredths, oneAndAHalf), sameInHundredths, hundredths), 0);
   // 1.50 becomes 1.5 without loss and 1.75 becomes 1.8, while the NULL between them stays. The
   // comparison uses the type in tenths, the scale both sides have by now.
   EXPECT_EQ(A::compareArrays(A::rescaleNumericArray(allocator, &toTenths, lower), A::inputArray(allocator, tenths, viewOf("{1.5,NULL,1.8}")), tenths), 0);
   // The call returns normally although 1.50 does not fit; the flag is the sign of the failure.
   A::rescaleNumericArrayMask(allocator, &toOneDigit, lower, failed);
   EXPECT_TRUE(failed);
   const Collator* german = nullptr;
   // Fills in the pointer, and the test stops here if the collation is not available, since the
   // orders below would otherwise be built without a collator.
   ASSERT_TRUE(norda::StringRuntime::checkCollation("de", german));
   const RuntimeString words = A::inputArray(allocator, texts, viewOf("{zebra,Apfel,\"Ã¤pfel\",NULL,apfel}"));
   // An order is an element type with an optional collator. The last one gives a collator to
   // integers, a combination that the proxy and the function have to treat alike.
   const norda::ArrayElementOrder ofIntegers{integers}, ofTexts{texts}, ofGermanTexts{texts, german}, ofGermanIntegers{integers, german};
   // The same array with a NULL is sorted with the flag values 0 to 3. The other cases cover two
   // dimensions, no elements, and texts with and without a collator.
   checks.add<P::CsortArray>(&A::sortArray, {{allocator, several, ofIntegers, 0}, {allocator, several, ofIntegers, 1}, {allocator, several, ofIntegers, 2},
                                             {allocator, several, ofIntegers, 3}, {allocator, square, ofIntegers, 0}, {allocator, empty, ofIntegers, 0},
                                             {allocator, words, ofTexts, 0}, {allocator, words, ofGermanTexts, 1}, {allocator, several, ofGermanIntegers, 0}});
   // The first text has an empty field and one equal to the NULL text. The others give a NULL
   // delimiter, an empty text and an empty delimiter. A NULL delimiter and an empty one are
   // distinct inputs, so both have a case.
   checks.add<P::CstringToArray>(&A::stringToArray, {{allocator, viewOf("a,b,,NULL"), viewOf(","), viewOf("NULL"), texts},
                                                     {allocator, viewOf("Grüße"), marker, marker, texts}, {allocator, viewOf(""), viewOf(","), marker, texts},
                                                     {allocator, viewOf("a,b"), viewOf(""), marker, texts}});
   // In "baaac" the first group matches "aaa" and the optional second group takes no part, so the
   // result has to represent a group without a match. "zzz" has no match at all.
   checks.add<P::CregexpMatch>(&A::regexpMatch, {{allocator, viewOf("baaac"), &groups}, {allocator, viewOf("zzz"), &groups}, {allocator, viewOf("aa"), &global}});
   // "a1b22c3" ends with a separator, which leaves an empty piece after the last one. The pattern
   // x* finds no x in "abc" and matches the empty string, so the split has to move on without
   // consuming a character.
   checks.add<P::CregexpSplitToArray>(&A::regexpSplitToArray, {{allocator, viewOf("a1b22c3"), &digits}, {allocator, viewOf(""), &digits},
                                                               {allocator, viewOf("abc"), &anything}, {allocator, viewOf("abc"), &global}});
   // The cases collected above run here, once per backend. A check added after this line would not
   // be executed.
   calls.forEachBackend([&](const test::GeneratedCalls::Run& run) { checks.run(run); });
}

}
}
