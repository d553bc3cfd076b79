// The engine's timestamp (microseconds since midnight of Julian day 0): the current time and its text.
#include "infra/util/DateTimeRuntime.hpp"

#include "infra/util/RuntimeException.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace norda {

namespace {

// Converts between calendar fields and two integer forms: a Julian day number, and microseconds
// counted as that day times microsecondsPerDay plus the time of day. makeTimestamp joins the
// results of makeDate and makeTime, which reject bad fields; timestampToString takes the value
// apart again through civilFromDays. The last part reduces an interval to one 128-bit length, on
// which comparison rests. The only lasting state is the instant startupTimestamp keeps from its
// first call.
constexpr const char* modulePath = "norda/rts/runtime/DateTimeRuntime";

// The proleptic Gregorian date of a day count relative to 1970-01-01 (astronomical years).
DateTimeRuntime::CivilDate civilFromDays(int64_t days) {
   // Moves day 0 to 0000-03-01. With years starting in March the leap day comes last, so one
   // formula fits the month lengths. An input of 0 becomes 719468, which gives era 4, yearOfEra
   // 369, dayOfYear 306 and so 1970-01-01.
   days += 719468;
   // Rounds towards negative infinity, so dayOfEra stays within 0 to 146096 before the shifted
   // origin too.
   const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
   const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
   const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
   const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
   const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
   const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
   const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
   // January and February end the March-based year, so they belong to the next calendar year.
   const int64_t year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
   return {year, month, day};
}

}

DateTimeRuntime::CivilDate DateTimeRuntime::dayToDate(int64_t julianDay) { return civilFromDays(julianDay - unixEpochDay); }

int64_t DateTimeRuntime::dateToDay(int64_t year, unsigned month, unsigned day) {
   // Floor division keeps the formula valid for the years before 1 BC.
   const int64_t a = (14 - static_cast<int64_t>(month)) / 12;
   const int64_t y = year + 4800 - a;
   const int64_t m = static_cast<int64_t>(month) + 12 * a - 3;
   auto floorDiv = [](int64_t n, int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); };
   // For 1970-01-01, a is 1, y is 6769 and m is 10; the sum is 2440588, which is unixEpochDay.
   return day + (153 * m + 2) / 5 + 365 * y + floorDiv(y, 4) - floorDiv(y, 100) + floorDiv(y, 400) - 32045;
}

uint32_t DateTimeRuntime::makeDate(int32_t year, int32_t month, int32_t day) {
   static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
   // The month test must precede lengths[month - 1], as it guards that index.
   bool valid = year >= 1 && year <= 294276 && month >= 1 && month <= 12 && day >= 1 &&
                day <= lengths[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
   if (!valid)
      throw RuntimeException(makeSqlstate("22008"), LocalizedString(modulePath, "date value out of range '{0}-{1}-{2}'", year, month, day));
   return static_cast<uint32_t>(dateToDay(year, static_cast<unsigned>(month), static_cast<unsigned>(day)));
}

uint64_t DateTimeRuntime::makeTime(int32_t hour, int32_t minute, double seconds) {
   // Seconds that are not a number fail the range test too.
   bool valid = hour >= 0 && hour <= 24 && minute >= 0 && minute < 60 && seconds >= 0 && seconds <= 60 && (hour < 24 || (minute == 0 && seconds == 0));
   if (!valid)
      throw RuntimeException(makeSqlstate("22008"), LocalizedString(modulePath, "time field value out of range '{0}:{1}:{2}'", hour, minute, seconds));
   const uint64_t h = hour == 24 ? 0 : static_cast<uint64_t>(hour);
   // Rounding can reach a full minute: 59.9999999 gives 60000000 microseconds. 23:59 with 60
   // seconds returns microsecondsPerDay itself, which makeTimestamp carries into the next day.
   return static_cast<uint64_t>(minute) * 60000000ull + h * 3600000000ull + static_cast<uint64_t>(std::llround(seconds * 1000000.0));
}

uint64_t DateTimeRuntime::makeTimestamp(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, double seconds) {
   const uint64_t date = makeDate(year, month, day);
   return date * microsecondsPerDay + makeTime(hour, minute, seconds);
}

int32_t DateTimeRuntime::extractYear(uint32_t day) {
   const int64_t year = dayToDate(day).year;
   return static_cast<int32_t>(year > 0 ? year : year - 1);
}

uint64_t DateTimeRuntime::currentTimestamp() {
   const auto sinceEpoch = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
   // A clock before 1970 gives a negative count; the unsigned sum wraps and still yields the right
   // value.
   return unixEpoch + static_cast<uint64_t>(sinceEpoch.count());
}

uint64_t DateTimeRuntime::startupTimestamp() {
   static const uint64_t recorded = currentTimestamp();
   return recorded;
}

std::string DateTimeRuntime::timestampToString(uint64_t timestamp) {
   const uint64_t dayNumber = timestamp / microsecondsPerDay;
   uint64_t timeOfDay = timestamp % microsecondsPerDay;
   const CivilDate date = civilFromDays(static_cast<int64_t>(dayNumber) - unixEpochDay);
   const auto fraction = static_cast<unsigned>(timeOfDay % 1000000);
   timeOfDay /= 1000000;
   const bool bc = date.year < 1;
   // Year 0 is shown as 1 and year -4712 as 4713, both marked BC.
   const auto shownYear = static_cast<unsigned>(bc ? 1 - date.year : date.year);

   char text[64];
   int length = std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u", shownYear, date.month, date.day,
                              static_cast<unsigned>(timeOfDay / 3600), static_cast<unsigned>(timeOfDay / 60 % 60),
                              static_cast<unsigned>(timeOfDay % 60));
   std::string result(text, static_cast<size_t>(length));
   if (fraction != 0) {
      length = std::snprintf(text, sizeof(text), ".%06u", fraction);
      // The fraction is not zero here, so trimming stops at a digit: 500000 ends as ".5".
      std::string digits(text, static_cast<size_t>(length));
      while (digits.back() == '0') digits.pop_back();
      result += digits;
   }
   if (bc) result += " BC";
   return result;
}

namespace {

// The wide types are needed: months times 30 can pass 32 bits, and the largest day counts in
// microseconds pass 64. One month and minus one day give 29 days, or 2505600000000.
__int128 lengthOf(data128_t interval) {
   const auto months = static_cast<int32_t>(interval.high >> 32), days = static_cast<int32_t>(interval.high);
   const int64_t wholeDays = int64_t{months} * 30 + days;
   return static_cast<__int128>(wholeDays) * static_cast<__int128>(DateTimeRuntime::microsecondsPerDay) + static_cast<int64_t>(interval.low);
}

}

data128_t DateTimeRuntime::intervalLength(data128_t interval) {
   const auto length = static_cast<unsigned __int128>(lengthOf(interval));
   return data128_t{static_cast<uint64_t>(length), static_cast<uint64_t>(length >> 64)};
}

int DateTimeRuntime::compareInterval(data128_t left, data128_t right) {
   const __int128 a = lengthOf(left), b = lengthOf(right);
   // Two comparisons give the sign; narrowing a 128-bit difference to int could lose it.
   return (a > b) - (a < b);
}

}
