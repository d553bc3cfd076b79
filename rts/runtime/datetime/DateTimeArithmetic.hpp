// Arithmetic of dates, times, timestamps and intervals: day counts, calendar months, differences, and the
// scaling of intervals; every sum is formed in 64 bits and checked against the range of its result. Generated
// code calls the exported ones.
#pragma once

#include "infra/util/Data128.hpp"

#include <cstdint>

namespace norda {

#define NORDA_EXPORT [[gnu::visibility("default")]]

class DateTimeArithmetic {
   public:
   // The date days later; 22008 "date out of range" outside 4713-01-01 BC to 294276-12-31.
   NORDA_EXPORT static uint32_t addDays(uint32_t date, int64_t days);
   // Days from b to a.
   static int32_t subtractDates(uint32_t a, uint32_t b) { return static_cast<int32_t>(static_cast<int64_t>(a) - static_cast<int64_t>(b)); }
   // The months first (the day cut to the end of a shorter month), then the days, then the microseconds;
   // negate subtracts. 22008 "timestamp out of range" when the result leaves the range.
   static uint64_t addInterval(uint64_t timestamp, data128_t interval, bool negate);
   // The same for a timestamptz: months and days move the wall clock of the transaction's zone.
   static uint64_t addIntervalInZone(uint64_t instant, data128_t interval, bool negate);
   // A time of day moved by the interval's microseconds, around the clock.
   static uint64_t addIntervalToTime(uint64_t time, data128_t interval, bool negate);
   // a - b as days and microseconds of one sign.
   NORDA_EXPORT static data128_t subtractTimestamps(uint64_t a, uint64_t b);
   // a - b as microseconds.
   NORDA_EXPORT static data128_t subtractTimes(uint64_t a, uint64_t b);
   // Part by part; 22008 "interval out of range" when a part overflows.
   NORDA_EXPORT static data128_t addIntervals(data128_t a, data128_t b, bool negate);
   // Each part scaled; the fractions of months carry into days (30 a month) and those of days into
   // microseconds. 22008 for a factor that is not finite or a part that overflows.
   NORDA_EXPORT static data128_t multiplyInterval(data128_t interval, double factor);
   // Each part times the integer, exactly; 22008 when a part overflows.
   NORDA_EXPORT static data128_t multiplyIntervalByInteger(data128_t interval, int64_t factor);
   // Each part divided, the fractions carrying down as in multiplyInterval; 22012 for a divisor of 0, 22008
   // for one that is not finite or a part that overflows.
   NORDA_EXPORT static data128_t divideInterval(data128_t interval, double divisor);
   // 22008 when a part is the smallest value of its width.
   NORDA_EXPORT static data128_t negateInterval(data128_t interval);
   // Each part made non-negative by itself; 22008 when a part is the smallest value of its width.
   NORDA_EXPORT static data128_t absInterval(data128_t interval);
};

}
