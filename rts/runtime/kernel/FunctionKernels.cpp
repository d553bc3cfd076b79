// Kernels of the unary and binary built-in functions over booleans, the integer types, double precision and numerics; those over
// dates, times and intervals come from the date/time kernels, those over strings from the string kernels, the
// catalog and session functions, descriptions and json access from the catalog function kernels; format_type.
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/kernel/CatalogFunctionKernels.hpp"
#include "rts/runtime/kernel/DateTimeKernels.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"
#include "rts/runtime/kernel/KernelValues.hpp"
#include "rts/runtime/kernel/StringKernels.hpp"
#include "rts/runtime/kernel/NumberToCharKernels.hpp"
#include "rts/runtime/kernel/NumericKernels.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"
#include "rts/runtime/oid/OidRuntime.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/kernel/FunctionKernelHandle.hpp"

#include <cmath>
#include <cstring>

namespace norda {

namespace {

using namespace kernelvalues;
using namespace functionnumbers;

// Numerics are not counted in although they are scaled integers, because they have their own
// kernels and an integer operation would ignore their scale.
bool isInteger(TypeTag tag) { return tag == TypeTag::SmallInt || tag == TypeTag::Integer || tag == TypeTag::BigInt; }

void writeDouble(void* output, double value) { std::memcpy(output, &value, 8); }

bool readBool(const void* input) { return *static_cast<const unsigned char*>(input) != 0; }
// Writes exactly 0 or 1, so a reader that tests only bit 0 and one that tests the whole byte agree
// on the result.
void writeBool(void* output, bool value) { *static_cast<unsigned char*>(output) = value ? 1 : 0; }

// Function kernels find the number of their function in mode and the operand types in from and to,
// so several functions can share one kernel.
const KernelContext& contextOf(void* context) { return *static_cast<const KernelContext*>(context); }

// The null tests and truth helpers look at the null flag; the other functions are strict.
void nullTestKernel(QueryResources*, const void*, const bool* inputNull, void* output, bool* outputNull, void* context) {
   uint8_t function = contextOf(context).mode;
   switch (function) {
      case IsNull: writeBool(output, *inputNull); return;
      case IsNotNull: writeBool(output, !*inputNull); return;
      // The truth value for any operand that is not NULL, and NULL for NULL.
      case TrueOrNull:
      case FalseOrNull:
         *outputNull = *inputNull;
         // The value is written for a NULL operand too, where the flag set above makes it
         // meaningless.
         writeBool(output, function == TrueOrNull);
         return;
   }
}

void notKernel(QueryResources*, const void* input, const bool* inputNull, void* output, bool* outputNull, void*) {
   *outputNull = *inputNull;
   if (!*inputNull) writeBool(output, !readBool(input));
}

// abs and neg: the magnitude or the negation; the integer result is range-checked.
void signKernel(QueryResources*, const void* input, const bool* inputNull, void* output, bool* outputNull, void* context) {
   *outputNull = *inputNull;
   if (*inputNull) return;
   bool negate = contextOf(context).mode == Neg;
   TypeTag tag = contextOf(context).from.getTag();
   if (tag == TypeTag::Double) {
      double value = readDouble(input);
      // abs negates only a value below zero: -0.0 and NaN stay as they are.
      writeDouble(output, negate || value < 0 ? -value : value);
      return;
   }
   // The value is widened to 128 bits so that negating the smallest one is well defined. For the
   // smallint -32768 the result is 32768, which writeInteger then finds outside the type's range.
   __int128 value = readInteger(input, contextOf(context).from);
   writeInteger(output, contextOf(context).from, negate || value < 0 ? -value : value);
}

// ~ and n! of integers and sign of doubles.
void signumKernel(QueryResources*, const void* input, const bool* inputNull, void* output, bool* outputNull, void* context) {
   *outputNull = *inputNull;
   if (*inputNull) return;
   Type type = contextOf(context).from;
   if (type.getTag() == TypeTag::Double) {
      double value = readDouble(input);
      // A NaN fails both comparisons and gives 0.0, and so do both signed zeros.
      writeDouble(output, value > 0 ? 1.0 : value < 0 ? -1.0 : 0.0);
      return;
   }
   // The result of a factorial is written by the type in to, which the lookup sets to bigint even
   // for an integer argument. The complement keeps the argument's type and cannot leave its range:
   // ~5 is -6.
   if (contextOf(context).mode == Factorial)
      writeInteger(output, contextOf(context).to, NumericRuntime::factorial(readInteger(input, type)));
   else
      writeInteger(output, type, ~static_cast<__int128>(readInteger(input, type)));
}

// The double functions the run time computes, as generated code calls them.
void doubleCallKernel(QueryResources*, const void* input, const bool* inputNull, void* output, bool* outputNull, void* context) {
   *outputNull = *inputNull;
   if (*inputNull) return;
   double value = readDouble(input);
   switch (contextOf(context).mode) {
      case Sqrt: writeDouble(output, NumericRuntime::fsqrt(value)); return;
      case Cbrt: writeDouble(output, NumericRuntime::fcbrt(value)); return;
      case Exp: writeDouble(output, NumericRuntime::fexp(value)); return;
      case Acos: writeDouble(output, NumericRuntime::acos(value)); return;
      case Asin: writeDouble(output, NumericRuntime::asin(value)); return;
      case Atan: writeDouble(output, NumericRuntime::fatan(value)); return;
      case Cos: writeDouble(output, NumericRuntime::fcos(value)); return;
      case Cot: writeDouble(output, NumericRuntime::fcot(value)); return;
      case Sin: writeDouble(output, NumericRuntime::fsin(value)); return;
      case Tan: writeDouble(output, NumericRuntime::ftan(value)); return;
      // Rounding to a whole number has no argument it must refuse, so ceil and floor call the
      // standard library directly. The sign of zero survives: the ceiling of -0.5 is -0.0.
      case Ceil: writeDouble(output, std::ceil(value)); return;
      case Floor: writeDouble(output, std::floor(value)); return;
      // Ln is the function left over; lookupUnaryFunction hands out this kernel for the cases
      // above and for Ln only.
      default: writeDouble(output, NumericRuntime::ln(value)); return;
   }
}

// The engine's variants of the roots, logarithms, inverse sines and cosines and cotangent: NULL where the plain
// function raises (the cotangent where the angle is zero or infinite).
void doubleOrNullKernel(QueryResources*, const void* input, const bool* inputNull, void* output, bool* outputNull, void* context) {
   *outputNull = *inputNull;
   if (*inputNull) return;
   double value = readDouble(input);
   // The masked functions set this flag where their argument is not allowed. Their return value
   // then has no meaning and is not written.
   bool failed = false;
   double result = 0;
   switch (contextOf(context).mode) {
      case KvSqrt: result = NumericRuntime::fsqrtMask(value, failed); break;
      case KvLn: result = NumericRuntime::lnMask(value, failed); break;
      case KvAcos: result = NumericRuntime::acosMask(value, failed); break;
      case KvAsin: result = NumericRuntime::asinMask(value, failed); break;
      default:
         // This case is KvCot. The comparison with 0.0 catches -0.0 as well, and a NaN goes on to
         // the plain cotangent.
         failed = value == 0.0 || std::isinf(value);
         if (!failed) result = NumericRuntime::fcot(value);
         break;
   }
   *outputNull = failed;
   if (!failed) writeDouble(output, result);
}

void doubleBinaryCallKernel(QueryResources*, const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output,
                            bool* outputNull, void* context) {
   *outputNull = *leftNull || *rightNull;
   if (*outputNull) return;
   // The left operand is a double for every function here. The right one is a double or an integer
   // count of digits, so each case reads it for itself.
   double value = readDouble(left);
   bool failed = false;
   switch (contextOf(context).mode) {
      case Log: writeDouble(output, NumericRuntime::log(value, readDouble(right))); return;
      // The engine's variants: NULL where the plain function raises.
      case KvLog:
      case KvPower: {
         // This inner result is held back until failed is known, so the slot of a NULL answer is
         // not written.
         double result = contextOf(context).mode == KvLog ? NumericRuntime::logMask(value, readDouble(right), failed)
                                                          : NumericRuntime::fpowMask(value, readDouble(right), failed);
         *outputNull = failed;
         if (!failed) writeDouble(output, result);
         return;
      }
      case KvRound: writeDouble(output, NumericRuntime::kvroundDouble(value, static_cast<int>(readInteger(right, contextOf(context).to)))); return;
      case Power: writeDouble(output, NumericRuntime::fpow(value, readDouble(right))); return;
      case Atan2: writeDouble(output, NumericRuntime::fatan2(value, readDouble(right))); return;
      // Round is what remains. Like KvRound it takes its digits as an integer, read by the type in
      // to.
      default:
         writeDouble(output, NumericRuntime::roundDouble(value, static_cast<int>(readInteger(right, contextOf(context).to))));
         return;
   }
}

// Digits below 10^-digits are cut off toward zero.
__int128 truncateInteger(int64_t value, int32_t digits) {
   // An integer has no digits after the decimal point, so a count of zero or more leaves it
   // unchanged.
   if (digits >= 0) return value;
   // 10^19 is larger than any 64-bit integer, so nothing would remain. Leaving here also bounds
   // the loop below to 18 rounds and keeps the negation of digits from overflowing for the
   // smallest int32.
   if (digits <= -19) return 0;
   __int128 unit = 1;
   for (int32_t i = 0; i < -digits; ++i) unit *= 10;
   // For 1279 and -2 digits the unit is 100, the quotient 12 and the result 1200. C++ division
   // drops the remainder toward zero, so -1279 gives -1200.
   return (value / unit) * unit;
}

// The operands come from types of at most 64 bits, so 128 bits hold any sum, difference or product
// of them without overflow. The range of the result type is not checked here but left to
// writeInteger in the caller.
__int128 integerOperation(uint8_t function, __int128 left, __int128 right) {
   switch (function) {
      case Add: return left + right;
      case Sub: return left - right;
      case Mul: return left * right;
      // div() of integers is their quotient, truncated as the division's.
      case Div:
      case IntegerDiv:
         if (right == 0) RuntimeException::throwDiv0();
         // The quotient is cut toward zero: -7 / 2 is -3. The smallest bigint divided by -1 gives
         // 2^63, which is harmless in 128 bits and only then meets the range check.
         return left / right;
      case Mod:
         if (right == 0) RuntimeException::throwDiv0();
         // The remainder takes the sign of the left operand, so -7 % 2 is -1.
         return left % right;
      case Int4Larger:
      case Int8Larger: return left > right ? left : right;
      // Negative operands are sign-extended to 128 bits, so the upper bits of all three bitwise
      // results repeat the sign bit and the result fits the operands' type again.
      case BitAnd: return left & right;
      case BitOr: return left | right;
      case BitXor: return left ^ right;
      // The two functions left are Int4Smaller and Int8Smaller.
      default: return left < right ? left : right;
   }
}

// As generated code computes them: an infinite result of finite operands overflows, a zero product or quotient
// of values that are not zero (nor, for the divisor, infinite) underflows, and a zero divisor of a number raises
// 22012; infinities and NaN operands carry through.
double doubleOperation(uint8_t function, double left, double right) {
   double result;
   switch (function) {
      case Add: result = left + right; break;
      case Sub: result = left - right; break;
      case Mul:
         result = left * right;
         // Two factors that are not zero can have a zero product only by rounding: 1e-200 * 1e-200
         // would be 1e-400, below the smallest double.
         if (result == 0.0 && left != 0.0 && right != 0.0) RuntimeException::throwDoubleUnderflow();
         break;
      default:
         // NaN divided by zero stays NaN without an error, whereas an infinity divided by zero
         // raises like any other number.
         if (right == 0.0 && !std::isnan(left)) RuntimeException::throwDiv0();
         result = left / right;
         // The divisor needs no test for being finite: a finite number over an infinity is zero,
         // so an infinite quotient means overflow, as in 1e300 / 1e-300.
         if (std::isinf(result) && std::isfinite(left)) RuntimeException::throwDoubleOverflow();
         // A finite divisor is required because 1 / infinity is rightly zero and must not raise.
         if (result == 0.0 && left != 0.0 && std::isfinite(right)) RuntimeException::throwDoubleUnderflow();
         return result;
   }
   // Addition, subtraction and multiplication share this check. 1e308 * 10 raises, while infinity
   // + 1 returns infinity because one operand was infinite already.
   if (std::isinf(result) && std::isfinite(left) && std::isfinite(right)) RuntimeException::throwDoubleOverflow();
   return result;
}

// << and >> as generated code shifts: at 32 bits for smallint and integer (a smallint keeping its low 16 bits) and at
// 64 for bigint, the count taken modulo that width.
void shiftKernel(QueryResources*, const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output, bool* outputNull,
                 void* context) {
   *outputNull = *leftNull || *rightNull;
   if (*outputNull) return;
   const KernelContext& types = contextOf(context);
   int64_t value = static_cast<int64_t>(readInteger(left, types.from));
   // The count becomes unsigned before it is masked, so a negative count wraps: -1 shifts by 31 at
   // 32 bits and by 63 at 64 bits.
   uint32_t count = static_cast<uint32_t>(readInteger(right, types.to));
   bool wide = types.from.getTag() == TypeTag::BigInt;
   int64_t shifted;
   if (wide) {
      count &= 63;
      // Shifting left goes through the unsigned type so that bits can move into and past the sign
      // bit without undefined behavior. Shifting right keeps the sign: -8 >> 1 is -4.
      shifted = types.mode == ShiftLeft ? static_cast<int64_t>(static_cast<uint64_t>(value) << count) : value >> count;
   } else {
      count &= 31;
      int32_t narrow = static_cast<int32_t>(value);
      shifted = types.mode == ShiftLeft ? static_cast<int32_t>(static_cast<uint32_t>(narrow) << count) : narrow >> count;
   }
   // Shifting the smallint 16384 left by one gives 32768, which the cast wraps to -32768. Without
   // the cast writeInteger would be given a value outside the smallint range.
   if (types.from.getTag() == TypeTag::SmallInt) shifted = static_cast<int16_t>(shifted);
   writeInteger(output, types.from, shifted);
}

void binaryKernel(QueryResources*, const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output, bool* outputNull,
                  void* context) {
   *outputNull = *leftNull || *rightNull;
   if (*outputNull) return;
   const KernelContext& types = contextOf(context);
   TypeTag leftTag = types.from.getTag();
   // Trunc comes first because its right operand is a count of digits whatever the left type is;
   // the double branch below would read it as a double.
   if (types.mode == Trunc) {
      int32_t digits = static_cast<int32_t>(readInteger(right, types.to));
      if (leftTag == TypeTag::Double)
         writeDouble(output, NumericRuntime::truncDouble(readDouble(left), digits));
      else
         writeInteger(output, types.from, truncateInteger(readInteger(left, types.from), digits));
      return;
   }
   if (leftTag == TypeTag::Double) {
      // A double on the left means a double on the right here, as the lookup admits no mixed pair
      // for the arithmetic operators.
      writeDouble(output, doubleOperation(types.mode, readDouble(left), readDouble(right)));
      return;
   }
   // The result has the left type. Both operands share it, and writeInteger receives the 128-bit
   // result unreduced.
   writeInteger(output, types.from, integerOperation(types.mode, readInteger(left, types.from), readInteger(right, types.to)));
}

// format_type: NULL only for a NULL type identifier; a NULL modifier counts as 0.
void formatTypeKernel(QueryResources* resources, const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output,
                      bool* outputNull, void*) {
   *outputNull = *leftNull;
   if (*leftNull) return;
   uint32_t oid, modifier = 0;
   std::memcpy(&oid, left, 4);
   // The modifier is kept unsigned so that a negative one stays in the low 32 bits: -1 becomes
   // 0xFFFFFFFF and leaves the type identifier in the upper half intact. The last argument of the
   // call tells a missing modifier from a given 0.
   if (!*rightNull) std::memcpy(&modifier, right, 4);
   *static_cast<RuntimeString*>(output) = OidRuntime::formatType(&resources->stringAllocator, uint64_t{oid} << 32 | modifier, !*rightNull);
}

}

KernelHandle KernelCatalog::lookupUnaryFunction(uint32_t functionId, Type argument) {
   // With the precompiled kernels switched off, every request goes to generate before any table is
   // consulted. A relaxed load is enough, as the flag does not guard other data.
   if (!precompiledKernelsEnabled.load(std::memory_order_relaxed)) return generate({KernelOperation::UnaryFunction, argument, argument, functionId});
   TypeTag tag = argument.getTag();
   // Numerics leave for their own kernels except for the null tests and truth helpers. Those never
   // read the value, so the shared nullTestKernel serves numerics as well.
   if (tag == TypeTag::Numeric && functionId != IsNull && functionId != IsNotNull && functionId != TrueOrNull && functionId != FalseOrNull)
      return lookupNumericUnaryKernel(functionId, argument);
   // An interval's neg, abs and sign are the date/time kernels', as its justifications are.
   if (tag == TypeTag::Interval)
      if (KernelHandle handle = lookupDateTimeUnaryKernel(functionId, argument); handle.entry) return handle;
   switch (functionId) {
      case IsNull:
      case IsNotNull:
      case TrueOrNull:
      case FalseOrNull: return makeFunctionKernelHandle(reinterpret_cast<void*>(&nullTestKernel), argument, argument, functionId);
      case Not:
         if (tag != TypeTag::Bool) return {};
         return makeFunctionKernelHandle(reinterpret_cast<void*>(&notKernel), argument, argument, functionId);
      case Abs:
      case Neg:
         // signKernel reads its operand as a double or as an integer, so these are the only types
         // it may be given.
         if (!isInteger(tag) && tag != TypeTag::Double) return {};
         return makeFunctionKernelHandle(reinterpret_cast<void*>(&signKernel), argument, argument, functionId);
      case Sign:
         // Only doubles are left for this case: numerics and intervals have been looked up above,
         // and no integer kernel is offered here.
         if (tag != TypeTag::Double) return {};
         return makeFunctionKernelHandle(reinterpret_cast<void*>(&signumKernel), argument, argument, functionId);
      case BitNot:
         if (!isInteger(tag)) return {};
         // The same kernel serves sign, ~ and factorial. It tells a double by the tag and the
         // other two by the function number.
         return makeFunctionKernelHandle(reinterpret_cast<void*>(&signumKernel), argument, argument, functionId);
      case Factorial:
         if (tag != TypeTag::Integer && tag != TypeTag::BigInt) return {};
         // The second type is the result type, not a second parameter: signumKernel writes the
         // factorial by it.
         return makeFunctionKernelHandle(reinterpret_cast<void*>(&signumKernel), argument, Type(TypeTag::BigInt, false), functionId);
      case KvSqrt:
      case KvLn:
      case KvAcos:
      case KvAsin:
      case KvCot:
         if (tag != TypeTag::Double) return {};
         return makeFunctionKernelHandle(reinterpret_cast<void*>(&doubleOrNullKernel), argument, argument, functionId);
      case Sqrt:
      case Cbrt:
      case Exp:
      case Ln:
      case Acos:
      case Asin:
      case Atan:
      case Cos:
      case Cot:
      case Sin:
      case Tan:
      case Ceil:
      case Floor:
         if (tag != TypeTag::Double) return {};
         return makeFunctionKernelHandle(reinterpret_cast<void*>(&doubleCallKernel), argument, argument, functionId);
      default:
         // The families are asked in turn and the first handle with an entry wins. The string
         // lookup comes last, so its empty handle is the final answer that no kernel exists.
         if (KernelHandle handle = lookupDateTimeUnaryKernel(functionId, argument); handle.entry) return handle;
         if (KernelHandle handle = lookupCatalogUnaryKernel(functionId, argument); handle.entry) return handle;
         return lookupStringUnaryKernel(functionId, argument);
   }
}

KernelHandle KernelCatalog::lookupBinaryFunction(uint32_t functionId, Type left, Type right) {
   if (!precompiledKernelsEnabled.load(std::memory_order_relaxed)) return generate({KernelOperation::BinaryFunction, left, right, functionId});
   TypeTag leftTag = left.getTag(), rightTag = right.getTag();
   // to_char is settled before the test for numerics, which would otherwise send a numeric operand
   // to the arithmetic kernels. An empty handle from here is final.
   if (functionId == ToChar) return lookupNumberToCharKernel(left, right);
   if (leftTag == TypeTag::Numeric) return lookupNumericBinaryKernel(functionId, left, right);
   if (functionId == FormatType) {
      // formatTypeKernel copies 4 bytes from either slot, so the left side must be an object
      // identifier type and the right one an integer.
      if (!OidRuntime::isObjectIdTag(leftTag) || rightTag != TypeTag::Integer) return {};
      KernelHandle handle = makeFunctionKernelHandle(reinterpret_cast<void*>(&formatTypeKernel), left, right, functionId);
      // The kernel builds its text with the string allocator of the query resources, so the caller
      // has to supply them.
      handle.needsQueryResources = true;
      return handle;
   }
   if (KernelHandle handle = lookupCatalogBinaryKernel(functionId, left, right); handle.entry) return handle;
   // Mixed widths are not accepted, because binaryKernel writes its result in the left type.
   bool sameInteger = isInteger(leftTag) && leftTag == rightTag;
   bool bothDouble = leftTag == TypeTag::Double && rightTag == TypeTag::Double;
   // Only recorded in the switch and acted on at the end, after the double calls and the date/time
   // kernels have been considered.
   bool supported = false;
   switch (functionId) {
      case Add:
      case Sub:
      case Mul:
      case Div: supported = sameInteger || bothDouble; break;
      case Mod:
      case IntegerDiv:
      case BitAnd:
      case BitOr:
      case BitXor: supported = sameInteger; break;
      case ShiftLeft:
      case ShiftRight:
         // The count is an integer for each width of the left operand, so a bigint shifted by a
         // bigint gets no kernel.
         if (!isInteger(leftTag) || rightTag != TypeTag::Integer) return {};
         return makeFunctionKernelHandle(reinterpret_cast<void*>(&shiftKernel), left, right, functionId);
      case Int4Larger:
      case Int4Smaller: supported = leftTag == TypeTag::Integer && rightTag == TypeTag::Integer; break;
      case Int8Larger:
      case Int8Smaller: supported = leftTag == TypeTag::BigInt && rightTag == TypeTag::BigInt; break;
      // Here the right type is the count of digits, so it is an integer for doubles too.
      case Trunc: supported = (isInteger(leftTag) || leftTag == TypeTag::Double) && rightTag == TypeTag::Integer; break;
      default: break;
   }
   // These functions call the run time. The right operand is a double for the logarithms, powers
   // and arc tangent, and an integer for the two roundings, which matches how
   // doubleBinaryCallKernel reads it.
   bool doubleCall =
      leftTag == TypeTag::Double && ((rightTag == TypeTag::Double && (functionId == Log || functionId == Power || functionId == Atan2 || functionId == KvLog ||
                                                                      functionId == KvPower)) ||
                                     (rightTag == TypeTag::Integer && (functionId == Round || functionId == KvRound)));
   if (doubleCall) return makeFunctionKernelHandle(reinterpret_cast<void*>(&doubleBinaryCallKernel), left, right, functionId);
   // Add, Sub, Mul and Div also exist for dates, times and intervals. Their operand types never
   // set supported, so the date/time kernels must be asked before the string lookup below returns.
   if (BinaryKernel kernel = findDateTimeBinaryKernel(functionId, left, right))
      return makeFunctionKernelHandle(reinterpret_cast<void*>(kernel), left, right, functionId);
   if (!supported) return lookupStringBinaryKernel(functionId, left, right);
   return makeFunctionKernelHandle(reinterpret_cast<void*>(&binaryKernel), left, right, functionId);
}

}
