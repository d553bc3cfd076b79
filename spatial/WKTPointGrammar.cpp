/*
 * Writes a geography coordinate as two decimal numbers in degrees, longitude first.
 * PointGrammar::Generate has SplitCoordinate convert the stored angles, then passes each number to
 * RealPolicy::Generate, which appends to the caller's string. No state is kept between calls.
 */
#include "spatial/WKTPointGrammar.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace WKTSpatialConverter {

void RealPolicy::Generate(SpatialString& out, double x) {
   if (std::isnan(x)) {
      out += std::signbit(x) ? "-nan" : "nan";
      return;
   }
   if (std::isinf(x)) {
      out += std::signbit(x) ? "-inf" : "inf";
      return;
   }
   bool negative = std::signbit(x);
   double a = std::fabs(x);
   bool scientific = !(a == 0 || (a >= 0.001 && a < 100000));
   int exponent = 0;
   if (scientific) {
      if (a >= 1) {
         exponent = static_cast<int>(std::trunc(std::log10(a)));
         a /= std::pow(10.0, exponent);
      } else {
         double l = std::log10(a);
         // Rounds the exponent away from zero so that one digit stands before the point: for
         // 0.00025 the logarithm is about -3.6, k is 4, and the result is "2.5e-04".
         int k = -static_cast<int>(std::trunc(l)) + (l != std::trunc(l) ? 1 : 0);
         // Two steps: 10^k alone overflows for the smallest subnormal magnitudes.
         if (k > 300) {
            a *= 1e300;
            a *= std::pow(10.0, k - 300);
         } else {
            a *= std::pow(10.0, k);
         }
         exponent = -k;
      }
   }
   double integer = std::floor(a);
   const double scale = std::pow(10.0, precision);
   double fraction = std::floor((a - integer) * scale + 0.5);
   // Rounding can carry into the integer part: 1.99999999 gives a fraction of 10000000, which
   // becomes 2.0.
   if (fraction >= scale) {
      fraction = 0;
      integer += 1;
   }
   char buffer[400];
   if (negative && !(integer == 0 && fraction == 0)) out += '-';
   std::snprintf(buffer, sizeof buffer, "%.0f", integer);
   out += buffer;
   out += '.';
   // Leading zeros matter: .05 is 0500000 here and "05" once trimmed.
   std::snprintf(buffer, sizeof buffer, "%0*.0f", precision, fraction);
   std::string digits(buffer);
   while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
   out += digits;
   if (scientific) {
      out += 'e';
      if (exponent < 0) out += '-';
      int magnitude = std::abs(exponent);
      if (magnitude < 10) out += '0';
      out += std::to_string(magnitude);
   }
}

void SplitCoordinate(const GeographyCoordinate& coordinate, double& first, double& second) {
   first = DegreesLongitude(coordinate.GetLongitude()).Get();
   second = DegreesLatitude(coordinate.GetLatitude()).Get();
}

void PointGrammar::Generate(SpatialString& out, const GeographyCoordinate& coordinate) const {
   double first, second;
   SplitCoordinate(coordinate, first, second);
   RealPolicy::Generate(out, first);
   out += ' ';
   RealPolicy::Generate(out, second);
}

}
