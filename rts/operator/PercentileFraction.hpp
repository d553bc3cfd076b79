// The check of a percentile's fraction where the window operators receive it, and the fraction's text in the
// message that the check and the analysis of a constant fraction share.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace norda {

// The fraction as PostgreSQL's message writes it: "%g" (six significant digits), NaN as "NaN" and the
// infinities as "Infinity" and "-Infinity".
inline std::string percentileFractionText(double fraction) {
   if (std::isnan(fraction)) return "NaN";
   if (std::isinf(fraction)) return fraction < 0 ? "-Infinity" : "Infinity";
   char text[32];
   std::snprintf(text, sizeof(text), "%g", fraction);
   return text;
}

// Raises 22003 unless fraction lies in [0, 1] (NaN does not).
void checkPercentileFraction(double fraction);

}
