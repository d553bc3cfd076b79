// The mathematics of numerics and doubles that generated code and the kernels call: rounding, rescaling
// multiplication, width_bucket, factorial, powers, roots, logarithms, the trigonometric functions, random(),
// and the normal density.
#include "infra/osdep/MergeDouble.hpp"
#include "infra/osdep/RandomSource.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/numeric/NumberText.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"

#include <cmath>
#include <limits>
#include <random>
#include <utility>

namespace norda {

namespace {

using numbertext::powersOfTen;

constexpr const char* moduleName = "norda/rts/runtime/NumericRuntime";

[[noreturn]] void raise(Sqlstate state, const char* message) { throw RuntimeException(state, LocalizedString(moduleName, message)); }

int64_t fitting(__int128 value) {
   if (value < std::numeric_limits<int64_t>::min() || value > std::numeric_limits<int64_t>::max()) RuntimeException::throwOverflow();
   return static_cast<int64_t>(value);
}

// 10^d as a double, +infinity above 10^308 and 0 below 10^-308.
double decimalFactor(int d) {
   if (d > 308) return std::numeric_limits<double>::infinity();
   if (d < -308) return 0.0;
   return std::pow(10.0, d);
}

// x scaled by 10^d, for negative d by division so that 10^-d stays exact.
double scaleUp(double x, int d) { return d >= 0 ? x * decimalFactor(d) : x / decimalFactor(-d); }
double scaleDown(double x, int d) { return d >= 0 ? x / decimalFactor(d) : x * decimalFactor(-d); }

// x with its digits after the d-th place rounded or cut by the whole-number function; a finite x whose
// scaled value is 2^52 or more has no such digits, and scaling it could overflow to infinity
// (round(1e308, 2)) or move it, so it is returned as it is. Beyond 308 places 10^d is no double, and scaling
// by it would give infinity times zero (NaN): left of 10^308 no finite x has a digit (a zero of x's sign is
// left), right of 10^-308 x is scaled in two steps, and from 340 places on not even the smallest subnormal
// has a digit past the place.
template <class Whole>
double toPlaces(double x, int d, Whole whole) {
   if (!std::isfinite(x)) return x;
   if (d < -308) return std::copysign(0.0, x);
   if (d > 308) {
      if (d >= 340) return x;
      double rest = decimalFactor(d - 308);
      double scaled = x * decimalFactor(308) * rest;
      if (!(std::fabs(scaled) < 0x1p52)) return x;
      return whole(scaled) / rest / decimalFactor(308);
   }
   double scaled = scaleUp(x, d);
   if (d > 0 && !(std::fabs(scaled) < 0x1p52)) return x;
   return scaleDown(whole(scaled), d);
}

// Whether rounding v at scale s to d places is trivial: 0 when no digit is left, v when none is dropped.
bool trivialRounding(int64_t v, unsigned s, int d, int64_t& result) {
   if (d < 0 && (d < -18 || static_cast<unsigned>(static_cast<int>(s) - d) > 18)) {
      result = 0;
      return true;
   }
   if (d >= static_cast<int>(s)) {
      result = v;
      return true;
   }
   return false;
}

enum class PowerProblem : uint8_t { None, ZeroToNegative, Complex, Overflow, Underflow };

// base^exponent as power() of doubles computes it, 0 with the problem where it fails: zero to a negative power,
// a negative base to a fractional power, and a result of finite operands beyond the doubles (infinite) or
// below them (0 of a base other than 0).
double doublePower(double base, double exponent, PowerProblem& problem) {
   problem = PowerProblem::None;
   if (base == 0) {
      if (exponent < 0) problem = PowerProblem::ZeroToNegative;
      // The library's power keeps the sign of a negative zero to an odd power and answers NaN to a NaN one.
      return exponent < 0 ? 0.0 : exponent == 0 ? 1.0 : std::pow(base, exponent);
   }
   if (base < 0 && (std::isnan(exponent) || exponent != std::floor(exponent))) {
      problem = PowerProblem::Complex;
      return 0.0;
   }
   double result = std::pow(base, exponent);
   if (std::isfinite(base) && std::isfinite(exponent)) {
      if (std::isinf(result)) problem = PowerProblem::Overflow;
      else if (result == 0) problem = PowerProblem::Underflow;
   }
   return problem == PowerProblem::None ? result : 0.0;
}

double raisingPower(double base, double exponent) {
   PowerProblem problem;
   double result = doublePower(base, exponent, problem);
   switch (problem) {
      case PowerProblem::None: return result;
      case PowerProblem::ZeroToNegative: raise(makeSqlstate("2201F"), "zero raised to a negative power is undefined");
      case PowerProblem::Complex: raise(makeSqlstate("2201F"), "a negative number raised to a non-integer power yields a complex result");
      case PowerProblem::Overflow: RuntimeException::throwDoubleOverflow();
      case PowerProblem::Underflow: RuntimeException::throwDoubleUnderflow();
   }
   return result;
}

double maskedPower(double base, double exponent, bool& failed) {
   PowerProblem problem;
   double result = doublePower(base, exponent, problem);
   failed = problem != PowerProblem::None;
   return result;
}

void checkBuckets(int32_t count, bool equalBounds) {
   if (count <= 0) raise(makeSqlstate("2201G"), "count must be greater than zero");
   if (equalBounds) raise(makeSqlstate("2201G"), "lower bound cannot equal upper bound");
}

// The bucket past the last one, which the largest count cannot number.
int32_t bucketAfter(int32_t count) {
   if (count == std::numeric_limits<int32_t>::max()) RuntimeException::throwIntegerOutOfRange(4);
   return count + 1;
}

template <typename Wide, typename T>
int32_t bucketOf(T operand, T low, T high, int32_t count) {
   if (low < high) {
      if (operand < low) return 0;
      if (operand >= high) return bucketAfter(count);
      return static_cast<int32_t>((static_cast<Wide>(operand) - low) * count / (static_cast<Wide>(high) - low) + 1);
   }
   if (operand > low) return 0;
   if (operand <= high) return bucketAfter(count);
   return static_cast<int32_t>((static_cast<Wide>(low) - operand) * count / (static_cast<Wide>(low) - high) + 1);
}

double checkedLn(double value) {
   if (std::isnan(value)) return value;
   if (value < 0) RuntimeException::throwInvalidArgumentForLogNegative();
   if (value == 0) RuntimeException::throwInvalidArgumentForLogZero();
   return std::log(value);
}

// The root of x rounded to the nearest integer, halves up.
uint64_t roundedRoot(unsigned __int128 x) {
   // The floor of the root by bisection: it is below 2^64.
   unsigned __int128 low = 0, high = (unsigned __int128)1 << 64;
   while (high - low > 1) {
      unsigned __int128 middle = (low + high) / 2;
      if (middle * middle <= x) low = middle;
      else high = middle;
   }
   // (low + 1/2)^2 = low^2 + low + 1/4 lies below x exactly when x - low^2 > low.
   return static_cast<uint64_t>(x - low * low > low ? low + 1 : low);
}

[[noreturn]] void raiseNegativeRoot() { raise(makeSqlstate("2201F"), "cannot take square root of a negative number"); }

}

double NumericRuntime::roundDouble(double x, int d) {
   if (d == 0) return std::nearbyint(x);
   return toPlaces(x, d, [](double v) { return std::round(v); });
}

double NumericRuntime::kvroundDouble(double x, int d) {
   double result;
   if (d > 308 || d < -308) {
      result = toPlaces(x, d, [](double v) { return std::round(v); });
   } else if (d > 0) {
      double integral;
      double fraction = std::modf(x, &integral);
      result = integral + scaleDown(std::round(scaleUp(fraction, d)), d);
   } else {
      result = scaleDown(std::round(scaleUp(x, d)), d);
   }
   return result == 0 ? 0.0 : result;
}

double NumericRuntime::truncDouble(double x, int d) {
   return toPlaces(x, d, [](double v) { return std::trunc(v); });
}

int64_t NumericRuntime::roundNumeric(int64_t v, unsigned s, int d) {
   int64_t result;
   if (trivialRounding(v, s, d, result)) return result;
   __int128 unit = powersOfTen[s - d];
   __int128 moved = static_cast<__int128>(v) + (v >= 0 ? unit / 2 : -(unit / 2));
   return fitting(moved - moved % unit);
}

int64_t NumericRuntime::truncNumeric(int64_t v, unsigned s, int d) {
   int64_t result;
   if (trivialRounding(v, s, d, result)) return result;
   return v - v % powersOfTen[s - d];
}

int64_t NumericRuntime::ceilNumeric(int64_t v, unsigned s) {
   if (s == 0) return v;
   __int128 unit = powersOfTen[s];
   __int128 moved = static_cast<__int128>(v) + (v >= 0 ? unit - 1 : 0);
   return fitting(moved - moved % unit);
}

int64_t NumericRuntime::floorNumeric(int64_t v, unsigned s) {
   if (s == 0) return v;
   __int128 unit = powersOfTen[s];
   __int128 moved = static_cast<__int128>(v) - (v < 0 ? unit - 1 : 0);
   return fitting(moved - moved % unit);
}

int64_t NumericRuntime::numericMulDiv(int64_t a, int64_t b, int64_t c) {
   if (c == 0) RuntimeException::throwDiv0();
   __int128 product = static_cast<__int128>(a) * b;
   return fitting(c == -1 ? -product : product / c);
}

int64_t NumericRuntime::meanOfWrappedSum(int64_t sum, int64_t wraps, int64_t count, int64_t factor) {
   // |total| < count × 2^63 ≤ 2^126; the remainder times the factor stays below count × factor.
   __int128 total = static_cast<__int128>(sum) + static_cast<__int128>(static_cast<unsigned __int128>(static_cast<__int128>(wraps)) << 64);
   bool negative = total < 0;
   unsigned __int128 magnitude = static_cast<unsigned __int128>(negative ? -total : total);
   unsigned __int128 divisor = static_cast<unsigned __int128>(count);
   unsigned __int128 quotient = magnitude / divisor, remainder = magnitude % divisor;
   constexpr unsigned __int128 largest = static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max());
   if (quotient > largest) RuntimeException::throwOverflow();
   unsigned __int128 scaledRemainder = remainder * static_cast<unsigned __int128>(factor);
   unsigned __int128 mean = quotient * static_cast<unsigned __int128>(factor) + scaledRemainder / divisor;
   if ((scaledRemainder % divisor) * 2 >= divisor) ++mean;
   if (mean > largest) RuntimeException::throwOverflow();
   return negative ? -static_cast<int64_t>(mean) : static_cast<int64_t>(mean);
}

