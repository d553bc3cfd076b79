// Decimal-to-double merging: exact fast paths, and the C library's correctly rounded
// conversion for everything else.
#include "infra/osdep/MergeDouble.hpp"

#include <cstdio>
#include <cstdlib>

namespace norda {

namespace {

// Every power of ten up to 10^22 is exact in a double.
constexpr double powersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Significands up to this value convert to double exactly.
constexpr uint64_t maxExactSignificand = (uint64_t(1) << 53) - 2;

double convert(uint64_t significand, int32_t exponent) {
   if (exponent == 0) return static_cast<double>(significand);
   if (significand <= maxExactSignificand && exponent >= -22 && exponent <= 22) {
      // Both operands are exact, so the one rounding of the operation is the correct one.
      double value = static_cast<double>(significand);
      return exponent > 0 ? value * powersOfTen[exponent] : value / powersOfTen[-exponent];
   }
   // At most 20 digits, "e", a sign and 10 digits, and the terminator.
   char text[40];
   std::snprintf(text, sizeof(text), "%llue%d", static_cast<unsigned long long>(significand), static_cast<int>(exponent));
   // The text has no decimal point, so the locale does not matter.
   return std::strtod(text, nullptr);
}

}

double mergeDouble(bool negative, uint64_t significand, int32_t exponent) {
   double value = convert(significand, exponent);
   return negative ? -value : value;
}

double mergeDouble(int64_t significand, int32_t exponent) {
   bool negative = significand < 0;
   uint64_t magnitude = negative ? uint64_t(0) - static_cast<uint64_t>(significand) : static_cast<uint64_t>(significand);
   return mergeDouble(negative, magnitude, exponent);
}

}
