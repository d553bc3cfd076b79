// The operations of double precision values and the lists under which the type logic finds them.
#include "cts/codegen/typelogic/Double.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/typelogic/DateTimeConstruction.hpp"
#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/typelogic/NumberFunctions.hpp"
#include "cts/codegen/typelogic/NumberToChar.hpp"
#include "cts/codegen/typelogic/Numeric.hpp"
#include "cts/codegen/proxy/NumericRuntimeProxy.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/typelogic/TextInputCast.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"

#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

namespace norda::codegen {

namespace {

using ComparisonMode = TypeLogic::ComparisonMode;
using Value = TypeLogic::Value;
using ir::IRValue;

// a < b in the order where NaN is above every other value and equal to itself.
IRValue emitLess(CodeGen& codegen, IRValue a, IRValue b) {
   const values::Double x(&codegen, a), y(&codegen, b);
   // The second term adds the one case that the plain comparison leaves out, a number below NaN.
   // For a = 1 and b = NaN it is true; for a = NaN and b = 1, or for two NaNs, both terms are
   // false.
   return x.lt(y).bitOr(x.isNaN().notOrTrue(codegen).bitAnd(y.isNaN())).value;
}

IRValue emitEqual(ir::IRCodegen& builder, IRValue a, IRValue b) {
   // The ordered comparison is false as soon as one side is NaN, so two NaNs need the second term
   // to be equal. 0.0 and -0.0 are equal by the first term.
   return builder.bitOr(builder.fcmpOeq(a, b), builder.bitAnd(builder.isNan(a), builder.isNan(b)));
}

// Chooses by the IR type of the value and not by its SQL type, so one routine serves doubles and
// integers of each width.
IRValue toDouble(ir::IRCodegen& builder, IRValue value) {
   if (builder.kindOf(value) == ir::Type::Float64) return value;
   // Narrow integers are widened with their sign, so a smallint of -5 stays -5 and one conversion
   // from 64 bits is enough.
   if (builder.kindOf(value) != ir::Type::Int64) value = builder.sext(value, ir::Type::Int64);
   // Above 2^53 not every integer has a double of its own: 9007199254740993 becomes
   // 9007199254740992, and a bigint comparison sees the rounded value.
   return builder.sint2fp(value);
}

// Two doubles, or a double and an integer converted to double.
struct CompareDoubles final : TypeLogic::SimpleComparison {
   IRValue emitValueComparison(CodeGen& codegen, ComparisonMode mode, IRValue left, IRValue right) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      IRValue a = toDouble(builder, left), b = toDouble(builder, right);
      // The mode is known while code is generated, so only the chosen comparison ends up in the
      // query. The six orderings and equalities are built from emitLess and emitEqual alone, which
      // keeps them consistent with each other.
      switch (mode) {
         case ComparisonMode::Equal:
         // Is and IsNot share the code of Equal and NotEqual, since only the values are compared
         // here.
         case ComparisonMode::Is: return emitEqual(builder, a, b);
         case ComparisonMode::NotEqual:
         case ComparisonMode::IsNot: return values::UInt1(&codegen, emitEqual(builder, a, b)).notOrTrue(codegen).value;
         case ComparisonMode::Less: return emitLess(codegen, a, b);
         // a <= b is computed as not (b < a), which is valid because the order is total with NaN
         // as its top. For two NaNs, b < a is false and the answer is true, where a plain
         // floating-point <= would say false.
         case ComparisonMode::LessOrEqual: return values::UInt1(&codegen, emitLess(codegen, b, a)).notOrTrue(codegen).value;
         case ComparisonMode::Greater: return emitLess(codegen, b, a);
         case ComparisonMode::GreaterOrEqual: return values::UInt1(&codegen, emitLess(codegen, a, b)).notOrTrue(codegen).value;
      }
      // Reached only for a mode outside the enumerators above. It throws while the query is being
      // compiled, not in the running query.
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString("norda/cts/codegen/Double", "unknown comparison mode"));
   }
};

