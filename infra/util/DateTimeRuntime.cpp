// The engine's timestamp (microseconds since midnight of Julian day 0): the current time and its text.
#include "infra/util/DateTimeRuntime.hpp"

#include <chrono>
#include <cstdio>

namespace norda {

namespace {

constexpr uint64_t microsecondsPerDay = 86400000000ull;
// Julian day number of 1970-01-01.
constexpr int64_t unixEpochDay = 2440588;

struct CivilDate {
   int64_t year;
   unsigned month;
   unsigned day;
};

// The proleptic Gregorian date of a day count relative to 1970-01-01 (astronomical years).
CivilDate civilFromDays(int64_t days) {
   days += 719468;
   const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
   const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
   const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
   const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
   const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
   const unsigned day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
   const unsigned month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
   const int64_t year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
   return {year, month, day};
}

}

uint64_t DateTimeRuntime::currentTimestamp() {
   const auto sinceEpoch = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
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
   const auto shownYear = static_cast<unsigned>(bc ? 1 - date.year : date.year);

   char text[64];
   int length = std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u", shownYear, date.month, date.day,
                              static_cast<unsigned>(timeOfDay / 3600), static_cast<unsigned>(timeOfDay / 60 % 60),
                              static_cast<unsigned>(timeOfDay % 60));
   std::string result(text, static_cast<size_t>(length));
   if (fraction != 0) {
      length = std::snprintf(text, sizeof(text), ".%06u", fraction);
      std::string digits(text, static_cast<size_t>(length));
      while (digits.back() == '0') digits.pop_back();
      result += digits;
   }
   if (bc) result += " BC";
   return result;
}

}
