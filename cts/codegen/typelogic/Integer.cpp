// The operations of the integer types and the lists under which the type logic finds them: comparisons, casts
// between the widths and from booleans, the bitwise operators and shifts, and the arithmetic, whose results out of the type's range raise 22003
// and whose division by zero raises 22012.
#include "cts/codegen/typelogic/Integer.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/typelogic/NumberToChar.hpp"
#include "cts/codegen/typelogic/Numeric.hpp"
#include "cts/codegen/proxy/NumericRuntimeProxy.hpp"
#include "cts/codegen/typelogic/ObjectId.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/typelogic/StringFunctions.hpp"
#include "cts/codegen/typelogic/TextInputCast.hpp"
#include "cts/codegen/hash/ValueHashFunction.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/numeric/NumberText.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace norda::codegen {

namespace {

using ComparisonMode = TypeLogic::ComparisonMode;
using Value = TypeLogic::Value;

// Two values of one integer type, compared as signed numbers.
struct CompareSigned final : TypeLogic::SimpleComparison {
   ir::IRValue emitValueComparison(CodeGen& codegen, ComparisonMode mode, ir::IRValue left, ir::IRValue right) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      switch (mode) {
         case ComparisonMode::Equal:
         case ComparisonMode::Is: return builder.eq(left, right);
         case ComparisonMode::NotEqual:
         case ComparisonMode::IsNot: return builder.neq(left, right);
         case ComparisonMode::Less: return builder.slt(left, right);
         case ComparisonMode::LessOrEqual: return builder.sle(left, right);
         case ComparisonMode::Greater: return builder.sgt(left, right);
         case ComparisonMode::GreaterOrEqual: return builder.sge(left, right);
      }
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString("norda/cts/codegen/Integer", "unknown comparison mode"));
   }
};

const CompareSigned compareSigned;

// Two values of integer types of different widths: both widened to 64 bits, then compared as signed numbers.
struct CompareWidened final : TypeLogic::SimpleComparison {
   ir::IRValue emitValueComparison(CodeGen& codegen, ComparisonMode mode, ir::IRValue left, ir::IRValue right) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      auto widen = [&](ir::IRValue value) { return builder.kindOf(value) == ir::Type::Int64 ? value : builder.sext(value, ir::Type::Int64); };
      return compareSigned.emitValueComparison(codegen, mode, widen(left), widen(right));
   }
};

// A narrower integer into a wider one: every value fits.
struct CastWidening final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, ir::IRValue&) const override {
      ir::IRValue data = codegen.getIRBuilder().sext(request.source.value, SqlValue::getIRKind(request.target));
      return {data, request.source.null, request.target};
   }
};

// An object identifier is an unsigned 32-bit number: bigint holds it as it is, integer takes its bits
// (4294967295 becomes -1), as PostgreSQL casts them.
struct CastFromObjectId final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, ir::IRValue&) const override {
      ir::IRValue data = request.source.value;
      if (request.target.getTag() == TypeTag::BigInt) data = codegen.getIRBuilder().zext(data, ir::Type::Int64);
      return {data, request.source.null, request.target};
   }
};

const CompareWidened compareWidened;
const CastWidening castWidening;
const CastFromObjectId castFromObjectId;

using ir::IRValue;

// The width in bytes of an integer kind.
uint32_t widthOf(uint8_t kind) { return kind == ir::Type::Int16 ? 2 : kind == ir::Type::Int32 ? 4 : 8; }

// Continues at a new block where failed is false; raises the error of the call where it is true.
template <class Raise>
void raiseWhere(CodeGen& codegen, IRValue failed, Raise&& raise) {
   IfBuilder outOfRange(values::RawValue{&codegen, failed}, "OutOfRange");
   raise();
   codegen.unreachable();
}

void raiseOutOfRangeWhere(CodeGen& codegen, IRValue failed, uint8_t kind) {
   raiseWhere(codegen, failed, [&] {
      proxy::RuntimeException::CthrowIntegerOutOfRange::call(values::RawValue{&codegen, codegen.getIRBuilder().constInt32(static_cast<int32_t>(widthOf(kind)))});
   });
}