// Continues at a new block where failed is false; raises through raise where it is true.
template <class Raise>
void raiseWhere(CodeGen& codegen, IRValue failed, Raise&& raise) {
   // The branch is open while the builder lives, so what raise emits lands in the failing block.
   // Code emitted after this function returns belongs to the path where failed was false.
   IfBuilder outOfRange(values::RawValue{&codegen, failed}, "OutOfRange");
   raise();
   // The raising call does not come back, so its block ends here and does not flow into the
   // continuation.
   codegen.unreachable();
}

// True for 0.0 and -0.0, false for NaN. The constant is made with the generator that x itself
// carries.
values::UInt1 isZero(values::Double x) { return x.eq(values::Double::constant(*x.codegen, 0.0)); }

enum class Arithmetic : uint8_t { Add, Sub, Mul, Div };

// An infinite result of finite operands overflows; a zero result of a product or quotient of values that are not
// zero (nor, for the divisor, infinite) underflows; a zero divisor of a number raises 22012.
struct DoubleArithmetic final : TypeLogic::SimpleBinaryFunction {
   // One class serves the four operators. The operation is fixed at construction and the switch on
   // it runs during code generation, so a generated expression holds only its own operation and
   // checks.
   explicit DoubleArithmetic(Arithmetic operation) : operation(operation) {}
   IRValue emitValue(CodeGen& codegen, IRValue left, IRValue right) const override {
      const values::Double a(&codegen, left), b(&codegen, right);
      // NaN counts as finite here. That does no harm, because an operand of NaN gives NaN and the
      // checks look only for infinite or zero results.
      const auto finite = [&](values::Double x) { return x.isInfinite().notOrTrue(codegen); };
      const auto notZero = [&](values::Double x) { return isZero(x).notOrTrue(codegen); };
      values::Double result;
      // The rule for sums, differences and products; division replaces it. 1e308 * 10 is infinite
      // from finite operands and raises, while infinity + 1 is infinite by right and passes.
      values::UInt1 finiteOperands = finite(a).bitAnd(finite(b));
      // Stays unset for addition and subtraction, where a zero such as 5 - 5 is an exact result.
      // The check after the switch is then not emitted at all.
      values::UInt1 underflow;
      switch (operation) {
         case Arithmetic::Add: result = a.add(b); break;
         case Arithmetic::Sub: result = a.sub(b); break;
         case Arithmetic::Mul:
            result = a.mul(b);
            // 1e-200 * 1e-200 is too small for a double and becomes 0 from two nonzero factors, so
            // it raises; 0 * 5 is a true zero and does not.
            underflow = isZero(result).bitAnd(notZero(a).bitAnd(notZero(b)));
            break;
         // The divisor is tested before the division is emitted. a.eq(a) is false only for NaN, so
         // 1 / 0 and infinity / 0 raise and NaN / 0 goes on to the division.
         case Arithmetic::Div:
            // NaN divided by zero is NaN.
            raiseWhere(codegen, isZero(b).bitAnd(a.eq(a)).value, [&] { proxy::RuntimeException::CthrowDiv0::call(codegen); });
            result = a.div(b);
            // Only the dividend matters for overflow: an infinite divisor cannot make the quotient
            // infinite. 1e308 / 1e-10 overflows, infinity / 2 does not.
            finiteOperands = finite(a);
            // 1 divided by infinity is rightly 0, hence the test that the divisor is finite.
            // 1e-200 / 1e200 has two finite operands, becomes 0 and raises.
            underflow = isZero(result).bitAnd(notZero(a).bitAnd(finite(b)));
            break;
      }
      // Both checks test the finished result, so the operation itself runs without a branch. The
      // result reaches the caller only on the path where no check raised.
      raiseWhere(codegen, result.isInfinite().bitAnd(finiteOperands).value, [&] { proxy::RuntimeException::CthrowDoubleOverflow::call(codegen); });
      if (underflow.value != IRValue::None) raiseWhere(codegen, underflow.value, [&] { proxy::RuntimeException::CthrowDoubleUnderflow::call(codegen); });
      return result.value;
   }
   // The binary list offers these operations only for a double on the right, so the type of the
   // left operand fits the result.
   Type getResultType(Type left, Type) const override { return left; }

