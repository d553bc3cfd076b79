// The operations of numeric(p, s) on the scaled 64-bit integers and the lists under which the type logic finds
// them. Checked arithmetic branches to a block that raises 22003 "numeric overflow" or 22012 "division by
// zero"; NULL operands never reach a check, since their data is undefined.
#include "cts/codegen/typelogic/Numeric.hpp"

#include "cts/codegen/builder/BasicBlock.hpp"
#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/typelogic/TextInputCast.hpp"
#include "cts/codegen/typelogic/NumberToChar.hpp"
#include "cts/codegen/proxy/NumericRuntimeProxy.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/numeric/NumberText.hpp"
#include "rts/runtime/numeric/NumericScales.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

namespace norda::codegen {

namespace {

using ComparisonMode = TypeLogic::ComparisonMode;
using Value = TypeLogic::Value;
using ir::IRValue;
using numbertext::powersOfTen;

constexpr int64_t int64Min = INT64_MIN;
constexpr int64_t int64Max = INT64_MAX;

unsigned scaleOf(const Type& type) { return type.getTag() == TypeTag::Numeric ? type.getSecondModifier() : 0; }

IRValue constant(CodeGen& codegen, int64_t value) { return codegen.getIRBuilder().constInt64(value); }

// Raises when the condition holds and goes on in a new block otherwise.
void raiseIf(CodeGen& codegen, IRValue condition, bool divisionByZero) {
   codegen.branchIfTrue({&codegen, condition}, (divisionByZero ? codegen.getDivisionByZeroBlock() : codegen.getOverflowBlock()).getId());
}

enum class Checked : uint8_t { Add, Sub, Mul };

// a op b, branching to an overflow block when the signed result leaves 64 bits.
IRValue checkedOperation(CodeGen& codegen, Checked operation, IRValue a, IRValue b) {
   const values::Int64 left(&codegen, a), right(&codegen, b);
   return (operation == Checked::Add ? left.addChecked(right) : operation == Checked::Sub ? left.subChecked(right) : left.mulChecked(right)).value;
}

// v x 10^k with the overflow check; v itself for k = 0.
IRValue scaleUp(CodeGen& codegen, IRValue v, unsigned k, bool checked) {
   if (k == 0) return v;
   IRValue factor = constant(codegen, powersOfTen[k]);
   return checked ? checkedOperation(codegen, Checked::Mul, v, factor) : codegen.getIRBuilder().mul(v, factor);
}

// Runs body only for values that are not NULL: body may raise, and the data of a NULL is undefined. The
// result is NULL when null is set.
Value hideNull(CodeGen& codegen, IRValue null, const Type& type, const std::function<IRValue()>& body) {
   if (null == IRValue::None) return {body(), IRValue::None, type};
   ir::BlockId before = codegen.getCurrentBlock();
   values::BasicBlock compute(codegen, "not_null");
   values::BasicBlock done(codegen, "null_done");
   codegen.condBr({&codegen, null}, done.getId(), compute.getId());
   codegen.setInsertBlock(compute.getId());
   const values::RawValue value{&codegen, body()};
   ir::BlockId end = codegen.getCurrentBlock();
   codegen.br(done.getId());
   codegen.setInsertBlock(done.getId());
   values::RawValue phi = codegen.createPhi(ir::Type(static_cast<ir::Type::Kind>(SqlValue::getIRKind(type))), 2);
   codegen.setPhiIncoming(phi, 0, SqlValue::makeUndefined(codegen, type), before);
   codegen.setPhiIncoming(phi, 1, value, end);
   return {phi.value, null, type};
}

IRValue orNulls(CodeGen& codegen, const Value& left, const Value& right) { return values::UInt1(&codegen, left.null).orOfPresent(values::UInt1(&codegen, right.null)).value; }

IRValue widen(CodeGen& codegen, IRValue value) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   return ir.kindOf(value) == ir::Type::Int64 ? value : ir.sext(value, ir::Type::Int64);
}

// ---- Casts ----

// The range checks of a cast into numeric(p, t). In Trap mode a failing check raises 22003; in Mask mode it joins
// the caller's failure flag and the value becomes zero, so that the steps after it stay defined. The flag must
// hold after the cast, so in Mask mode nothing branches and a NULL's data is replaced by zero up front.
class CastChecks {
   public:
   CastChecks(CodeGen& codegen, InputErrorMode mode, IRValue& failure) : codegen(codegen), mode(mode), failure(failure) {}