void raiseDivisionByZeroWhere(CodeGen& codegen, IRValue failed) {
   raiseWhere(codegen, failed, [&] { proxy::RuntimeException::CthrowDiv0::call(codegen); });
}

IRValue minimumOf(ir::IRCodegen& builder, uint8_t kind) {
   switch (kind) {
      case ir::Type::Int16: return builder.constInt16(std::numeric_limits<int16_t>::min());
      case ir::Type::Int32: return builder.constInt32(std::numeric_limits<int32_t>::min());
      default: return builder.constInt64(std::numeric_limits<int64_t>::min());
   }
}

IRValue constantOf(ir::IRCodegen& builder, uint8_t kind, int64_t value) {
   switch (kind) {
      case ir::Type::Int16: return builder.constInt16(static_cast<int16_t>(value));
      case ir::Type::Int32: return builder.constInt32(static_cast<int32_t>(value));
      default: return builder.constInt64(value);
   }
}

// A 64-bit value narrowed to the kind. Where it does not fit, 22003 of the kind's type is raised, or, with a
// failure flag given (casts in Mask mode), the flag is set and the value is meaningless.
IRValue narrowChecked(CodeGen& codegen, IRValue wide, uint8_t kind, IRValue* failure = nullptr) {
   if (kind == ir::Type::Int64) return wide;
   ir::IRCodegen& builder = codegen.getIRBuilder();
   IRValue narrow = builder.trunc(wide, kind);
   IRValue outOfRange = builder.neq(builder.sext(narrow, ir::Type::Int64), wide);
   if (failure)
      *failure = outOfRange;
   else
      raiseOutOfRangeWhere(codegen, outOfRange, kind);
   return narrow;
}

enum class Arithmetic : uint8_t { Add, Sub, Mul };

// Sum, difference and product of two values of one integer type. The narrower widths compute exactly in 64 bits
// and check the range of the result; bigint checks the operation's own overflow.
struct IntegerArithmetic final : TypeLogic::SimpleBinaryFunction {
   explicit IntegerArithmetic(Arithmetic operation) : operation(operation) {}
   IRValue emitValue(CodeGen& codegen, IRValue left, IRValue right) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      uint8_t kind = builder.kindOf(left);
      if (kind != ir::Type::Int64) {
         IRValue a = builder.sext(left, ir::Type::Int64), b = builder.sext(right, ir::Type::Int64);
         IRValue wide = operation == Arithmetic::Add ? builder.add(a, b) : operation == Arithmetic::Sub ? builder.sub(a, b) : builder.mul(a, b);
         return narrowChecked(codegen, wide, kind);
      }
      ir::BlockId ok = builder.createBlock("noOverflow", builder.currentFunction());
      ir::BlockId fail = builder.createBlock("overflow", builder.currentFunction());
      IRValue result = operation == Arithmetic::Add   ? builder.saddBr(left, right, ok, fail)
                       : operation == Arithmetic::Sub ? builder.ssubBr(left, right, ok, fail)
                                                      : builder.smulBr(left, right, ok, fail);
      codegen.setInsertBlock(fail);
      proxy::RuntimeException::CthrowIntegerOutOfRange::call(values::RawValue{&codegen, builder.constInt32(8)});
      codegen.unreachable();
      codegen.setInsertBlock(ok);
      return result;
   }
   Type getResultType(Type left, Type) const override { return left; }

   private:
   Arithmetic operation;
};