   private:
   Arithmetic operation;
};

// -x, and |x| with the sign bit cleared (so |-0| is 0).
struct DoubleSign final : TypeLogic::SimpleUnaryFunction {
   explicit DoubleSign(bool absolute) : absolute(absolute) {}
   IRValue emitValue(CodeGen& codegen, IRValue operand) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      // Negation flips the sign of zero too: 0.0 becomes -0.0, which subtracting from 0.0 would
      // not give.
      if (!absolute) return builder.fneg(operand);
      // Only a value below zero is negated: -0.0 and NaN stay as they are, as the compile-time kernel keeps them.
      return builder.select(builder.fcmpOlt(operand, builder.constFloat64(0.0)), builder.fneg(operand), operand);
   }
   Type getResultType(Type operand) const override { return operand; }

   private:
   bool absolute;
};

// -1, 0 or 1 by the sign of the value; NaN and both zeros give 0.
struct DoubleSignum final : TypeLogic::SimpleUnaryFunction {
   IRValue emitValue(CodeGen& codegen, IRValue operand) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      IRValue zero = builder.constFloat64(0.0);
      // Two selects without a branch. For 3.5 the first gives 1 and the second keeps it; for -3.5
      // the first gives 0 and the second replaces it by -1. Both comparisons are false for NaN and
      // for -0.0, so the positive zero constant comes through.
      IRValue positive = builder.select(builder.fcmpOlt(zero, operand), builder.constFloat64(1.0), zero);
      return builder.select(builder.fcmpOlt(operand, zero), builder.constFloat64(-1.0), positive);
   }
   Type getResultType(Type operand) const override { return operand; }
};

// The nearest whole number above or below.
struct DoubleCeilOrFloor final : TypeLogic::SimpleUnaryFunction {
   // The direction is fixed per object: for -2.1, up gives -2 and down gives -3. The result stays
   // a double, so values beyond the range of the integers need no check.
   explicit DoubleCeilOrFloor(bool up) : up(up) {}
   IRValue emitValue(CodeGen& codegen, IRValue operand) const override {
      const values::Double number(&codegen, operand);
      return (up ? number.ceil() : number.floor()).value;
   }
   Type getResultType(Type operand) const override { return operand; }

   private:
   bool up;
};

// Integers become the nearest double.
struct CastFromInteger final : TypeLogic::CastLogic {
   // Every integer has a nearest double, so the failure indicator is left untouched and the null
   // indicator of the source is passed on as it is.
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, ir::IRValue&) const override {
      return {toDouble(codegen.getIRBuilder(), request.source.value), request.source.null, request.target};
   }
};

// A numeric becomes the double nearest to its value, as the folding kernel computes it.
struct CastFromNumeric final : TypeLogic::CastLogic {
   // The conversion needs the second modifier of the source type besides the value, so the type in
   // the request has to be the one the value was really built with. Like the integer cast, it
   // reports no failure.
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, ir::IRValue&) const override {
      return {Numeric::toDouble(codegen, request.source.value, request.source.type.getSecondModifier()), request.source.null, request.target};
   }
};

