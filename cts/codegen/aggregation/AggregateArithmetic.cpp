// The arithmetic of aggregate states: conversions, overflow-checked integer and scaled-integer arithmetic,
// double arithmetic, and the orders of min and max.
#include "cts/codegen/aggregation/AggregateArithmetic.hpp"

#include "cts/codegen/DateTimeRuntimeProxy.hpp"
#include "cts/codegen/FloatingPointTests.hpp"
#include "cts/codegen/QueryMemoryProxy.hpp"
#include "cts/codegen/StringRuntimeProxy.hpp"
#include "cts/codegen/ValueComparison.hpp"
#include "cts/codegen/types/ArrayFunctionRules.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"

#include <limits>
#include <sstream>
#include <string>

namespace norda::codegen::aggregate {

namespace {

constexpr const char* modulePath = "norda/cts/codegen/aggregation/AggregateArithmetic";

using ir::IRValue;

bool isInteger(TypeTag tag) { return tag == TypeTag::SmallInt || tag == TypeTag::Integer || tag == TypeTag::BigInt; }

// The scale of a numeric, 0 for an integer.
uint32_t scaleOf(const Type& type) { return type.getTag() == TypeTag::Numeric ? type.getSecondModifier() : 0; }

std::string nameOf(const Type& type) {
   std::ostringstream out;
   type.format(out, true, false);
   return out.str();
}

int64_t powerOfTen(uint32_t exponent) {
   if (exponent > 18) throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "numeric scale above 18"));
   int64_t result = 1;
   while (exponent--) result *= 10;
   return result;
}

[[noreturn]] void refuseTypes(const Type& from, const Type& to) {
   std::string source = nameOf(from), target = nameOf(to);
   throw RuntimeException(makeSqlstate("0A000"),
                          LocalizedString(modulePath, "aggregate states of type {0} are not converted to type {1}", source, target));
}

// Continues at a new block when the flag is false; the overflow error is raised when it is true, through the code
// generator's error exit, which gives back the locks the code holds (records merged under a slot's lock).
void branchOnOverflow(CodeGen& codegen, IRValue overflow) {
   ir::BlockId ok = values::BasicBlock(codegen, "noOverflow").getId();
   codegen.condBr(values::UInt1(values::RawValue{&codegen, overflow}), codegen.getOverflowBlock().getId(), ok);
   codegen.setInsertBlock(ok);
}

IRValue checkedMultiply(CodeGen& codegen, IRValue a, IRValue b) {
   auto [product, overflow] = codegen.getIRBuilder().smulOverflow(a, b, "product");
   branchOnOverflow(codegen, overflow);
   return product;
}

// Continues at a new block when the flag is false; the overflow error of doubles is raised when it is true.
void branchOnDoubleOverflow(CodeGen& codegen, IRValue overflow) {
   ir::BlockId fail = values::BasicBlock(codegen, "doubleOverflow").getId();
   ir::BlockId ok = values::BasicBlock(codegen, "noDoubleOverflow").getId();
   codegen.condBr(values::UInt1(values::RawValue{&codegen, overflow}), fail, ok);
   codegen.setInsertBlock(fail);
   proxy::RuntimeException::CthrowDoubleOverflow::call(codegen);
   codegen.unreachable();
   codegen.setInsertBlock(ok);
}

// a + b of doubles where an infinite sum of finite operands raises 22003, as a single addition does.
IRValue checkedDoubleAdd(CodeGen& codegen, IRValue a, IRValue b) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   IRValue sum = ir.fadd(a, b, "sum");
   branchOnDoubleOverflow(codegen, ir.bitAnd(isInfinite(ir, sum), ir.bitNot(ir.bitOr(isInfinite(ir, a), isInfinite(ir, b)))));
   return sum;
}

IRValue checkedAdd(CodeGen& codegen, IRValue a, IRValue b) {
   auto [sum, overflow] = codegen.getIRBuilder().saddOverflow(a, b, "sum");
   branchOnOverflow(codegen, overflow);
   return sum;
}

// The quotient truncated toward zero, rounded half away from zero by its remainder (below |divisor|, so twice
// it does not overflow for divisors below 2^62); negative says that the exact quotient is.
IRValue roundHalfAway(CodeGen& codegen, IRValue quotient, IRValue remainder, IRValue divisor, IRValue negative) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   IRValue zero = ir.constInt64(0);
   auto magnitude = [&](IRValue x) { return ir.select(ir.slt(x, zero), ir.sub(zero, x), x); };
   IRValue roundsAway = ir.bitAnd(ir.isNotZero(remainder), ir.uge(ir.shl(magnitude(remainder), ir.constInt64(1)), magnitude(divisor)));
   IRValue step = ir.select(negative, ir.constInt64(-1), ir.constInt64(1));
   return ir.select(roundsAway, ir.add(quotient, step), quotient, "rounded");
}