// The quotient truncated toward zero (-7 / 2 = -3) or the remainder with the dividend's sign; a zero divisor
// raises 22012, the quotient of the type's minimum by -1 raises 22003 and its remainder is 0.
struct IntegerDivision final : TypeLogic::SimpleBinaryFunction {
   explicit IntegerDivision(bool remainder) : remainder(remainder) {}
   IRValue emitValue(CodeGen& codegen, IRValue left, IRValue right) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      uint8_t kind = builder.kindOf(left);
      raiseDivisionByZeroWhere(codegen, builder.isZero(right));
      // The machine's division traps on the minimum by -1, so -1 divides as 1 and the result is fixed after.
      IRValue byMinusOne = builder.eq(right, constantOf(builder, kind, -1));
      IRValue divisor = builder.select(byMinusOne, constantOf(builder, kind, 1), right);
      if (remainder) return builder.select(byMinusOne, constantOf(builder, kind, 0), builder.srem(left, divisor), "remainder");
      raiseOutOfRangeWhere(codegen, builder.bitAnd(byMinusOne, builder.eq(left, minimumOf(builder, kind))), kind);
      return builder.select(byMinusOne, builder.neg(left), builder.sdiv(left, divisor), "quotient");
   }
   Type getResultType(Type left, Type) const override { return left; }

   private:
   bool remainder;
};

// trunc(x, d): the digits below 10^-d cut off toward zero, as of the number at scale 0; d of 0 or more keeps x.
struct IntegerTrunc final : TypeLogic::SimpleBinaryFunction {
   IRValue emitValue(CodeGen& codegen, IRValue left, IRValue right) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      const uint8_t kind = builder.kindOf(left);
      IRValue wide = kind == ir::Type::Int64 ? left : builder.sext(left, ir::Type::Int64);
      values::RawValue value{&codegen, wide}, scale{&codegen, builder.constInt32(0)}, digits{&codegen, right};
      IRValue truncated = proxy::NumericRuntime::CtruncNumeric::call(value, scale, digits).value;
      return kind == ir::Type::Int64 ? truncated : builder.trunc(truncated, kind);
   }
   Type getResultType(Type left, Type) const override { return left; }
};

// -x and |x|: the type's minimum has neither within the type.
struct IntegerSign final : TypeLogic::SimpleUnaryFunction {
   explicit IntegerSign(bool absolute) : absolute(absolute) {}
   IRValue emitValue(CodeGen& codegen, IRValue operand) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      uint8_t kind = builder.kindOf(operand);
      raiseOutOfRangeWhere(codegen, builder.eq(operand, minimumOf(builder, kind)), kind);
      IRValue negated = builder.neg(operand);
      return absolute ? builder.select(builder.slt(operand, constantOf(builder, kind, 0)), negated, operand) : negated;
   }
   Type getResultType(Type operand) const override { return operand; }
   bool canRaise() const override { return true; }

   private:
   bool absolute;
};

// n! as a bigint: 1 below 2, 22003 above 20.
struct IntegerFactorial final : TypeLogic::SimpleUnaryFunction {
   IRValue emitValue(CodeGen& codegen, IRValue operand) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      IRValue wide = builder.kindOf(operand) == ir::Type::Int64 ? operand : builder.sext(operand, ir::Type::Int64);
      return proxy::NumericRuntime::Cfactorial::call(values::RawValue{&codegen, wide}).value;
   }
   Type getResultType(Type operand) const override { return Type(TypeTag::BigInt, operand.isNullable()); }
   bool canRaise() const override { return true; }
};

// The complement of every bit (~x).
struct IntegerBitNot final : TypeLogic::SimpleUnaryFunction {
   IRValue emitValue(CodeGen& codegen, IRValue operand) const override { return codegen.getIRBuilder().bitNot(operand); }
   Type getResultType(Type operand) const override { return operand; }
};

enum class Bitwise : uint8_t { And, Or, Xor, ShiftLeft, ShiftRight };

