// Field extraction and truncation of dates, timestamps and intervals: EXTRACT and date_part by unit, and
// date_trunc to a unit, on values already in local time.
#pragma once

#include "rts/types/Type.hpp"
#include "infra/util/Data128.hpp"

#include <cstdint>
#include <string_view>

namespace norda {

class DateTimeFieldFunctions {
   public:
   // The units of extraction and truncation.
   enum class Unit : uint8_t {
      Microsecond, Millisecond, Second, Minute, Hour, Day, Week, Month, Quarter, Year, Decade, Century, Millennium,
      DayOfWeek, IsoDayOfWeek, DayOfYear, IsoYear, Epoch, Julian, Timezone, TimezoneHour, TimezoneMinute, None
   };
   // The unit a name stands for, letter case ignored; None for none.
   static Unit unitOf(std::string_view name);
   // The name of a unit as its errors write it.
   static std::string_view nameOf(Unit unit);

   // The unit of an EXTRACT function (by its built-in number); None for other functions.
   static Unit unitOfExtraction(uint32_t functionId);
   // Whether EXTRACT of the unit takes a value of the type: the calendar fields dates, timestamps and
   // timestamptz values; year, month, day and epoch intervals too; the fields of the clock times, timestamps and
   // (but for the milli- and microseconds) intervals; the zone fields timestamptz values only.
   static bool extracts(Unit unit, TypeTag tag);
   // EXTRACT gives a numeric: the fields of the time of day with six (seconds), three (milliseconds) or no
   // places, each an exact count of microseconds within the minute; the epoch of a timestamp with six places,
   // that of a date in whole seconds; every other field a whole number.
   static Type extractResultType(Unit unit, TypeTag argument, bool nullable);
   // The field of a timestamp as EXTRACT gives it: the scaled integer of the numeric of extractResultType, for
   // an argument of the tag (a date as its midnight). 22023 as extractFromTimestamp.
   static int64_t extractScaled(uint64_t timestamp, Unit unit, TypeTag argument);

   // The field of a timestamp (microseconds since day 0 of the Julian days, local time). Epoch counts
   // seconds since 1970-01-01 00:00 of the value as it is; seconds and milliseconds keep their fraction.
   // 22023 "timestamp units '{0}' not recognized" for a unit without a field.
   static double extractFromTimestamp(uint64_t timestamp, Unit unit, std::string_view name);
   // The field of an interval, each part by itself (a month counts 30 days for the epoch, a year 365.25); hours
   // are all the hours of the microseconds, not those within a day. 22023 "interval units '{0}' not recognized"
   // for a name without a unit, 0A000 "interval units '{0}' not supported" for a unit intervals do not have.
   static double extractFromInterval(data128_t interval, Unit unit, std::string_view name);
   // The field of an interval as EXTRACT gives it: the scaled integer of the numeric of extractResultType;
   // 22003 for an epoch beyond that numeric.
   static int64_t extractScaledFromInterval(data128_t interval, Unit unit);
   // The field of a time of day (microseconds since midnight): its hour, minute, second, milli- or microseconds
   // as those of the interval since midnight, or its epoch. 22023 "time units '{0}' not recognized" for a name
   // without a unit, 0A000 "time units '{0}' not supported" for a unit of the calendar or the zone.
   static double extractFromTime(uint64_t time, Unit unit, std::string_view name);
   // The interval with the fields below the unit cleared, read as years and months, days, hours, minutes and
   // seconds; 0A000 for weeks and the zone fields, 22023 for any other unit that truncates no interval.
   static data128_t truncateInterval(data128_t interval, Unit unit, std::string_view name);
   // The timestamp cut down to the unit; a year keeps its own January 1, BC years too.
   // 22023 "timestamp units '{0}' not recognized".
   static uint64_t truncateTimestamp(uint64_t timestamp, Unit unit, std::string_view name);
   // Whether truncation to the unit stays within the day: a timestamptz cut to it keeps its offset from UTC, so
   // that the hour repeated when the clocks go back is cut within its own occurrence.
   static bool staysWithinTheDay(Unit unit) { return unit <= Unit::Hour; }
};

}