// (a × b) ÷ c through a 128-bit product, rounded half away from zero; raises 22003 when the quotient does
// not fit. c not zero.
IRValue mulDivRounded(CodeGen& codegen, IRValue a, IRValue b, IRValue c) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::BlockId ok = values::BasicBlock(codegen, "noOverflow").getId();
   IRValue quotient = ir.longMulDivBr(a, b, c, ok, codegen.getOverflowBlock().getId(), "quotient");
   codegen.setInsertBlock(ok);
   // The remainder of the exact quotient, computed modulo 2^64: it is below |c| and so exact.
   IRValue remainder = ir.sub(ir.mul(a, b), ir.mul(quotient, c), "remainder");
   IRValue zero = ir.constInt64(0);
   IRValue negative = ir.bitXor(ir.bitXor(ir.slt(a, zero), ir.slt(b, zero)), ir.slt(c, zero));
   return roundHalfAway(codegen, quotient, remainder, c, negative);
}

IRValue widenTo64(CodeGen& codegen, IRValue value, const Type& type) {
   if (SqlValue::getIRKind(type) == ir::Type::Int64) return value;
   return codegen.getIRBuilder().sext(value, ir::Type::Int64);
}

// The operands of an operation over two values of a's type: their data (a NULL's as zero), the null indicator
// of the result, NULL when either is, and its type.
struct Operands {
   IRValue left, right;
   values::RawValue null;
   Type type;
};

Operands operandsOf(CodeGen& codegen, const SqlValue& a, const SqlValue& b) {
   Operands operands{dataOrZero(codegen, a), dataOrZero(codegen, b), {}, a.type};
   if (a.nullIndicator.value == IRValue::None) operands.null = b.nullIndicator;
   else if (b.nullIndicator.value == IRValue::None) operands.null = a.nullIndicator;
   else operands.null = {&codegen, codegen.getIRBuilder().bitOr(a.nullIndicator.value, b.nullIndicator.value, "isNull")};
   operands.type = a.type.withNullable(operands.null.value != IRValue::None);
   return operands;
}

}

bool isArithmetic(const Type& type) {
   TypeTag tag = type.getTag();
   return isInteger(tag) || tag == TypeTag::Double || (tag == TypeTag::Numeric && type.getSecondModifier() <= 18);
}

bool isOrdered(const Type& type) {
   if (isArithmetic(type)) return true;
   // Arrays of ordered elements, element by element.
   if (arrayrules::isArrayTag(type.getTag())) return isOrdered(arrayrules::elementOf(type));
   switch (type.getTag()) {
      case TypeTag::Date:
      case TypeTag::Time:
      case TypeTag::Timestamp:
      case TypeTag::TimestampTZ:
      case TypeTag::Interval:
      case TypeTag::Bool:
      case TypeTag::Enum:
      case TypeTag::Char:
      case TypeTag::Varchar:
      case TypeTag::Clob: return true;
      default: return false;
   }
}

void raiseOverflowIf(CodeGen& codegen, IRValue overflow) { branchOnOverflow(codegen, overflow); }

ir::IRValue isNull(CodeGen& codegen, const SqlValue& value) {
   if (value.nullIndicator.value != IRValue::None) return value.nullIndicator.value;
   return codegen.getIRBuilder().constInt1(false);
}

ir::IRValue dataOrZero(CodeGen& codegen, const SqlValue& value) {
   if (value.nullIndicator.value == IRValue::None) return value.data.value;
   return codegen.getIRBuilder().select(value.nullIndicator.value, SqlValue::makeUndefined(codegen, value.type).value, value.data.value);
}

SqlValue nullOf(CodeGen& codegen, const Type& type) {
   return SqlValue{SqlValue::makeUndefined(codegen, type), {&codegen, codegen.getIRBuilder().constInt1(true)}, type.withNullable(true)};
}

SqlValue constantOf(CodeGen& codegen, const Type& type, int64_t number) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   Type notNull = type.withNullable(false);
   switch (SqlValue::getIRKind(type)) {
      case ir::Type::Int16: return {{&codegen, ir.constInt16(static_cast<int16_t>(number))}, {}, notNull};
      case ir::Type::Int32: return {{&codegen, ir.constInt32(static_cast<int32_t>(number))}, {}, notNull};
      case ir::Type::Int64: return {{&codegen, ir.constInt64(number * powerOfTen(scaleOf(type)))}, {}, notNull};
      case ir::Type::Float64: return {{&codegen, ir.constFloat64(static_cast<double>(number))}, {}, notNull};
      default: refuseTypes(Type(TypeTag::BigInt, false), type);
   }
}

