// The extract engine's text conversions of dates, timestamps and times, and its calendar: the forms its
// older files and functions write (2024-03-15, 2024-03-15 10:30:00.1234, 10:30), read into its own units.
#pragma once

#include <cstdint>

namespace norda::rvx {

// Days: day + 1 is the Julian Day Number from 15 October 1582 on; earlier days count in the Julian calendar.
// Ticks: 1/10000 seconds since day 0. All bits set marks NULL in both.
constexpr uint32_t nullDay = 0xFFFFFFFFu;
constexpr int64_t nullTicks = -1;
constexpr int64_t ticksPerSecond = 10000;
constexpr int64_t ticksPerDay = 864000000;

struct ConversionOptions {
   // Bytes up to this one (unsigned) around a text are blanks.
   unsigned char blankLimit = ' ';
   // Between the date and the time of a timestamp; "T" is read as well.
   char dateTimeSeparator = ' ';
};

// The options the engine's functions convert with, built once.
const ConversionOptions& defaultConversionOptions();

// The day of (year, month, day): the Julian calendar before 15 October 1582, the Gregorian one from then on.
// Month and day are not checked; the arithmetic is exact for years from -4800 on.
int64_t makeDay(int64_t year, int64_t month, int64_t day);

// Each accepts only a whole text of its form (blanks around it aside) and then sets the value; the word null in
// any letter case is accepted as NULL. A date is year-month-day with a year of 1 to 9999 and a day its month
// has; a time is h:mm, h:mm:ss or h:mm:ss.f with hours below 24 (digits past the fourth of the fraction are
// dropped); a timestamp is a date, the separator or "T", a time and an optional "Z".
bool textToDate(const char* begin, const char* end, const ConversionOptions& options, uint32_t& day);
bool textToTimestamp(const char* begin, const char* end, const ConversionOptions& options, int64_t& ticks);
bool textToTime(const char* begin, const char* end, const ConversionOptions& options, int64_t& ticks);

}