namespace {

using UInt128 = unsigned __int128;

constexpr UInt128 int64Largest = static_cast<UInt128>(std::numeric_limits<int64_t>::max());
// A quotient of a remainder times ten stays below 2^127 for denominators below 2^123.
constexpr UInt128 denominatorLimit = static_cast<UInt128>(1) << 123;

// A number of 256 bits, for the variance's numerator: count times squares of up to 2^187, less a sum's square.
struct UInt256 {
   UInt128 high = 0, low = 0;
};

UInt256 wideProduct(UInt128 a, UInt128 b) {
   const UInt128 mask = ~uint64_t{0};
   UInt128 lowest = (a & mask) * (b & mask), middle1 = (a >> 64) * (b & mask), middle2 = (a & mask) * (b >> 64);
   UInt128 middle = (lowest >> 64) + (middle1 & mask) + (middle2 & mask);
   return {(a >> 64) * (b >> 64) + (middle1 >> 64) + (middle2 >> 64) + (middle >> 64), (middle << 64) | (lowest & mask)};
}

UInt256 wideDifference(UInt256 a, UInt256 b) { return {a.high - b.high - (a.low < b.low), a.low - b.low}; }

// Carries × 2^62 + low as one number.
__int128 wideValue(const int64_t* words, unsigned carries, unsigned low) { return (static_cast<__int128>(words[carries]) << 62) + words[low]; }

// The sum of the squares, high × 2^124 + carries × 2^62 + low; 22003 for a word below zero, which no sum of
// squares has.
UInt256 squaresOf(const int64_t* words) {
   const int64_t high = words[NumericRuntime::DeviationSquareHigh], carries = words[NumericRuntime::DeviationSquareCarries],
                 low = words[NumericRuntime::DeviationSquares];
   if (high < 0 || carries < 0 || low < 0) RuntimeException::throwOverflow();
   const UInt128 lower = (static_cast<UInt128>(carries) << 62) + static_cast<UInt128>(low);
   const UInt128 sum = lower + (static_cast<UInt128>(high & 15) << 124);
   return {static_cast<UInt128>(high >> 4) + (sum < lower), sum};
}

struct DeviationQuotient {
   UInt128 quotient, remainder, denominator;
};

// The quotient and remainder of the variance's numerator (count × squares − sum²) by its denominator (count ×
// (count − 1) for a sample, count² for a population); a negative shift moves into the denominator as powers of ten.
DeviationQuotient deviationQuotient(const int64_t* words, int64_t& shift) {
   const int64_t count = words[NumericRuntime::DeviationCount];
   const __int128 sum = wideValue(words, NumericRuntime::DeviationSumCarries, NumericRuntime::DeviationSum);
   const UInt256 squares = squaresOf(words);
   if (count < 1) RuntimeException::throwOverflow();
   const UInt128 magnitude = static_cast<UInt128>(sum < 0 ? -sum : sum);
   // Below 2^256: the count is below 2^63 and the squares below 2^187.
   UInt256 scaled = wideProduct(static_cast<UInt128>(count), squares.low);
   scaled.high += static_cast<UInt128>(count) * squares.high;
   // Never negative: the squares bound the sum's square.
   const UInt256 numerator = wideDifference(scaled, wideProduct(magnitude, magnitude));
   UInt128 denominator = static_cast<UInt128>(static_cast<__int128>(count) * (words[NumericRuntime::DeviationSample] ? count - 1 : count));
   for (; shift < 0; ++shift) {
      if (denominator >= denominatorLimit) RuntimeException::throwOverflow();
      denominator *= 10;
   }
   if (denominator == 0 || denominator >= denominatorLimit || numerator.high >= denominator) RuntimeException::throwOverflow();
   // Long division, one bit at a time: the remainder stays below the denominator, below 2^123.
   UInt128 quotient = 0, remainder = numerator.high;
   for (int bit = 127; bit >= 0; --bit) {
      remainder = (remainder << 1) | ((numerator.low >> bit) & 1);
      quotient <<= 1;
      if (remainder >= denominator) {
         remainder -= denominator;
         quotient |= 1;
      }
   }
   return {quotient, remainder, denominator};
}

UInt128 squareRootFloor(UInt128 n) {
   UInt128 root = 0, bit = static_cast<UInt128>(1) << 126;
   while (bit > n) bit >>= 2;
   for (; bit != 0; bit >>= 2) {
      if (n >= root + bit) {
         n -= root + bit;
         root = (root >> 1) + bit;
      } else {
         root >>= 1;
      }
   }
   return root;
}

}