// &, |, # of two values of one type, and << and >> of a value by an integer count. The shifts compute in 32 bits for
// smallint and integer and in 64 for bigint and take the count modulo that width, as the processor's shift does (1 << 33
// is 2); >> keeps the sign, and a shifted smallint keeps its low 16 bits.
struct IntegerBitwise final : TypeLogic::SimpleBinaryFunction {
   explicit IntegerBitwise(Bitwise operation) : operation(operation) {}
   IRValue emitValue(CodeGen& codegen, IRValue left, IRValue right) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      switch (operation) {
         case Bitwise::And: return builder.bitAnd(left, right);
         case Bitwise::Or: return builder.bitOr(left, right);
         case Bitwise::Xor: return builder.bitXor(left, right);
         case Bitwise::ShiftLeft:
         case Bitwise::ShiftRight: break;
      }
      uint8_t kind = builder.kindOf(left);
      uint8_t width = kind == ir::Type::Int64 ? ir::Type::Int64 : ir::Type::Int32;
      IRValue value = kind == ir::Type::Int16 ? builder.sext(left, ir::Type::Int32) : left;
      IRValue count = width == ir::Type::Int64 ? builder.sext(right, ir::Type::Int64) : right;
      count = builder.bitAnd(count, constantOf(builder, width, width == ir::Type::Int64 ? 63 : 31));
      IRValue shifted = operation == Bitwise::ShiftLeft ? builder.shl(value, count) : builder.ashr(value, count);
      return kind == ir::Type::Int16 ? builder.trunc(shifted, ir::Type::Int16) : shifted;
   }
   Type getResultType(Type left, Type) const override { return left; }

   private:
   Bitwise operation;
};

// int4larger and int4smaller, int8larger and int8smaller: the larger or the smaller of two values of one type.
struct IntegerExtreme final : TypeLogic::SimpleBinaryFunction {
   explicit IntegerExtreme(bool larger) : larger(larger) {}
   IRValue emitValue(CodeGen& codegen, IRValue left, IRValue right) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      IRValue less = builder.slt(left, right);
      return larger ? builder.select(less, right, left) : builder.select(less, left, right);
   }
   Type getResultType(Type left, Type) const override { return left; }

   private:
   bool larger;
};

// A wider integer into a narrower one: 22003 of the target type where the value does not fit, or the failure
// flag in Mask mode.
struct CastNarrowing final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, ir::IRValue& failure) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      uint8_t kind = SqlValue::getIRKind(request.target);
      IRValue wide = builder.kindOf(request.source.value) == ir::Type::Int64 ? request.source.value : builder.sext(request.source.value, ir::Type::Int64);
      // A NULL's bytes are arbitrary: they are not checked.
      if (request.source.null != IRValue::None) wide = builder.select(request.source.null, builder.constInt64(0), wide);
      IRValue narrow = narrowChecked(codegen, wide, kind, request.mode == InputErrorMode::Mask ? &failure : nullptr);
      return {narrow, request.source.null, request.target};
   }
};

// false is 0 and true 1.
struct CastFromBool final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, ir::IRValue&) const override {
      return {codegen.getIRBuilder().zext(request.source.value, SqlValue::getIRKind(request.target)), request.source.null, request.target};
   }
};

// A double into an integer type: rounded to the nearest integer, ties to even; NaN and values out of the type's
// range raise 22003 of the target type (or set the failure flag in Mask mode). A NULL's bytes are not checked.
struct CastFromDouble final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, ir::IRValue& failure) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      uint8_t kind = SqlValue::getIRKind(request.target);
      IRValue value = request.source.value;
      if (request.source.null != IRValue::None) value = builder.select(request.source.null, builder.constFloat64(0.0), value);
      IRValue rounded = values::Double(&codegen, value).nearbyint().value;
      double limit = kind == ir::Type::Int16 ? 32768.0 : kind == ir::Type::Int32 ? 2147483648.0 : 9223372036854775808.0;
      // In range: -limit <= x < limit, which NaN is not; the largest double below the limit is the last one in.
      IRValue outOfRange = values::Double(&codegen, rounded).isOutsideRange(-limit, std::nextafter(limit, 0.0)).value;
      if (request.mode == InputErrorMode::Mask) {
         failure = outOfRange;
         // The conversion of a value out of range is undefined in the machine code: it converts 0 instead.
         rounded = builder.select(outOfRange, builder.constFloat64(0.0), rounded);
      } else {
         raiseOutOfRangeWhere(codegen, outOfRange, kind);
      }
      return {builder.fp2sint(rounded, kind), request.source.null, request.target};
   }
};

