// The in-place rewrites that make equal values of loose byte forms hash alike inside arrays and records: a double
// zero as 0.0 and every NaN as one NaN, an interval as its length.
#pragma once

#include "infra/util/Data128.hpp"
#include "infra/util/DateTimeRuntime.hpp"

#include <cmath>
#include <cstring>
#include <limits>

namespace norda::hashnormalisation {

inline void normaliseDoubleAt(char* at) {
   double value;
   std::memcpy(&value, at, sizeof value);
   if (value == 0.0) value = 0.0;
   if (std::isnan(value)) value = std::numeric_limits<double>::quiet_NaN();
   std::memcpy(at, &value, sizeof value);
}

inline void normaliseIntervalAt(char* at) {
   data128_t value;
   std::memcpy(&value, at, sizeof value);
   value = DateTimeRuntime::intervalLength(value);
   std::memcpy(at, &value, sizeof value);
}

}