int64_t NumericRuntime::varianceOfDeviations(const int64_t* words) {
   int64_t shift = words[DeviationShift];
   auto [quotient, remainder, denominator] = deviationQuotient(words, shift);
   for (; shift > 0 && quotient <= int64Largest; --shift) {
      remainder *= 10;
      quotient = quotient * 10 + remainder / denominator;
      remainder %= denominator;
   }
   if (remainder * 2 >= denominator) ++quotient;
   if (quotient > int64Largest) RuntimeException::throwOverflow();
   return static_cast<int64_t>(quotient);
}

int64_t NumericRuntime::deviationOfDeviations(const int64_t* words) {
   int64_t shift = words[DeviationShift];
   // x = the variance times ten to the shift; the root rounded is ⌊(⌊√⌊4x⌋⌋ + 1) / 2⌋, and ⌊4x⌋ = 4⌊x⌋ + ⌊4r / d⌋.
   auto [quotient, remainder, denominator] = deviationQuotient(words, shift);
   // From 2^124 on, ten times the quotient has a root beyond 64 bits.
   constexpr UInt128 quotientLimit = static_cast<UInt128>(1) << 124;
   for (; shift > 0; --shift) {
      if (quotient >= quotientLimit) RuntimeException::throwOverflow();
      remainder *= 10;
      quotient = quotient * 10 + remainder / denominator;
      remainder %= denominator;
   }
   if (quotient >= (static_cast<UInt128>(1) << 126)) RuntimeException::throwOverflow();
   UInt128 root = (squareRootFloor(4 * quotient + 4 * remainder / denominator) + 1) / 2;
   if (root > int64Largest) RuntimeException::throwOverflow();
   return static_cast<int64_t>(root);
}

