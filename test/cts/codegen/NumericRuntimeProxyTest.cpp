// Tests of the numeric run time's comparison, rounding, power and failure-reporting proxies: their table, and
// generated code (VM and machine code) calling each on operands loaded at run time, against the functions called
// directly and the values SQL gives.
#include "cts/codegen/NumericRuntimeProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "GeneratedCallsTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::NumericRuntime;
constexpr uint8_t I32 = ir::Type::Int32, I64 = ir::Type::Int64, F64 = ir::Type::Float64, PTR = ir::Type::Ptr;

TEST(NumericRuntimeProxyTest, TheComparisonRoundingPowerAndMaskFormsHaveTheirProxies) {
   const std::vector<std::pair<uint8_t, uint8_t>> oneMask{{F64, 0}, {PTR, 0}}, twoMask{{F64, 0}, {F64, 0}, {PTR, 0}};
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

// The operands and the results of one generated call.
struct Input {
   double x = 0, y = 0;
   int64_t a = 0, b = 0;
   double result = 0;
   int64_t integer = 0;
   bool failed = false;
};

TEST(NumericRuntimeProxyTest, GeneratedCodeCallsEachFunctionOnLoadedOperands) {
   test::GeneratedCalls calls;
   ir::IRCodegen& ir = calls.ir;
   using V = values::RawValue;
   struct Operands {
      V x, y, a, b, a32, b32, failed;
   };
   // f(input): input.result (or input.integer) = body(operands).
   auto define = [&](bool integerResult, const std::function<V(const Operands&)>& body) {
      return calls.define([&] {
         const V a = calls.load(offsetof(Input, a), ir::Type::Int64), b = calls.load(offsetof(Input, b), ir::Type::Int64);
         const Operands operands{calls.load(offsetof(Input, x), ir::Type::Float64), calls.load(offsetof(Input, y), ir::Type::Float64), a, b,
                                 calls.value(ir.trunc(a.value, I32)), calls.value(ir.trunc(b.value, I32)), calls.value(calls.at(offsetof(Input, failed)))};
         const V result = body(operands);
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
      bool integerResult = false;
   };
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
         Input generated = c.input, direct = c.input;
         // The generated code must clear a flag that starts set.
         generated.failed = direct.failed = true;
         call(c.function, &generated);
         const double expected = c.direct(direct);
         if (c.integerResult) {
            EXPECT_EQ(static_cast<double>(generated.integer), expected) << c.name;
         } else {
            EXPECT_EQ(generated.result, expected) << c.name;
            if (std::string(c.name).ends_with("fails")) {
               EXPECT_TRUE(generated.failed) << c.name;
            }
            EXPECT_EQ(generated.failed, direct.failed) << c.name;
         }
      }
   });
   // Without a mask a failure raises.
   EXPECT_EQ(ir::test::sqlstateOf([] { N::ipow(0, -1); }), "2201F");
}

}
}