// A numeric into an integer type: rounded half away from zero at its scale, then narrowed with the range check of
// the target type. A NULL's bytes are not read.
struct CastFromNumeric final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, ir::IRValue& failure) const override {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      uint8_t kind = SqlValue::getIRKind(request.target);
      unsigned scale = request.source.type.getSecondModifier();
      IRValue value = request.source.value;
      if (request.source.null != IRValue::None) value = builder.select(request.source.null, builder.constInt64(0), value);
      if (scale != 0) {
         using P = proxy::NumericRuntime;
         values::RawValue rounded = P::CroundNumeric::call(values::RawValue{&codegen, value}, values::RawValue{&codegen, builder.constInt32(static_cast<int32_t>(scale))},
                                                           values::RawValue{&codegen, builder.constInt32(0)});
         value = builder.sdiv(rounded.value, builder.constInt64(numbertext::powersOfTen[scale]));
      }
      IRValue narrow = narrowChecked(codegen, value, kind, request.mode == InputErrorMode::Mask ? &failure : nullptr);
      return {narrow, request.source.null, request.target};
   }
};

// Text read by the input function of the target's width.
struct CastFromString final : TypeLogic::CastLogic {
   Value emitCast(CodeGen& codegen, const TypeLogic::CastRequest& request, ir::IRValue& failure) const override {
      using P = proxy::NumericRuntime;
      switch (request.target.getTag()) {
         case TypeTag::SmallInt:
            return emitTextInputCast(codegen, request, failure, P::CinputSmallInt::object(), P::CinputSmallIntMask::object(),
               P::CinputSmallIntKnownSafe::object());
         case TypeTag::Integer:
            return emitTextInputCast(codegen, request, failure, P::CinputInteger::object(), P::CinputIntegerMask::object(),
               P::CinputIntegerKnownSafe::object());
         default:
            return emitTextInputCast(codegen, request, failure, P::CinputBigInt::object(), P::CinputBigIntMask::object(),
               P::CinputBigIntKnownSafe::object());
      }
   }
};

const CastFromDouble castFromDouble;
const CastFromNumeric castFromNumeric;
const CastFromString castFromString;
const IntegerArithmetic integerAdd(Arithmetic::Add), integerSub(Arithmetic::Sub), integerMul(Arithmetic::Mul);
const IntegerDivision integerDiv(false), integerMod(true);
const IntegerTrunc integerTrunc;
const IntegerSign integerNeg(false), integerAbs(true);
const IntegerBitNot integerBitNot;
const IntegerFactorial integerFactorial;
const IntegerExtreme larger(true), smaller(false);
const IntegerBitwise bitAnd(Bitwise::And), bitOr(Bitwise::Or), bitXor(Bitwise::Xor), shiftLeft(Bitwise::ShiftLeft), shiftRight(Bitwise::ShiftRight);
const CastNarrowing castNarrowing;
const CastFromBool castFromBool;

// Catalog queries compare identifiers with integer constants.
const TypeLogic::ComparisonLogic* const withObjectId = &ObjectId::integerWithObjectId();
// A numeric on the right: the integer is scaled to its scale, never converted into its type, which may not hold it.
const TypeLogic::ComparisonLogic* const withNumeric = &Numeric::exactComparison();
const TypeLogic::ComparisonEntry smallIntComparisons[] = {{TypeTag::SmallInt, &compareSigned}, {TypeTag::Integer, &compareWidened},
   {TypeTag::BigInt, &compareWidened}, {TypeTag::Numeric, withNumeric}, {TypeTag::Oid, withObjectId}, {TypeTag::RegClass, withObjectId},
   {TypeTag::RegType, withObjectId}};