int64_t NumericRuntime::numericMulDivMask(int64_t a, int64_t b, int64_t c) {
   if (c == 0) return 0;
   __int128 product = static_cast<__int128>(a) * b;
   // The low 64 bits, without a check.
   return static_cast<int64_t>(static_cast<unsigned __int128>(c == -1 ? -product : product / c));
}

int32_t NumericRuntime::widthBucketInteger(int32_t operand, int32_t low, int32_t high, int32_t count) {
   checkBuckets(count, low == high);
   return bucketOf<int64_t>(operand, low, high, count);
}

int32_t NumericRuntime::widthBucketNumeric(int64_t operand, int64_t low, int64_t high, int32_t count) {
   checkBuckets(count, low == high);
   return bucketOf<__int128>(operand, low, high, count);
}

int32_t NumericRuntime::widthBucketDouble(double operand, double low, double high, int32_t count) {
   // A NaN has no bucket; the truncation of a NaN bucket would give a meaningless number.
   if (std::isnan(operand) || std::isnan(low) || std::isnan(high)) raise(makeSqlstate("2201G"), "operand, lower bound, and upper bound cannot be NaN");
   // An infinite range has no buckets of a width: every finite operand would fall into the first.
   if (std::isinf(low) || std::isinf(high)) raise(makeSqlstate("2201G"), "lower and upper bounds must be finite");
   checkBuckets(count, low == high);
   if (low < high) {
      if (operand < low) return 0;
      if (operand >= high) return bucketAfter(count);
      return static_cast<int32_t>(count * (operand - low) / (high - low) + 1.0);
   }
   if (operand > low) return 0;
   if (operand <= high) return bucketAfter(count);
   return static_cast<int32_t>(count * (low - operand) / (low - high) + 1.0);
}