// The functions that the run time computes: square and cube roots, exp, ln, the trigonometric functions, and with a
// second operand log (of the base), power, atan2, and rounding and truncation to a number of places. Errors (a negative root, the logarithm of
// zero, an overflow) are raised by the run time, only where the operands are not NULL.
struct DoubleCall final : TypeLogic::SimpleUnaryFunction {
   using Emit = values::RawValue (*)(values::RawValue);
   // Emit is a plain function pointer, so the lambdas passed below must not capture. They run
   // during code generation and emit the call; they do not compute the function.
   explicit DoubleCall(Emit emit) : emit(emit) {}
   IRValue emitValue(CodeGen& codegen, IRValue operand) const override { return emit(values::RawValue{&codegen, operand}).value; }
   Type getResultType(Type operand) const override { return operand; }
   // The bytes of a NULL operand are arbitrary. If they happened to be a negative number, a square
   // root run on them would raise in a row whose answer is NULL, so the logic has to declare that
   // it can raise.
   bool canRaise() const override { return true; }

   private:
   Emit emit;
};

// Hands both operands over unconverted. The second is a double for some functions and an integer
// number of places for others, so the tag in the binary list must match what the run-time function
// takes.
struct DoubleBinaryCall final : TypeLogic::SimpleBinaryFunction {
   using Emit = values::RawValue (*)(values::RawValue, values::RawValue);
   explicit DoubleBinaryCall(Emit emit) : emit(emit) {}
   IRValue emitValue(CodeGen& codegen, IRValue left, IRValue right) const override {
      return emit(values::RawValue{&codegen, left}, values::RawValue{&codegen, right}).value;
   }
   Type getResultType(Type left, Type) const override { return left; }

   private:
   Emit emit;
};

// The null indicator that is true where either is (None stands for never).
IRValue eitherNull(CodeGen& codegen, IRValue a, IRValue b) {
   // With one indicator missing the other is the answer, and no instruction is emitted. The result
   // is None only if both are, which keeps an expression that is never NULL free of null checks.
   if (a == IRValue::None) return b;
   if (b == IRValue::None) return a;
   return values::UInt1(&codegen, a).bitOr(values::UInt1(&codegen, b), "isNull").value;
}

// A flag the run time sets where the plain function would raise, false until then.
values::Ptr<values::UInt1> failureFlag(CodeGen& codegen) {
   const values::Ptr<values::UInt1> flag(codegen.createAlloca(values::UInt1::irType(), "nullIndicator").getRawValue());
   // The store is emitted with every use, so each evaluation starts from false and a failure in
   // one row cannot carry over to the next.
   flag.store(values::UInt1::constant(codegen, false));
   return flag;
}

// The dialect's variants of the roots, logarithms, inverse sines and cosines and powers: where the plain function
// raises they answer NULL, the run time reporting the failure through a flag. Never raising, they run also on the
// arbitrary bytes of a NULL operand.
struct DoubleNullOnFailure final : TypeLogic::UnaryFunctionLogic {
   using Emit = values::RawValue (*)(values::RawValue, values::RawValue);
   explicit DoubleNullOnFailure(Emit emit) : emit(emit) {}
   Value emitUnary(CodeGen& codegen, const Value& operand) const override {
      const values::Ptr<values::UInt1> failed = failureFlag(codegen);
      // The order matters: the flag is cleared, then the call may set it, and only then is it
      // loaded. A load emitted before the call would read false every time.
      const IRValue result = emit(values::RawValue{&codegen, operand.value}, failed).value;
      // After a failure the value means nothing and is hidden by the null indicator. The type
      // becomes nullable even for an operand that never is, since the failure can make the answer
      // NULL.
      return {result, eitherNull(codegen, operand.null, failed.load().value), operand.type.withNullable(true)};
   }

   private:
   Emit emit;
};