   bool checked() const { return mode != InputErrorMode::KnownSafe; }
   // The value, or zero where the condition holds (after raising or flagging there).
   IRValue unless(IRValue condition, IRValue value, IRValue zero) {
      if (mode != InputErrorMode::Mask) {
         raiseIf(codegen, condition, false);
         return value;
      }
      ir::IRCodegen& ir = codegen.getIRBuilder();
      failure = values::UInt1(&codegen, failure).orOfPresent(values::UInt1(&codegen, condition)).value;
      return ir.select(condition, zero, value);
   }
   // v x 10^k, checked unless in KnownSafe mode.
   IRValue scaledUp(IRValue v, unsigned k) {
      if (k == 0 || mode != InputErrorMode::Mask) return scaleUp(codegen, v, k, checked());
      ir::IRCodegen& ir = codegen.getIRBuilder();
      IRValue outside = ir.bitOr(ir.slt(v, constant(codegen, int64Min / powersOfTen[k])), ir.sgt(v, constant(codegen, int64Max / powersOfTen[k])));
      return ir.mul(unless(outside, v, constant(codegen, 0)), constant(codegen, powersOfTen[k]));
   }
   // v unless it has more than `precision` digits; precision 0 (no declared precision) and 19 and more leave
   // only the 64-bit range.
   IRValue withinPrecision(IRValue v, uint32_t precision) {
      if (!checked() || precision == 0 || precision >= 19) return v;
      ir::IRCodegen& ir = codegen.getIRBuilder();
      int64_t largest = powersOfTen[precision] - 1;
      // v lies in [-largest, largest] exactly when v + largest, taken as unsigned, is at most 2 x largest.
      return unless(ir.ugt(ir.add(v, constant(codegen, largest)), constant(codegen, 2 * largest)), v, constant(codegen, 0));
   }
   // The body over the source's data, for non-NULL values only where a check may raise.
   Value run(const TypeLogic::CastRequest& request, const std::function<IRValue(IRValue)>& body) {
      if (mode != InputErrorMode::Mask) return hideNull(codegen, request.source.null, request.target, [&] { return body(request.source.value); });
      IRValue data = request.source.value;
      if (request.source.null != IRValue::None)
         data = codegen.getIRBuilder().select(request.source.null, SqlValue::makeUndefined(codegen, request.source.type).value, data);
      return {body(data), request.source.null, request.target};
   }

   private:
   CodeGen& codegen;
   InputErrorMode mode;
   IRValue& failure;
};

// An integer into numeric(p, t): v x 10^t, within p digits.
struct CastFromInteger final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, IRValue& failure) const override {
      CastChecks checks(codegen, request.mode, failure);
      return checks.run(request, [&](IRValue data) {
         IRValue v = checks.scaledUp(widen(codegen, data), scaleOf(request.target));
         return checks.withinPrecision(v, request.target.getFirstModifier());
      });
   }
};

// numeric(q, s) into numeric(p, t): scaled up by 10^(t - s), or rounded half away from zero to t places and
// then divided, within p digits when p - t integer digits are fewer than q - s or rounding may carry into
// another digit. Scaling up into as many integer digits as the source's type has checks nothing: arithmetic does
// not hold its results to their types' precision (99.99 + 99.99 is a numeric(4,2) of 199.98), so a mean of such
// sums, whose sum is scaled up into the mean's type, must not fail.
struct CastFromNumeric final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, IRValue& failure) const override {
      CastChecks checks(codegen, request.mode, failure);
      unsigned s = scaleOf(request.source.type), t = scaleOf(request.target);
      uint32_t precision = request.target.getFirstModifier();
      bool narrower = precision != 0 && (request.source.type.getFirstModifier() == 0 || precision - t < request.source.type.getFirstModifier() - s);
      if (s == t && !(checks.checked() && narrower)) return {request.source.value, request.source.null, request.target};
      return checks.run(request, [&](IRValue v) {
         if (t > s) v = checks.scaledUp(v, t - s);
         if (t < s) v = codegen.divideByPowerOfTenRounded({&codegen, v}, s - t).value;
         return narrower || t < s ? checks.withinPrecision(v, precision) : v;
      });
   }
};