int64_t NumericRuntime::factorial(int64_t n) {
   if (n <= 1) return 1;
   if (n > 20) RuntimeException::throwOverflow();
   int64_t result = 1;
   for (int64_t i = 2; i <= n; ++i) result *= i;
   return result;
}

double NumericRuntime::ipow(int32_t base, int32_t exponent) { return raisingPower(base, exponent); }

double NumericRuntime::ipowMask(int32_t base, int32_t exponent, bool& failed) { return maskedPower(base, exponent, failed); }

double NumericRuntime::bipow(int64_t base, int64_t exponent) {
   return raisingPower(static_cast<double>(base), static_cast<double>(exponent));
}

double NumericRuntime::bipowMask(int64_t base, int64_t exponent, bool& failed) {
   return maskedPower(static_cast<double>(base), static_cast<double>(exponent), failed);
}

double NumericRuntime::fpow(double base, double exponent) { return raisingPower(base, exponent); }

double NumericRuntime::fpowMask(double base, double exponent, bool& failed) { return maskedPower(base, exponent, failed); }

int64_t NumericRuntime::npow(int64_t base, uint64_t baseFactor, int64_t exponent, uint64_t exponentFactor, uint64_t resultFactor, bool checked) {
   if (base == 0) {
      if (exponent == 0) return static_cast<int64_t>(resultFactor);
      if (exponent < 0 && checked) RuntimeException::throwDiv0();
      return 0;
   }
   // The power of a negative number is real only for whole exponents; without this check the NaN
   // of std::pow would be reported as an overflow.
   if (base < 0 && exponent % static_cast<int64_t>(exponentFactor) != 0) {
      if (checked) raise(makeSqlstate("2201F"), "a negative number raised to a non-integer power yields a complex result");
      return 0;
   }
   // In extended precision: its 64-bit mantissa holds every digit a result of the 64-bit value can show
   // (99999.5 ^ 2 at scale 8 is 9999900000.25000000, where a double leaves the last digits noise).
   long double r = static_cast<long double>(resultFactor) * std::pow(static_cast<long double>(base) / static_cast<long double>(baseFactor),
                                                                      static_cast<long double>(exponent) / static_cast<long double>(exponentFactor));
   r = r >= 0 ? r + 0.5L : r - 0.5L;
   constexpr long double limit = 9223372036854775808.0L;
   if (!(r >= -limit && r < limit)) {
      if (checked) RuntimeException::throwOverflow();
      return 0;
   }
   return static_cast<int64_t>(r);
}

