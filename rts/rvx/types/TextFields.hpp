// The text layer of the extract engine's scalar types: the field parsers that read one field of a text
// (numbers with group separators and parenthesised negatives, dates, times, durations), the calendar
// and tick arithmetic, and the stream readers and writers of dates, datetimes and durations.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace norda::rvx {

// The options every field parse runs with; the defaults are the only ones in use.
struct TextFieldOptions {
   // A byte at most this value (unsigned) is blank.
   unsigned char blankThreshold = 0x20;
   char trueLetter = 't';
   char falseLetter = 'f';
   char plusSign = '+';
   char minusSign = '-';
   char decimalPoint = '.';
   char groupSeparator = ',';
   char percentSign = '%';
   char dateSeparator = '-';
   char timeSeparator = ':';
   char dateTimeSeparator = ' ';
   char openNegative = '(';
   char closeNegative = ')';
};

// Each parses text[first, end) and returns true when it failed; the output holds the type's null
// sentinel unless the parse succeeded with a number. "null" in any letter case succeeds as null.
bool parseBoolField(uint8_t& out, uint32_t first, uint32_t end, const char* text, const TextFieldOptions& options);
template <typename T>
bool parseIntegerField(T& out, uint32_t first, uint32_t end, const char* text, const TextFieldOptions& options);
// The number must be exactly a float.
bool parseRealField(float& out, uint32_t first, uint32_t end, const char* text, const TextFieldOptions& options);
bool parseRealField(double& out, uint32_t first, uint32_t end, const char* text, const TextFieldOptions& options);
bool parseDateField(uint32_t& out, uint32_t first, uint32_t end, const char* text, const TextFieldOptions& options);
bool parseTimeField(int64_t& out, uint32_t first, uint32_t end, const char* text, const TextFieldOptions& options);
bool parseDateTimeField(uint64_t& out, uint32_t first, uint32_t end, const char* text, const TextFieldOptions& options);
bool parseDurationField(int64_t& out, uint32_t first, uint32_t end, const char* text, const TextFieldOptions& options);

inline constexpr int64_t ticksPerDayCount = 864000000;

// The Julian Day Number minus one; the Julian calendar before 1582-10-15. Nothing is range-checked:
// month 13 is January of the next year, day 31 of a short month runs into the next.
uint32_t dayNumber(int32_t year, int8_t month, int8_t day);
// Ticks of the magnitudes, negative when days are, or else any other part is.
int64_t durationTicks(int64_t days, int64_t hours, int64_t minutes, int64_t seconds, int64_t fraction);

// Stream forms: failures set only the stream's state.
std::istream& readDate(std::istream& in, uint32_t& out);
std::istream& readDuration(std::istream& in, int64_t& out);
std::istream& readDateTime(std::istream& in, uint64_t& out);
// The null sentinels write "NULL".
std::ostream& writeDate(std::ostream& os, uint32_t day);
std::ostream& writeDuration(std::ostream& os, int64_t ticks);
std::ostream& writeDateTime(std::ostream& os, uint64_t value);

}
