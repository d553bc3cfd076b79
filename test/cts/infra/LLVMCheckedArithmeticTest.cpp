// Overflow-checked arithmetic, the 128-bit multiply-divide and 16-byte values as machine code,
// against the results of C++ on edge and seeded random inputs.
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/Arithmetic.hpp"
#include "ir/IRCodegen.hpp"
#include "test/cts/infra/LLVMTestSupport.hpp"
#include "test/infra/util/SeedTestSupport.hpp"
#include "test/ir/IRTestSupport.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace norda::codegen::test {
namespace {

using namespace ir;
using ir::test::sqlstateOf;
using ir::test::UnitBuilder;

constexpr int64_t minimum = std::numeric_limits<int64_t>::min();
constexpr int64_t maximum = std::numeric_limits<int64_t>::max();

// Sixteen fixed values and ten random ones. The fixed ones sit where results tip over: 2^62 × 2 =
// 2^63 is too large for signed 64 bits but not for unsigned, and 2^32 × 2^32 = 2^64 is too large
// for both. 0x7FFFFFFF and -0x80000000 are the limits of 32 bits.
std::vector<int64_t> inputs() {
   std::vector<int64_t> values = {0, 1, -1, 2, -2, 3, 8, minimum, maximum, minimum + 1, maximum - 1, int64_t{1} << 32,
                                  (int64_t{1} << 62), -(int64_t{1} << 62), 0x7FFFFFFF, -0x80000000LL};
   norda::test::TestSeed seed(7);
   std::mt19937_64 random(seed.value);
   for (int i = 0; i < 10; ++i) values.push_back(static_cast<int64_t>(random()));
   return values;
}

// The parameter is handed to CompiledUnit, so each test runs once per compilation mode, and both
// modes must give the same results.
class LLVMCheckedArithmeticTest : public testing::TestWithParam<bool> {};

// f(x, y) = {value, overflow flag} of saddof, smulof and umulof on 64 and 32 bits.
TEST_P(LLVMCheckedArithmeticTest, OverflowFlagsFollowTheOperation) {
   using Pair = std::pair<IRValue, IRValue> (IRCodegen::*)(IRValue, IRValue, std::string_view);
   struct Case {
      const char* name;
      Pair op;
      // Stores the wrapped result in value and returns whether the operation overflowed, just as
      // the built-ins of the C++ compiler do. The lambdas capture nothing, so they convert to this
      // plain function pointer.
      bool (*expected)(int64_t, int64_t, uint8_t kind, uint64_t& value);
   };
   const Case cases[] = {
      {"saddof", &IRCodegen::saddOverflow,
       [](int64_t a, int64_t b, uint8_t kind, uint64_t& value) {
          if (kind == Type::Int32) {
             int32_t r;
             bool o = __builtin_add_overflow(static_cast<int32_t>(a), static_cast<int32_t>(b), &r);
             // The detour through uint32_t clears the upper half, matching the zero extension in
             // the generated code. A result of -1 is expected as 0xFFFFFFFF, not as 64 set bits.
             value = static_cast<uint32_t>(r);
             return o;
          }
          int64_t r;
          bool o = __builtin_add_overflow(a, b, &r);
          value = static_cast<uint64_t>(r);
          return o;
       }},
      {"smulof", &IRCodegen::smulOverflow,
       [](int64_t a, int64_t b, uint8_t kind, uint64_t& value) {
          if (kind == Type::Int32) {
             int32_t r;
             bool o = __builtin_mul_overflow(static_cast<int32_t>(a), static_cast<int32_t>(b), &r);
             value = static_cast<uint32_t>(r);
             return o;
          }
          int64_t r;
          bool o = __builtin_mul_overflow(a, b, &r);
          value = static_cast<uint64_t>(r);
          return o;
       }},
      {"umulof", &IRCodegen::umulOverflow,
       [](int64_t a, int64_t b, uint8_t kind, uint64_t& value) {
          if (kind == Type::Int32) {
             uint32_t r;
             bool o = __builtin_mul_overflow(static_cast<uint32_t>(a), static_cast<uint32_t>(b), &r);
             value = r;
             return o;
          }
          uint64_t r;
          // Signedness changes the flag: -1 × 2 is a harmless -2 for smulof, whereas here the
          // first operand is 2^64 - 1 and the product overflows.
          bool o = __builtin_mul_overflow(static_cast<uint64_t>(a), static_cast<uint64_t>(b), &r);
          value = r;
          return o;
       }},
   };
   for (const Case& c : cases) {
      for (uint8_t kind : {Type::Int32, Type::Int64}) {
         UnitBuilder unit({{"x", kind, 1}, {"y", kind, 1}}, true, Type::Data128);
         auto [value, flag] = (unit.ir.*c.op)(unit.argument(0), unit.argument(1), "r");
         // Value and flag travel back in one 16-byte result, the value in the low word and the
         // flag in the high one. Both are zero-extended first, since the value may have 32 bits.
         unit.ir.ret(unit.ir.constructD128(unit.ir.zext(value, Type::Int64), unit.ir.zext(flag, Type::Int64)));
         CompiledUnit compiled(unit.ir, GetParam());
         auto f = compiled.get<data128_t(int64_t, int64_t)>(unit.function);
         for (int64_t a : inputs())
            for (int64_t b : inputs()) {
               uint64_t expectedValue;
               bool overflow = c.expected(a, b, kind, expectedValue);
               // The compiled function takes 64-bit arguments for both kinds. For 32 bits the mask
               // clears the upper half, so -1 is passed as 0x00000000FFFFFFFF.
               uint64_t mask = kind == Type::Int32 ? 0xFFFFFFFFu : ~uint64_t{0};
               EXPECT_EQ(f(a & static_cast<int64_t>(mask), b & static_cast<int64_t>(mask)),
                         (data128_t{expectedValue, overflow}))
                  << c.name << " " << getBasicTypeName(kind) << " " << a << ", " << b;
            }
      }
   }
}

// The branching forms go to the overflow block with the wrapped value.
TEST_P(LLVMCheckedArithmeticTest, BranchingFormsLeaveForTheOverflowBlock) {
   using Branching = IRValue (IRCodegen::*)(IRValue, IRValue, BlockId, BlockId, std::string_view);
   const std::pair<Branching, bool (*)(int64_t, int64_t, int64_t*)> cases[] = {
      {&IRCodegen::saddBr, [](int64_t a, int64_t b, int64_t* r) { return __builtin_add_overflow(a, b, r); }},
      {&IRCodegen::ssubBr, [](int64_t a, int64_t b, int64_t* r) { return __builtin_sub_overflow(a, b, r); }},
      {&IRCodegen::smulBr, [](int64_t a, int64_t b, int64_t* r) { return __builtin_mul_overflow(a, b, r); }},
   };
   for (const auto& [op, expected] : cases) {
      UnitBuilder unit({{"x", Type::Int64, 1}, {"y", Type::Int64, 1}}, true, Type::Data128);
      IRCodegen& ir = unit.ir;
      BlockId fine = ir.createBlock("fine", unit.function);
      BlockId overflow = ir.createBlock("overflow", unit.function);
      // The operation ends the current block with a branch to one of the two blocks, so code after
      // it needs a new current block. Its result is computed before the branch and can be used in
      // both.
      IRValue value = (ir.*op)(unit.argument(0), unit.argument(1), fine, overflow, "r");
      ir.currentBlock = fine;
      ir.ret(ir.constructD128(value, ir.constInt64(0)));
      ir.currentBlock = overflow;
      // The wrapped value is returned together with flag 1: maximum + 1 gives minimum here.
      ir.ret(ir.constructD128(value, ir.constInt64(1)));
      CompiledUnit compiled(ir, GetParam());
      auto f = compiled.get<data128_t(int64_t, int64_t)>(unit.function);
      for (int64_t a : inputs())
         for (int64_t b : inputs()) {
            int64_t r;
            bool o = expected(a, b, &r);
            EXPECT_EQ(f(a, b), (data128_t{static_cast<uint64_t>(r), o})) << a << ", " << b;
         }
   }
}

// (a × b) ÷ c with a 128-bit intermediate; a zero divisor raises 22012, a quotient beyond 64
// bits takes the overflow block.
TEST_P(LLVMCheckedArithmeticTest, LongMultiplyDivideUsesA128BitIntermediate) {
   UnitBuilder unit({{"a", Type::Int64, 1}, {"b", Type::Int64, 1}, {"c", Type::Int64, 1}}, true, Type::Data128);
   IRCodegen& ir = unit.ir;
   BlockId fine = ir.createBlock("fine", unit.function);
   BlockId overflow = ir.createBlock("overflow", unit.function);
   // The plain form has to be emitted first, since the checked form ends the block by branching.
   // Its result is then available to both successors.
   IRValue plain = ir.longMulDiv(unit.argument(0), unit.argument(1), unit.argument(2));
   IRValue checked = ir.longMulDivBr(unit.argument(0), unit.argument(1), unit.argument(2), fine, overflow);
   ir.currentBlock = fine;
   // The high word is the difference of the two forms, so it is 0 exactly when they agree.
   ir.ret(ir.constructD128(plain, ir.sub(checked, plain)));
   ir.currentBlock = overflow;
   // All bits set in the high word mark the overflow path; the low word still carries the result
   // of the plain form.
   ir.ret(ir.constructD128(plain, ir.constInt64(-1)));
   CompiledUnit compiled(ir, GetParam());
   auto f = compiled.get<data128_t(int64_t, int64_t, int64_t)>(unit.function);
   // 2^62 × 4 = 2^64 no longer fits into 64 bits, but divided by 8 it is 2^61. A 64-bit product
   // would have wrapped to 0.
   EXPECT_EQ(f(int64_t{1} << 62, 4, 8), (data128_t{uint64_t{1} << 61, 0}));
   // 2^62 × 8 ÷ 1 = 2^65 is too large as a quotient too, so the overflow block is taken.
   EXPECT_EQ(f(int64_t{1} << 62, 8, 1).high, ~uint64_t{0});
   EXPECT_EQ(sqlstateOf([&] { f(1, 2, 0); }), "22012");
   for (int64_t a : inputs())
      for (int64_t b : inputs())
         for (int64_t c : {int64_t{1}, int64_t{-1}, int64_t{3}, int64_t{-7}, maximum, minimum}) {
            auto expected = arithmetic::longMulDiv(a, b, c);
            data128_t result = f(a, b, c);
            // The low word is compared even when the quotient does not fit, so the plain form must
            // agree with the library function on the overflowing value too.
            EXPECT_EQ(result.low, static_cast<uint64_t>(expected->value)) << a << " " << b << " " << c;
            EXPECT_EQ(result.high, expected->fits ? 0 : ~uint64_t{0}) << a << " " << b << " " << c;
         }
}

// eq is true only when both words are equal, neq when either differs; extraction takes the
// words back out.
TEST_P(LLVMCheckedArithmeticTest, SixteenByteValuesCompareByBothWords) {
   UnitBuilder unit({{"x", Type::Data128, 0}, {"y", Type::Data128, 0}}, true, Type::Int64);
   IRCodegen& ir = unit.ir;
   IRValue equal = ir.zext(ir.eq(unit.argument(0), unit.argument(1)), Type::Int64);
   // Equality goes into bit 0 and inequality into bit 1. As the two must contradict each other,
   // the low bits are 1 or 2; a 0 or 3 would mean that eq and neq disagree.
   IRValue different = ir.shl(ir.zext(ir.neq(unit.argument(0), unit.argument(1)), Type::Int64), ir.constInt64(1));
   // Picks y when the values differ and x when they are equal, then takes word 1, the high one.
   // This sends a 16-byte value through a select as well.
   IRValue high = ir.extractD128(ir.select(ir.isZero(equal), unit.argument(1), unit.argument(0)), 1);
   ir.ret(ir.add(ir.bitOr(equal, different), ir.shl(high, ir.constInt64(8))));
   CompiledUnit compiled(ir, GetParam());
   auto f = compiled.get<int64_t(data128_t, data128_t)>(unit.function);
   EXPECT_EQ(f({1, 2}, {1, 2}), 1 + (2 << 8));
   // Only the high words differ, so neq sets 2, and y supplies its high word 3: 2 + 768 = 770.
   EXPECT_EQ(f({1, 2}, {1, 3}), 2 + (3 << 8));
   // Only the low words differ, which a comparison of the high words alone would miss.
   EXPECT_EQ(f({1, 2}, {0, 2}), 2 + (2 << 8));
}

// Bool() supplies false and true, which appear as "Cheap" and "Optimized" in the test names.
INSTANTIATE_TEST_SUITE_P(Optimisation, LLVMCheckedArithmeticTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Optimized" : "Cheap"; });

}
}