// A double into numeric(p, t): x x 10^t rounded half away from zero; outside the 64-bit range, NaN and the
// infinities overflow.
struct CastFromDouble final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, IRValue& failure) const override {
      CastChecks checks(codegen, request.mode, failure);
      unsigned t = scaleOf(request.target);
      return checks.run(request, [&](IRValue x) {
         ir::IRCodegen& ir = codegen.getIRBuilder();
         IRValue y = t == 0 ? x : ir.fmul(x, ir.constFloat64(static_cast<double>(powersOfTen[t])));
         // Rounding half away from zero: the fraction y - trunc(y) is exact.
         IRValue whole = values::Double(&codegen, y).trunc().value;
         IRValue fraction = ir.fsub(y, whole);
         IRValue magnitude = ir.select(ir.fcmpOlt(fraction, ir.constFloat64(0)), ir.fneg(fraction), fraction);
         IRValue away = ir.select(ir.fcmpOlt(y, ir.constFloat64(0)), ir.constFloat64(-1), ir.constFloat64(1));
         IRValue r = ir.select(ir.fcmpOle(ir.constFloat64(0.5), magnitude), ir.fadd(whole, away), whole);
         if (checks.checked()) {
            // In range exactly when -2^63 <= r < 2^63; both tests are false for NaN.
            IRValue inRange = ir.bitAnd(ir.fcmpOle(ir.constFloat64(-9223372036854775808.0), r), ir.fcmpOlt(r, ir.constFloat64(9223372036854775808.0)));
            r = checks.unless(values::UInt1(&codegen, inRange).notOrTrue(codegen).value, r, ir.constFloat64(0));
         }
         return checks.withinPrecision(ir.fp2sint(r, ir::Type::Int64), request.target.getFirstModifier());
      });
   }
};

// Text read by the run time's numeric reader in the request's error mode; a NULL text is not read.
struct CastFromString final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, IRValue& failure) const override {
      using P = proxy::NumericRuntime;
      return emitTextInputCast(codegen, request, failure, P::CinputNumeric::object(), P::CinputNumericMask::object(),
         P::CinputNumericKnownSafe::object());
   }
};

// ---- Comparisons ----

// The comparison of two scaled integers after one of them is scaled to the other's scale; when that scaling
// leaves 64 bits, the scaled operand is larger in magnitude than any value on the other side, so its sign
// decides.
struct AlignedComparison final : TypeLogic::SimpleComparison {
   AlignedComparison(unsigned leftScale, unsigned rightScale) : leftScale(leftScale), rightScale(rightScale) {}
   IRValue emitValueComparison(CodeGen& codegen, ComparisonMode mode, IRValue left, IRValue right) const override {
      ir::IRCodegen& ir = codegen.getIRBuilder();
      left = widen(codegen, left);
      right = widen(codegen, right);
      bool scaleRight = rightScale < leftScale;
      unsigned k = scaleRight ? leftScale - rightScale : rightScale - leftScale;
      IRValue overflow = IRValue::None, sign = IRValue::None;
      if (k != 0) {
         IRValue& scaled = scaleRight ? right : left;
         IRValue lower = constant(codegen, int64Min / powersOfTen[k]), upper = constant(codegen, int64Max / powersOfTen[k]);
         overflow = ir.bitOr(ir.slt(scaled, lower), ir.sgt(scaled, upper));
         // Whether the scaled operand, out of range, lies above the other one.
         sign = ir.sgt(scaled, constant(codegen, 0));
         scaled = ir.mul(scaled, constant(codegen, powersOfTen[k]));
      }
      // less: left < right; with the right operand out of range that holds when it is positive, with the left one when it is negative.
      auto decide = [&](IRValue plain, bool lessLike) {
         if (overflow == IRValue::None) return plain;
         IRValue byOverflow = scaleRight ? (lessLike ? sign : values::UInt1(&codegen, sign).notOrTrue(codegen).value) : (lessLike ? values::UInt1(&codegen, sign).notOrTrue(codegen).value : sign);
         return ir.select(overflow, byOverflow, plain);
      };
      auto equal = [&](IRValue plain) { return overflow == IRValue::None ? plain : ir.bitAnd(plain, values::UInt1(&codegen, overflow).notOrTrue(codegen).value); };
      switch (mode) {
         case ComparisonMode::Equal:
         case ComparisonMode::Is: return equal(ir.eq(left, right));
         case ComparisonMode::NotEqual:
         case ComparisonMode::IsNot: return values::UInt1(&codegen, equal(ir.eq(left, right))).notOrTrue(codegen).value;
         case ComparisonMode::Less: return decide(ir.slt(left, right), true);
         case ComparisonMode::LessOrEqual: return decide(ir.sle(left, right), true);
         case ComparisonMode::Greater: return decide(ir.sgt(left, right), false);
         case ComparisonMode::GreaterOrEqual: return decide(ir.sge(left, right), false);
      }
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString("norda/cts/codegen/Numeric", "unknown comparison mode"));
   }
   unsigned leftScale, rightScale;
};

