// The reader of date, time and timestamp literals: the fields a literal names, and their finishing into
// a day number, a time of day or a timestamp, under the session's date order and time zone.
#pragma once

#include "cts/codegen/types/InputErrorMode.hpp"

#include <cstdint>
#include <string_view>

namespace norda {

class ZoneInfo;

// What a literal named. The flag bits say which fields were seen.
struct DateTimeFields {
   static constexpr uint32_t day = 0x2, hour = 0x4, minute = 0x8, second = 0x10, year = 0x40, month = 0x100, fraction = 0x400,
                             fractionToo = 0x800, zoneOffsetSeen = 0x10000, dayOfYearSeen = 0x400000;
   static constexpr uint32_t dateBits = day | year | month;
   static constexpr uint32_t timeBits = 0xC1C;

   uint32_t flags = 0;
   int32_t yearValue = 0;
   int32_t monthValue = 0;
   int32_t dayValue = 0;
   uint32_t hourValue = 0;
   uint32_t minuteValue = 0;
   uint32_t secondValue = 0;
   uint32_t microseconds = 0;
   uint32_t dayOfYear = 0;
   // Seconds east of UTC written as a number or an abbreviation.
   int32_t zoneOffset = 0;
   // A zone named by its name.
   const ZoneInfo* zone = nullptr;
   // 0 AM, 1 PM, 2 none.
   uint8_t amPm = 2;
   bool twoDigitFraction = false;
   bool twoDigitYear = false;
   bool bc = false;
   bool textMonthSeen = false;
   // 1 DMY, 2 MDY, 3 YMD, 4 YDM.
   int32_t dateOrder = 2;
   bool lenient = true;

   bool hasCompleteDate() const { return (flags & dateBits) == dateBits; }
   bool hasTime() const { return (flags & timeBits) != 0; }
};

class DateTimeLiteral {
   public:
   using Mode = codegen::InputErrorMode;

   // Reads the literal's fields with the date order and style of the calling thread's session (MDY and
   // lenient without one). Raise mode throws 22P02 for text it cannot read; Mask mode sets error and
   // returns; KnownSafe checks nothing. The text of a time of day reads six digits as hhmmss.
   static DateTimeFields scan(std::string_view literal, Mode mode, bool& error, bool timeOnly = false);

   // The day number of a complete date; 22P02 for a missing, invalid or out-of-range one.
   static uint32_t finishDate(DateTimeFields& fields, std::string_view literal, Mode mode, bool& error);
   // Microseconds since midnight, up to 24:00:00.
   static uint64_t finishTime(DateTimeFields& fields, Mode mode, bool& error);
   // A timestamp; for timestamptz the literal's zone, offset or else the transaction's zone turns it into UTC.
   static uint64_t finishTimestamp(DateTimeFields& fields, bool withTimeZone, std::string_view literal, Mode mode, bool& error);

   // The three conversions of text; in Mask mode 0 with error set.
   static uint32_t parseDate(std::string_view text, Mode mode, bool& error);
   static uint64_t parseTime(std::string_view text, Mode mode, bool& error);
   static uint64_t parseTimestamp(std::string_view text, bool withTimeZone, Mode mode, bool& error);
};

}