struct DoubleBinaryNullOnFailure final : TypeLogic::BinaryFunctionLogic {
   using Emit = values::RawValue (*)(values::RawValue, values::RawValue, values::RawValue);
   explicit DoubleBinaryNullOnFailure(Emit emit) : emit(emit) {}
   // As for one operand, with three sources of NULL: the left operand, the right operand and the
   // flag. The result takes the left type, made nullable.
   Value emitBinary(CodeGen& codegen, const Value& left, const Value& right) const override {
      const values::Ptr<values::UInt1> failed = failureFlag(codegen);
      const IRValue result = emit(values::RawValue{&codegen, left.value}, values::RawValue{&codegen, right.value}, failed).value;
      return {result, eitherNull(codegen, eitherNull(codegen, left.null, right.null), failed.load().value), left.type.withNullable(true)};
   }

   private:
   Emit emit;
};

// The dialect's cotangent: NULL for a zero or infinite angle, where the plain one is infinite or raises.
struct DoubleCotangentOrNull final : TypeLogic::UnaryFunctionLogic {
   // The body stands further down, after the alias NumericCalls that it uses.
   Value emitUnary(CodeGen& codegen, const Value& operand) const override;
};

using NumericCalls = proxy::NumericRuntime;
const DoubleCall doubleSqrt([](values::RawValue x) { return NumericCalls::Cfsqrt::call(x); });
const DoubleCall doubleCbrt([](values::RawValue x) { return NumericCalls::Cfcbrt::call(x); });
const DoubleCall doubleExp([](values::RawValue x) { return NumericCalls::Cfexp::call(x); });
const DoubleCall doubleLn([](values::RawValue x) { return NumericCalls::Cln::call(x); });
// The value is the left operand and the base the right one, so the logarithm of 8 to base 2
// arrives as (8, 2). kvLog below keeps this order.
const DoubleBinaryCall doubleLog([](values::RawValue x, values::RawValue base) { return NumericCalls::Clog::call(x, base); });
const DoubleBinaryCall doublePower([](values::RawValue x, values::RawValue exponent) { return NumericCalls::Cfpow::call(x, exponent); });
const DoubleBinaryCall doubleRound([](values::RawValue x, values::RawValue places) { return NumericCalls::CroundDouble::call(x, places); });
const DoubleCall doubleAcos([](values::RawValue x) { return NumericCalls::Cacos::call(x); });
const DoubleCall doubleAsin([](values::RawValue x) { return NumericCalls::Casin::call(x); });
const DoubleCall doubleAtan([](values::RawValue x) { return NumericCalls::Cfatan::call(x); });
const DoubleCall doubleCos([](values::RawValue x) { return NumericCalls::Cfcos::call(x); });
const DoubleCall doubleCot([](values::RawValue x) { return NumericCalls::Cfcot::call(x); });
const DoubleCall doubleSin([](values::RawValue x) { return NumericCalls::Cfsin::call(x); });
const DoubleCall doubleTan([](values::RawValue x) { return NumericCalls::Cftan::call(x); });
// The order is y, then x: atan2(1, 0) is a quarter turn, about 1.5708, while swapped operands
// would give 0.
const DoubleBinaryCall doubleAtan2([](values::RawValue y, values::RawValue x) { return NumericCalls::Cfatan2::call(y, x); });
// The flag variants take the address of the flag as an additional last argument, which
// DoubleNullOnFailure supplies.
const DoubleNullOnFailure kvSqrt([](values::RawValue x, values::RawValue failed) { return NumericCalls::CfsqrtMask::call(x, failed); });
const DoubleNullOnFailure kvLn([](values::RawValue x, values::RawValue failed) { return NumericCalls::ClnMask::call(x, failed); });
const DoubleNullOnFailure kvAcos([](values::RawValue x, values::RawValue failed) { return NumericCalls::CacosMask::call(x, failed); });
const DoubleNullOnFailure kvAsin([](values::RawValue x, values::RawValue failed) { return NumericCalls::CasinMask::call(x, failed); });
const DoubleBinaryNullOnFailure kvLog(
   [](values::RawValue x, values::RawValue base, values::RawValue failed) { return NumericCalls::ClogMask::call(x, base, failed); });