const TypeLogic::ComparisonEntry integerComparisons[] = {{TypeTag::Integer, &compareSigned}, {TypeTag::SmallInt, &compareWidened},
   {TypeTag::BigInt, &compareWidened}, {TypeTag::Numeric, withNumeric}, {TypeTag::Oid, withObjectId}, {TypeTag::RegClass, withObjectId},
   {TypeTag::RegType, withObjectId}, {TypeTag::RegProc, withObjectId}, {TypeTag::RegProcedure, withObjectId}, {TypeTag::RegOper, withObjectId},
   {TypeTag::RegOperator, withObjectId}, {TypeTag::RegConfig, withObjectId}, {TypeTag::RegDictionary, withObjectId}};
const TypeLogic::ComparisonLogic* const bigIntWithObjectId = &ObjectId::bigIntWithObjectId();
const TypeLogic::ComparisonEntry bigIntComparisons[] = {{TypeTag::BigInt, &compareSigned}, {TypeTag::SmallInt, &compareWidened},
   {TypeTag::Integer, &compareWidened}, {TypeTag::Numeric, withNumeric}, {TypeTag::Oid, bigIntWithObjectId},
   {TypeTag::RegClass, bigIntWithObjectId}, {TypeTag::RegType, bigIntWithObjectId}};
const TypeLogic::CastEntry smallIntCasts[] = {{TypeTag::Integer, &castNarrowing}, {TypeTag::BigInt, &castNarrowing}, {TypeTag::Double, &castFromDouble},
   {TypeTag::Numeric, &castFromNumeric}, {TypeTag::Char, &castFromString}, {TypeTag::Varchar, &castFromString}, {TypeTag::Clob, &castFromString}};
const TypeLogic::CastEntry integerCasts[] = {{TypeTag::SmallInt, &castWidening}, {TypeTag::BigInt, &castNarrowing}, {TypeTag::Bool, &castFromBool},
   {TypeTag::Double, &castFromDouble}, {TypeTag::Numeric, &castFromNumeric}, {TypeTag::Char, &castFromString}, {TypeTag::Varchar, &castFromString},
   {TypeTag::Clob, &castFromString}, {TypeTag::Oid, &castFromObjectId}, {TypeTag::RegProc, &castFromObjectId}, {TypeTag::RegProcedure, &castFromObjectId},
   {TypeTag::RegOper, &castFromObjectId}, {TypeTag::RegOperator, &castFromObjectId}, {TypeTag::RegClass, &castFromObjectId},
   {TypeTag::RegType, &castFromObjectId}, {TypeTag::RegConfig, &castFromObjectId}, {TypeTag::RegDictionary, &castFromObjectId}};
const TypeLogic::CastEntry bigIntCasts[] = {{TypeTag::SmallInt, &castWidening}, {TypeTag::Integer, &castWidening}, {TypeTag::Double, &castFromDouble},
   {TypeTag::Numeric, &castFromNumeric}, {TypeTag::Char, &castFromString}, {TypeTag::Varchar, &castFromString}, {TypeTag::Clob, &castFromString},
   {TypeTag::Oid, &castFromObjectId}, {TypeTag::RegProc, &castFromObjectId}, {TypeTag::RegProcedure, &castFromObjectId},
   {TypeTag::RegOper, &castFromObjectId}, {TypeTag::RegOperator, &castFromObjectId}, {TypeTag::RegClass, &castFromObjectId},
   {TypeTag::RegType, &castFromObjectId}, {TypeTag::RegConfig, &castFromObjectId}, {TypeTag::RegDictionary, &castFromObjectId}};