// A numeric with an integer or a numeric of any scale.
struct CompareWithExact final : TypeLogic::ComparisonLogic {
   Value emitComparison(CodeGen& codegen, ComparisonMode mode, const Value& left, const Value& right) const override {
      return AlignedComparison(scaleOf(left.type), scaleOf(right.type)).emitComparison(codegen, mode, left, right);
   }
};

// A numeric with a double: the numeric as the double nearest to it; NaN lies above every number and equals
// NaN, as in the order of doubles.
struct CompareWithDouble final : TypeLogic::SimpleComparison {
   IRValue emitValueComparison(CodeGen& codegen, ComparisonMode mode, IRValue left, IRValue right) const override {
      ir::IRCodegen& ir = codegen.getIRBuilder();
      IRValue l = left;
      IRValue nan = ir.isNan(right);
      switch (mode) {
         case ComparisonMode::Equal:
         case ComparisonMode::Is: return ir.fcmpOeq(l, right);
         case ComparisonMode::NotEqual:
         case ComparisonMode::IsNot: return values::UInt1(&codegen, ir.fcmpOeq(l, right)).notOrTrue(codegen).value;
         case ComparisonMode::Less: return ir.bitOr(nan, ir.fcmpOlt(l, right));
         case ComparisonMode::LessOrEqual: return ir.bitOr(nan, ir.fcmpOle(l, right));
         case ComparisonMode::Greater: return ir.bitAnd(values::UInt1(&codegen, nan).notOrTrue(codegen).value, ir.fcmpOlt(right, l));
         case ComparisonMode::GreaterOrEqual: return ir.bitAnd(values::UInt1(&codegen, nan).notOrTrue(codegen).value, ir.fcmpOle(right, l));
      }
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString("norda/cts/codegen/Numeric", "unknown comparison mode"));
   }
};

struct CompareNumericWithDouble final : TypeLogic::ComparisonLogic {
   Value emitComparison(CodeGen& codegen, ComparisonMode mode, const Value& left, const Value& right) const override {
      Value converted{Numeric::toDouble(codegen, left.value, scaleOf(left.type)), left.null, Type(TypeTag::Double, left.type.isNullable())};
      return CompareWithDouble().emitComparison(codegen, mode, converted, right);
   }
};

// ---- Unary functions ----

struct NumericUnary : TypeLogic::UnaryFunctionLogic {
   Value emitUnary(CodeGen& codegen, const Value& operand) const override {
      Type result = resultType(operand.type);
      return hideNull(codegen, operand.null, result, [&] { return body(codegen, operand.value, scaleOf(operand.type)); });
   }
   virtual Type resultType(Type operand) const { return operand; }
   virtual IRValue body(CodeGen& codegen, IRValue v, unsigned scale) const = 0;
};

struct Neg final : NumericUnary {
   IRValue body(CodeGen& codegen, IRValue v, unsigned) const override { return checkedOperation(codegen, Checked::Sub, constant(codegen, 0), v); }
};

struct Abs final : NumericUnary {
   IRValue body(CodeGen& codegen, IRValue v, unsigned) const override {
      ir::IRCodegen& ir = codegen.getIRBuilder();
      raiseIf(codegen, ir.eq(v, constant(codegen, int64Min)), false);
      return ir.select(ir.slt(v, constant(codegen, 0)), ir.neg(v), v);
   }
};

struct Sign final : NumericUnary {
   Type resultType(Type operand) const override { return Type(TypeTag::Numeric, operand.isNullable(), operand.getFirstModifier(), 0); }
   IRValue body(CodeGen& codegen, IRValue v, unsigned) const override {
      ir::IRCodegen& ir = codegen.getIRBuilder();
      IRValue zero = constant(codegen, 0);
      return ir.select(ir.slt(v, zero), constant(codegen, -1), ir.select(ir.sgt(v, zero), constant(codegen, 1), zero));
   }
};

struct CeilOrFloor final : NumericUnary {
   explicit CeilOrFloor(bool ceiling) : ceiling(ceiling) {}
   IRValue body(CodeGen& codegen, IRValue v, unsigned scale) const override {
      using P = proxy::NumericRuntime;
      values::RawValue value{&codegen, v}, s{&codegen, codegen.getIRBuilder().constInt32(static_cast<int32_t>(scale))};
      return (ceiling ? P::CceilNumeric::call(value, s) : P::CfloorNumeric::call(value, s)).value;
   }
   bool ceiling;
};

// ---- Binary functions ----

