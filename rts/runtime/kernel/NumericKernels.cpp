// Kernels of the arithmetic, rounding, sign, root, exponential and logarithm functions of numerics on their
// scaled 64-bit integers, with 128-bit intermediates: 22003 when a result leaves 64 bits, 22012 for a zero divisor.
#include "rts/runtime/kernel/NumericKernels.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/kernel/KernelValues.hpp"
#include "rts/runtime/numeric/NumberText.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"
#include "rts/runtime/numeric/NumericScales.hpp"
#include "rts/runtime/kernel/FunctionKernelHandle.hpp"

#include <cstring>
#include <limits>

namespace norda {

namespace {

using namespace functionnumbers;
using numbertext::powersOfTen;

// The context must be the KernelContext of the handle: from is the left or only operand's type, to
// the right one's, and mode the function number.
const KernelContext& contextOf(void* context) { return *static_cast<const KernelContext*>(context); }

int64_t readWord(const void* input) {
   int64_t value;
   std::memcpy(&value, input, 8);
   return value;
}

// Narrows a 128-bit result to the stored 64 bits. The range is tested before the cast, because
// afterwards an overflow could no longer be told from a valid value.
void writeWord(void* output, __int128 value) {
   if (value < std::numeric_limits<int64_t>::min() || value > std::numeric_limits<int64_t>::max()) RuntimeException::throwOverflow();
   int64_t word = static_cast<int64_t>(value);
   std::memcpy(output, &word, 8);
}

__int128 abs128(__int128 value) { return value < 0 ? -value : value; }

// The quotient rounded half away from zero, or truncated toward zero.
__int128 divide(__int128 numerator, __int128 denominator, bool round) {
   if (denominator == 0) RuntimeException::throwDiv0();
   if (!round) return numerator / denominator;
   // Adding half the divisor with the dividend's sign makes the truncating division round away
   // from zero on ties: 7 / 2 becomes (7 + 1) / 2 = 4, and -7 / 2 becomes (-7 - 1) / 2 = -4. For
   // an odd divisor half is cut down, which still rounds right: 4 / 3 becomes (4 + 1) / 3 = 1.
   __int128 half = abs128(denominator) / 2;
   return (numerator + (numerator >= 0 ? half : -half)) / denominator;
}

// a / b at the quotient's scale, rounded half away from zero; b is a whole number when s2 is 0.
__int128 quotient(__int128 a, uint32_t p1, unsigned s1, __int128 b, unsigned s2) {
   unsigned s = numericscales::quotientScale(p1, s1, s2);
   // The dividend moves to the quotient's scale and by the divisor's: at most 36 places, done in two
   // steps so that each power of ten is one of the table's.
   __int128 numerator = a * powersOfTen[s - s1];
   // Tested before the second multiplication, as signed 128-bit overflow is undefined and could
   // not be detected from the product.
   if (abs128(numerator) > std::numeric_limits<__int128>::max() / powersOfTen[s2]) RuntimeException::throwOverflow();
   return divide(numerator * powersOfTen[s2], b, true);
}

// Brings both operands to the common scale s, where their integers can be added, subtracted or
// divided directly. Division and the rounding, power and logarithm functions are handled by
// binaryKernel before this is called.
__int128 numericFunction(uint32_t function, __int128 a, unsigned s1, __int128 b, unsigned s2) {
   unsigned s = numericscales::sumScale(s1, s2);
   __int128 left = a * powersOfTen[s - s1], right = b * powersOfTen[s - s2];
   switch (function) {
      case Add: return left + right;
      case Sub: return left - right;
      // Multiplication uses the unaligned operands: their product has scale s1 + s2, and the
      // places beyond g are cut off toward zero, not rounded.
      case Mul: {
         unsigned g = numericscales::productScale(s1, s2);
         return a * b / powersOfTen[s1 + s2 - g];
      }
      // The whole quotient, a bigint.
      case IntegerDiv: return divide(left, right, false);
      default:
         if (right == 0) RuntimeException::throwDiv0();
         // The remainder stays at scale s and takes the dividend's sign: -7.5 and 2.00 become -750
         // % 200 = -150, which is -1.50.
         return left % right;
   }
}

// Numeric op bigint: the bigint is a whole number at scale 0.
__int128 numericBigIntFunction(uint32_t function, __int128 a, unsigned s, __int128 b) {
   switch (function) {
      case Mul: return a * b;
      case IntegerDiv: return divide(a, b * powersOfTen[s], false);
      default: {
         __int128 divisor = b * powersOfTen[s];
         if (divisor == 0) RuntimeException::throwDiv0();
         return a % divisor;
      }
   }
}

void binaryKernel(QueryResources*, const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output, bool* outputNull,
                  void* context) {
   *outputNull = *leftNull || *rightNull;
   if (*outputNull) return;
   const KernelContext& types = contextOf(context);
   unsigned s1 = types.from.getSecondModifier();
   int64_t a = readWord(left);
   uint8_t function = types.mode;
   // The engine's round of a numeric is round's.
   if (function == Round || function == KvRound || function == Trunc) {
      auto digits = static_cast<int32_t>(kernelvalues::readInteger(right, types.to));
      writeWord(output, function != Trunc ? NumericRuntime::roundNumeric(a, s1, digits) : NumericRuntime::truncNumeric(a, s1, digits));
      return;
   }
   if (types.to.getTag() != TypeTag::Numeric) {
      // The lookup lets only bigint through to this point, for multiplication, division, whole
      // division and remainder.
      int64_t b = kernelvalues::readInteger(right, types.to);
      writeWord(output, function == Div ? quotient(a, types.from.getFirstModifier(), s1, b, 0) : numericBigIntFunction(function, a, s1, b));
      return;
   }
   unsigned s2 = types.to.getSecondModifier();
   int64_t b = readWord(right);
   // log(base, x) runs as Log(x, base), at the scale the base's places leave.
   if (function == Log) {
      writeWord(output, NumericRuntime::nlog(b, static_cast<uint64_t>(powersOfTen[s2]), a, static_cast<uint64_t>(powersOfTen[s1]),
                                             static_cast<int32_t>(numericscales::baseLogarithmScale(s2))));
      return;
   }
   if (function == Power) {
      unsigned s = numericscales::powerScale(s1, s2);
      // Each operand travels with the power of ten of its own scale. The result's scale is given
      // as a power of ten too, whereas nlog above takes it as a number of places.
      writeWord(output, NumericRuntime::npow(a, static_cast<uint64_t>(powersOfTen[s1]), b, static_cast<uint64_t>(powersOfTen[s2]),
                                             static_cast<uint64_t>(powersOfTen[s]), true));
      return;
   }
   // Division stands apart because its scale also depends on the left operand's precision, which
   // numericFunction does not receive.
   __int128 result = function == Div ? quotient(a, types.from.getFirstModifier(), s1, b, s2) : numericFunction(function, a, s1, b, s2);
   writeWord(output, result);
}

void unaryKernel(QueryResources*, const void* input, const bool* inputNull, void* output, bool* outputNull, void* context) {
   *outputNull = *inputNull;
   if (*inputNull) return;
   const KernelContext& types = contextOf(context);
   unsigned s = types.from.getSecondModifier();
   int64_t v = readWord(input);
   switch (types.mode) {
      // Widening before the negation lets the smallest 64-bit value become a positive number that
      // writeWord rejects as an overflow; negating it in 64 bits would be undefined.
      case Neg: writeWord(output, -static_cast<__int128>(v)); return;
      case Abs: writeWord(output, abs128(v)); return;
      case Ceil: writeWord(output, NumericRuntime::ceilNumeric(v, s)); return;
      case Floor: writeWord(output, NumericRuntime::floorNumeric(v, s)); return;
      case Sqrt:
      case Exp:
      case Ln: {
         uint32_t p = types.from.getFirstModifier();
         // The result's scale is derived from the argument's precision and scale, by a separate
         // rule for each function, and must be the one the result's reader assumes.
         unsigned scale = types.mode == Sqrt ? numericscales::squareRootScale(p, s)
            : types.mode == Exp              ? numericscales::exponentialScale(p, s)
                                             : numericscales::logarithmScale(p, s);
         auto factor = static_cast<uint64_t>(powersOfTen[s]), resultFactor = static_cast<uint64_t>(powersOfTen[scale]);
         writeWord(output, types.mode == Sqrt ? NumericRuntime::nsqrtAt(v, factor, resultFactor)
                           : types.mode == Exp ? NumericRuntime::nexp(v, factor, resultFactor)
                                               : NumericRuntime::nln(v, factor, resultFactor));
         return;
      }
      // Only Sign is left here. Its result is a plain -1, 0 or 1 at scale 0, whatever the
      // argument's scale: -5.00, stored as -500, gives -1 and not -100.
      default: writeWord(output, v < 0 ? -1 : v > 0 ? 1 : 0); return;
   }
}

bool isInteger(TypeTag tag) { return tag == TypeTag::SmallInt || tag == TypeTag::Integer || tag == TypeTag::BigInt; }

}

// A function added here also needs its own case in unaryKernel, whose default would otherwise
// return the sign.
KernelHandle lookupNumericUnaryKernel(uint32_t functionId, Type argument) {
   if (argument.getTag() != TypeTag::Numeric) return {};
   switch (functionId) {
      case Neg:
      case Abs:
      case Ceil:
      case Floor:
      case Sign:
      case Sqrt:
      case Exp:
      case Ln: return makeFunctionKernelHandle(reinterpret_cast<void*>(&unaryKernel), argument, argument, functionId);
      default: return {};
   }
}

// Accepts only the pairs binaryKernel can tell apart by the right type's tag; all others get an
// empty handle. A smallint or integer is accepted as a count of digits but not as a factor or
// divisor, where a bigint is required.
KernelHandle lookupNumericBinaryKernel(uint32_t functionId, Type left, Type right) {
   if (left.getTag() != TypeTag::Numeric) return {};
   TypeTag r = right.getTag();
   bool supported = false;
   switch (functionId) {
      case Add:
      case Sub:
      case Power:
      case Log: supported = r == TypeTag::Numeric; break;
      case Mul:
      case Div:
      case IntegerDiv:
      case Mod: supported = r == TypeTag::Numeric || r == TypeTag::BigInt; break;
      case Round:
      case KvRound:
      case Trunc: supported = isInteger(r); break;
      default: break;
   }
   if (!supported) return {};
   return makeFunctionKernelHandle(reinterpret_cast<void*>(&binaryKernel), left, right, functionId);
}

}
