// Intervals as text: the four output styles, the reader of interval literals (unit words, times of day,
// year-month pairs, "ago" and the ISO 8601 durations) and the casts of literals with a field qualifier.
#pragma once

#include "infra/util/Data128.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace norda {

// An interval's three independent parts as data128_t holds them: microseconds in the low word, days in
// the low and months in the high half of the high word.
struct IntervalParts {
   int64_t microseconds = 0;
   int32_t days = 0;
   int32_t months = 0;

   static IntervalParts of(data128_t value) {
      return {static_cast<int64_t>(value.low), static_cast<int32_t>(static_cast<uint32_t>(value.high)), static_cast<int32_t>(value.high >> 32)};
   }
   data128_t data() const {
      return {static_cast<uint64_t>(microseconds), static_cast<uint64_t>(static_cast<uint32_t>(months)) << 32 | static_cast<uint32_t>(days)};
   }
};

class IntervalText {
   public:
   // The values of the session setting interval_style.
   enum class Style : uint8_t { SQLStandard = 0, Postgres = 1, PostgresVerbose = 2, ISO8601 = 3 };
   // The field qualifiers of typed literals, from YEAR to SECOND.
   enum class Qualifier : uint8_t { Year, YearToMonth, Month, Day, DayToHour, DayToMinute, DayToSecond, Hour, HourToMinute, HourToSecond, Minute, MinuteToSecond, Second };

   static constexpr size_t maxTextLength = 96;
   // The style of the calling thread's session; SQL standard without one.
   static Style sessionStyle();
   // Writes the text into a buffer of maxTextLength bytes and returns its length.
   static size_t format(char* buffer, data128_t value, Style style);

   // The general reader; false when the text is no interval literal. A bare number counts seconds.
   static bool parseFields(std::string_view text, IntervalParts& result);
   // An interval from text without a qualifier: a bare integer counts days, anything else is read by
   // parseFields; 22P02 "invalid interval literal" when it is none. Mask mode sets error instead.
   static data128_t parse(std::string_view text, bool mask, bool& error);
   // A typed literal with a field qualifier: a bare number is the qualifier's last field, "y-m" and
   // "d h:m:s" forms are read, and the value is cut to the qualifier's fields; 22P02 "invalid interval format".
   static data128_t castWithQualifier(std::string_view text, Qualifier qualifier);
   // The value with its time part rounded, half away from zero, to the given number of fractional-second
   // digits, as INTERVAL(p) asks; a precision of 6 or more keeps every microsecond.
   static data128_t roundToPrecision(data128_t value, uint32_t precision);
};

}