struct NumericBinary : TypeLogic::BinaryFunctionLogic {
   Value emitBinary(CodeGen& codegen, const Value& left, const Value& right) const override {
      Type result = resultType(left.type, right.type).withNullable(left.type.isNullable() || right.type.isNullable());
      return hideNull(codegen, orNulls(codegen, left, right), result,
                      [&] { return body(codegen, left.value, left.type, widen(codegen, right.value), right.type, result); });
   }
   // The default: the numeric's own type.
   virtual Type resultType(Type left, Type) const { return left; }
   virtual IRValue body(CodeGen& codegen, IRValue a, Type left, IRValue b, Type right, Type result) const = 0;
};

// The larger scale and the integer digits of the wider operand.
Type sumType(Type left, Type right) {
   unsigned s = numericscales::sumScale(scaleOf(left), scaleOf(right));
   uint32_t digits = std::max(left.getFirstModifier() - scaleOf(left), right.getFirstModifier() - scaleOf(right));
   return Type(TypeTag::Numeric, false, std::min<uint32_t>(digits + s, 18), static_cast<uint16_t>(s));
}

// A sum or difference can carry into one more integer digit (9.99 + 9.99 is 19.98): a type without it would
// claim a precision its values exceed, and a store into a column of that precision would keep them unchecked.
Type carriedSumType(Type left, Type right) {
   Type type = sumType(left, right);
   return Type(TypeTag::Numeric, false, std::min<uint32_t>(type.getFirstModifier() + 1, 18), type.getSecondModifier());
}

struct AddOrSub final : NumericBinary {
   explicit AddOrSub(bool add) : add(add) {}
   Type resultType(Type left, Type right) const override { return carriedSumType(left, right); }
   IRValue body(CodeGen& codegen, IRValue a, Type left, IRValue b, Type right, Type result) const override {
      unsigned s = scaleOf(result);
      a = scaleUp(codegen, a, s - scaleOf(left), true);
      b = scaleUp(codegen, b, s - scaleOf(right), true);
      return checkedOperation(codegen, add ? Checked::Add : Checked::Sub, a, b);
   }
   bool add;
};

struct MulBigInt final : NumericBinary {
   IRValue body(CodeGen& codegen, IRValue a, Type, IRValue b, Type, Type) const override { return checkedOperation(codegen, Checked::Mul, a, b); }
};

struct MulNumeric final : NumericBinary {
   Type resultType(Type left, Type right) const override {
      unsigned g = numericscales::productScale(scaleOf(left), scaleOf(right));
      return Type(TypeTag::Numeric, false, std::min<uint32_t>(std::max(g, left.getFirstModifier() + right.getFirstModifier()), 18),
                  static_cast<uint16_t>(g));
   }
   IRValue body(CodeGen& codegen, IRValue a, Type left, IRValue b, Type right, Type result) const override {
      unsigned exact = scaleOf(left) + scaleOf(right), g = scaleOf(result);
      if (g == exact) return checkedOperation(codegen, Checked::Mul, a, b);
      // The 128-bit product divided by 10^(exact - g), cut toward zero.
      return values::Int64(&codegen, a).mulDivChecked(values::Int64(&codegen, b), values::Int64(&codegen, constant(codegen, powersOfTen[exact - g]))).value;
   }
};

// The quotient q, cut toward zero, of a dividend of the sign of num by den, rounded half away from zero by its
// remainder r.
IRValue roundedQuotient(CodeGen& codegen, IRValue q, IRValue r, IRValue num, IRValue den) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   IRValue zero = constant(codegen, 0);
   IRValue absR = ir.select(ir.slt(r, zero), ir.neg(r), r);
   IRValue absD = ir.select(ir.slt(den, zero), ir.neg(den), den);
   // |r| >= |den| - |r| is 2 |r| >= |den| without the doubling's overflow; the magnitudes compare unsigned, as
   // that of the smallest bigint divisor is 2^63.
   IRValue up = ir.uge(absR, ir.sub(absD, absR));
   IRValue away = ir.select(ir.slt(ir.bitXor(num, den), zero), constant(codegen, -1), constant(codegen, 1));
   return ir.add(q, ir.select(up, away, zero));
}

// num / den rounded half away from zero or cut toward zero; 22012 for a zero divisor, 22003 for the one
// quotient beyond 64 bits (the smallest value divided by -1).
IRValue divide(CodeGen& codegen, IRValue num, IRValue den, bool round) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   raiseIf(codegen, ir.eq(den, constant(codegen, 0)), true);
   raiseIf(codegen, ir.bitAnd(ir.eq(den, constant(codegen, -1)), ir.eq(num, constant(codegen, int64Min))), false);
   IRValue q = ir.sdiv(num, den);
   return round ? roundedQuotient(codegen, q, ir.srem(num, den), num, den) : q;
}