int64_t NumericRuntime::bisqrt(int64_t value) {
   if (value < 0) raiseNegativeRoot();
   return static_cast<int64_t>(roundedRoot(static_cast<unsigned __int128>(value)));
}

int32_t NumericRuntime::isqrt(int32_t value) {
   if (value < 0) raiseNegativeRoot();
   return static_cast<int32_t>(roundedRoot(static_cast<unsigned __int128>(value)));
}

int64_t NumericRuntime::nsqrt(int64_t value, int64_t factor) {
   if (value < 0) raiseNegativeRoot();
   // sqrt(value / factor) * factor = sqrt(value * factor), which fits the 128 bits.
   return static_cast<int64_t>(roundedRoot(static_cast<unsigned __int128>(value) * static_cast<unsigned __int128>(factor)));
}

namespace {

long double numericValue(int64_t value, uint64_t factor) { return static_cast<long double>(value) / static_cast<long double>(factor); }

// x at the result's scale factor, rounded half away from zero; 22003 beyond 64 bits.
int64_t atFactor(long double x, uint64_t resultFactor) {
   long double scaled = std::round(x * static_cast<long double>(resultFactor));
   constexpr long double limit = 9223372036854775808.0L;
   if (!(scaled < limit && scaled >= -limit)) RuntimeException::throwOverflow();
   return static_cast<int64_t>(scaled);
}

long double checkedLogarithm(int64_t value, uint64_t factor) {
   if (value < 0) RuntimeException::throwInvalidArgumentForLogNegative();
   if (value == 0) RuntimeException::throwInvalidArgumentForLogZero();
   return std::log(numericValue(value, factor));
}

}

int64_t NumericRuntime::nsqrtAt(int64_t value, uint64_t factor, uint64_t resultFactor) {
   if (value < 0) raiseNegativeRoot();
   return atFactor(std::sqrt(numericValue(value, factor)), resultFactor);
}

int64_t NumericRuntime::nexp(int64_t value, uint64_t factor, uint64_t resultFactor) {
   long double x = numericValue(value, factor);
   // Beyond e^44 no result fits 64 bits at any scale, and expl itself would overflow far later.
   if (x > 44) RuntimeException::throwOverflow();
   return atFactor(std::exp(x), resultFactor);
}

int64_t NumericRuntime::nln(int64_t value, uint64_t factor, uint64_t resultFactor) { return atFactor(checkedLogarithm(value, factor), resultFactor); }

int64_t NumericRuntime::nlog(int64_t base, uint64_t baseFactor, int64_t value, uint64_t factor, int32_t resultScale) {
   const auto resultFactor = static_cast<uint64_t>(powersOfTen[resultScale]);
   long double baseLogarithm = checkedLogarithm(base, baseFactor), logarithm = checkedLogarithm(value, factor);
   if (base == static_cast<int64_t>(baseFactor)) RuntimeException::throwDiv0();
   // The common logarithm directly, so that log(1000) is 3 exactly rather than a quotient of two roundings.
   if (static_cast<__int128>(base) == static_cast<__int128>(baseFactor) * 10) return atFactor(std::log10(numericValue(value, factor)), resultFactor);
   return atFactor(logarithm / baseLogarithm, resultFactor);
}

