// Tests of the native call signatures derived from IR declarations and Lambda calls, and of the
// reports of signatures the VM does not support.
#include "infra/util/RuntimeException.hpp"
#include "ir/CallSignatureLookup.hpp"
#include "ir/TrampolineRegistry.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/ir/IRTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using ir::FunctionInfo;
using ir::ParameterInfo;
using ir::Type;
using enum CallTypeCode;

FunctionInfo functionOf(uint8_t resultKind, std::vector<ParameterInfo> parameters, uint8_t resultPointerIndex = 0,
                        uint8_t resultSigned = 0) {
   FunctionInfo function;
   function.name = "_ZN5norda4test1fEv";
   function.resultKind = resultKind;
   function.resultSigned = resultSigned;
   function.resultPointerIndex = resultPointerIndex;
   function.parameters = std::move(parameters);
   return function;
}

TEST(CallSignatureLookupTest, DeclarationsGiveSignedAndMemberForms) {
   struct Case {
      FunctionInfo function;
      CallSignature expected;
   } cases[] = {
      {functionOf(Type::Void, {{"p", Type::Ptr, 0}, {"x", Type::Int8, 1}}), CallSignature::of({V, P, S8})},
      {functionOf(Type::Void, {{"p", Type::Ptr, 0}, {"x", Type::Int8, 0}}), CallSignature::of({V, P, I8})},
      {functionOf(Type::Int16, {{"x", Type::Int16, 1}}, 0, 1), CallSignature::of({S16, S16})},
      // Signedness of wider kinds has no code of its own.
      {functionOf(Type::Int64, {{"p", Type::Ptr, 0}, {"x", Type::Int32, 1}}, 0, 1), CallSignature::of({I64, P, I32})},
      {functionOf(Type::Data128, {{"this", Type::Ptr, 0}, {"a", Type::Int64, 1}, {"b", Type::Int64, 1}}, 1),
       CallSignature{0x77EAE, 0}},
      {functionOf(Type::Data128, {{"this", Type::Ptr, 0}, {"a", Type::Int64, 1}, {"b", Type::Int64, 1}}, 0),
       CallSignature{0x77A9, 0}},
      {functionOf(Type::Float64, {{"d", Type::Data128, 0}, {"f", Type::Float64, 0}, {"b", Type::Int1, 0}}),
       CallSignature::of({F64, D128, F64, I1})},
      {functionOf(Type::Void, {}), CallSignature{13, 0}},
   };
   for (const Case& c : cases) {
      CallSignature signature = getFunctionSignature(c.function);
      EXPECT_EQ(printSignature(signature, "C"), printSignature(c.expected, "C"));
      EXPECT_EQ(signature, c.expected);
   }
   EXPECT_EQ(printSignature(getFunctionSignature(cases[4].function), "C"), "C(msret,p,msret,i64,i64)");
}

TEST(CallSignatureLookupTest, TheSixteenthParameterIsTheLowestCodeOfTheHighWord) {
   std::vector<ParameterInfo> parameters(16, {"p", Type::Ptr, 0});
   parameters[15] = {"last", Type::Int32, 0};
   CallSignature signature = getFunctionSignature(functionOf(Type::Void, parameters));
   EXPECT_EQ(signature.high, 6u);
   EXPECT_EQ(signature.at(16), I32);
   // Parameters past position 31 are dropped.
   std::vector<ParameterInfo> many(40, {"x", Type::Int64, 0});
   CallSignature dropped = getFunctionSignature(functionOf(Type::Void, many));
   EXPECT_EQ(dropped.at(31), I64);
   EXPECT_EQ(dropped.high, ~uint64_t{0} / 15 * 7);
}

TEST(CallSignatureLookupTest, LambdaCallsUseTheKindsOfTheirValues) {
   ir::test::UnitBuilder unit({{"p", Type::Ptr, 0}, {"x", Type::Int8, 1}}, true, Type::Void);
   ir::IRValue arguments[] = {unit.argument(1), unit.ir.constData128({1, 2}), unit.ir.constFloat64(0.5)};
   ir::IRValue call = unit.ir.callLambda(unit.argument(0), Type::Int1, arguments);
   EXPECT_EQ(getLambdaCallSignature(unit.ir, call), CallSignature::of({I1, I8, D128, F64}));
   ir::IRValue none = unit.ir.callLambda(unit.argument(0), Type::Void, {});
   EXPECT_EQ(getLambdaCallSignature(unit.ir, none), CallSignature::of({V}));
}

TEST(CallSignatureLookupTest, SupportedSignaturesYieldTheirThunkAndOpcodes) {
   FunctionInfo callee = functionOf(Type::Void, {{"p", Type::Ptr, 0}, {"x", Type::Int16, 1}});
   EXPECT_EQ(static_cast<uint32_t>(requireExternalCallOpcode(callee)), 1200u);
   EXPECT_EQ(static_cast<uint32_t>(requireLambdaCallOpcode(CallSignature::of({V, P, P, P, P, P, P, P}))), 1306u);
   EXPECT_EQ(requireLambdaEntryThunk(CallSignature::of({I1, I8, I8})), findLambdaEntryThunk(CallSignature::of({I1, I8, I8})));
}

// A missing signature fails the one compilation with XX000 after its log event; the process goes on.
TEST(CallSignatureLookupTest, MissingSignaturesAreLoggedAndRaiseAnInternalError) {
   norda::test::LogCapture capture;
   auto stateOf = [](auto&& lookup) -> std::string {
      try {
         lookup();
      } catch (const RuntimeException& error) {
         return toString(error.state) + " " + error.message.original();
      }
      return "no error";
   };
   FunctionInfo callee = functionOf(Type::Int1, {{"x", Type::Int8, 0}});
   EXPECT_EQ(stateOf([&] { requireExternalCallOpcode(callee); }),
             "XX000 The VM supports no call of a run-time function of the signature C(i1,i8).");
   EXPECT_EQ(stateOf([&] { requireLambdaCallOpcode(CallSignature::of({V, I1, I1, I1, I1})); }),
             "XX000 The VM supports no Lambda call of the signature C(v,i1,i1,i1,i1).");
   EXPECT_EQ(stateOf([&] { requireLambdaEntryThunk(CallSignature::of({I32, I8})); }),
             "XX000 The VM supports no function of the signature C(i32,i8).");

   auto external = capture.only("vm-backend-ext-call-signature-missing");
   EXPECT_EQ(external->findChild("sev").readString(), "error");
   EXPECT_EQ(external->findChild("v").findChild("func-name").readString(), "_ZN5norda4test1fEv");
   EXPECT_EQ(external->findChild("v").findChild("signature").readString(), "C(i1,i8)");
   auto lambda = capture.only("vm-backend-lambda-call-signature-missing");
   EXPECT_EQ(lambda->findChild("sev").readString(), "error");
   EXPECT_EQ(lambda->findChild("v").findChild("signature").readString(), "C(v,i1,i1,i1,i1)");
   auto thunk = capture.only("vm-backend-lambda-signature-missing");
   EXPECT_EQ(thunk->findChild("sev").readString(), "fatal");
   EXPECT_EQ(thunk->findChild("v").findChild("signature").readString(), "C(i32,i8)");
}

}
}