const DoubleBinaryNullOnFailure kvPower(
   [](values::RawValue x, values::RawValue exponent, values::RawValue failed) { return NumericCalls::CfpowMask::call(x, exponent, failed); });
// Unlike kvPower and kvLog, this is a plain call without a failure flag; it differs from
// doubleRound only in the run-time function.
const DoubleBinaryCall kvRound([](values::RawValue x, values::RawValue places) { return NumericCalls::CkvroundDouble::call(x, places); });
const DoubleCotangentOrNull kvCot;

Value DoubleCotangentOrNull::emitUnary(CodeGen& codegen, const Value& operand) const {
   const values::Double angle(&codegen, operand.value);
   // Covers 0.0, -0.0 and both infinities. NaN is not among them and goes to the run time as it
   // is.
   const values::UInt1 undefined = isZero(angle).bitOr(angle.isInfinite());
   // The run time sees a harmless angle where the answer is NULL anyway.
   const values::Double computed(undefined.select(values::Double::constant(codegen, 1.0), angle));
   // This is the same run-time function that the plain cotangent calls. With the angle replaced,
   // it can run without a branch, also where a NULL operand's bytes happen to be zero or infinite.
   const IRValue result = NumericCalls::Cfcot::call(computed).value;
   // The cotangent of the replacement angle is never seen, because the same condition that chose
   // it makes the answer NULL.
   return {result, eitherNull(codegen, operand.null, undefined.value), operand.type.withNullable(true)};
}
const DoubleSignum doubleSignum;
const DoubleCeilOrFloor doubleCeil(true), doubleFloor(false);
const DoubleBinaryCall doubleTrunc([](values::RawValue x, values::RawValue places) { return NumericCalls::CtruncDouble::call(x, places); });

// Text read by the double input function.
struct CastFromString final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, ir::IRValue& failure) const override {
      using P = proxy::NumericRuntime;
      // Hands over three forms of the input function and leaves the choice among them, and the
      // setting of the failure indicator, to emitTextInputCast. This is the only cast here that
      // passes the indicator on.
      return emitTextInputCast(codegen, request, failure, P::CinputDouble::object(), P::CinputDoubleMask::object(), P::CinputDoubleKnownSafe::object());
   }
};

const CompareDoubles compareDoubles;
// Four objects of one class that differ only in the stored operation; the binary list refers to
// them by address.
const DoubleArithmetic doubleAdd(Arithmetic::Add), doubleSub(Arithmetic::Sub), doubleMul(Arithmetic::Mul), doubleDiv(Arithmetic::Div);
const DoubleSign doubleNeg(false), doubleAbs(true);
const CastFromInteger castFromInteger;
const CastFromNumeric castFromNumeric;
const CastFromString castFromString;

const TypeLogic::ComparisonEntry doubleComparisons[] = {{TypeTag::Double, &compareDoubles},
                                                        {TypeTag::SmallInt, &compareDoubles},
                                                        {TypeTag::Integer, &compareDoubles},
                                                        {TypeTag::BigInt, &compareDoubles}};
// Keyed by the source type. The integer types share one cast, since the width is read from the
// value, and the string types share the input function.
const TypeLogic::CastEntry doubleCasts[] = {
   {TypeTag::SmallInt, &castFromInteger}, {TypeTag::Integer, &castFromInteger}, {TypeTag::BigInt, &castFromInteger},
   {TypeTag::Numeric, &castFromNumeric}, {TypeTag::Char, &castFromString}, {TypeTag::Varchar, &castFromString}, {TypeTag::Clob, &castFromString}};
