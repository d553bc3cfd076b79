// Tests of the numeric run time's comparison, rounding, power and failure-reporting proxies: their table, and
// generated code (VM and machine code) calling each on operands loaded at run time, against the functions called
// directly and the values SQL gives.
#include "cts/codegen/proxy/NumericRuntimeProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "rts/types/RuntimeString.hpp"
#include "test/rts/runtime/OutputWriterRecording.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::NumericRuntime;
// Checks the proxies in two ways. Hand-written rows state the signature, operand kinds and flags a
// proxy must declare, and small generated functions load operands from a C++ struct, call the
// proxy and store the result back into that struct. The struct's address is what the test hands to
// the generated code, so the field offsets used while defining a function must match the struct
// passed when it runs. Functions are defined first, tables of cases then refer to them, and
// forEachBackend runs the tables through the call it supplies. Tests built on ProxiedCallChecks
// write no expected values: they list arguments and name the C++ function whose answer counts.
constexpr uint8_t I32 = ir::Type::Int32, I64 = ir::Type::Int64, F64 = ir::Type::Float64, D128 = ir::Type::Data128, PTR = ir::Type::Ptr;

// Looks only at what the proxies declare; nothing is generated or run here. A changed parameter
// type or flag in the run time must be followed by its row, or generated code would be built
// against a signature the test no longer describes.
TEST(NumericRuntimeProxyTest, TheComparisonRoundingPowerAndMaskFormsHaveTheirProxies) {
   // These two kind lists are shared by the mask forms with one and with two double operands. The
   // failure flag is an int1* in the signature but a plain pointer among the kinds, hence PTR as
   // the last entry.
   const std::vector<std::pair<uint8_t, uint8_t>> oneMask{{F64, 0}, {PTR, 0}}, twoMask{{F64, 0}, {F64, 0}, {PTR, 0}};
   // In these rows a signed integer operand carries 1 as the second number of its pair, and
   // doubles and pointers carry 0. ReadOnly stands on the comparison, on kvround and on
   // fold64Double in the next test. It cannot stand on a power that raises, as ipow(0, -1) does,
   // nor on a mask form, which writes its flag through a pointer.
   const test::ProxyRow rows[] = {
      {P::CcompareDouble::object(), P::CcompareDouble::binding(), "int32", {"float64", "float64"}, {{F64, 0}, {F64, 0}}, 0, 1,
       ir::FunctionFlags::ReadOnly},
      {P::CkvroundDouble::object(), P::CkvroundDouble::binding(), "float64", {"float64", "int32"}, {{F64, 0}, {I32, 1}}, 0, 0,
       ir::FunctionFlags::ReadOnly},
      {P::Cipow::object(), P::Cipow::binding(), "float64", {"int32", "int32"}, {{I32, 1}, {I32, 1}}},
      {P::Cbipow::object(), P::Cbipow::binding(), "float64", {"int64", "int64"}, {{I64, 1}, {I64, 1}}},
      {P::CacosMask::object(), P::CacosMask::binding(), "float64", {"float64", "int1*"}, oneMask},
      {P::CasinMask::object(), P::CasinMask::binding(), "float64", {"float64", "int1*"}, oneMask},
      {P::ClnMask::object(), P::ClnMask::binding(), "float64", {"float64", "int1*"}, oneMask},
      {P::ClogMask::object(), P::ClogMask::binding(), "float64", {"float64", "float64", "int1*"}, twoMask},
      {P::CipowMask::object(), P::CipowMask::binding(), "float64", {"int32", "int32", "int1*"}, {{I32, 1}, {I32, 1}, {PTR, 0}}},
      {P::CbipowMask::object(), P::CbipowMask::binding(), "float64", {"int64", "int64", "int1*"}, {{I64, 1}, {I64, 1}, {PTR, 0}}},
      {P::CfpowMask::object(), P::CfpowMask::binding(), "float64", {"float64", "float64", "int1*"}, twoMask},
      {P::CfsqrtMask::object(), P::CfsqrtMask::binding(), "float64", {"float64", "int1*"}, oneMask},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

// Covers the declarations of the functions that the next test calls from generated code.
TEST(NumericRuntimeProxyTest, TheTextInputOverBytesAndTheDoubleWordsHaveTheirProxies) {
   // The five raw readers share one parameter list. The text is a pointer and a separate length,
   // so it needs no terminating zero. The length is unsigned, which is why its int32 is paired
   // with 0 in rawKinds while the signed exponent of mergeDoubleSigned is paired with 1.
   const std::vector<std::string> raw{"norda::StringAllocator*", "norda::Type*", "int8*", "int32"};
   const std::vector<std::pair<uint8_t, uint8_t>> rawKinds{{PTR, 0}, {PTR, 0}, {PTR, 0}, {I32, 0}};
   // The closing 1 marks the rows whose result is a signed integer. fold64Double also returns an
   // int64 but has 0 in that place, because its result is an unsigned word; the next test compares
   // it as uint64_t. The double results leave the place at its default.
   const test::ProxyRow rows[] = {
      {P::CinputSmallIntRaw::object(), P::CinputSmallIntRaw::binding(), "int16", raw, rawKinds, 0, 1},
      {P::CinputIntegerRaw::object(), P::CinputIntegerRaw::binding(), "int32", raw, rawKinds, 0, 1},
      {P::CinputBigIntRaw::object(), P::CinputBigIntRaw::binding(), "int64", raw, rawKinds, 0, 1},
      {P::CinputNumericRaw::object(), P::CinputNumericRaw::binding(), "int64", raw, rawKinds, 0, 1},
      {P::CinputDoubleRaw::object(), P::CinputDoubleRaw::binding(), "float64", raw, rawKinds},
      {P::Cfold64Double::object(), P::Cfold64Double::binding(), "int64", {"float64"}, {{F64, 0}}, 0, 0, ir::FunctionFlags::ReadOnly},
      {P::CmergeDoubleSigned::object(), P::CmergeDoubleSigned::binding(), "float64", {"int64", "int32"}, {{I64, 1}, {I32, 1}}},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

// What the text-input functions read and where their results go.
struct TextInput {
   // Must stay the first member. The generated code reaches the length with
   // offsetof(test::RawText, length) from the start of the whole struct, without adding the offset
   // of raw, so a field placed before it would shift that load.
   test::RawText raw;
   // Both result fields start at zero, and fold and merge also use them as operands: fold reads
   // real and writes integer, merge reads integer and writes real.
   int64_t integer = 0;
   double real = 0;
};

// Runs the raw readers, fold64Double and mergeDoubleSigned on both successful and refused input.
// Expected numbers are literals except for fold64Double, whose answer is taken from a direct call.
TEST(NumericRuntimeProxyTest, GeneratedCodeReadsNumbersFromBytesAndFoldsDoubles) {
   test::GeneratedCalls calls;
   ir::IRCodegen& ir = calls.ir;
   using V = values::RawValue;
   // input.integer (narrow results sign-extended) or input.real = function(allocator, type, bytes, length).
   enum Result { Narrow, Wide, Real };
   // Builds one generated function around a reader. The reader arrives as a pointer to an
   // instantiated call<V, V, V, V>, which emits the call while the function is being defined; it
   // does not read any text at this point.
   auto define = [&](V (*input)(V, V, V, V), Result kind) {
      return calls.define([&] {
         // Emits the loads of allocator, type, bytes and length from the RawText at the start of
         // the struct, and then the call on them.
         const V result = calls.rawTextInput(input);
         // The kind selects the store. A 16- or 32-bit result is widened with its sign before it
         // goes into the 64-bit field; stored at its own width it would leave the upper bytes at
         // zero, and -1234 would come back as a positive number.
         if (kind == Real)
            ir.store(ir::Type(ir::Type::Float64), calls.at(offsetof(TextInput, real)), result.value, {});
         else
            ir.store(ir::Type(ir::Type::Int64), calls.at(offsetof(TextInput, integer)), kind == Wide ? result.value : ir.sext(result.value, I64), {});
         return ir::IRValue::None;
      });
   };
   // The kind passed beside each reader must agree with its result width: Narrow for int16 and
   // int32, Wide for int64, Real for float64. A wrong kind would emit a widening of a value that
   // is already 64 bits, or a store of the wrong type.
   const ir::IRFunction smallInt = define(&P::CinputSmallIntRaw::call<V, V, V, V>, Narrow);
   const ir::IRFunction integer = define(&P::CinputIntegerRaw::call<V, V, V, V>, Narrow);
   const ir::IRFunction bigInt = define(&P::CinputBigIntRaw::call<V, V, V, V>, Wide);
   const ir::IRFunction numeric = define(&P::CinputNumericRaw::call<V, V, V, V>, Wide);
   const ir::IRFunction real = define(&P::CinputDoubleRaw::call<V, V, V, V>, Real);
   // integer = fold64Double(real); real = mergeDoubleSigned(integer, length).
   const ir::IRFunction fold = calls.define([&] {
      // The folded word needs no extension because it already fills the 64-bit field.
      ir.store(ir::Type(ir::Type::Int64), calls.at(offsetof(TextInput, integer)),
               P::Cfold64Double::call(calls.load(offsetof(TextInput, real), ir::Type::Float64)).value, {});
      return ir::IRValue::None;
   });
   const ir::IRFunction merge = calls.define([&] {
      // merge has no exponent field of its own and borrows the text length. The 64-bit field is
      // cut to 32 bits, so a length set to the unsigned form of -2 arrives as the int32 exponent
      // -2.
      const V exponent = calls.value(ir.trunc(calls.load(offsetof(test::RawText, length), ir::Type::Int64).value, I32));
      ir.store(ir::Type(ir::Type::Float64), calls.at(offsetof(TextInput, real)),
               P::CmergeDoubleSigned::call(calls.load(offsetof(TextInput, integer), ir::Type::Int64), exponent).value, {});
      return ir::IRValue::None;
   });

   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   using N = norda::NumericRuntime;
   // The numeric type has precision 10 and scale 2, so a value read as numeric comes back as an
   // integer count of hundredths.
   const Type smallType(TypeTag::SmallInt, false), integerType(TypeTag::Integer, false), bigType(TypeTag::BigInt, false),
      numericType(TypeTag::Numeric, false, 10, 2), doubleType(TypeTag::Double, false);
   // Only the first length bytes count: what follows them is no part of the text.
   const std::string text = " -1,234 9";
   // With length 4 the reader sees 12.5, and with length 5 it also sees the x. The same bytes
   // therefore serve as good input and as malformed input.
   const std::string decimal = "12.5x";
   calls.forEachBackend([&](const test::GeneratedCalls::Run& call) {
      // Builds a fresh struct for each call, so no result survives from an earlier one, and
      // returns it by value. The struct holds pointers to the type and the bytes, both of which
      // the caller keeps alive during the call. An error leaves through this lambda, which lets
      // sqlstateOf observe it.
      auto run = [&](ir::IRFunction function, const Type& type, const std::string& bytes, uint64_t length) {
         TextInput input{{&resources.stringAllocator, &type, bytes.data(), length}};
         call(function, &input);
         return input;
      };
      // Seven of the nine characters are passed: the leading blank, the sign, and 1,234. The blank
      // and the grouping comma are skipped, which gives -1234, and the trailing " 9" must have no
      // effect.
      EXPECT_EQ(run(smallInt, smallType, text, 7).integer, -1234);
      EXPECT_EQ(run(integer, integerType, text, 7).integer, -1234);
      EXPECT_EQ(run(bigInt, bigType, text, 7).integer, -1234);
      // 12.5 at scale 2 is 1250 hundredths.
      EXPECT_EQ(run(numeric, numericType, decimal, 4).integer, 1250);
      EXPECT_EQ(run(real, doubleType, decimal, 4).real, 12.5);
      // The text is not a valid integer, so the reader must raise invalid text representation
      // rather than return the digits it could parse.
      EXPECT_EQ(ir::test::sqlstateOf([&] { run(integer, integerType, decimal, 5); }), "22P02");
      // 40000 is well formed but above 32767, the largest smallint. It must raise the out-of-range
      // state, not wrap to a negative number.
      EXPECT_EQ(ir::test::sqlstateOf([&] { run(smallInt, smallType, std::string("40000"), 5); }), "22003");
      // Zero, an ordinary negative, a very large value and an infinity are folded. NaN is not
      // among them.
      for (double value : {0.0, -2.5, 1e300, -std::numeric_limits<double>::infinity()}) {
         TextInput input;
         input.real = value;
         call(fold, &input);
         // The field is signed but the folded word is not, so it is cast back before the
         // comparison.
         EXPECT_EQ(static_cast<uint64_t>(input.integer), N::fold64Double(value)) << value;
      }
      TextInput scaled;
      scaled.integer = -125;
      // This is the exponent -2 in the 64-bit length field, which merge cuts back to 32 bits.
      scaled.raw.length = static_cast<uint64_t>(-2);
      call(merge, &scaled);
      // -125 scaled by ten to the power -2 is -1.25, a value a double holds exactly, so plain
      // equality is enough.
      EXPECT_EQ(scaled.real, -1.25);
   });
}

// The operands and the results of one generated call.
struct Input {
   // The order of the fields matters to the case table, which fills them by position: {1, 2} sets
   // x and y, while {0, 0, 2, 10} leaves the doubles at zero and sets a and b.
   double x = 0, y = 0;
   int64_t a = 0, b = 0;
   double result = 0;
   int64_t integer = 0;
   bool failed = false;
};

// Each case runs the generated function on one copy of its input and the expected answer is
// computed on another, so a flag written by one side cannot be mistaken for the other's.
TEST(NumericRuntimeProxyTest, GeneratedCodeCallsEachFunctionOnLoadedOperands) {
   test::GeneratedCalls calls;
   ir::IRCodegen& ir = calls.ir;
   using V = values::RawValue;
   // The operands as values of the function being defined. a32 and b32 are the low halves of a and
   // b for functions that take int32, and failed is the address of the flag rather than its value,
   // since the mask forms write through it.
   struct Operands {
      V x, y, a, b, a32, b32, failed;
   };
   // f(input): input.result (or input.integer) = body(operands).
   auto define = [&](bool integerResult, const std::function<V(const Operands&)>& body) {
      // The operands are loaded whether or not the body uses them, so one wrapper serves doubles,
      // both integer widths and the mask forms. The body picks what it needs and returns the
      // proxy's result.
      return calls.define([&] {
         // The 64-bit values are loaded first because the 32-bit operands are cut from them. A
         // case for an int32 function must therefore keep a and b within 32 bits, or the generated
         // call would see another number than the one in the table.
         const V a = calls.load(offsetof(Input, a), ir::Type::Int64), b = calls.load(offsetof(Input, b), ir::Type::Int64);
         const Operands operands{calls.load(offsetof(Input, x), ir::Type::Float64), calls.load(offsetof(Input, y), ir::Type::Float64), a, b,
                                 calls.value(ir.trunc(a.value, I32)), calls.value(ir.trunc(b.value, I32)), calls.value(calls.at(offsetof(Input, failed)))};
         const V result = body(operands);
         // The comparison returns an int32, which is widened with its sign so that -1 is still -1
         // in the 64-bit field.
         if (integerResult)
            ir.store(ir::Type(ir::Type::Int64), calls.at(offsetof(Input, integer)), ir.sext(result.value, I64), {});
         else
            ir.store(ir::Type(ir::Type::Float64), calls.at(offsetof(Input, result)), result.value, {});
         return ir::IRValue::None;
      });
   };
   using N = norda::NumericRuntime;
   const double nan = std::numeric_limits<double>::quiet_NaN();
   struct Case {
      const char* name;
      ir::IRFunction function;
      Input input;
      // The function called directly; for the comparison the integer result.
      std::function<double(Input&)> direct;
      // Chooses which result field is checked, and so must match the first argument given to
      // define for the same function.
      bool integerResult = false;
   };
   // The comparison is the one function defined with an integer result; the others store a double
   // in result.
   const ir::IRFunction compare = define(true, [&](const Operands& o) { return P::CcompareDouble::call(o.x, o.y); });
   const ir::IRFunction kvround = define(false, [&](const Operands& o) { return P::CkvroundDouble::call(o.x, o.a32); });
   const ir::IRFunction ipow = define(false, [&](const Operands& o) { return P::Cipow::call(o.a32, o.b32); });
   const ir::IRFunction bipow = define(false, [&](const Operands& o) { return P::Cbipow::call(o.a, o.b); });
   const ir::IRFunction acosMask = define(false, [&](const Operands& o) { return P::CacosMask::call(o.x, o.failed); });
   const ir::IRFunction asinMask = define(false, [&](const Operands& o) { return P::CasinMask::call(o.x, o.failed); });
   const ir::IRFunction lnMask = define(false, [&](const Operands& o) { return P::ClnMask::call(o.x, o.failed); });
   const ir::IRFunction logMask = define(false, [&](const Operands& o) { return P::ClogMask::call(o.x, o.y, o.failed); });
   const ir::IRFunction ipowMask = define(false, [&](const Operands& o) { return P::CipowMask::call(o.a32, o.b32, o.failed); });
   const ir::IRFunction bipowMask = define(false, [&](const Operands& o) { return P::CbipowMask::call(o.a, o.b, o.failed); });
   const ir::IRFunction fpowMask = define(false, [&](const Operands& o) { return P::CfpowMask::call(o.x, o.y, o.failed); });
   const ir::IRFunction fsqrtMask = define(false, [&](const Operands& o) { return P::CfsqrtMask::call(o.x, o.failed); });
   // Simple answers are written as constants, such as 0.25 for 2 to the power -2. Others come from
   // the direct call: 3 to the power 40 is about 1.2e19, above the largest bigint, so the test
   // asks for the same double and not for an exact integer. The three comparisons fix an order in
   // which NaN is equal to itself and above infinity. A case of a mask form meant to fail must
   // have a name ending in "fails", because the loop below reads the name.
   const Case cases[] = {
      {"1 < 2", compare, {1, 2}, [](Input&) { return -1.0; }, true},
      {"NaN above infinity", compare, {nan, std::numeric_limits<double>::infinity()}, [](Input&) { return 1.0; }, true},
      {"NaN equals NaN", compare, {nan, nan}, [](Input&) { return 0.0; }, true},
      {"2.5 rounds away from zero", kvround, {2.5, 0, 0}, [](Input&) { return 3.0; }},
      {"-1.25 to one place", kvround, {-1.25, 0, 1}, [](Input& i) { return N::kvroundDouble(i.x, static_cast<int>(i.a)); }},
      {"2 ^ 10", ipow, {0, 0, 2, 10}, [](Input&) { return 1024.0; }},
      {"2 ^ -2", ipow, {0, 0, 2, -2}, [](Input&) { return 0.25; }},
      {"3 ^ 40 as bigints", bipow, {0, 0, 3, 40}, [](Input& i) { return N::bipow(i.a, i.b); }},
      {"acos 0.5", acosMask, {0.5}, [](Input& i) { return N::acosMask(i.x, i.failed); }},
      {"acos 2 fails", acosMask, {2}, [](Input& i) { return N::acosMask(i.x, i.failed); }},
      {"asin 1", asinMask, {1}, [](Input& i) { return N::asinMask(i.x, i.failed); }},
      {"asin -1.5 fails", asinMask, {-1.5}, [](Input& i) { return N::asinMask(i.x, i.failed); }},
      {"ln e", lnMask, {std::exp(1.0)}, [](Input& i) { return N::lnMask(i.x, i.failed); }},
      {"ln 0 fails", lnMask, {0}, [](Input& i) { return N::lnMask(i.x, i.failed); }},
      {"log 8 base 2", logMask, {8, 2}, [](Input& i) { return N::logMask(i.x, i.y, i.failed); }},
      {"log -1 fails", logMask, {-1, 10}, [](Input& i) { return N::logMask(i.x, i.y, i.failed); }},
      {"0 ^ -1 fails", ipowMask, {0, 0, 0, -1}, [](Input& i) { return N::ipowMask(static_cast<int32_t>(i.a), static_cast<int32_t>(i.b), i.failed); }},
      {"-2 ^ 3", ipowMask, {0, 0, -2, 3}, [](Input& i) { return N::ipowMask(static_cast<int32_t>(i.a), static_cast<int32_t>(i.b), i.failed); }},
      {"0 ^ -3 as bigints fails", bipowMask, {0, 0, 0, -3}, [](Input& i) { return N::bipowMask(i.a, i.b, i.failed); }},
      {"-8 ^ 0.5 fails", fpowMask, {-8, 0.5}, [](Input& i) { return N::fpowMask(i.x, i.y, i.failed); }},
      {"9 ^ 0.5", fpowMask, {9, 0.5}, [](Input& i) { return N::fpowMask(i.x, i.y, i.failed); }},
      {"sqrt 2", fsqrtMask, {2}, [](Input& i) { return N::fsqrtMask(i.x, i.failed); }},
      {"sqrt -4 fails", fsqrtMask, {-4}, [](Input& i) { return N::fsqrtMask(i.x, i.failed); }},
   };

   calls.forEachBackend([&](const test::GeneratedCalls::Run& call) {
      for (const Case& c : cases) {
         // Both copies must exist before either call, as each call writes into the struct it is
         // given.
         Input generated = c.input, direct = c.input;
         // The generated code must clear a flag that starts set.
         generated.failed = direct.failed = true;
         call(c.function, &generated);
         const double expected = c.direct(direct);
         if (c.integerResult) {
            EXPECT_EQ(static_cast<double>(generated.integer), expected) << c.name;
         } else {
            // This is exact equality, and NaN is equal to nothing. A failing mask form thus has to
            // return an ordinary number beside its flag, the same one in both calls.
            EXPECT_EQ(generated.result, expected) << c.name;
            // Agreement with the direct call would not notice if both sides missed a failure, so
            // the cases named as failing also require the flag itself. Renaming a case can switch
            // this check off.
            if (std::string(c.name).ends_with("fails")) {
               EXPECT_TRUE(generated.failed) << c.name;
            }
            // For a mask form this shows that success clears the flag. kvround, ipow and bipow are
            // given no flag, so for them both copies simply keep the true set above.
            EXPECT_EQ(generated.failed, direct.failed) << c.name;
         }
      }
   });
   // Without a mask a failure raises.
   EXPECT_EQ(ir::test::sqlstateOf([] { N::ipow(0, -1); }), "2201F");
}

// The lazy-binary columnar input: bytes and their length, the same as a string, and where the results go.
struct HiveInput {
   // Must stay first: the string form loads the allocator at offset 0 and the type at offset 8,
   // straight from the start of the struct.
   test::RawText raw;
   // Loaded by generated code as one 128-bit value, the form in which the string readers take
   // their text.
   RuntimeString string;
   int64_t integer = 0;
   double real = 0;
};

// Checks the declarations of the readers first and then runs each case through both forms of its
// reader, over bytes and over a string, expecting the same result from the two.
TEST(NumericRuntimeProxyTest, GeneratedCodeReadsTheLazyBinaryColumnarFormsOfBytesAndStrings) {
   const std::vector<std::string> raw{"norda::StringAllocator*", "norda::Type*", "int8*", "int32"};
   const std::vector<std::string> string{"norda::StringAllocator*", "norda::Type*", "data128"};
   // The string form has three operands where the byte form has four, since the string carries its
   // own length inside the 128-bit value.
   const std::vector<std::pair<uint8_t, uint8_t>> rawKinds{{PTR, 0}, {PTR, 0}, {PTR, 0}, {I32, 0}}, stringKinds{{PTR, 0}, {PTR, 0}, {D128, 0}};
   const test::ProxyRow rows[] = {
      {P::CinputHiveBinarySmallInt::object(), P::CinputHiveBinarySmallInt::binding(), "int16", string, stringKinds, 0, 1},
      {P::CinputHiveBinarySmallIntRaw::object(), P::CinputHiveBinarySmallIntRaw::binding(), "int16", raw, rawKinds, 0, 1},
      {P::CinputHiveBinaryInteger::object(), P::CinputHiveBinaryInteger::binding(), "int32", string, stringKinds, 0, 1},
      {P::CinputHiveBinaryIntegerRaw::object(), P::CinputHiveBinaryIntegerRaw::binding(), "int32", raw, rawKinds, 0, 1},
      {P::CinputHiveBinaryBigInt::object(), P::CinputHiveBinaryBigInt::binding(), "int64", string, stringKinds, 0, 1},
      {P::CinputHiveBinaryBigIntRaw::object(), P::CinputHiveBinaryBigIntRaw::binding(), "int64", raw, rawKinds, 0, 1},
      {P::CinputHiveBinaryNumeric::object(), P::CinputHiveBinaryNumeric::binding(), "int64", string, stringKinds, 0, 1},
      {P::CinputHiveBinaryNumericRaw::object(), P::CinputHiveBinaryNumericRaw::binding(), "int64", raw, rawKinds, 0, 1},
      {P::CinputHiveBinaryDouble::object(), P::CinputHiveBinaryDouble::binding(), "float64", string, stringKinds},
      {P::CinputHiveBinaryDoubleRaw::object(), P::CinputHiveBinaryDoubleRaw::binding(), "float64", raw, rawKinds},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);

   test::GeneratedCalls calls;
   ir::IRCodegen& ir = calls.ir;
   using V = values::RawValue;
   enum Result { Narrow, Wide, Real };
   // Emits the store shared by both forms. It must be called inside a definition, after the
   // reader's call has been emitted, because it stores that call's result.
   auto keep = [&](V result, Result kind) {
      if (kind == Real)
         ir.store(ir::Type(ir::Type::Float64), calls.at(offsetof(HiveInput, real)), result.value, {});
      else
         ir.store(ir::Type(ir::Type::Int64), calls.at(offsetof(HiveInput, integer)), kind == Wide ? result.value : ir.sext(result.value, I64), {});
      return ir::IRValue::None;
   };
   auto fromBytes = [&](V (*input)(V, V, V, V), Result kind) {
      return calls.define([&] { return keep(calls.rawTextInput(input), kind); });
   };
   // Differs from fromBytes only in its operands: allocator and type come from the leading
   // RawText, and the text comes from the string field instead of pointer and length.
   auto fromString = [&](V (*input)(V, V, V), Result kind) {
      return calls.define(
         [&] { return keep(input(calls.load(0, ir::Type::Ptr), calls.load(8, ir::Type::Ptr), calls.load(offsetof(HiveInput, string), ir::Type::Data128)), kind); });
   };
   struct Form {
      const char* name;
      ir::IRFunction bytes, string;
      Type type;
   };
   // Filling this table already defines the ten generated functions, two for each type. Cases name
   // their form by position, from 0 for smallint to 4 for double, so inserting or reordering rows
   // here means renumbering the cases.
   const Form forms[] = {
      {"smallint", fromBytes(&P::CinputHiveBinarySmallIntRaw::call<V, V, V, V>, Narrow), fromString(&P::CinputHiveBinarySmallInt::call<V, V, V>, Narrow),
       Type(TypeTag::SmallInt, false)},
      {"integer", fromBytes(&P::CinputHiveBinaryIntegerRaw::call<V, V, V, V>, Narrow), fromString(&P::CinputHiveBinaryInteger::call<V, V, V>, Narrow),
       Type(TypeTag::Integer, false)},
      {"bigint", fromBytes(&P::CinputHiveBinaryBigIntRaw::call<V, V, V, V>, Wide), fromString(&P::CinputHiveBinaryBigInt::call<V, V, V>, Wide),
       Type(TypeTag::BigInt, false)},
      {"numeric", fromBytes(&P::CinputHiveBinaryNumericRaw::call<V, V, V, V>, Wide), fromString(&P::CinputHiveBinaryNumeric::call<V, V, V>, Wide),
       Type(TypeTag::Numeric, false, 10, 2)},
      {"double", fromBytes(&P::CinputHiveBinaryDoubleRaw::call<V, V, V, V>, Real), fromString(&P::CinputHiveBinaryDouble::call<V, V, V>, Real),
       Type(TypeTag::Double, false)},
   };
   struct Case {
      // Index into forms.
      size_t form;
      std::string bytes;
      int64_t integer;
      double real;
      // The SQLSTATE expected when the input is refused; the two result fields of the case are
      // then not looked at.
      std::string state;  // empty: read
   };
   // The strings are built with explicit lengths because the bytes may contain zeros. 0x01 0x02 is
   // 258 read high byte first, and 0x9c as a signed byte is -100. In the numeric, 0x7b is 123,
   // which at scale 1 means 12.3 and at the type's scale 2 becomes 1230. A smallint of three bytes
   // and a double of two are refused for their length.
   const Case cases[] = {
      {0, std::string("\x01\x02", 2), 258, 0, ""},
      {0, std::string("\xff\xfe", 2), -2, 0, ""},
      {0, std::string("\x01\x02\x03", 3), 0, 0, "22P04"},
      {1, std::string("\x05", 1), 5, 0, ""},
      {1, std::string("\x9c", 1), -100, 0, ""},  // one byte from -112 to 127 is the value
      {2, std::string("\x7f", 1), 127, 0, ""},
      {3, std::string("\x01\x01\x7b", 3), 1230, 0, ""},  // 12.3 at scale 2
      {4, std::string("\x3f\xf8\x00\x00\x00\x00\x00\x00", 8), 0, 1.5, ""},
      {4, std::string("\x3f\xf8", 2), 0, 0, "22P04"},
   };
   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   calls.forEachBackend([&](const test::GeneratedCalls::Run& call) {
      for (const Case& c : cases) {
         const Form& form = forms[c.form];
         SCOPED_TRACE(std::string(form.name) + " of " + std::to_string(c.bytes.size()) + " bytes");
         // The raw part and the string are set from the same bytes, so a difference between the
         // two forms can only come from the readers or their calls.
         HiveInput input;
         input.raw = {&resources.stringAllocator, &form.type, c.bytes.data(), c.bytes.size()};
         input.string = RuntimeString::view(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()));
         for (ir::IRFunction function : {form.bytes, form.string}) {
            if (!c.state.empty()) {
               // A refusal is expected from both forms, and the continue skips the result checks,
               // since a call that raised stored nothing.
               EXPECT_EQ(ir::test::sqlstateOf([&] { call(function, &input); }), c.state);
               continue;
            }
            // Cleared before each form runs, or the string form could pass on the result the byte
            // form left behind.
            input.integer = 0;
            input.real = 0;
            call(function, &input);
            // Both fields are compared for every readable case. The one the form does not write
            // must still be zero, which catches a store to the wrong field.
            EXPECT_EQ(input.integer, c.integer);
            EXPECT_EQ(input.real, c.real);
         }
      }
   });
}

// The inputs of the engine's binary forms and of PostgreSQL's from bytes and strings, called from generated code with values of
// every width and with lengths they refuse, against their functions called directly.
TEST(NumericRuntimeProxyTest, GeneratedCallsOfTheBinaryInputsAnswerAsTheirFunctions) {
   using T = norda::NumericRuntime;
   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   StringAllocator& allocator = resources.stringAllocator;
   const Type smallint(TypeTag::SmallInt, false), integer(TypeTag::Integer, false), bigint(TypeTag::BigInt, false),
      numeric(TypeTag::Numeric, false, 18, 2), real(TypeTag::Double, false);
   // The same bytes mean different numbers in different byte orders. Low byte first, four is -2
   // and eight is the double 1.5; high byte first, four is -16777217. pgNumeric is in PostgreSQL's
   // layout: two digit groups, weight 0, positive sign, two decimals, then 123 and 4500, which
   // makes 123.45. nan has no digit groups and the sign word 0xC000, which marks NaN.
   const std::string one("\xff", 1), two("\x80\x01", 2), four("\xfe\xff\xff\xff", 4), eight("\x00\x00\x00\x00\x00\x00\xf8\x3f", 8), three("abc", 3),
      pgNumeric("\x00\x02\x00\x00\x00\x00\x00\x02\x00\x7b\x11\x94", 12), nan("\x00\x00\x00\x00\xc0\x00\x00\x00", 8);
   // Turns a type and some byte strings into argument rows. The rows keep references to the
   // allocator and the type and pointers into the strings, so these must outlive checks.run; that
   // is why they are locals of the test and not temporaries in the lists.
   auto raw = [&](const Type& type, std::initializer_list<const std::string*> inputs) {
      std::vector<std::tuple<StringAllocator&, const Type&, const char*, unsigned>> rows;
      for (const std::string* bytes : inputs) rows.emplace_back(allocator, type, bytes->data(), static_cast<unsigned>(bytes->size()));
      return rows;
   };
   // The same for readers that take a RuntimeString. The rows hold views made from the outer
   // strings, so the same lifetime applies.
   auto strings = [&](const Type& type, std::initializer_list<const std::string*> inputs) {
      std::vector<std::tuple<StringAllocator&, const Type&, RuntimeString>> rows;
      for (const std::string* bytes : inputs) rows.emplace_back(allocator, type, test::viewOf(*bytes));
      return rows;
   };
   test::GeneratedCalls calls;
   test::ProxiedCallChecks checks(calls);
   // The proxy is the template argument and its C++ function the first parameter. The two must
   // name the same function, since the second decides what the first should answer. These lists
   // pair bytes of the type's own width with bytes of another width.
   checks.add<P::CinputBinarySmallInt>(&T::inputBinarySmallInt, strings(smallint, {&two, &one}));
   checks.add<P::CinputBinarySmallIntRaw>(&T::inputBinarySmallIntRaw, raw(smallint, {&two, &four}));
   checks.add<P::CinputBinaryInteger>(&T::inputBinaryInteger, strings(integer, {&four, &two}));
   checks.add<P::CinputBinaryIntegerRaw>(&T::inputBinaryIntegerRaw, raw(integer, {&four, &eight}));
   checks.add<P::CinputBinaryBigInt>(&T::inputBinaryBigInt, strings(bigint, {&eight, &four}));
   checks.add<P::CinputBinaryBigIntRaw>(&T::inputBinaryBigIntRaw, raw(bigint, {&eight, &three}));
   checks.add<P::CinputBinaryNumeric>(&T::inputBinaryNumeric, strings(numeric, {&eight, &two}));
   checks.add<P::CinputBinaryNumericRaw>(&T::inputBinaryNumericRaw, raw(numeric, {&eight, &one}));
   checks.add<P::CinputBinaryDouble>(&T::inputBinaryDouble, strings(real, {&eight, &four}));
   checks.add<P::CinputBinaryDoubleRaw>(&T::inputBinaryDoubleRaw, raw(real, {&eight, &two}));
   // PostgreSQL's readers get more widths per type than the engine's above, including the three
   // bytes that match no integer type.
   checks.add<P::CinputPGBinarySmallIntRaw>(&T::inputPGBinarySmallIntRaw, raw(smallint, {&one, &two, &four}));
   checks.add<P::CinputPGBinaryIntegerRaw>(&T::inputPGBinaryIntegerRaw, raw(integer, {&one, &two, &four, &eight, &three}));
   checks.add<P::CinputPGBinaryBigIntRaw>(&T::inputPGBinaryBigIntRaw, raw(bigint, {&one, &four, &eight, &three}));
   // An ordinary number, NaN, and two bytes, which are too few for the eight-byte header of this
   // layout.
   checks.add<P::CinputPGBinaryNumericRaw>(&T::inputPGBinaryNumericRaw, raw(numeric, {&pgNumeric, &nan, &two}));
   checks.add<P::CinputPGBinaryDoubleRaw>(&T::inputPGBinaryDoubleRaw, raw(real, {&eight, &three}));
   // PostgreSQL's forms of a string, which Bind reads: one integer reader takes each width by its type.
   checks.add<P::CinputPGBinaryInteger>(&T::inputPGBinaryInteger, strings(smallint, {&two, &four}));
   // The proxy is the same as in the line above, and only the type in the rows changes. Four
   // bytes, which do not have the width of a smallint, have that of an integer here.
   checks.add<P::CinputPGBinaryInteger>(&T::inputPGBinaryInteger, strings(integer, {&four, &eight, &three}));
   checks.add<P::CinputPGBinaryInteger>(&T::inputPGBinaryInteger, strings(bigint, {&eight, &four}));
   checks.add<P::CinputPGBinaryNumeric>(&T::inputPGBinaryNumeric, strings(numeric, {&pgNumeric, &nan, &two}));
   checks.add<P::CinputPGBinaryDouble>(&T::inputPGBinaryDouble, strings(real, {&eight, &four, &three}));
   // The checks are run once for each backend, after the last one has been added.
   calls.forEachBackend([&](const test::GeneratedCalls::Run& run) { checks.run(run); });
}

// The writers of the lazy-binary columnar forms, called from generated code: their bytes are those of the function
// called directly and, where the form is known, the expected ones (a fixed-width form is the value's big-endian
// bytes), written in one reservation of their length; the form's reader gives the value back.
TEST(NumericRuntimeProxyTest, GeneratedCodeWritesTheLazyBinaryColumnarFormsThatTheirReadersRead) {
   using T = norda::NumericRuntime;
   // The writer function and its target both appear as int8*. The engine's Type travels by value
   // as one int64, and the last int64 is the value to write, whatever the SQL type.
   const std::vector<std::string> sink{"norda::StringAllocator*", "int8*", "int8*", "int64", "int64"};
   const std::vector<std::pair<uint8_t, uint8_t>> sinkKinds{{PTR, 0}, {PTR, 0}, {PTR, 0}, {I64, 0}, {I64, 0}};
   const test::ProxyRow rows[] = {
      {P::CoutputHiveBinarySmallInt::object(), P::CoutputHiveBinarySmallInt::binding(), "void", sink, sinkKinds},
      {P::CoutputHiveBinaryInteger::object(), P::CoutputHiveBinaryInteger::binding(), "void", sink, sinkKinds},
      {P::CoutputHiveBinaryBigInt::object(), P::CoutputHiveBinaryBigInt::binding(), "void", sink, sinkKinds},
      {P::CoutputHiveBinaryNumeric::object(), P::CoutputHiveBinaryNumeric::binding(), "void", sink, sinkKinds},
      {P::CoutputHiveBinaryDouble::object(), P::CoutputHiveBinaryDouble::binding(), "void", sink, sinkKinds},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);

   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   StringAllocator& allocator = resources.stringAllocator;
   test::GeneratedCalls calls;
   using Output = void (*)(StringAllocator*, OutputWriter, void*, Type, uint64_t);
   // The value read back from the bytes: an integer's or scaled numeric's, or a double's.
   using Read = std::function<std::pair<int64_t, double>(const std::string&)>;
   // One writer with what is needed to judge it: the function for the direct call, its generated
   // counterpart, the type passed to both, and the reader that must undo it.
   struct Form {
      const char* name;
      Output output;
      ir::IRFunction generated;
      Type type;
      Read read;
   };
   // Splits a string into the pointer and length the raw readers take. The pointer refers to the
   // string given, which must outlive its use; the readers below use it within the same
   // expression.
   auto raw = [&](const std::string& bytes) { return std::pair<const char*, unsigned>{bytes.data(), static_cast<unsigned>(bytes.size())}; };
   const Type smallint(TypeTag::SmallInt, false), integer(TypeTag::Integer, false), bigint(TypeTag::BigInt, false),
      numeric(TypeTag::Numeric, false, 10, 2), real(TypeTag::Double, false);
   // The readers return a pair so that one comparison serves integers and doubles: the half a type
   // does not use is zero, as in the cases. As above, cases refer to these rows by position.
   const Form forms[] = {
      {"smallint", &T::outputHiveBinarySmallInt, calls.defineCallOf<P::CoutputHiveBinarySmallInt>(&T::outputHiveBinarySmallInt), smallint,
       [&](const std::string& b) { return std::pair<int64_t, double>{T::inputHiveBinarySmallIntRaw(allocator, smallint, raw(b).first, raw(b).second), 0}; }},
      {"integer", &T::outputHiveBinaryInteger, calls.defineCallOf<P::CoutputHiveBinaryInteger>(&T::outputHiveBinaryInteger), integer,
       [&](const std::string& b) { return std::pair<int64_t, double>{T::inputHiveBinaryIntegerRaw(allocator, integer, raw(b).first, raw(b).second), 0}; }},
      {"bigint", &T::outputHiveBinaryBigInt, calls.defineCallOf<P::CoutputHiveBinaryBigInt>(&T::outputHiveBinaryBigInt), bigint,
       [&](const std::string& b) { return std::pair<int64_t, double>{T::inputHiveBinaryBigIntRaw(allocator, bigint, raw(b).first, raw(b).second), 0}; }},
      {"numeric", &T::outputHiveBinaryNumeric, calls.defineCallOf<P::CoutputHiveBinaryNumeric>(&T::outputHiveBinaryNumeric), numeric,
       [&](const std::string& b) { return std::pair<int64_t, double>{T::inputHiveBinaryNumericRaw(allocator, numeric, raw(b).first, raw(b).second), 0}; }},
      {"double", &T::outputHiveBinaryDouble, calls.defineCallOf<P::CoutputHiveBinaryDouble>(&T::outputHiveBinaryDouble), real,
       [&](const std::string& b) { return std::pair<int64_t, double>{0, T::inputHiveBinaryDoubleRaw(allocator, real, raw(b).first, raw(b).second)}; }},
   };
   // A 16- or 32-bit value comes as its word zero-extended; a numeric as its value at the type's scale.
   auto word16 = [](int16_t v) { return static_cast<uint64_t>(static_cast<uint16_t>(v)); };
   // Passing through the unsigned type of the same width stops the sign from spreading:
   // word32(-100) is 4294967196, with the upper half zero, where a direct cast to uint64_t would
   // set the upper bits.
   auto word32 = [](int32_t v) { return static_cast<uint64_t>(static_cast<uint32_t>(v)); };
   // A double travels as its bit pattern, not converted to an integer.
   auto wordOf = [](double v) { return std::bit_cast<uint64_t>(v); };
   const int64_t most = std::numeric_limits<int64_t>::max(), least = std::numeric_limits<int64_t>::min();
   struct Case {
      size_t form;
      uint64_t word;
      std::string bytes;  // empty: only the round trip and the direct call are known
      int64_t integer;
      double real;
   };
   // The extremes of each integer width are included because they need the longest forms and show
   // that the sign survives. The fixed-width doubles can be read off directly: 1.5 is 0x3FF8
   // followed by six zero bytes. The numeric -5 is -0.05 at scale 2, and zero is a number without
   // any significant digit.
   const Case cases[] = {
      {0, word16(258), std::string("\x01\x02", 2), 258, 0},
      {0, word16(-2), std::string("\xff\xfe", 2), -2, 0},
      {0, word16(std::numeric_limits<int16_t>::min()), std::string("\x80\x00", 2), std::numeric_limits<int16_t>::min(), 0},
      {1, word32(5), std::string("\x05", 1), 5, 0},
      {1, word32(-100), std::string("\x9c", 1), -100, 0},
      {1, word32(std::numeric_limits<int32_t>::max()), "", std::numeric_limits<int32_t>::max(), 0},
      {1, word32(std::numeric_limits<int32_t>::min()), "", std::numeric_limits<int32_t>::min(), 0},
      {2, 127, std::string("\x7f", 1), 127, 0},
      {2, static_cast<uint64_t>(most), "", most, 0},
      {2, static_cast<uint64_t>(least), "", least, 0},
      {3, 1230, std::string("\x01\x01\x7b", 3), 1230, 0},  // 12.30: its trailing zero goes, 123 at scale 1
      {3, static_cast<uint64_t>(int64_t{-5}), "", -5, 0},
      {3, 0, "", 0, 0},
      {4, wordOf(1.5), std::string("\x3f\xf8\x00\x00\x00\x00\x00\x00", 8), 0, 1.5},
      {4, wordOf(-0.25), std::string("\xbf\xd0\x00\x00\x00\x00\x00\x00", 8), 0, -0.25},
   };
   calls.forEachBackend([&](const test::GeneratedCalls::Run& run) {
      for (const Case& c : cases) {
         const Form& form = forms[c.form];
         SCOPED_TRACE(std::string(form.name) + " of word " + std::to_string(c.word));
         // Two fresh recordings for each case, so neither the text nor the list of reservations
         // carries over.
         norda::test::OutputWriterRecording direct, generated;
         // The recording is passed as the target pointer that the writer callback receives, so
         // what the function writes ends up in it.
         form.output(&allocator, &norda::test::OutputWriterRecording::write, &direct, form.type, c.word);
         // The same arguments go through the generated call except for the target, which is the
         // second recording.
         test::GeneratedCalls::callThrough(run, form.generated, form.output, &allocator, &norda::test::OutputWriterRecording::write,
                                           static_cast<void*>(&generated), form.type, c.word);
         EXPECT_EQ(generated.text, direct.text);
         // Comparing with the direct call alone would accept an error made by both, so the literal
         // bytes are checked wherever the case has them.
         if (!c.bytes.empty()) {
            EXPECT_EQ(generated.text, c.bytes);
         }
         // The list must hold exactly one entry, equal to the length written. A second reservation
         // fails the test, and so does one that is larger than the bytes it receives.
         EXPECT_EQ(generated.reserved, std::vector<uint64_t>{generated.text.size()});
         // Closes the round trip: the reader turns the bytes back into the value of the case,
         // which also covers the cases without literal bytes.
         EXPECT_EQ(form.read(generated.text), (std::pair<int64_t, double>{c.integer, c.real}));
      }
   });
}

// Every other proxy of the numeric run time through generated calls, against its function: the mathematical
// functions at and beyond their domains, the inputs of every width in their three error modes, the scaled-integer
// rounding and bucket functions. randomBits alone stays out: no two calls agree.
TEST(NumericRuntimeProxyTest, GeneratedCallsOfEveryOtherProxyAnswerAsItsFunction) {
   using T = norda::NumericRuntime;
   const double nan = std::numeric_limits<double>::quiet_NaN(), infinity = std::numeric_limits<double>::infinity(),
                tiny = std::numeric_limits<double>::denorm_min();
   const int64_t most = std::numeric_limits<int64_t>::max(), least = std::numeric_limits<int64_t>::min();
   norda::test::QueryEnvironment environment;
   norda::test::SmallQueryResources resources{environment.transaction};
   StringAllocator& allocator = resources.stringAllocator;
   const Type smallint(TypeTag::SmallInt, false), integer(TypeTag::Integer, false), bigint(TypeTag::BigInt, false), real(TypeTag::Double, false),
              numeric(TypeTag::Numeric, false, 10, 3);
   // The texts sit at the edges of the types: 32768 is one above the smallint range, the two long
   // numbers are the largest bigint and one below the smallest, 123.4567 has one decimal more than
   // the numeric's scale of 3, and 1e309 is beyond the range of a double. The rest try blanks, an
   // exponent, special values, an empty text, a hexadecimal form and an underscore. The same list
   // goes to every type, so a text may be good for one and refused by another.
   const std::string numbers[] = {"42", " -32768 ", "32768", "9223372036854775807", "-9223372036854775809", "1e3", "x", "", "123.4567", "NaN",
                                  "-Infinity", "1e309", "0x1F", "1_000"};
   // A single flag shared by the rows of the masked inputs.
   bool failed = false;
   // The rows of an input over every number text, with the failure flag of the masked inputs after the text.
   const auto rowsOf = [&](const Type& type, auto&... failure) {
      // A flag passed to this helper is taken by reference, so decltype(failure) is bool& and each
      // row refers to the caller's variable instead of a copy. With no flag given the pack is
      // empty and the rows have three columns.
      std::vector<std::tuple<StringAllocator&, const Type&, RuntimeString, decltype(failure)...>> rows;
      for (const std::string& number : numbers) rows.emplace_back(allocator, type, test::viewOf(number), failure...);
      return rows;
   };

   test::GeneratedCalls calls;
   test::ProxiedCallChecks checks(calls);
   // One list for seven functions. For acos and asin, 1.5 and infinity lie outside the domain of
   // -1 to 1, while the others take 1.5 as an ordinary number. Negative zero is there because the
   // sign of a zero result can be lost.
   const std::vector<std::tuple<double>> angles{{0.5}, {-1.0}, {1.5}, {nan}, {infinity}, {-0.0}};
   checks.add<P::Cacos>(&T::acos, angles);
   checks.add<P::Casin>(&T::asin, angles);
   checks.add<P::Cfatan>(&T::fatan, angles);
   checks.add<P::Cfsin>(&T::fsin, angles);
   checks.add<P::Cfcos>(&T::fcos, angles);
   checks.add<P::Cftan>(&T::ftan, angles);
   checks.add<P::Cfcot>(&T::fcot, angles);
   // The exponential of 710 is above the largest double, and that of -1000 is too small for the
   // smallest.
   checks.add<P::Cfexp>(&T::fexp, {{1.0}, {710.0}, {-1000.0}, {nan}});
   checks.add<P::Cfsqrt>(&T::fsqrt, {{2.0}, {-1.0}, {tiny}, {infinity}});
   checks.add<P::Cfcbrt>(&T::fcbrt, {{-27.0}, {tiny}, {nan}});
   checks.add<P::Cln>(&T::ln, {{2.0}, {0.0}, {-1.0}, {infinity}});
   // The value comes first and the base second. Base 1 has a logarithm of zero, so it would mean a
   // division by zero, and base 0 has no logarithm.
   checks.add<P::Clog>(&T::log, {{8.0, 2.0}, {8.0, 1.0}, {-8.0, 2.0}, {8.0, 0.0}});
   checks.add<P::Cfatan2>(&T::fatan2, {{1.0, -1.0}, {0.0, 0.0}, {nan, 1.0}});
   // Covers a pole at zero, a negative base with a fractional exponent, a result too large for a
   // double, and NaN to the power zero, where C's pow gives 1.
   checks.add<P::Cfpow>(&T::fpow, {{2.0, 10.0}, {0.0, -1.0}, {-8.0, 1.0 / 3}, {10.0, 400.0}, {nan, 0.0}});
   checks.add<P::CgaussianDensity>(&T::gaussianDensity, {{0.0, 0.0, 1.0}, {1.0, 0.0, 0.0}, {1.0, 0.0, -1.0}});
   checks.add<P::Cisqrt>(&T::isqrt, {{16}, {17}, {-1}, {std::numeric_limits<int32_t>::max()}});
   checks.add<P::Cbisqrt>(&T::bisqrt, {{16}, {most}, {-4}});
   checks.add<P::Cnsqrt>(&T::nsqrt, {{2000, 1000}, {-1000, 1000}, {most, 1}});
   checks.add<P::CnsqrtAt>(&T::nsqrtAt, {{2000, 1000, 100000}, {-1000, 1000, 10}, {most, 1, 1000000000}});
   checks.add<P::Cnexp>(&T::nexp, {{15, 10, 100000000}, {-4500, 100, 1}, {2600, 100, 100000000}});
   checks.add<P::Cnln>(&T::nln, {{25, 10, 10000}, {0, 10, 10}, {-1, 1, 10}});
   checks.add<P::Cnlog>(&T::nlog, {{2, 1, 8, 1, 14}, {10, 1, 1000, 1, 14}, {1, 1, 5, 1, 14}, {-2, 1, 8, 1, 14}});
   // 20! is the largest factorial that fits in 64 bits; 21! is about 5.1e19.
   checks.add<P::Cfactorial>(&T::factorial, {{0}, {20}, {21}, {-1}});
   // The second and last rows differ only in the closing flag. Ten to the power 19 is above the
   // largest int64, about 9.2e18, so the pair shows that both settings of the flag reach the
   // function on an overflowing power.
   checks.add<P::Cnpow>(&T::npow, {{2000, 1000, 3, 1, 1000, true}, {10, 1, 19, 1, 1, true}, {0, 1, -1, 1, 1, true}, {10, 1, 19, 1, 1, false}});
   // Three times the largest int64 does not fit in 64 bits, yet a quarter of that product does, so
   // the first row needs a wider intermediate. The second and fourth results do not fit, and the
   // third divides by zero.
   checks.add<P::CnumericMulDiv>(&T::numericMulDiv, {{most, 3, 4}, {most, most, 1}, {7, 3, 0}, {least, -1, 1}});
   checks.add<P::CmeanOfWrappedSum>(&T::meanOfWrappedSum, {{7, 0, 2, 10}, {-1, 1, 3, 1}, {0, 5, 1, 1}});
   // The states of variances as the record of words that generated code passes: count, sum, its carries, squares,
   // their carries, their high word, shift, sample.
   const int64_t variances[][T::DeviationWords] = {{3, 3, 0, 7, 0, 0, 4, 1}, {2, 1, 0, 1, 0, 0, -2, 0}, {2, 0, 0, most, 0, 0, 4, 1}, {2, 0, 0, 0, 3, 0, 0, 0},
                                                  {6, 776627953145224192, 2, 2225527828706754560, 4336808681268400360, 0, 0, 0}, {2, 0, 0, 0, 0, 1, 0, 0}};
   const int64_t deviations[][T::DeviationWords] = {{3, 3, 0, 7, 0, 0, 8, 1}, {2, 1, 0, 1, 0, 0, -2, 0}, {2, 0, 0, 0, most, 0, 8, 1},
                                                   {6, 776627953145224192, 2, 2225527828706754560, 4336808681268400360, 0, 0, 1}};
   // Each argument is a pointer to the first word of a row, so the arrays must live until the
   // checks have run. The second record, for instance, is a count of 2 with sum 1 and squares 1,
   // as from the values 0 and 1. The sixth is the only one with a nonzero high word.
   checks.add<P::CvarianceOfDeviations>(&T::varianceOfDeviations, {{variances[0]}, {variances[1]}, {variances[2]}, {variances[3]}, {variances[4]}, {variances[5]}});
   checks.add<P::CdeviationOfDeviations>(&T::deviationOfDeviations, {{deviations[0]}, {deviations[1]}, {deviations[2]}, {deviations[3]}});
   checks.add<P::CnumericMulDivMask>(&T::numericMulDivMask, {{most, 3, 4}, {most, most, 1}, {7, 3, 0}});
   // A value is an integer with its scale: 12345 at scale 2 is 123.45. The negative twin shows
   // that rounding goes upward and not away from zero. The largest int64 at scale 1 leaves no room
   // to round up at the same scale.
   checks.add<P::CceilNumeric>(&T::ceilNumeric, {{12345, 2}, {-12345, 2}, {most, 1}, {5, 0}});
   checks.add<P::CfloorNumeric>(&T::floorNumeric, {{12345, 2}, {-12345, 2}, {least, 1}});
   // The operands are value, scale and places. -12355 at scale 3 is -12.355, a tie at two places.
   // Negative places round left of the point, and the largest int64 rounded to tens would end in
   // 810 where the type stops at 807.
   checks.add<P::CroundNumeric>(&T::roundNumeric, {{12345, 3, 1}, {-12355, 3, 2}, {12345, 3, -2}, {most, 0, -1}, {5, 0, 30}});
   checks.add<P::CtruncNumeric>(&T::truncNumeric, {{12345, 3, 1}, {-12345, 3, -1}, {least, 0, -18}});
   checks.add<P::CroundDouble>(&T::roundDouble, {{2.5, 0}, {-1.2345, 2}, {12345.0, -2}, {nan, 1}, {1e300, 400}});
   checks.add<P::CtruncDouble>(&T::truncDouble, {{-2.75, 1}, {12345.0, -3}, {infinity, 0}});
   // The operands are value, low bound, high bound and number of buckets. By SQL's rules 5 falls
   // into bucket 3 of five between 0 and 10, -1 into 0 and 10 into 6. Descending bounds are
   // allowed, while a count of zero or equal bounds are errors.
   checks.add<P::CwidthBucketInteger>(&T::widthBucketInteger, {{5, 0, 10, 5}, {-1, 0, 10, 5}, {10, 0, 10, 5}, {5, 10, 0, 5}, {5, 0, 10, 0}, {5, 5, 5, 3}});
   checks.add<P::CwidthBucketNumeric>(&T::widthBucketNumeric, {{most, least, most, 3}, {0, 0, 100, std::numeric_limits<int32_t>::max()}});
   // Beyond the ordinary value, these rows try NaN as the value, an infinite bound and descending
   // bounds.
   checks.add<P::CwidthBucketDouble>(&T::widthBucketDouble, {{0.5, 0.0, 1.0, 10}, {nan, 0.0, 1.0, 10}, {0.5, 0.0, infinity, 10}, {0.5, 1.0, 0.0, 4}});
   // The plain, masked and KnownSafe forms of a type get different rows. The first two read the
   // whole list of texts, good and bad. A KnownSafe form gets a single text that fits its type and
   // must not be given the failing ones.
   checks.add<P::CinputSmallInt>(&T::inputSmallInt, rowsOf(smallint));
   checks.add<P::CinputSmallIntMask>(&T::inputSmallIntMask, rowsOf(smallint, failed));
   checks.add<P::CinputSmallIntKnownSafe>(&T::inputSmallIntKnownSafe, {{allocator, smallint, RuntimeString::view("-7", 2)}});
   checks.add<P::CinputInteger>(&T::inputInteger, rowsOf(integer));
   checks.add<P::CinputIntegerMask>(&T::inputIntegerMask, rowsOf(integer, failed));
   // 2147483647 is the largest integer, so the form without checks is tried right at the edge of
   // its range.
   checks.add<P::CinputIntegerKnownSafe>(&T::inputIntegerKnownSafe, {{allocator, integer, RuntimeString::view("2147483647", 10)}});
   checks.add<P::CinputBigInt>(&T::inputBigInt, rowsOf(bigint));
   checks.add<P::CinputBigIntMask>(&T::inputBigIntMask, rowsOf(bigint, failed));
   checks.add<P::CinputBigIntKnownSafe>(&T::inputBigIntKnownSafe, {{allocator, bigint, RuntimeString::view("-42", 3)}});
   checks.add<P::CinputDouble>(&T::inputDouble, rowsOf(real));
   checks.add<P::CinputDoubleMask>(&T::inputDoubleMask, rowsOf(real, failed));
   checks.add<P::CinputDoubleKnownSafe>(&T::inputDoubleKnownSafe, {{allocator, real, RuntimeString::view("1.5e-3", 6)}});
   checks.add<P::CinputNumeric>(&T::inputNumeric, rowsOf(numeric));
   checks.add<P::CinputNumericMask>(&T::inputNumericMask, rowsOf(numeric, failed));
   checks.add<P::CinputNumericKnownSafe>(&T::inputNumericKnownSafe, {{allocator, numeric, RuntimeString::view("-1.25", 5)}});
   calls.forEachBackend([&](const test::GeneratedCalls::Run& run) { checks.run(run); });
}

}
}