// a x 10^k / b rounded half away from zero, the dividend exact in 128 bits: a sum holds more digits than its type
// says, and its quotient may fit where the dividend moved to the quotient's scale does not. The remainder is less
// than b, so the products taken modulo 2^64 give it exactly; k is at most 18.
IRValue divideScaled(CodeGen& codegen, IRValue a, unsigned k, IRValue b) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   IRValue factor = constant(codegen, powersOfTen[k]);
   raiseIf(codegen, ir.eq(b, constant(codegen, 0)), true);
   IRValue q = values::Int64(&codegen, a).mulDivChecked(values::Int64(&codegen, factor), values::Int64(&codegen, b)).value;
   return roundedQuotient(codegen, q, ir.sub(ir.mul(a, factor), ir.mul(q, b)), a, b);
}

// The quotient's scale follows from the dividend's integer digits and the divisor's scale.
Type quotientType(Type left, Type right) {
   uint32_t p = left.getFirstModifier(), s1 = scaleOf(left), s2 = scaleOf(right);
   return Type(TypeTag::Numeric, false, numericscales::quotientPrecision(p, s1, s2), static_cast<uint16_t>(numericscales::quotientScale(p, s1, s2)));
}

// Quotients are rounded half away from zero at their scale, whole ones too (7 / 2 at scale 0 is 4).
struct DivBigInt final : NumericBinary {
   Type resultType(Type left, Type right) const override { return quotientType(left, right); }
   IRValue body(CodeGen& codegen, IRValue a, Type left, IRValue b, Type, Type result) const override {
      const unsigned k = scaleOf(result) - scaleOf(left);
      return k == 0 ? divide(codegen, a, b, true) : divideScaled(codegen, a, k, b);
   }
};

struct DivNumeric final : NumericBinary {
   Type resultType(Type left, Type right) const override { return quotientType(left, right); }
   IRValue body(CodeGen& codegen, IRValue a, Type left, IRValue b, Type right, Type result) const override {
      const unsigned s = scaleOf(result), s2 = scaleOf(right), k = s - scaleOf(left);
      if (k + s2 == 0) return divide(codegen, a, b, true);
      // The dividend moves to the quotient's scale and by the divisor's through 128 bits, in one step where the
      // power of ten fits.
      if (k + s2 <= 18) return divideScaled(codegen, a, k + s2, b);
      return divideScaled(codegen, scaleUp(codegen, a, k, true), s2, b);
   }
};

// The whole quotient as a numeric without fraction digits, cut toward zero: by a bigint, cutting a / b and then
// the fraction digits is the same; by a numeric, both brought to the larger scale and divided.
struct IntegerDiv final : NumericBinary {
   Type resultType(Type left, Type right) const override {
      uint32_t digits = numericscales::quotientDigits(left.getFirstModifier(), scaleOf(left), scaleOf(right));
      return Type(TypeTag::Numeric, false, std::clamp<uint32_t>(digits, 1, 18), 0);
   }
   IRValue body(CodeGen& codegen, IRValue a, Type left, IRValue b, Type right, Type) const override {
      unsigned s1 = scaleOf(left);
      if (right.getTag() != TypeTag::Numeric) return codegen.getIRBuilder().sdiv(divide(codegen, a, b, false), constant(codegen, powersOfTen[s1]));
      unsigned s = numericscales::sumScale(s1, scaleOf(right));
      return divide(codegen, scaleUp(codegen, a, s - s1, true), scaleUp(codegen, b, s - scaleOf(right), true), false);
   }
};

// The remainder with the dividend's sign; by -1 it is 0.
IRValue remainder(CodeGen& codegen, IRValue a, IRValue b) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   raiseIf(codegen, ir.eq(b, constant(codegen, 0)), true);
   IRValue minusOne = ir.eq(b, constant(codegen, -1));
   IRValue safe = ir.select(minusOne, constant(codegen, 1), b);
   return ir.select(minusOne, constant(codegen, 0), ir.srem(a, safe));
}

struct RemBigInt final : NumericBinary {
   IRValue body(CodeGen& codegen, IRValue a, Type left, IRValue b, Type, Type) const override {
      return remainder(codegen, a, scaleUp(codegen, b, scaleOf(left), true));
   }
};

struct RemNumeric final : NumericBinary {
   Type resultType(Type left, Type right) const override { return sumType(left, right); }
   IRValue body(CodeGen& codegen, IRValue a, Type left, IRValue b, Type right, Type result) const override {
      unsigned s = scaleOf(result);
      return remainder(codegen, scaleUp(codegen, a, s - scaleOf(left), true), scaleUp(codegen, b, s - scaleOf(right), true));
   }
};