// The dialect's variants have function numbers of their own, so they stand beside the plain
// functions and do not replace them: Sqrt raises for -1 and KvSqrt answers NULL.
const TypeLogic::UnaryEntry doubleUnaryFunctions[] = {{functionnumbers::Neg, &doubleNeg},   {functionnumbers::Abs, &doubleAbs},
                                                      {functionnumbers::Sqrt, &doubleSqrt}, {functionnumbers::Cbrt, &doubleCbrt},
                                                      {functionnumbers::Exp, &doubleExp},   {functionnumbers::Ln, &doubleLn},
                                                      {functionnumbers::Sign, &doubleSignum}, {functionnumbers::Ceil, &doubleCeil},
                                                      {functionnumbers::Floor, &doubleFloor}, {functionnumbers::Acos, &doubleAcos},
                                                      {functionnumbers::Asin, &doubleAsin}, {functionnumbers::Atan, &doubleAtan},
                                                      {functionnumbers::Cos, &doubleCos},   {functionnumbers::Cot, &doubleCot},
                                                      {functionnumbers::Sin, &doubleSin},   {functionnumbers::Tan, &doubleTan},
                                                      {functionnumbers::EpochToTimestamp, &datetimeconstruction::epochToTimestamp()},
                                                      {functionnumbers::KvSqrt, &kvSqrt},   {functionnumbers::KvLn, &kvLn},
                                                      {functionnumbers::KvAcos, &kvAcos},   {functionnumbers::KvAsin, &kvAsin},
                                                      {functionnumbers::KvCot, &kvCot}};
// The middle column is the type of the right operand. Arithmetic has no entry for integers, so an
// integer there must have been cast to double before; rounding and truncation take their number of
// places as an integer.
const TypeLogic::BinaryEntry doubleBinaryFunctions[] = {{functionnumbers::Add, TypeTag::Double, &doubleAdd},
                                                        {functionnumbers::Sub, TypeTag::Double, &doubleSub},
                                                        {functionnumbers::Mul, TypeTag::Double, &doubleMul},
                                                        {functionnumbers::Div, TypeTag::Double, &doubleDiv},
                                                        {functionnumbers::Log, TypeTag::Double, &doubleLog},
                                                        {functionnumbers::Power, TypeTag::Double, &doublePower},
                                                        {functionnumbers::Atan2, TypeTag::Double, &doubleAtan2},
                                                        {functionnumbers::Round, TypeTag::Integer, &doubleRound},
                                                        {functionnumbers::Trunc, TypeTag::Integer, &doubleTrunc},
                                                        {functionnumbers::KvPower, TypeTag::Double, &kvPower},
                                                        {functionnumbers::KvLog, TypeTag::Double, &kvLog},
                                                        {functionnumbers::KvRound, TypeTag::Integer, &kvRound}};

// Installs the type when the program starts. Objects of one file are initialised in the order of
// their definitions, so this one has to stay below the operations and lists, which are then
// complete.
const struct DoubleInitialization {
   DoubleInitialization() { Double::initialize(); }
} doubleInitialization;

}

// The lists are passed as spans, so whatever binaryFunctions points to must outlive the object.
// The other lists given here from this file are constant arrays and meet this by themselves.
Double::Double(std::span<const BinaryEntry> binaryFunctions)
   : TypeLogic(doubleCasts, {}, doubleComparisons, doubleUnaryFunctions, binaryFunctions, numberfunctions::naryFunctions()) {}

void Double::initialize() {
   // The arithmetic and functions, then to_char.
   static const std::vector<BinaryEntry> binary = [] {
      // The fixed list is copied into a vector because the to_char entries come from another
      // function as a span and both have to lie in one contiguous list.
      std::vector<BinaryEntry> all(std::begin(doubleBinaryFunctions), std::end(doubleBinaryFunctions));
      std::span<const BinaryEntry> toChar = numbertochar::entries(TypeTag::Double);
      all.insert(all.end(), toChar.begin(), toChar.end());
      return all;
   }();
   // Static like the vector and constructed after it, so the span it receives is complete. The
   // vector is not changed afterwards, which keeps that span valid, and a second call of
   // initialize reuses both.
   static Double instance(binary);
   install(TypeTag::Double, instance);
}

}