SqlValue cast(CodeGen& codegen, const SqlValue& value, const Type& target) {
   Type result = target.withNullable(value.type.isNullable());
   if (value.type.withNullable(false) == target.withNullable(false)) return {value.data, value.nullIndicator, result};
   // Values of one tag that is no number keep their data under the target's modifiers (a string's length).
   if (value.type.getTag() == target.getTag() && !isArithmetic(target)) return {value.data, value.nullIndicator, result};
   if (!isArithmetic(value.type) || !isArithmetic(target)) refuseTypes(value.type, target);
   ir::IRCodegen& ir = codegen.getIRBuilder();
   TypeTag from = value.type.getTag(), to = target.getTag();
   if (from == TypeTag::Double) refuseTypes(value.type, target);
   IRValue data = widenTo64(codegen, dataOrZero(codegen, value), value.type);
   uint32_t fromScale = scaleOf(value.type);
   IRValue converted;
   if (to == TypeTag::Double) {
      converted = ir.sint2fp(data);
      if (fromScale) converted = ir.fdiv(converted, ir.constFloat64(static_cast<double>(powerOfTen(fromScale))));
   } else {
      uint32_t toScale = scaleOf(target);
      if (toScale > fromScale) data = checkedMultiply(codegen, data, ir.constInt64(powerOfTen(toScale - fromScale)));
      else if (toScale < fromScale) data = codegen.divideByPowerOfTenRounded({&codegen, data}, fromScale - toScale).value;
      uint8_t kind = SqlValue::getIRKind(target);
      if (kind != ir::Type::Int64) {
         // A narrower integer: out of range when truncation changes the value.
         IRValue narrow = ir.trunc(data, kind);
         branchOnOverflow(codegen, ir.neq(ir.sext(narrow, ir::Type::Int64), data));
         data = narrow;
      }
      converted = data;
   }
   return {{&codegen, converted}, value.nullIndicator, result};
}

SqlValue add(CodeGen& codegen, const SqlValue& a, const SqlValue& b, bool strict) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   auto [left, right, null, type] = operandsOf(codegen, a, b);
   if (a.type.getTag() == TypeTag::Double) return {{&codegen, strict ? checkedDoubleAdd(codegen, left, right) : ir.fadd(left, right, "sum")}, null, type};
   return {{&codegen, strict ? checkedAdd(codegen, left, right) : ir.add(left, right, "sum")}, null, type};
}

SqlValue subtract(CodeGen& codegen, const SqlValue& a, const SqlValue& b) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   auto [left, right, null, type] = operandsOf(codegen, a, b);
   if (a.type.getTag() == TypeTag::Double) return {{&codegen, ir.fsub(left, right, "difference")}, null, type};
   IRValue difference = ir.sub(left, right, "difference");
   // Overflow of a - b: the operands' signs differ and the result's sign differs from a's.
   IRValue zero = SqlValue::makeUndefined(codegen, a.type).value;
   IRValue signsDiffer = ir.bitXor(ir.slt(left, zero), ir.slt(right, zero));
   IRValue resultFlips = ir.bitXor(ir.slt(left, zero), ir.slt(difference, zero));
   branchOnOverflow(codegen, ir.bitAnd(signsDiffer, resultFlips));
   return {{&codegen, difference}, null, type};
}

SqlValue multiply(CodeGen& codegen, const SqlValue& a, const SqlValue& b) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   auto [left, right, null, type] = operandsOf(codegen, a, b);
   if (a.type.getTag() == TypeTag::Double) return {{&codegen, ir.fmul(left, right, "product")}, null, type};
   uint32_t scale = scaleOf(a.type);
   if (scale == 0) return {{&codegen, checkedMultiply(codegen, left, right)}, null, type};
   return {{&codegen, mulDivRounded(codegen, left, right, ir.constInt64(powerOfTen(scale)))}, null, type};
}

SqlValue divide(CodeGen& codegen, const SqlValue& a, const SqlValue& b) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   auto [left, right, null, type] = operandsOf(codegen, a, b);
   if (a.type.getTag() == TypeTag::Double) return {{&codegen, ir.fdiv(left, right, "quotient")}, null, type};
   uint32_t scale = scaleOf(a.type);
   if (scale == 0) return {{&codegen, ir.sdiv(left, right, "quotient")}, null, type};
   return {{&codegen, mulDivRounded(codegen, left, ir.constInt64(powerOfTen(scale)), right)}, null, type};
}

