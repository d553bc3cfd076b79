// The korvane namespace's date(), datetime() and isdate(): any text to a date or a timestamp, NULL for text
// that is none, never an error. Either the engine's own reading (as CAST(... AS DATE OR NULL)) or the
// conversion of the extract engine with its month-name fallback; settings choose, and can log disagreements.
#pragma once

#include "infra/util/Data128.hpp"
#include "infra/util/Setting.hpp"
#include "rts/types/RuntimeString.hpp"

#include <cstdint>
#include <string_view>

namespace norda {

class StringAllocator;

extern Setting<bool> logRvxDateDifferences; // log_norda_rvx_date_differences
extern Setting<bool> useRvxDate; // use_rvx_date
extern Setting<bool> useRvxDateTime; // use_rvx_datetime

class [[gnu::visibility("default")]] KorvaneDates {
   public:
   // Whether the extract engine's conversion reads the text as a date.
   static bool kvIsDate(RuntimeString text);
   // A date or timestamp (the engine's encodings); isNull set for text that is none. The allocator is not used.
   static uint32_t kvDate(StringAllocator& allocator, RuntimeString text, bool& isNull);
   static uint64_t kvDateTime(StringAllocator& allocator, RuntimeString text, bool& isNull);

   // The extract engine's readings: its date, timestamp and time forms, then three fields (numbers, or one
   // month name of the machine locale) in any order of day, month and year; a timestamp's fields may be
   // followed by a time and an AM/PM designator. NULL comes with 1900-01-01.
   static uint32_t rvxDate(std::string_view text, bool& isNull);
   static uint64_t rvxDateTime(std::string_view text, bool& isNull);

   // korvane.make_date: 1 January of the year moved by month - 1 months, then by day - 1 days, so that months and
   // days out of range roll over ((2024, 14, 40) is 2025-03-12); error set, and 0, for a date before 0000-01-02 or
   // past the engine's last day.
   static uint32_t kvMakeDate(int32_t year, int32_t month, int32_t day, bool& error);
   // korvane.make_time: seconds and minutes carry upward and the hour wraps at 24 (25:61:61 is 02:02:01); error set,
   // and 0, for a negative part.
   static uint64_t kvMakeTime(int32_t hour, int32_t minute, int32_t second, bool& error);
   // The date moved by the interval's months (the day clamped to the new month's length), then by its days; its
   // microseconds are ignored. Sets *error, which it never clears, for a result out of range.
   static uint32_t addDateIntervalMask(uint32_t date, data128_t interval, bool* error);

   // korvane.date_diff: the unit boundaries crossed from t2 to t1 (negative when t1 is earlier): days, weeks (or weeks
   // starting on a given day, week:N), months, quarters, years, hours, minutes, seconds or milliseconds. The unit is
   // code (kind in the high byte, number in the low), or with code 0xFFFF the text matched against the interval
   // words of the session's locale. Other units raise 22023 "timestamp units '{0}' not recognized".
   static int64_t dateDiff(RuntimeString unit, uint64_t t1, uint64_t t2, uint16_t code);
};

}