struct PowerNumeric final : NumericBinary {
   Type resultType(Type left, Type right) const override {
      return Type(TypeTag::Numeric, false, 18, static_cast<uint16_t>(numericscales::powerScale(scaleOf(left), scaleOf(right))));
   }
   IRValue body(CodeGen& codegen, IRValue a, Type left, IRValue b, Type right, Type result) const override {
      using P = proxy::NumericRuntime;
      auto factor = [&](Type type) { return values::RawValue{&codegen, constant(codegen, powersOfTen[scaleOf(type)])}; };
      return P::Cnpow::call(values::RawValue{&codegen, a}, factor(left), values::RawValue{&codegen, b}, factor(right), factor(result),
                            values::RawValue{&codegen, codegen.getIRBuilder().constInt1(true)})
         .value;
   }
};

// The root, exponential and natural logarithm, computed by the run time at the result's scale.
struct NumericFunction final : TypeLogic::UnaryFunctionLogic {
   explicit NumericFunction(uint32_t function) : function(function) {}
   Value emitUnary(CodeGen& codegen, const Value& operand) const override {
      using P = proxy::NumericRuntime;
      uint32_t p = operand.type.getFirstModifier(), s = scaleOf(operand.type);
      unsigned scale = function == functionnumbers::Sqrt ? numericscales::squareRootScale(p, s)
         : function == functionnumbers::Exp              ? numericscales::exponentialScale(p, s)
                                                         : numericscales::logarithmScale(p, s);
      Type result(TypeTag::Numeric, operand.type.isNullable(), 18, static_cast<uint16_t>(scale));
      return hideNull(codegen, operand.null, result, [&] {
         values::RawValue value{&codegen, operand.value}, factor{&codegen, constant(codegen, powersOfTen[s])},
            resultFactor{&codegen, constant(codegen, powersOfTen[scale])};
         if (function == functionnumbers::Sqrt) return P::CnsqrtAt::call(value, factor, resultFactor).value;
         if (function == functionnumbers::Exp) return P::Cnexp::call(value, factor, resultFactor).value;
         return P::Cnln::call(value, factor, resultFactor).value;
      });
   }
   uint32_t function;
};

// log(base, x), which runs as Log(x, base).
struct LogNumeric final : NumericBinary {
   Type resultType(Type, Type right) const override {
      return Type(TypeTag::Numeric, false, 18, static_cast<uint16_t>(numericscales::baseLogarithmScale(scaleOf(right))));
   }
   IRValue body(CodeGen& codegen, IRValue a, Type left, IRValue b, Type right, Type result) const override {
      auto factor = [&](Type type) { return values::RawValue{&codegen, constant(codegen, powersOfTen[scaleOf(type)])}; };
      return proxy::NumericRuntime::Cnlog::call(values::RawValue{&codegen, b}, factor(right), values::RawValue{&codegen, a}, factor(left),
                                             values::RawValue{&codegen, codegen.getIRBuilder().constInt32(static_cast<int32_t>(scaleOf(result)))})
         .value;
   }
};

// Rounding (half away from zero) or cutting to a number of places; the scale stays.
struct RoundOrTrunc final : NumericBinary {
   explicit RoundOrTrunc(bool round) : round(round) {}
   IRValue body(CodeGen& codegen, IRValue a, Type left, IRValue b, Type, Type) const override {
      using P = proxy::NumericRuntime;
      ir::IRCodegen& ir = codegen.getIRBuilder();
      values::RawValue value{&codegen, a}, s{&codegen, ir.constInt32(static_cast<int32_t>(scaleOf(left)))}, d{&codegen, ir.trunc(b, ir::Type::Int32)};
      return (round ? P::CroundNumeric::call(value, s, d) : P::CtruncNumeric::call(value, s, d)).value;
   }
   bool round;
};

const CastFromInteger castFromInteger;
const CastFromNumeric castFromNumeric;
const CastFromDouble castFromDouble;
const CastFromString castFromString;
const CompareNumericWithDouble compareWithDouble;
const Neg neg;
const Abs abs;
const Sign sign;
const CeilOrFloor ceil(true);
const CeilOrFloor floor(false);
const AddOrSub addNumeric(true);
const AddOrSub subNumeric(false);
const MulBigInt mulBigInt;
const MulNumeric mulNumeric;
const DivBigInt divBigInt;
const DivNumeric divNumeric;
const IntegerDiv idiv;
const RemBigInt remBigInt;
const RemNumeric remNumeric;
const PowerNumeric powerNumeric;
const NumericFunction sqrtNumeric(functionnumbers::Sqrt), expNumeric(functionnumbers::Exp), lnNumeric(functionnumbers::Ln);
const LogNumeric logNumeric;
const RoundOrTrunc roundNumeric(true);
const RoundOrTrunc truncNumeric(false);

