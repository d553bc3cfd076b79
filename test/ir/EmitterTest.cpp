// Tests of the emitters' identities and records: which operand comes back, what is appended, and
// that no identity changes what the run time would compute.
#include "IRTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace norda::codegen::ir;
using namespace norda::codegen::ir::test;

namespace {

// One emitter call on the operands x and y (arguments) and a few constants; the expected result is
// an operand by name, or "record" when an instruction must be appended.
struct IdentityCase {
   const char* description;
   std::function<IRValue(IRCodegen&, IRValue, IRValue)> emit;
   const char* expected;
};

TEST(IREmitters, IdentitiesReturnAnOperandWithoutARecord) {
   const IdentityCase cases[] = {
      {"x + 0", [](IRCodegen& ir, IRValue x, IRValue) { return ir.add(x, ir.constInt64(0)); }, "x"},
      {"0 + x", [](IRCodegen& ir, IRValue x, IRValue) { return ir.add(ir.constInt64(0), x); }, "x"},
      {"x - 0", [](IRCodegen& ir, IRValue x, IRValue) { return ir.sub(x, ir.constInt64(0)); }, "x"},
      {"x * 1", [](IRCodegen& ir, IRValue x, IRValue) { return ir.mul(x, ir.constInt64(1)); }, "x"},
      {"1 * x", [](IRCodegen& ir, IRValue x, IRValue) { return ir.mul(ir.constInt64(1), x); }, "x"},
      {"x * 0", [](IRCodegen& ir, IRValue x, IRValue) { return ir.mul(x, ir.constInt64(0)); }, "zero"},
      {"x / 1", [](IRCodegen& ir, IRValue x, IRValue) { return ir.sdiv(x, ir.constInt64(1)); }, "x"},
      {"0 / x", [](IRCodegen& ir, IRValue x, IRValue) { return ir.udiv(ir.constInt64(0), x); }, "record"},
      {"x % 1", [](IRCodegen& ir, IRValue x, IRValue) { return ir.srem(x, ir.constInt64(1)); }, "record"},
      {"x & 0", [](IRCodegen& ir, IRValue x, IRValue) { return ir.bitAnd(x, ir.constInt64(0)); }, "zero"},
      {"x | 0", [](IRCodegen& ir, IRValue x, IRValue) { return ir.bitOr(x, ir.constInt64(0)); }, "x"},
      {"0 ^ x", [](IRCodegen& ir, IRValue x, IRValue) { return ir.bitXor(ir.constInt64(0), x); }, "x"},
      {"x << 0", [](IRCodegen& ir, IRValue x, IRValue) { return ir.shl(x, ir.constInt64(0)); }, "x"},
      {"x >> 0", [](IRCodegen& ir, IRValue x, IRValue) { return ir.ashr(x, ir.constInt64(0)); }, "x"},
      {"x >>> 0", [](IRCodegen& ir, IRValue x, IRValue) { return ir.lshr(x, ir.constInt64(0)); }, "x"},
      {"x == x", [](IRCodegen& ir, IRValue x, IRValue) { return ir.eq(x, x); }, "true"},
      {"x != x", [](IRCodegen& ir, IRValue x, IRValue) { return ir.neq(x, x); }, "false"},
      {"x < x", [](IRCodegen& ir, IRValue x, IRValue) { return ir.slt(x, x); }, "false"},
      {"x <= x", [](IRCodegen& ir, IRValue x, IRValue) { return ir.ule(x, x); }, "true"},
      {"x + y", [](IRCodegen& ir, IRValue x, IRValue y) { return ir.add(x, y); }, "record"},
      {"select true", [](IRCodegen& ir, IRValue x, IRValue y) { return ir.select(ir.constInt1(true), x, y); }, "x"},
      {"select false", [](IRCodegen& ir, IRValue x, IRValue y) { return ir.select(ir.constInt1(false), x, y); }, "y"},
      {"select same", [](IRCodegen& ir, IRValue x, IRValue) { return ir.select(ir.eq(x, ir.constInt64(3)), x, x); }, "x"},
      {"longmuldiv by 1", [](IRCodegen& ir, IRValue x, IRValue y) { return ir.longMulDiv(x, y, ir.constInt64(1)); }, "record"},
      {"trunc to own kind", [](IRCodegen& ir, IRValue x, IRValue) { return ir.trunc(x, Type::Int64); }, "x"},
      {"bswap int8", [](IRCodegen& ir, IRValue, IRValue) { return ir.bswap(ir.constInt8(5)); }, "five8"},
      {"gep single zero", [](IRCodegen& ir, IRValue x, IRValue) {
          IRValue zero = ir.constInt64(0);
          return ir.gep(Type(Type::Int64), x, std::span(&zero, 1));
       }, "x"},
   };
   for (const IdentityCase& c : cases) {
      UnitBuilder unit;
      IRValue x = unit.argument(0), y = unit.argument(1);
      IRValue result = c.emit(unit.ir, x, y);
      std::string expected = c.expected;
      if (expected == "record") {
         EXPECT_EQ(unit.ir.block(unit.entry).instructions.back(), result) << c.description;
         continue;
      }
      IRValue wanted = expected == "x"       ? x
                       : expected == "y"     ? y
                       : expected == "zero"  ? unit.ir.constInt64(0)
                       : expected == "true"  ? unit.ir.constInt1(true)
                       : expected == "false" ? unit.ir.constInt1(false)
                                             : unit.ir.constInt8(5);
      EXPECT_EQ(result, wanted) << c.description;
      // The select case needs its comparison; nothing else may be appended.
      EXPECT_LE(unit.instructionCount(), std::string(c.description) == "select same" ? 1u : 0u) << c.description;
   }
}

TEST(IREmitters, SubtractingFromZeroNegates) {
   UnitBuilder unit;
   IRValue x = unit.argument(0);
   EXPECT_EQ(unit.ir.sub(unit.ir.constInt64(0), unit.ir.constInt64(5)), unit.ir.constInt64(-5));
   IRValue negated = unit.ir.sub(unit.ir.constInt64(0), x, "n");
   EXPECT_EQ(unit.line(negated), "int64 %n_2 = neg int64 %x_0");
}

TEST(IREmitters, FloatingPointIdentitiesAreExactOnly) {
   UnitBuilder unit({{"x", Type::Float64, 0}}, true, Type::Float64);
   IRCodegen& ir = unit.ir;
   IRValue x = unit.argument(0);
   double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
   // Exact for every x.
   EXPECT_EQ(ir.fadd(ir.constFloat64(-0.0), x), x);
   EXPECT_EQ(ir.fadd(x, ir.constFloat64(-0.0)), x);
   EXPECT_EQ(ir.fsub(x, ir.constFloat64(0.0)), x);
   EXPECT_EQ(ir.fmul(ir.constFloat64(1.0), x), x);
   EXPECT_EQ(ir.fmul(x, ir.constFloat64(1.0)), x);
   EXPECT_EQ(ir.fdiv(x, ir.constFloat64(1.0)), x);
   EXPECT_EQ(unit.instructionCount(), 0u);
   // Not exact: -0.0 + 0.0 is +0.0, NaN × 0.0 and inf × 0.0 are NaN, 0.0 ÷ 0.0 is NaN.
   for (IRValue result : {ir.fadd(ir.constFloat64(0.0), x), ir.fadd(x, ir.constFloat64(0.0)), ir.fmul(x, ir.constFloat64(0.0)),
                          ir.fmul(ir.constFloat64(0.0), x), ir.fdiv(ir.constFloat64(0.0), x), ir.fsub(x, ir.constFloat64(-0.0)),
                          ir.fsub(ir.constFloat64(0.0), x)})
      EXPECT_FALSE(ir.isConstant(result));
   EXPECT_EQ(unit.instructionCount(), 7u);
   EXPECT_EQ(ir.opcodeOf(ir.fsub(ir.constFloat64(-0.0), x)), Opcode::FNeg);
   // With constants the folder computes the run-time value.
   EXPECT_TRUE(std::isnan(ir.record(ir.fmul(ir.constFloat64(nan), ir.constFloat64(0.0))).constantDouble()));
   EXPECT_TRUE(std::isnan(ir.record(ir.fmul(ir.constFloat64(inf), ir.constFloat64(0.0))).constantDouble()));
   EXPECT_TRUE(std::signbit(ir.record(ir.fmul(ir.constFloat64(-2.0), ir.constFloat64(0.0))).constantDouble()));
   EXPECT_TRUE(std::isnan(ir.record(ir.fdiv(ir.constFloat64(0.0), ir.constFloat64(0.0))).constantDouble()));
   EXPECT_EQ(ir.fsub(ir.constFloat64(0.0), ir.constFloat64(2.5)), ir.constFloat64(-2.5));
   EXPECT_EQ(ir.fcmpUneq(ir.constFloat64(nan), ir.constFloat64(nan)), ir.constInt1(true));
   EXPECT_EQ(ir.fcmpOeq(ir.constFloat64(nan), ir.constFloat64(nan)), ir.constInt1(false));
   EXPECT_EQ(ir.eq(x, x), ir.constInt1(true));
}

TEST(IREmitters, OverflowPairsAreTwoRecordsInARow) {
   UnitBuilder unit;
   IRValue x = unit.argument(0), y = unit.argument(1);
   auto [sum, overflow] = unit.ir.saddOverflow(x, y, "sum");
   EXPECT_EQ(unit.lines(), (std::vector<std::string>{"int64 %sum_2 = saddof int64 %x_0, int64 %y_1",
                                                      "int1 %sum.overflow_3 = overflow"}));
   EXPECT_EQ(unit.ir.block(unit.entry).instructions, (std::vector<IRValue>{sum, overflow}));
   auto [same, none] = unit.ir.saddOverflow(unit.ir.constInt64(0), y, "again");
   EXPECT_EQ(same, y);
   EXPECT_EQ(none, unit.ir.constInt1(false));
   auto [product, flag] = unit.ir.umulOverflow(unit.ir.constInt64(3), unit.ir.constInt64(4));
   EXPECT_EQ(unit.ir.opcodeOf(product), Opcode::UMulOf);
   EXPECT_STREQ(unit.ir.getValueName(flag), "");
   EXPECT_EQ(unit.ir.smulOverflow(x, unit.ir.constInt64(1)).first, x);
}

TEST(IREmitters, BranchingArithmeticAlwaysTerminatesTheBlock) {
   UnitBuilder unit;
   IRCodegen& ir = unit.ir;
   IRValue x = unit.argument(0), y = unit.argument(1);
   BlockId next = ir.createBlock("next", unit.function), overflow = ir.createBlock("overflow", unit.function);
   EXPECT_EQ(ir.smulBr(x, ir.constInt64(1), next, overflow), x);
   EXPECT_EQ(unit.lines(), (std::vector<std::string>{"br next_1"}));

   auto fresh = [&](const char* name) {
      ir.currentBlock = ir.createBlock(name, unit.function);
      return ir.currentBlock;
   };
   fresh("a");
   IRValue product = ir.smulBr(x, y, next, overflow, "p");
   EXPECT_EQ(unit.line(product), "int64 %p_3 = smulbr int64 %x_0, int64 %y_1, cont=next_1, overflow=overflow_2");
   EXPECT_TRUE(ir.isBlockTerminated());

   // The division by a known divisor other than 0 and -1 can skip the check.
   fresh("b");
   EXPECT_EQ(ir.longMulDivBr(ir.constInt64(0), y, ir.constInt64(7), next, overflow), ir.constInt64(0));
   EXPECT_EQ(unit.lines(), (std::vector<std::string>{"br next_1"}));
   fresh("c");
   IRValue quotient = ir.longMulDivBr(ir.constInt64(1), y, ir.constInt64(7), next, overflow);
   EXPECT_EQ(unit.lines(), (std::vector<std::string>{"int64 %5 = sdiv int64 %y_1, int64 7", "br next_1"}));
   EXPECT_EQ(ir.opcodeOf(quotient), Opcode::SDiv);
   // 1 × MIN ÷ -1 overflows and a zero divisor raises at run time: the record stays.
   for (int64_t divisor : {-1, 0}) {
      fresh("d");
      IRValue checked = ir.longMulDivBr(ir.constInt64(1), y, ir.constInt64(divisor), next, overflow);
      EXPECT_EQ(ir.opcodeOf(checked), Opcode::LongMulDivBr);
      fresh("e");
      EXPECT_EQ(ir.opcodeOf(ir.longMulDivBr(x, ir.constInt64(0), y, next, overflow)), Opcode::LongMulDivBr);
   }
   fresh("f");
   EXPECT_EQ(ir.opcodeOf(ir.longMulDivBr(x, y, ir.constInt64(1), next, overflow)), Opcode::SMulBr);
   fresh("g");
   EXPECT_EQ(ir.ssubBr(x, ir.constInt64(0), next, overflow), x);
   EXPECT_EQ(unit.lines(), (std::vector<std::string>{"br next_1"}));
}

TEST(IREmitters, MemoryRecordsCarryTheAddressedKind) {
   UnitBuilder unit;
   IRCodegen& ir = unit.ir;
   IRValue x = unit.argument(0);
   std::vector<Type> members{Type(Type::Int32), Type(Type::Int64).pointerTo(), Type(Type::Data128)};
   Type record = Type::structOf(members, false);
   IRValue slot = ir.createAlloca(record, "r");
   IRValue zero = ir.constInt32(0);
   auto path = [&](int32_t member) { return std::vector<IRValue>{zero, ir.constInt32(member)}; };
   EXPECT_EQ(ir.kindOf(ir.load(record, slot, path(0))), Type::Int32);
   EXPECT_EQ(ir.kindOf(ir.load(record, slot, path(1))), Type::Ptr);
   EXPECT_EQ(ir.kindOf(ir.load(record, slot, path(2))), Type::Data128);
   EXPECT_EQ(ir.kindOf(ir.gep(record, slot, path(2))), Type::Ptr);
   ir.store(record, slot, x, path(0));
   EXPECT_EQ(unit.lines().back(), "store {int32, int64*, data128} ptr %r_2 int64 %x_0, int32 0, int32 0");
   // A variable index may address array elements.
   Type array = Type(Type::Int16).arrayOf(8);
   std::vector<IRValue> element{zero, x};
   EXPECT_EQ(ir.kindOf(ir.loadAtomic(array, slot, element)), Type::Int16);
   EXPECT_EQ(ir.function(unit.function).allocas, (std::vector<IRValue>{slot}));
   EXPECT_EQ(ir.record(slot).allocaAlignment(), 8);
   // A variable index cannot select a struct member.
   std::vector<IRValue> variableMember{zero, x};
   EXPECT_EQ(sqlstateOf([&] { ir.load(record, slot, variableMember); }), "XX000");
}

TEST(IREmitters, BranchTargetsAndPhiEntriesAreWrittenInPlace) {
   UnitBuilder unit;
   IRCodegen& ir = unit.ir;
   IRValue x = unit.argument(0);
   BlockId a = ir.createBlock("a", unit.function), b = ir.createBlock("b", unit.function);
   IRValue branch = ir.condBr(ir.isZero(x), a, a);
   ir.setBranchTarget(branch, 1, b);
   EXPECT_EQ(unit.line(branch), "br int1 %2 a_1, b_2");
   ir.currentBlock = a;
   IRValue jump = ir.br(a);
   ir.setBranchTarget(jump, 0, b);
   EXPECT_EQ(ir.record(jump).jumpTarget(), b);
   ir.currentBlock = b;
   IRValue phi = ir.phi(Type::Int64, 2, "v");
   ir.setPhiIncoming(phi, 0, x, unit.entry);
   ir.setPhiIncoming(phi, 1, ir.constInt64(1), a);
   EXPECT_EQ(unit.line(phi), "int64 %v_5 = phi [entry_0,int64 %x_0] [a_1,int64 1]");
   EXPECT_EQ(ir.record(phi).phiValueFor(a), ir.constInt64(1));
   EXPECT_EQ(ir.record(phi).phiValueFor(b), IRValue::None);
}

}
