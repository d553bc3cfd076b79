// The arithmetic of aggregate states: conversions, overflow-checked integer and scaled-integer arithmetic,
// double arithmetic, and the orders of min and max.
#include "cts/codegen/aggregation/AggregateArithmetic.hpp"

#include "cts/codegen/proxy/DateTimeRuntimeProxy.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/builder/StringRuntimeProxy.hpp"
#include "cts/codegen/comparison/ValueComparison.hpp"
#include "cts/codegen/types/ArrayFunctionRules.hpp"
#include "ir/IRCodegen.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <limits>
#include <sstream>
#include <string>

namespace norda::codegen::aggregate {

namespace {

constexpr const char* modulePath = "norda/cts/codegen/aggregation/AggregateArithmetic";

using ir::IRValue;
using values::Double;
using values::Int64;
using values::RawValue;
using values::UInt1;
using values::UInt64;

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
void branchOnOverflow(CodeGen& codegen, UInt1 overflow) {
   ir::BlockId ok = values::BasicBlock(codegen, "noOverflow").getId();
   codegen.condBr(overflow, codegen.getOverflowBlock().getId(), ok);
   codegen.setInsertBlock(ok);
}

Int64 checkedMultiply(CodeGen& codegen, Int64 a, Int64 b) {
   auto [product, overflow] = a.mulWithOverflow(b, "product");
   branchOnOverflow(codegen, overflow);
   return product;
}

// Continues at a new block when the flag is false; the overflow error of doubles is raised when it is true.
void branchOnDoubleOverflow(CodeGen& codegen, UInt1 overflow) {
   ir::BlockId fail = values::BasicBlock(codegen, "doubleOverflow").getId();
   ir::BlockId ok = values::BasicBlock(codegen, "noDoubleOverflow").getId();
   codegen.condBr(overflow, fail, ok);
   codegen.setInsertBlock(fail);
   proxy::RuntimeException::CthrowDoubleOverflow::call(codegen);
   codegen.unreachable();
   codegen.setInsertBlock(ok);
}

// Whether an infinite result came from operands that were both finite.
UInt1 becameInfinite(Double result, Double a, Double b) { return result.isInfinite().bitAnd(a.isInfinite().bitOr(b.isInfinite()).bitNot()); }

// a + b of doubles where an infinite sum of finite operands raises 22003, as a single addition does.
Double checkedDoubleAdd(CodeGen& codegen, Double a, Double b) {
   Double sum = a.add(b, "sum");
   branchOnDoubleOverflow(codegen, becameInfinite(sum, a, b));
   return sum;
}

Int64 checkedAdd(CodeGen& codegen, Int64 a, Int64 b) {
   auto [sum, overflow] = a.addWithOverflow(b, "sum");
   branchOnOverflow(codegen, overflow);
   return sum;
}

// The quotient truncated toward zero, rounded half away from zero by its remainder (below |divisor|, so twice
// it does not overflow for divisors below 2^62); negative says that the exact quotient is.
Int64 roundHalfAway(CodeGen& codegen, Int64 quotient, Int64 remainder, Int64 divisor, UInt1 negative) {
   const Int64 zero = Int64::constant(codegen, 0);
   auto magnitude = [&](Int64 x) { return UInt64(x.slt(zero).select(zero.sub(x), x)); };
   const UInt1 roundsAway = remainder.isNotZero().bitAnd(magnitude(remainder).shl(UInt64::constant(codegen, 1)).uge(magnitude(divisor)));
   const Int64 step(negative.select(Int64::constant(codegen, -1), Int64::constant(codegen, 1)));
   return Int64(roundsAway.select(quotient.add(step), quotient));
}

// (a × b) ÷ c through a 128-bit product, rounded half away from zero; raises 22003 when the quotient does
// not fit. c not zero.
Int64 mulDivRounded(CodeGen& codegen, Int64 a, Int64 b, Int64 c) {
   const Int64 quotient = a.mulDivChecked(b, c);
   // The remainder of the exact quotient, computed modulo 2^64: it is below |c| and so exact.
   const Int64 remainder = a.mul(b).sub(quotient.mul(c), "remainder");
   const Int64 zero = Int64::constant(codegen, 0);
   const UInt1 negative = a.slt(zero).bitXor(b.slt(zero)).bitXor(c.slt(zero));
   return roundHalfAway(codegen, quotient, remainder, c, negative);
}

Int64 widenTo64(RawValue value, const Type& type) {
   if (SqlValue::getIRKind(type) == ir::Type::Int64) return Int64(value);
   return values::sextTo<Int64>(value);
}

// A 64-bit integer narrowed to the kind of the type, raising 22003 when truncation changes the value.
RawValue narrowTo(CodeGen& codegen, Int64 value, const Type& type) {
   switch (SqlValue::getIRKind(type)) {
      case ir::Type::Int64: return value;
      case ir::Type::Int32: {
         const values::Int32 narrow = values::truncToInt32(value);
         branchOnOverflow(codegen, values::sextTo<Int64>(narrow).neq(value));
         return narrow;
      }
      case ir::Type::Int16: {
         const values::Int16 narrow = values::truncTo<values::Int16>(value);
         branchOnOverflow(codegen, values::sextTo<Int64>(narrow).neq(value));
         return narrow;
      }
      default: RuntimeException::throwAssertionFailed("an aggregate's integer is narrowed to a kind without numbers");
   }
}

// Whether a is below b, both integers of one kind, compared unsigned or signed.
template <class SignedKind, class UnsignedKind>
UInt1 lessOf(const SqlValue& a, const SqlValue& b, bool isUnsigned) {
   return isUnsigned ? UnsignedKind(a.data).ult(UnsignedKind(b.data)) : SignedKind(a.data).slt(SignedKind(b.data));
}

UInt1 lessOfIntegers(const SqlValue& a, const SqlValue& b, bool isUnsigned) {
   switch (SqlValue::getIRKind(a.type)) {
      case ir::Type::Int16: return lessOf<values::Int16, values::UInt16>(a, b, isUnsigned);
      case ir::Type::Int32: return lessOf<values::Int32, values::UInt32>(a, b, isUnsigned);
      default: return lessOf<Int64, UInt64>(a, b, isUnsigned);
   }
}

// The operands of an operation over two values of a's type: their data (a NULL's as zero), the null indicator
// of the result, NULL when either is, and its type.
struct Operands {
   RawValue left, right;
   RawValue null;
   Type type;
};

Operands operandsOf(CodeGen& codegen, const SqlValue& a, const SqlValue& b) {
   Operands operands{dataOrZero(codegen, a), dataOrZero(codegen, b), {}, a.type};
   if (a.nullIndicator.value == IRValue::None) operands.null = b.nullIndicator;
   else if (b.nullIndicator.value == IRValue::None) operands.null = a.nullIndicator;
   else operands.null = UInt1(a.nullIndicator).bitOr(UInt1(b.nullIndicator), "isNull");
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
      case TypeTag::Oid:
      case TypeTag::Char1:
      case TypeTag::Char:
      case TypeTag::Varchar:
      case TypeTag::Clob: return true;
      default: return false;
   }
}

void raiseOverflowIf(CodeGen& codegen, UInt1 overflow) { branchOnOverflow(codegen, overflow); }

UInt1 isNull(CodeGen& codegen, const SqlValue& value) { return UInt1(value.nullIndicator).valueOrFalse(codegen); }

RawValue dataOrZero(CodeGen& codegen, const SqlValue& value) {
   if (value.nullIndicator.value == IRValue::None) return value.data;
   return UInt1(value.nullIndicator).select(SqlValue::makeUndefined(codegen, value.type), value.data);
}

SqlValue nullOf(CodeGen& codegen, const Type& type) {
   return SqlValue{SqlValue::makeUndefined(codegen, type), UInt1::constant(codegen, true), type.withNullable(true)};
}

SqlValue constantOf(CodeGen& codegen, const Type& type, int64_t number) {
   Type notNull = type.withNullable(false);
   switch (SqlValue::getIRKind(type)) {
      case ir::Type::Int16: return {values::Int16::constant(codegen, static_cast<int16_t>(number)), {}, notNull};
      case ir::Type::Int32: return {values::Int32::constant(codegen, static_cast<int32_t>(number)), {}, notNull};
      case ir::Type::Int64: return {Int64::constant(codegen, number * powerOfTen(scaleOf(type))), {}, notNull};
      case ir::Type::Float64: return {Double::constant(codegen, static_cast<double>(number)), {}, notNull};
      default: refuseTypes(Type(TypeTag::BigInt, false), type);
   }
}

SqlValue cast(CodeGen& codegen, const SqlValue& value, const Type& target) {
   Type result = target.withNullable(value.type.isNullable());
   if (value.type.withNullable(false) == target.withNullable(false)) return {value.data, value.nullIndicator, result};
   // Values of one tag that is no number keep their data under the target's modifiers (a string's length).
   if (value.type.getTag() == target.getTag() && !isArithmetic(target)) return {value.data, value.nullIndicator, result};
   if (!isArithmetic(value.type) || !isArithmetic(target)) refuseTypes(value.type, target);
   TypeTag from = value.type.getTag(), to = target.getTag();
   if (from == TypeTag::Double) refuseTypes(value.type, target);
   Int64 data = widenTo64(dataOrZero(codegen, value), value.type);
   uint32_t fromScale = scaleOf(value.type);
   if (to == TypeTag::Double) {
      Double converted = data.toDouble();
      if (fromScale) converted = converted.div(Double::constant(codegen, static_cast<double>(powerOfTen(fromScale))));
      return {converted, value.nullIndicator, result};
   }
   uint32_t toScale = scaleOf(target);
   if (toScale > fromScale) data = checkedMultiply(codegen, data, Int64::constant(codegen, powerOfTen(toScale - fromScale)));
   else if (toScale < fromScale) data = Int64(codegen.divideByPowerOfTenRounded(data, fromScale - toScale));
   return {narrowTo(codegen, data, target), value.nullIndicator, result};
}

SqlValue add(CodeGen& codegen, const SqlValue& a, const SqlValue& b, bool strict) {
   auto [left, right, null, type] = operandsOf(codegen, a, b);
   if (a.type.getTag() == TypeTag::Double) {
      const Double x(left), y(right);
      return {strict ? checkedDoubleAdd(codegen, x, y) : x.add(y, "sum"), null, type};
   }
   const Int64 x(left), y(right);
   return {strict ? checkedAdd(codegen, x, y) : x.add(y, "sum"), null, type};
}

SqlValue subtract(CodeGen& codegen, const SqlValue& a, const SqlValue& b) {
   auto [left, right, null, type] = operandsOf(codegen, a, b);
   if (a.type.getTag() == TypeTag::Double) return {Double(left).sub(Double(right), "difference"), null, type};
   const Int64 x(left), y(right);
   const Int64 difference = x.sub(y, "difference");
   // Overflow of a - b: the operands' signs differ and the result's sign differs from a's.
   const Int64 zero(SqlValue::makeUndefined(codegen, a.type));
   const UInt1 signsDiffer = x.slt(zero).bitXor(y.slt(zero));
   const UInt1 resultFlips = x.slt(zero).bitXor(difference.slt(zero));
   branchOnOverflow(codegen, signsDiffer.bitAnd(resultFlips));
   return {difference, null, type};
}

SqlValue multiply(CodeGen& codegen, const SqlValue& a, const SqlValue& b) {
   auto [left, right, null, type] = operandsOf(codegen, a, b);
   if (a.type.getTag() == TypeTag::Double) return {Double(left).mul(Double(right), "product"), null, type};
   uint32_t scale = scaleOf(a.type);
   if (scale == 0) return {checkedMultiply(codegen, Int64(left), Int64(right)), null, type};
   return {mulDivRounded(codegen, Int64(left), Int64(right), Int64::constant(codegen, powerOfTen(scale))), null, type};
}

SqlValue divide(CodeGen& codegen, const SqlValue& a, const SqlValue& b) {
   auto [left, right, null, type] = operandsOf(codegen, a, b);
   if (a.type.getTag() == TypeTag::Double) return {Double(left).div(Double(right), "quotient"), null, type};
   uint32_t scale = scaleOf(a.type);
   if (scale == 0) return {Int64(left).sdiv(Int64(right), "quotient"), null, type};
   return {mulDivRounded(codegen, Int64(left), Int64::constant(codegen, powerOfTen(scale)), Int64(right)), null, type};
}

SqlValue average(CodeGen& codegen, const SqlValue& sum, Int64 count, const Type& target) {
   Type countType(TypeTag::BigInt, false);
   uint32_t sumScale = scaleOf(sum.type), targetScale = scaleOf(target);
   if (sum.type.getTag() == TypeTag::Double) {
      // The mean is a total begun at +0, as PostgreSQL's: values that are all -0 average to 0, not -0.
      const SqlValue total{Double(dataOrZero(codegen, sum)).add(Double::constant(codegen, 0.0), "total"), sum.nullIndicator, sum.type};
      return divide(codegen, cast(codegen, total, target), cast(codegen, SqlValue{count, {}, countType}, target));
   }
   if (target.getTag() == TypeTag::Double || !isArithmetic(sum.type) || targetScale < sumScale)
      return divide(codegen, cast(codegen, sum, target), cast(codegen, SqlValue{count, {}, countType}, target));
   const Int64 data = widenTo64(dataOrZero(codegen, sum), sum.type);
   const Int64 mean = mulDivRounded(codegen, data, Int64::constant(codegen, powerOfTen(targetScale - sumScale)), count);
   return {narrowTo(codegen, mean, target), sum.nullIndicator, target.withNullable(sum.type.isNullable())};
}

Double firstDeviations(Double value) {
   // x - x is 0 for a finite x and NaN for an infinite or NaN one.
   return value.sub(value, "deviations");
}

Double addDeviations(CodeGen& codegen, Double deviations, Int64 count, Double sum, Double value) {
   const Double n = count.toDouble();
   const Double previous = count.sub(Int64::constant(codegen, 1)).toDouble();
   const Double difference = value.mul(n).sub(sum);
   const Double updated = deviations.add(difference.mul(difference).div(n.mul(previous)), "deviations");
   const UInt1 infinite = sum.isInfinite().bitOr(updated.isInfinite());
   branchOnDoubleOverflow(codegen, infinite.bitAnd(sum.isInfinite().bitOr(value.isInfinite()).bitNot()));
   return Double(infinite.select(Double::constant(codegen, std::numeric_limits<double>::quiet_NaN()), updated));
}

Double mergeDeviations(CodeGen& codegen, Int64 count1, Double sum1, Double deviations1, Int64 count2, Double sum2, Double deviations2) {
   const Double n1 = count1.toDouble(), n2 = count2.toDouble();
   const Double n = count1.add(count2).toDouble();
   const Double difference = sum1.div(n1).sub(sum2.div(n2));
   const Double spread = n1.mul(n2).mul(difference).mul(difference).div(n);
   // One value joins as addDeviations adds it, so that groups fed a row at a time (spooled, or folded over a
   // window's frame) keep the digits of the running update: x * n - (sum1 + x) has no rounded mean in it.
   const Double joined = sum2.mul(n).sub(sum1.add(sum2));
   const Double step = joined.mul(joined).div(n.mul(n1));
   const Double between(count2.eq(Int64::constant(codegen, 1)).select(step, spread));
   const Double merged = deviations1.add(deviations2).add(between, "deviations");
   branchOnDoubleOverflow(codegen, becameInfinite(merged, deviations1, deviations2));
   return merged;
}

namespace {

// addPair, raising only where checked is true: a merge computes it also where it takes another state.
PairMoments addPairWhere(CodeGen& codegen, const PairMoments& moments, Double x, Double y, UInt1 checked) {
   const Int64 one = Int64::constant(codegen, 1);
   const UInt1 first = moments.count.sle(Int64::constant(codegen, 0));
   const Int64 count = moments.count.add(one, "count");
   const Double n = count.toDouble();
   const Double sumX = moments.sumX.add(x, "sumX"), sumY = moments.sumY.add(y, "sumY");
   const Double differenceX = x.mul(n).sub(sumX), differenceY = y.mul(n).sub(sumY);
   const Double scale = Double::constant(codegen, 1.0).div(n.mul(moments.count.toDouble()));
   const Double deviationsX = moments.deviationsX.add(differenceX.mul(differenceX).mul(scale));
   const Double deviationsY = moments.deviationsY.add(differenceY.mul(differenceY).mul(scale));
   const Double products = moments.products.add(differenceX.mul(differenceY).mul(scale));
   const UInt1 infiniteX = sumX.isInfinite().bitOr(deviationsX.isInfinite());
   const UInt1 infiniteY = sumY.isInfinite().bitOr(deviationsY.isInfinite());
   const UInt1 infiniteProducts = products.isInfinite();
   const UInt1 finiteX = x.isInfinite().bitNot(), finiteY = y.isInfinite().bitNot();
   UInt1 overflow = infiniteX.bitAnd(moments.sumX.isInfinite().bitNot()).bitAnd(finiteX);
   overflow = overflow.bitOr(infiniteY.bitAnd(moments.sumY.isInfinite().bitNot()).bitAnd(finiteY));
   overflow = overflow.bitOr(infiniteProducts.bitAnd(moments.products.isInfinite().bitNot()).bitAnd(finiteX).bitAnd(finiteY));
   branchOnDoubleOverflow(codegen, checked.bitAnd(first.bitNot()).bitAnd(overflow));
   const Double nan = Double::nan(codegen);
   // x - x is 0 for a finite x and NaN otherwise.
   const Double firstX = x.sub(x), firstY = y.sub(y);
   return {count,
           sumX,
           Double(first.select(firstX, infiniteX.select(nan, deviationsX))),
           sumY,
           Double(first.select(firstY, infiniteY.select(nan, deviationsY))),
           Double(first.select(firstX.mul(firstY), infiniteProducts.select(nan, products)))};
}

}

PairMoments addPair(CodeGen& codegen, const PairMoments& moments, Double x, Double y) {
   return addPairWhere(codegen, moments, x, y, UInt1::constant(codegen, true));
}

PairMoments mergePairMoments(CodeGen& codegen, const PairMoments& first, const PairMoments& second) {
   const Double n1 = first.count.toDouble(), n2 = second.count.toDouble();
   const Double n = first.count.add(second.count).toDouble();
   const Double differenceX = first.sumX.div(n1).sub(second.sumX.div(n2));
   const Double differenceY = first.sumY.div(n1).sub(second.sumY.div(n2));
   const Double weight = n1.mul(n2);
   const Double deviationsX = first.deviationsX.add(second.deviationsX).add(weight.mul(differenceX).mul(differenceX).div(n));
   const Double deviationsY = first.deviationsY.add(second.deviationsY).add(weight.mul(differenceY).mul(differenceY).div(n));
   const Double products = first.products.add(second.products).add(weight.mul(differenceX).mul(differenceY).div(n));
   const Double sumX = first.sumX.add(second.sumX), sumY = first.sumY.add(second.sumY);
   const UInt1 both = first.count.isZero().bitOr(second.count.isZero()).bitNot();
   const UInt1 single = second.count.eq(Int64::constant(codegen, 1));
   UInt1 overflow = becameInfinite(sumX, first.sumX, second.sumX).bitOr(becameInfinite(sumY, first.sumY, second.sumY));
   overflow = overflow.bitOr(becameInfinite(deviationsX, first.deviationsX, second.deviationsX));
   overflow = overflow.bitOr(becameInfinite(deviationsY, first.deviationsY, second.deviationsY));
   overflow = overflow.bitOr(becameInfinite(products, first.products, second.products));
   branchOnDoubleOverflow(codegen, both.bitAnd(single.bitNot()).bitAnd(overflow));
   // One pair joins as the running update adds it, so that groups fed a pair at a time keep its digits.
   const PairMoments added = addPairWhere(codegen, first, second.sumX, second.sumY, single);
   auto pick = [&](Double fromFirst, Double fromSecond, Double merged, Double fromAdded) {
      return Double(first.count.isZero().select(fromSecond, second.count.isZero().select(fromFirst, single.select(fromAdded, merged))));
   };
   return {Int64(first.count.add(second.count, "count")),
           pick(first.sumX, second.sumX, sumX, added.sumX),
           pick(first.deviationsX, second.deviationsX, deviationsX, added.deviationsX),
           pick(first.sumY, second.sumY, sumY, added.sumY),
           pick(first.deviationsY, second.deviationsY, deviationsY, added.deviationsY),
           pick(first.products, second.products, products, added.products)};
}

UInt1 less(CodeGen& codegen, const SqlValue& a, const SqlValue& b, const Collator* collation) {
   const values::Int32 zero = values::Int32::constant(codegen, 0);
   switch (SqlValue::getIRKind(a.type)) {
      case ir::Type::Int1: return UInt1(a.data).bitNot().bitAnd(UInt1(b.data), "less");
      case ir::Type::Int16:
      case ir::Type::Int32:
      case ir::Type::Int64:
         // A character(1) by its code point, 0 standing for a blank, as its comparison operators order it.
         if (a.type.getTag() == TypeTag::Char1) {
            ir::IRCodegen& ir = codegen.getIRBuilder();
            auto blankFor0 = [&](const RawValue& c) { return values::UInt32(RawValue{&codegen, ir.select(ir.isZero(c.value), ir.constInt32(' '), c.value)}); };
            return blankFor0(a.data).ult(blankFor0(b.data));
         }
         // Enum codes (the labels' positions), object ids and time values are unsigned, as their comparison
         // operators order them: a timestamp beyond the signed range still lies after every earlier one.
         return lessOfIntegers(a, b, a.type.getBasicType() == BasicType::UInt32 || a.type.getBasicType() == BasicType::UInt64);
      // NaN lies above every number, as in comparisons and sorting: a number is less than NaN.
      case ir::Type::Float64: {
         const Double x(a.data), y(b.data);
         return x.lt(y).bitOr(y.isNaN().bitAnd(x.isNaN().bitNot()), "less");
      }
      case ir::Type::Data128: {
         // Intervals in their comparison operators' order: months, then days, then microseconds.
         if (a.type.getTag() == TypeTag::Interval) return values::Int32(proxy::DateTimeRuntime::CcompareInterval::call(a.data, b.data)).slt(zero);
         if (arrayrules::isArrayTag(a.type.getTag())) return values::Int32(RawValue{&codegen, emitValuesCompare(codegen, a, b, nullptr)}).slt(zero);
         if (!a.type.isDynamicString() || a.type.getTag() == TypeTag::Bytea || (a.type.getTagCode() & 1)) break;
         const RawValue order = proxy::StringRuntime::CcmpStringWithCollation::call(a.data, b.data, values::Ptr<values::UInt8>::constant(codegen, collation));
         return values::Int32(order).slt(zero);
      }
      default: break;
   }
   std::string name = nameOf(a.type);
   throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "values of type {0} have no order for aggregates", name));
}

}
