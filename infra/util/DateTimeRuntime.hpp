// The engine's timestamp (microseconds since midnight of Julian day 0): the current time and its text.
#pragma once

#include "infra/util/Data128.hpp"

#include <cstdint>
#include <string>

namespace norda {

class DateTimeRuntime {
   public:
   // 1970-01-01 00:00:00 UTC as an engine timestamp.
   static constexpr uint64_t unixEpoch = 210866803200000000ull;
   static constexpr uint64_t microsecondsPerDay = 86400000000ull;
   // The Julian day number of 1970-01-01.
   static constexpr int64_t unixEpochDay = 2440588;
   // The Julian day number of 1900-01-01, the day a time of day without a date lies on.
   static constexpr uint64_t timeOfDayDay = 2415021;
   // 4713-01-01 BC 00:00 and 294276-12-31 23:59:59.999999, the valid timestamps.
   static constexpr uint64_t minTimestamp = 3283200000000ull;
   static constexpr uint64_t maxTimestamp = 9435184819199999999ull;

   // A proleptic Gregorian date with astronomical years (year 0 is 1 BC).
   struct CivilDate {
      int64_t year;
      unsigned month;
      unsigned day;
   };
   static CivilDate dayToDate(int64_t julianDay);
   static bool isLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
   // The Julian day number of a date; the fields are not checked.
   static int64_t dateToDay(int64_t year, unsigned month, unsigned day);

   // The date of years 1 to 294276; 22008 "date value out of range" for any other date.
   static uint32_t makeDate(int32_t year, int32_t month, int32_t day);
   // 22008 for fields out of range; hour 24 with nothing after it is midnight, seconds of 60
   // carry into the next minute.
   static uint64_t makeTime(int32_t hour, int32_t minute, double seconds);
   // The date is checked first.
   static uint64_t makeTimestamp(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, double seconds);
   // The year of a day number, BC years negative and without a year 0 (1 BC is -1).
   static int32_t extractYear(uint32_t day);

   // The current time in universal time, from the system clock.
   static uint64_t currentTimestamp();
   // The current time at the first call (thread-safe), the same value at every later call.
   static uint64_t startupTimestamp();
   // "YYYY-MM-DD hh:mm:ss", then ".ffffff" without trailing zeros when there is a fraction of a
   // second; years before 1 are written as their BC year with " BC" appended.
   static std::string timestampToString(uint64_t timestamp);

   // An interval holds its signed microseconds in the low word and its signed months and days in
   // the high and low halves of the high word; the parts are never normalised against each other.
   // Its length: every microsecond of it, a month counted as 30 days and a day as 24 hours, as a
   // signed 128-bit number (low word first). Intervals compare, equal and hash by their lengths, so
   // 1 month = 30 days and 1 day = 24 hours; a length of microseconds alone is the value itself.
   static data128_t intervalLength(data128_t interval);
   // -1, 0 or 1, by the lengths.
   static int compareInterval(data128_t left, data128_t right);
};

}