const TypeLogic::CastEntry numericCasts[] = {{TypeTag::Numeric, &castFromNumeric}, {TypeTag::SmallInt, &castFromInteger},
                                             {TypeTag::Integer, &castFromInteger}, {TypeTag::BigInt, &castFromInteger},
                                             {TypeTag::Double, &castFromDouble},   {TypeTag::Char, &castFromString},
                                             {TypeTag::Varchar, &castFromString},  {TypeTag::Clob, &castFromString}};
const TypeTag numericPromotions[] = {TypeTag::Double};
const TypeLogic::ComparisonEntry numericComparisons[] = {{TypeTag::Numeric, &Numeric::exactComparison()},
                                                         {TypeTag::SmallInt, &Numeric::exactComparison()},
                                                         {TypeTag::Integer, &Numeric::exactComparison()},
                                                         {TypeTag::BigInt, &Numeric::exactComparison()},
                                                         {TypeTag::Double, &compareWithDouble}};
const TypeLogic::UnaryEntry numericUnaryFunctions[] = {{functionnumbers::Neg, &neg},
                                                       {functionnumbers::Abs, &abs},
                                                       {functionnumbers::Sign, &sign},
                                                       {functionnumbers::Ceil, &ceil},
                                                       {functionnumbers::Floor, &floor},
                                                       {functionnumbers::Sqrt, &sqrtNumeric},
                                                       {functionnumbers::Exp, &expNumeric},
                                                       {functionnumbers::Ln, &lnNumeric}};
const TypeLogic::BinaryEntry numericBinaryFunctions[] = {{functionnumbers::Add, TypeTag::Numeric, &addNumeric},
                                                         {functionnumbers::Sub, TypeTag::Numeric, &subNumeric},
                                                         {functionnumbers::Mul, TypeTag::BigInt, &mulBigInt},
                                                         {functionnumbers::Mul, TypeTag::Numeric, &mulNumeric},
                                                         {functionnumbers::Div, TypeTag::BigInt, &divBigInt},
                                                         {functionnumbers::Div, TypeTag::Numeric, &divNumeric},
                                                         {functionnumbers::IntegerDiv, TypeTag::BigInt, &idiv},
                                                         {functionnumbers::IntegerDiv, TypeTag::Numeric, &idiv},
                                                         {functionnumbers::Mod, TypeTag::BigInt, &remBigInt},
                                                         {functionnumbers::Mod, TypeTag::Numeric, &remNumeric},
                                                         {functionnumbers::Power, TypeTag::Numeric, &powerNumeric},
                                                         {functionnumbers::Log, TypeTag::Numeric, &logNumeric},
                                                         {functionnumbers::Round, TypeTag::Integer, &roundNumeric},
                                                         {functionnumbers::KvRound, TypeTag::Integer, &roundNumeric},
                                                         {functionnumbers::Trunc, TypeTag::Integer, &truncNumeric}};

const struct NumericInitialization {
   NumericInitialization() { Numeric::initialize(); }
} numericInitialization;

}

const TypeLogic::ComparisonLogic& Numeric::exactComparison() {
   static const CompareWithExact logic;
   return logic;
}

IRValue Numeric::toDouble(CodeGen& codegen, IRValue value, unsigned scale) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   if (scale == 0) return ir.sint2fp(value);
   const values::RawValue exponent{&codegen, ir.constInt32(-static_cast<int32_t>(scale))};
   return proxy::NumericRuntime::CmergeDoubleSigned::call(values::RawValue{&codegen, value}, exponent).value;
}

Numeric::Numeric(std::span<const BinaryEntry> binaryFunctions)
   : TypeLogic(numericCasts, numericPromotions, numericComparisons, numericUnaryFunctions, binaryFunctions, {}) {}

void Numeric::initialize() {
   // The arithmetic, then to_char.
   static const std::vector<BinaryEntry> binary = [] {
      std::vector<BinaryEntry> all(std::begin(numericBinaryFunctions), std::end(numericBinaryFunctions));
      std::span<const BinaryEntry> toChar = numbertochar::entries(TypeTag::Numeric);
      all.insert(all.end(), toChar.begin(), toChar.end());
      return all;
   }();
   static Numeric instance(binary);
   install(TypeTag::Numeric, instance);
}

}
