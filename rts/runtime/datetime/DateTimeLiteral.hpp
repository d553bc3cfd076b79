// The reader of date, time and timestamp literals: the fields a literal names, and their finishing into
// a day number, a time of day or a timestamp, under the session's date order and time zone.
#pragma once

#include "rts/types/InputErrorMode.hpp"

#include <cstdint>
#include <string_view>

namespace norda {

class ZoneInfo;

// What a literal named. The field mask says which fields were seen.
struct TimestampLiteral {
   static constexpr uint32_t FieldDay = 0x2, FieldHour = 0x4, FieldMinute = 0x8, FieldSecond = 0x10, FieldYear = 0x40, FieldMonth = 0x100,
                             FieldMillisecond = 0x400, FieldMicrosecond = 0x800, FieldZone = 0x10000, FieldDayOfYear = 0x400000;
   static constexpr uint32_t dateBits = FieldDay | FieldYear | FieldMonth;
   static constexpr uint32_t timeBits = 0xC1C;

   uint32_t fieldMask = 0;
   int32_t year = 0;
   int32_t month = 0;
   int32_t day = 0;
   uint32_t hour = 0;
   uint32_t minute = 0;
   uint32_t second = 0;
   uint32_t microsecond = 0;
   uint32_t dayOfYear = 0;
   // Seconds east of UTC written as a number or an abbreviation.
   int32_t zoneOffset = 0;
   // A zone named by its name.
   const ZoneInfo* zone = nullptr;
   // The zone was written by its name, not as an abbreviation that reads as a zone.
   bool zoneByName = false;
   // 0 AM, 1 PM, 2 none.
   uint8_t amPm = 2;
   bool twoDigitFraction = false;
   bool twoDigitYear = false;
   bool bc = false;
   // The month was given as a word.
   bool monthIsText = false;
   // 1 DMY, 2 MDY, 3 YMD, 4 YDM.
   int32_t dateOrder = 2;
   bool lenientDateOrder = true;

   bool hasCompleteDate() const { return (fieldMask & dateBits) == dateBits; }
   bool hasTime() const { return (fieldMask & timeBits) != 0; }

   using Mode = codegen::InputErrorMode;

   // The readers of a literal's text [position, end), with the date order and style of the calling thread's
   // session (MDY and lenient without one). A complete ISO date or timestamp is read in one pass, which leaves
   // position after it; any other text is read as tokens, which leaves position at the start. parse throws
   // 22P02 for text it cannot read, parseMask sets error instead, parseKnownSafe checks nothing. The text of a
   // time of day reads four and six digits as hhmm and hhmmss.
   static void parse(TimestampLiteral& out, const char*& position, const char* end, bool timeOfDay = false);
   static void parseMask(TimestampLiteral& out, const char*& position, const char* end, bool& error, bool timeOfDay = false);
   static TimestampLiteral& parseKnownSafe(TimestampLiteral& out, const char*& position, const char* end, bool timeOfDay = false);

   // The day number of a complete date; the whole literal [text, text + length) is named in the messages.
   // toDate throws 22P02 for a missing or invalid date, 22008 for a year out of range; toDateMask sets error and returns 0
   // (at once when error is set), toDateKnownSafe checks nothing.
   uint32_t toDate(const char* text, uint32_t length);
   uint32_t toDateMask(const char* text, uint32_t length, bool& error);
   uint32_t toDateKnownSafe(const char* text, uint32_t length);
   // Microseconds since midnight, up to 24:00:00.
   uint64_t toTime(Mode mode, bool& error);
   // A timestamp; for timestamptz the literal's zone, offset or else the transaction's zone turns it into UTC.
   uint64_t toTimestamp(bool withTimeZone, const char* text, uint32_t length, Mode mode, bool& error);

   // How many times this thread read the transaction's time for a literal ('now', 'today', 'tomorrow',
   // 'yesterday'): a plan that folded such a literal holds the time it was compiled at.
   static uint64_t clockReadings() noexcept;

   // The reader and the check of one mode over a whole text; in Mask mode 0 with error set.
   static uint32_t readDate(std::string_view text, Mode mode, bool& error);
   static uint64_t readTime(std::string_view text, Mode mode, bool& error);
   static uint64_t readTimestamp(std::string_view text, bool withTimeZone, Mode mode, bool& error);
};

}