double NumericRuntime::fsqrt(double value) {
   if (value < 0) raiseNegativeRoot();
   return std::sqrt(value);
}

double NumericRuntime::fsqrtMask(double value, bool& failed) {
   failed = value < 0;
   return failed ? 0.0 : std::sqrt(value);
}

double NumericRuntime::fcbrt(double value) { return std::cbrt(value); }

double NumericRuntime::fexp(double value) {
   double result = std::exp(value);
   if (std::isinf(result) && std::isfinite(value)) RuntimeException::throwDoubleOverflow();
   if (result == 0 && std::isfinite(value)) RuntimeException::throwDoubleUnderflow();
   return result;
}

namespace {

double finiteArgument(double value) {
   if (std::isinf(value)) RuntimeException::throwInputOutOfRange();
   return value;
}

}

double NumericRuntime::fcot(double value) {
   // The sign of a zero tangent carries over: the cotangent of -0 is -Infinity.
   return 1.0 / std::tan(finiteArgument(value));
}

double NumericRuntime::fsin(double value) { return std::sin(finiteArgument(value)); }

double NumericRuntime::fcos(double value) { return std::cos(finiteArgument(value)); }

double NumericRuntime::ftan(double value) { return std::tan(finiteArgument(value)); }

uint64_t NumericRuntime::randomBits() {
   thread_local std::mt19937_64 generator{(uint64_t{randomDeviceValue()} << 32) | randomDeviceValue()};
   return generator();
}

double NumericRuntime::fatan(double value) { return std::atan(value); }

double NumericRuntime::fatan2(double y, double x) { return std::atan2(y, x); }

double NumericRuntime::ln(double value) { return checkedLn(value); }

double NumericRuntime::lnMask(double value, bool& failed) {
   failed = !(value > 0);
   if (failed) return 0.0;
   double result = std::log(value);
   failed = !std::isfinite(result);
   return result;
}

double NumericRuntime::log(double value, double base) {
   if (base == 10) {
      if (std::isnan(value)) return value;
      checkedLn(value);
      return std::log10(value);
   }
   double numerator = checkedLn(value);
   double denominator = checkedLn(base);
   if (denominator == 0) RuntimeException::throwDiv0();
   return numerator / denominator;
}

double NumericRuntime::logMask(double value, double base, bool& failed) {
   failed = !(value > 0) || !(base > 0);
   if (failed) return 0.0;
   if (base == 1) {
      failed = true;
      return 0.0;
   }
   double result = base == 10 ? std::log10(value) : std::log(value) / std::log(base);
   failed = !std::isfinite(result);
   return result;
}

double NumericRuntime::acos(double value) {
   if (std::isnan(value)) return value;
   if (value < -1 || value > 1) RuntimeException::throwInputOutOfRange();
   return std::acos(value);
}

double NumericRuntime::acosMask(double value, bool& failed) {
   failed = value < -1 || value > 1;
   return failed ? value : std::acos(value);
}

double NumericRuntime::asin(double value) {
   if (std::isnan(value)) return value;
   if (value < -1 || value > 1) RuntimeException::throwInputOutOfRange();
   return std::asin(value);
}

double NumericRuntime::asinMask(double value, bool& failed) {
   failed = value < -1 || value > 1;
   return failed ? value : std::asin(value);
}

double NumericRuntime::gaussianDensity(double x, double mean, double deviation) {
   if (deviation == 0) return x == mean ? std::numeric_limits<double>::infinity() : 0.0;
   double difference = x - mean;
   return std::pow(2.718281828459045, difference * difference / (-2 * deviation * deviation)) * (1 / (2.5066282746310002 * deviation));
}

double NumericRuntime::mergeDoubleSigned(int64_t mantissa, int32_t exponent) { return mergeDouble(mantissa, exponent); }

}