// The arithmetic of two values of one type: the semantic analysis converts mixed operands to the wider type.
template <TypeTag tag>
constexpr TypeLogic::BinaryEntry binaryFunctionsOf[] = {{functionnumbers::Add, tag, &integerAdd}, {functionnumbers::Sub, tag, &integerSub},
                                                        {functionnumbers::Mul, tag, &integerMul}, {functionnumbers::Div, tag, &integerDiv},
                                                        {functionnumbers::Mod, tag, &integerMod},
                                                        {functionnumbers::IntegerDiv, tag, &integerDiv},
                                                        {functionnumbers::BitAnd, tag, &bitAnd},
                                                        {functionnumbers::BitOr, tag, &bitOr},
                                                        {functionnumbers::BitXor, tag, &bitXor},
                                                        {functionnumbers::Trunc, TypeTag::Integer, &integerTrunc},
                                                        {functionnumbers::ShiftLeft, TypeTag::Integer, &shiftLeft},
                                                        {functionnumbers::ShiftRight, TypeTag::Integer, &shiftRight}};
// The larger/smaller pair exists for integers and for bigints only.
const TypeLogic::BinaryEntry integerExtremes[] = {{functionnumbers::Int4Larger, TypeTag::Integer, &larger},
                                                  {functionnumbers::Int4Smaller, TypeTag::Integer, &smaller}};
const TypeLogic::BinaryEntry bigIntExtremes[] = {{functionnumbers::Int8Larger, TypeTag::BigInt, &larger},
                                                 {functionnumbers::Int8Smaller, TypeTag::BigInt, &smaller}};
// chr, space and to_hex make strings: the string functions have them.
const TypeLogic::UnaryEntry integerUnaryFunctions[] = {{functionnumbers::Neg, &integerNeg},
                                                       {functionnumbers::Abs, &integerAbs},
                                                       {functionnumbers::BitNot, &integerBitNot},
                                                       {functionnumbers::Factorial, &integerFactorial},
                                                       {functionnumbers::Chr, &stringfunctions::chr()},
                                                       {functionnumbers::KvChr, &stringfunctions::kvChr()},
                                                       {functionnumbers::Space, &stringfunctions::space()},
                                                       {functionnumbers::ToHex, &stringfunctions::toHex()}};

// The korvane hash takes values of any type; its bigint result places it here.
const TypeLogic::NaryEntry integerNaryFunctions[] = {{functionnumbers::HashValues, &valueHash()}};

const struct IntegerInitialization {
   IntegerInitialization() { Integer::initialize(); }
} integerInitialization;

}

Integer::Integer(std::span<const CastEntry> casts, std::span<const ComparisonEntry> comparisons, std::span<const BinaryEntry> binaryFunctions)
   : TypeLogic(casts, {}, comparisons, integerUnaryFunctions, binaryFunctions, integerNaryFunctions) {}

void Integer::initialize() {
   // The arithmetic, the width's own functions, then to_char.
   auto binary = [](std::span<const BinaryEntry> arithmetic, std::span<const BinaryEntry> own, TypeTag tag) {
      std::vector<BinaryEntry> all(arithmetic.begin(), arithmetic.end());
      all.insert(all.end(), own.begin(), own.end());
      std::span<const BinaryEntry> toChar = numbertochar::entries(tag);
      all.insert(all.end(), toChar.begin(), toChar.end());
      return all;
   };
   static const std::vector<BinaryEntry> smallIntBinary = binary(binaryFunctionsOf<TypeTag::SmallInt>, {}, TypeTag::SmallInt);
   static const std::vector<BinaryEntry> integerBinary = binary(binaryFunctionsOf<TypeTag::Integer>, integerExtremes, TypeTag::Integer);
   static const std::vector<BinaryEntry> bigIntBinary = binary(binaryFunctionsOf<TypeTag::BigInt>, bigIntExtremes, TypeTag::BigInt);
   static Integer smallInt(smallIntCasts, smallIntComparisons, smallIntBinary);
   static Integer integer(integerCasts, integerComparisons, integerBinary);
   static Integer bigInt(bigIntCasts, bigIntComparisons, bigIntBinary);
   install(TypeTag::SmallInt, smallInt);
   install(TypeTag::Integer, integer);
   install(TypeTag::BigInt, bigInt);
}

}