SqlValue average(CodeGen& codegen, const SqlValue& sum, IRValue count, const Type& target) {
   Type countType(TypeTag::BigInt, false);
   uint32_t sumScale = scaleOf(sum.type), targetScale = scaleOf(target);
   if (target.getTag() == TypeTag::Double || !isArithmetic(sum.type) || sum.type.getTag() == TypeTag::Double || targetScale < sumScale)
      return divide(codegen, cast(codegen, sum, target), cast(codegen, SqlValue{{&codegen, count}, {}, countType}, target));
   ir::IRCodegen& ir = codegen.getIRBuilder();
   IRValue data = widenTo64(codegen, dataOrZero(codegen, sum), sum.type);
   IRValue mean = mulDivRounded(codegen, data, ir.constInt64(powerOfTen(targetScale - sumScale)), count);
   uint8_t kind = SqlValue::getIRKind(target);
   if (kind != ir::Type::Int64) {
      IRValue narrow = ir.trunc(mean, kind);
      branchOnOverflow(codegen, ir.neq(ir.sext(narrow, ir::Type::Int64), mean));
      mean = narrow;
   }
   return {{&codegen, mean}, sum.nullIndicator, target.withNullable(sum.type.isNullable())};
}

IRValue firstDeviations(CodeGen& codegen, IRValue value) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // x - x is 0 for a finite x and NaN for an infinite or NaN one.
   return ir.fsub(value, value, "deviations");
}

IRValue addDeviations(CodeGen& codegen, IRValue deviations, IRValue count, IRValue sum, IRValue value) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   IRValue n = ir.sint2fp(count);
   IRValue previous = ir.sint2fp(ir.sub(count, ir.constInt64(1)));
   IRValue difference = ir.fsub(ir.fmul(value, n), sum);
   IRValue updated = ir.fadd(deviations, ir.fdiv(ir.fmul(difference, difference), ir.fmul(n, previous)), "deviations");
   IRValue infinite = ir.bitOr(isInfinite(ir, sum), isInfinite(ir, updated));
   branchOnDoubleOverflow(codegen, ir.bitAnd(infinite, ir.bitNot(ir.bitOr(isInfinite(ir, sum), isInfinite(ir, value)))));
   return ir.select(infinite, ir.constFloat64(std::numeric_limits<double>::quiet_NaN()), updated, "deviations");
}

IRValue mergeDeviations(CodeGen& codegen, IRValue count1, IRValue sum1, IRValue deviations1, IRValue count2, IRValue sum2, IRValue deviations2) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   IRValue n1 = ir.sint2fp(count1), n2 = ir.sint2fp(count2);
   IRValue n = ir.sint2fp(ir.add(count1, count2));
   IRValue difference = ir.fsub(ir.fdiv(sum1, n1), ir.fdiv(sum2, n2));
   IRValue between = ir.fdiv(ir.fmul(ir.fmul(ir.fmul(n1, n2), difference), difference), n);
   IRValue merged = ir.fadd(ir.fadd(deviations1, deviations2), between, "deviations");
   branchOnDoubleOverflow(codegen, ir.bitAnd(isInfinite(ir, merged), ir.bitNot(ir.bitOr(isInfinite(ir, deviations1), isInfinite(ir, deviations2)))));
   return merged;
}

ir::IRValue less(CodeGen& codegen, const SqlValue& a, const SqlValue& b, const Collator* collation) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   switch (SqlValue::getIRKind(a.type)) {
      case ir::Type::Int1: return ir.bitAnd(ir.bitNot(a.data.value), b.data.value, "less");
      case ir::Type::Int16:
      case ir::Type::Int32:
      case ir::Type::Int64:
         // Enum codes (the labels' positions), object ids and time values are unsigned, as their comparison
         // operators order them: a timestamp beyond the signed range still lies after every earlier one.
         if (a.type.getBasicType() == BasicType::UInt32 || a.type.getBasicType() == BasicType::UInt64)
            return ir.ult(a.data.value, b.data.value, "less");
         return ir.slt(a.data.value, b.data.value, "less");
      // NaN lies above every number, as in comparisons and sorting: a number is less than NaN.
      case ir::Type::Float64:
         return ir.bitOr(ir.fcmpOlt(a.data.value, b.data.value), ir.bitAnd(ir.isNan(b.data.value), ir.bitNot(ir.isNan(a.data.value))), "less");
      case ir::Type::Data128: {
         // Intervals in their comparison operators' order: months, then days, then microseconds.
         if (a.type.getTag() == TypeTag::Interval)
            return ir.slt(proxy::DateTimeRuntime::CcompareInterval::call(a.data, b.data).value, ir.constInt32(0), "less");
         if (arrayrules::isArrayTag(a.type.getTag())) return ir.slt(emitValuesCompare(codegen, a, b, nullptr), ir.constInt32(0), "less");
         if (!a.type.isDynamicString() || a.type.getTag() == TypeTag::Bytea || (a.type.getTagCode() & 1)) break;
         values::RawValue order = proxy::StringRuntime::CcmpStringWithCollation::call(a.data, b.data,
                                                                                       values::RawValue{&codegen, ir.constPtr(collation)});
         return ir.slt(order.value, ir.constInt32(0), "less");
      }
      default: break;
   }
   std::string name = nameOf(a.type);
   throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "values of type {0} have no order for aggregates", name));
}

}
