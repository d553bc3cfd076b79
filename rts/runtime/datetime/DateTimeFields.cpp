// EXTRACT, date_part and date_trunc on the calendar fields of a local timestamp and the parts of an interval.
#include "rts/runtime/datetime/DateTimeFields.hpp"

#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/datetime/IntervalText.hpp"
#include "rts/runtime/datetime/SequenceErrors.hpp"

#include <cctype>
#include <limits>
#include <string>

namespace norda {

namespace {

// Splits a timestamp, time of day or interval into one calendar or clock field, or cuts it down to
// the start of a unit. A unit arrives as text resolved by unitOf, or as a function number mapped
// by unitOfExtraction, and a switch on it selects the arithmetic. The double results serve
// date_part. The scaled 64-bit integers serve EXTRACT and must agree with the numeric scale that
// extractResultType declares; for fields without a fraction they reuse the double functions. No
// zone is applied here, so a timestamp must already be on the clock it is to be read on. The only
// shared data is the constant table of unit names.
constexpr const char* modulePath = "norda/rts/runtime/DateTimeRuntime";
constexpr uint64_t usPerDay = DateTimeRuntime::microsecondsPerDay;
using Unit = DateTimeFieldFunctions::Unit;

// One accepted spelling. It must be in lower case, because unitOf lowers the caller's text but not
// the table's.
struct UnitName {
   const char* name;
   Unit unit;
};
// Several spellings may share a unit, and the first of them is the one nameOf reports, so the
// order within a unit matters. Spellings that agree in their first ten letters must name the same
// unit, since unitOf cannot tell them apart. Note that 'm' and 'mm' are minutes, while months
// start at 'mon'.
const UnitName unitNames[] = {
   {"microsecond", Unit::Microsecond}, {"microseconds", Unit::Microsecond}, {"us", Unit::Microsecond}, {"usec", Unit::Microsecond},
   {"usecs", Unit::Microsecond},       {"useconds", Unit::Microsecond},     {"usecond", Unit::Microsecond},     {"msecond", Unit::Millisecond},     {"millisecond", Unit::Millisecond}, {"milliseconds", Unit::Millisecond},
   {"ms", Unit::Millisecond},          {"msec", Unit::Millisecond},         {"msecs", Unit::Millisecond},       {"mseconds", Unit::Millisecond},
   {"second", Unit::Second},           {"seconds", Unit::Second},           {"s", Unit::Second},                {"sec", Unit::Second},
   {"secs", Unit::Second},             {"minute", Unit::Minute},            {"minutes", Unit::Minute},          {"min", Unit::Minute},
   {"mins", Unit::Minute},             {"mm", Unit::Minute},                {"m", Unit::Minute},                {"hour", Unit::Hour},               {"hours", Unit::Hour},
   {"h", Unit::Hour},                  {"hr", Unit::Hour},                  {"hrs", Unit::Hour},                {"day", Unit::Day},
   {"days", Unit::Day},                {"d", Unit::Day},                    {"week", Unit::Week},               {"weeks", Unit::Week},
   {"w", Unit::Week},                  {"month", Unit::Month},              {"months", Unit::Month},            {"mon", Unit::Month},
   {"mons", Unit::Month},              {"quarter", Unit::Quarter},          {"qtr", Unit::Quarter},             {"year", Unit::Year},
   {"years", Unit::Year},              {"y", Unit::Year},                   {"yr", Unit::Year},                 {"yrs", Unit::Year},
   {"decade", Unit::Decade},           {"decades", Unit::Decade},           {"decs", Unit::Decade},             {"dec", Unit::Decade},             {"century", Unit::Century},
   {"centuries", Unit::Century},       {"c", Unit::Century},                {"cent", Unit::Century},            {"millennium", Unit::Millennium},
   {"millennia", Unit::Millennium},    {"mil", Unit::Millennium},           {"mils", Unit::Millennium},         {"dow", Unit::DayOfWeek},
   {"isodow", Unit::IsoDayOfWeek},     {"doy", Unit::DayOfYear},            {"isoyear", Unit::IsoYear},         {"epoch", Unit::Epoch},
   {"julian", Unit::Julian},           {"j", Unit::Julian},                 {"jd", Unit::Julian},               {"timezone", Unit::Timezone},
   {"timezone_h", Unit::TimezoneHour}, {"timezone_hour", Unit::TimezoneHour}, {"timezone_m", Unit::TimezoneMinute}, {"timezone_minute", Unit::TimezoneMinute},
};

// The message needs a {0} for the name. The name is caller's text of any length, so at most 128
// bytes of it enter the error. Being noreturn, this can end a switch case that has no value to
// return.
[[noreturn]] void refuse(const char* message, std::string_view name) {
   throw RuntimeException(makeSqlstate("22023"), LocalizedString(modulePath, message, std::string(name.substr(0, 128))));
}

// A unit that names a field intervals do not have.
[[noreturn]] void refuseUnsupported(std::string_view name) {
   throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "interval units '{0}' not supported", std::string(name.substr(0, 128))));
}

// A unit of the zone's offset, where the value has no zone or is cut to one.
[[noreturn]] void refuseUnsupportedByTimestamps(std::string_view name) {
   throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "timestamp units '{0}' not supported", std::string(name.substr(0, 128))));
}

// A year as it is shown: BC years negative, no year 0.
int64_t shownYear(int64_t year) { return year > 0 ? year : year - 1; }

// Monday is 1 and Sunday 7. Day 2451545 (2000-01-01) gives 2451546 % 7 = 6, a Saturday; a
// remainder of 0 is Sunday and becomes 7.
int64_t isoDayOfWeek(int64_t day) {
   int64_t dow = (day + 1) % 7;
   return dow == 0 ? 7 : dow;
}

// The ISO 8601 week-numbering year (astronomical) and week of a day.
void isoWeek(int64_t day, int64_t& year, int64_t& week) {
   // A week belongs to the year that holds its Thursday, so both results are taken from that day.
   // For 2000-01-01, ISO day 6, the Thursday is 1999-12-30, 363 days after January 1, which gives
   // 363 / 7 + 1 = week 52 of 1999.
   int64_t thursday = day - isoDayOfWeek(day) + 4;
   year = DateTimeRuntime::dayToDate(thursday).year;
   week = (thursday - DateTimeRuntime::dateToDay(year, 1, 1)) / 7 + 1;
}

// The seconds and milliseconds of a count of microseconds within a minute, formed from the whole seconds and the
// fraction as PostgreSQL forms them, so that the doubles round alike.
double secondsOf(int64_t withinMinute) { return static_cast<double>(withinMinute / 1000000) + static_cast<double>(withinMinute % 1000000) / 1000000.0; }
// 12345678 microseconds give 12 * 1000.0 + 345678 / 1000.0 = 12345.678.
double millisecondsOf(int64_t withinMinute) {
   return static_cast<double>(withinMinute / 1000000) * 1000.0 + static_cast<double>(withinMinute % 1000000) / 1000.0;
}

// 22008 when the truncation reaches back before 4713-01-01 BC.
uint64_t startOfDay(int64_t day) {
   // Compared while still signed: the start of a century or millennium can have a negative day
   // number, which would turn into a huge timestamp in the cast below.
   if (day < static_cast<int64_t>(DateTimeRuntime::minTimestamp / usPerDay)) SequenceErrors::throwTimestampOutOfRange();
   return static_cast<uint64_t>(day) * usPerDay;
}

// Takes the astronomical year, where 0 is 1 BC, and not the year as shown to users.
uint64_t startOfYear(int64_t year) { return startOfDay(DateTimeRuntime::dateToDay(year, 1, 1)); }

// The first year of the period of the given length that holds the astronomical year: decades are counted from
// year 0 (1 BC) both ways, centuries and millennia from AD 1 forward and from 1 BC backward, so the start is never
// later than the year.
int64_t firstYearOfDecade(int64_t year) { return (year >= 0 ? year : year - 9) / 10 * 10; }
// The year 2000 with length 100 gives 1999 / 100 * 100 + 1 = 1901, and 2001 starts its own
// century. Backward, year 0 gives 1 - 100 = -99, as does -99 itself, while -100 gives -199. The
// two branches are needed because integer division rounds toward zero.
int64_t firstYearOfSpan(int64_t year, int64_t length) {
   return year > 0 ? (year - 1) / length * length + 1 : 1 - (length - year) / length * length;
}

}

// Letter case is ignored. Text that matches no entry gives None and raises nothing; the functions
// that take the unit refuse None with an error fitting their type.
Unit DateTimeFieldFunctions::unitOf(std::string_view name) {
   // Names are told apart by their first ten letters, as PostgreSQL's tables of date words are: 'microsecon' and
   // 'timezone_hours' name units too.
   constexpr std::size_t significant = 10;
   std::string lower(name.substr(0, significant));
   // The cast to unsigned char is required: std::tolower is undefined for negative values, which
   // bytes above 127 can be where char is signed.
   for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
   for (const UnitName& entry : unitNames)
      if (lower == std::string_view(entry.name).substr(0, significant)) return entry.unit;
   return Unit::None;
}

// The reverse of unitOf, for callers that hold only a unit but need a name for a possible error.
// It gives the first spelling in the table, such as 'hour' for Hour, and not what the user wrote.
std::string_view DateTimeFieldFunctions::nameOf(Unit unit) {
   for (const UnitName& entry : unitNames)
      if (entry.unit == unit) return entry.name;
   return "";
}

// Julian has no function number here, so it is reached only through its text. A number that is not
// listed gives None.
Unit DateTimeFieldFunctions::unitOfExtraction(uint32_t functionId) {
   switch (functionId) {
      case functionnumbers::ExtractCentury: return Unit::Century;
      case functionnumbers::ExtractDay: return Unit::Day;
      case functionnumbers::ExtractDecade: return Unit::Decade;
      case functionnumbers::ExtractDow: return Unit::DayOfWeek;
      case functionnumbers::ExtractDoy: return Unit::DayOfYear;
      case functionnumbers::ExtractEpoch: return Unit::Epoch;
      case functionnumbers::ExtractHour: return Unit::Hour;
      case functionnumbers::ExtractIsoDow: return Unit::IsoDayOfWeek;
      case functionnumbers::ExtractIsoYear: return Unit::IsoYear;
      case functionnumbers::ExtractMicroseconds: return Unit::Microsecond;
      case functionnumbers::ExtractMillennium: return Unit::Millennium;
      case functionnumbers::ExtractMilliseconds: return Unit::Millisecond;
      case functionnumbers::ExtractMinute: return Unit::Minute;
      case functionnumbers::ExtractMonth: return Unit::Month;
      case functionnumbers::ExtractQuarter: return Unit::Quarter;
      case functionnumbers::ExtractSecond: return Unit::Second;
      case functionnumbers::ExtractTimezone: return Unit::Timezone;
      case functionnumbers::ExtractTimezoneHour: return Unit::TimezoneHour;
      case functionnumbers::ExtractTimezoneMinute: return Unit::TimezoneMinute;
      case functionnumbers::ExtractWeek: return Unit::Week;
      case functionnumbers::ExtractYear: return Unit::Year;
      default: return Unit::None;
   }
}

// Tells whether EXTRACT of the unit is defined for the type. It is narrower than the functions
// below: an interval's milliseconds or a time's epoch are refused here, though extractFromInterval
// and extractFromTime compute them.
bool DateTimeFieldFunctions::extracts(Unit unit, TypeTag tag) {
   bool timestamp = tag == TypeTag::Timestamp || tag == TypeTag::TimestampTZ;
   switch (unit) {
      case Unit::Year:
      case Unit::Month:
      case Unit::Day:
      case Unit::Epoch: return timestamp || tag == TypeTag::Date || tag == TypeTag::Interval;
      case Unit::Hour:
      case Unit::Minute:
      case Unit::Second: return timestamp || tag == TypeTag::Time || tag == TypeTag::Interval;
      case Unit::Millisecond:
      case Unit::Microsecond: return timestamp || tag == TypeTag::Time;
      case Unit::Timezone:
      case Unit::TimezoneHour:
      case Unit::TimezoneMinute: return tag == TypeTag::TimestampTZ;
      case Unit::None: return false;
      // The fields that need a calendar day: quarter, week, decade, century, millennium, the day
      // and year counts and the Julian day. A new unit lands here unless it gets its own case.
      default: return timestamp || tag == TypeTag::Date;
   }
}

// The scale fixes how the integers of extractScaled and extractScaledFromInterval are read. For
// 12.345678 seconds both give 12345678, which is 12.345678 at scale 6, 12345.678 at scale 3 and
// 12345678 at scale 0. Eight digits suffice, as the largest value is 59999999.
Type DateTimeFieldFunctions::extractResultType(Unit unit, TypeTag argument, bool nullable) {
   switch (unit) {
      case Unit::Epoch: return argument == TypeTag::Date ? Type(TypeTag::Numeric, nullable, 18, 0) : Type(TypeTag::Numeric, nullable, 18, 6);
      case Unit::Second: return Type(TypeTag::Numeric, nullable, 8, 6);
      case Unit::Millisecond: return Type(TypeTag::Numeric, nullable, 8, 3);
      case Unit::Microsecond: return Type(TypeTag::Numeric, nullable, 8, 0);
      default: return Type(TypeTag::Numeric, nullable, 10, 0);
   }
}

// Returns the unscaled integer of the numeric type that extractResultType gives for the same unit
// and argument, so the two must change together.
int64_t DateTimeFieldFunctions::extractScaled(uint64_t timestamp, Unit unit, TypeTag argument) {
   switch (unit) {
      case Unit::Epoch: {
         // The last years of the range count more microseconds than 64 signed bits hold (their seconds fit).
         bool after = timestamp >= DateTimeRuntime::unixEpoch;
         // The smaller value is always subtracted from the larger, so the unsigned difference
         // cannot wrap; the sign is put back on return.
         uint64_t distance = after ? timestamp - DateTimeRuntime::unixEpoch : DateTimeRuntime::unixEpoch - timestamp;
         // A date's epoch has scale 0, so 1970-01-02 gives 86400 where a timestamp gives
         // 86400000000. A date is a midnight, so nothing is lost, and dividing before the check
         // lets the dates of the last years pass.
         if (argument == TypeTag::Date) distance /= 1000000;
         if (distance > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) RuntimeException::throwOverflow();
         return after ? static_cast<int64_t>(distance) : -static_cast<int64_t>(distance);
      }
      case Unit::Second:
      case Unit::Millisecond:
      // One count of microseconds within the minute serves all three fields; only the scale of the
      // result type differs.
      case Unit::Microsecond: return static_cast<int64_t>(timestamp % usPerDay % 60000000);
      // A time of day may be 24:00:00.
      case Unit::Hour:
         // 24:00:00 is 86400000000 microseconds and gives 24 here. The path below would first
         // reduce it modulo a day and give 0.
         if (argument == TypeTag::Time) return static_cast<int64_t>(timestamp / 3600000000);
         [[fallthrough]];
      // The remaining fields are small whole numbers that a double holds exactly. The cast would
      // drop the fraction of a Julian day. Units that do not apply raise their error from the
      // call.
      default: return static_cast<int64_t>(extractFromTimestamp(timestamp, unit, nameOf(unit)));
   }
}

// Splits the timestamp into a day number and the time since midnight, from which each field is
// derived. The name serves only the error messages.
double DateTimeFieldFunctions::extractFromTimestamp(uint64_t timestamp, Unit unit, std::string_view name) {
   auto day = static_cast<int64_t>(timestamp / usPerDay);
   uint64_t timeOfDay = timestamp % usPerDay;
   DateTimeRuntime::CivilDate date = DateTimeRuntime::dayToDate(day);
   int64_t y = date.year;
   uint64_t withinMinute = timeOfDay % 60000000;
   switch (unit) {
      case Unit::Microsecond: return static_cast<double>(withinMinute);
      case Unit::Millisecond: return millisecondsOf(static_cast<int64_t>(withinMinute));
      case Unit::Second: return secondsOf(static_cast<int64_t>(withinMinute));
      // 13:45 is 825 minutes after midnight, and 825 % 60 = 45.
      case Unit::Minute: return static_cast<double>(timeOfDay / 60000000 % 60);
      case Unit::Hour: return static_cast<double>(timeOfDay / 3600000000);
      case Unit::Day: return date.day;
      case Unit::Month: return date.month;
      // Months 4 to 6 become 6 to 8, which divided by 3 give 2.
      case Unit::Quarter: return (date.month + 2) / 3;
      case Unit::Year: return static_cast<double>(shownYear(y));
      // Year 1 BC ends decade 0; the decades before it count back from -1 (2 BC to 11 BC).
      case Unit::Decade: return static_cast<double>(y >= 0 ? y / 10 : -((9 - y) / 10));
      // Centuries run from 1 to 100, so 2000 gives 2099 / 100 = 20 and 2001 gives 21. There is no
      // century 0: years 0 to -99 give -1, and -100 gives -2. firstYearOfSpan draws the same
      // borders.
      case Unit::Century: return static_cast<double>(y > 0 ? (y + 99) / 100 : y / 100 - 1);
      case Unit::Millennium: return static_cast<double>(y > 0 ? (y + 999) / 1000 : y / 1000 - 1);
      // Sunday is 0 here, where isoDayOfWeek makes it 7.
      case Unit::DayOfWeek: return static_cast<double>((day + 1) % 7);
      case Unit::IsoDayOfWeek: return static_cast<double>(isoDayOfWeek(day));
      // The added 1 makes January 1 day 1; December 31 of a leap year is 366.
      case Unit::DayOfYear: return static_cast<double>(day - DateTimeRuntime::dateToDay(y, 1, 1) + 1);
      case Unit::Week: {
         int64_t isoYear = 0, week = 0;
         isoWeek(day, isoYear, week);
         return static_cast<double>(week);
      }
      case Unit::IsoYear: {
         int64_t isoYear = 0, week = 0;
         isoWeek(day, isoYear, week);
         // Near New Year this differs from Unit::Year: 2000-01-01 gives 1999. isoWeek counts years
         // astronomically, hence the conversion.
         return static_cast<double>(shownYear(isoYear));
      }
      case Unit::Epoch: {
         // In the range's last years the microseconds since 1970 leave 64 signed bits; those since 2000, which
         // hold, go to a double first, and the 30 years to 2000 are added to that, as PostgreSQL does.
         constexpr uint64_t year2000 = uint64_t{2451545} * usPerDay;
         constexpr double from1970To2000 = static_cast<double>(year2000 - DateTimeRuntime::unixEpoch);
         // A timestamp before 1970 wraps to a huge unsigned difference and would pass the first
         // test too; the second keeps it out.
         if (timestamp - DateTimeRuntime::unixEpoch > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) &&
             timestamp > DateTimeRuntime::unixEpoch)
            return (static_cast<double>(static_cast<int64_t>(timestamp - year2000)) + from1970To2000) / 1000000.0;
         // For a timestamp before 1970 the cast turns the wrapped difference back into a negative
         // number: one second before gives -1000000 and so -1.0.
         return static_cast<double>(static_cast<int64_t>(timestamp - DateTimeRuntime::unixEpoch)) / 1000000.0;
      }
      // The day number and the fraction of the day, added as PostgreSQL adds them.
      case Unit::Julian: return static_cast<double>(day) + static_cast<double>(timeOfDay) / static_cast<double>(usPerDay);
      case Unit::Timezone:
      case Unit::TimezoneHour:
      case Unit::TimezoneMinute: refuseUnsupportedByTimestamps(name);
      // None arrives here, so unknown text is reported as not recognized, while a zone field is
      // known but not supported.
      default: refuse("timestamp units '{0}' not recognized", name);
   }
}

// Months, days and microseconds are read separately and never carried into each other, so 30 hours
// give hour 30 and day 0. Division rounds toward zero, so the fields of a negative part are
// negative or zero: -90 minutes give hour -1 and minute -30.
double DateTimeFieldFunctions::extractFromInterval(data128_t interval, Unit unit, std::string_view name) {
   IntervalParts p = IntervalParts::of(interval);
   int64_t withinMinute = p.microseconds % 60000000;
   switch (unit) {
      // Summed from the seconds up to the years as PostgreSQL sums them, so that the double rounds alike.
      case Unit::Epoch:
         // A whole year counts 365.25 days and a leftover month 30. 13 months are 31557600 +
         // 2592000 = 34149600 seconds.
         return static_cast<double>(p.microseconds) / 1000000.0 + 365.25 * 86400.0 * static_cast<double>(p.months / 12) +
                2592000.0 * static_cast<double>(p.months % 12) + 86400.0 * static_cast<double>(p.days);
      case Unit::Day: return p.days;
      case Unit::Hour: return static_cast<double>(p.microseconds / 3600000000);
      case Unit::Minute: return static_cast<double>(p.microseconds / 60000000 % 60);
      case Unit::Second: return secondsOf(withinMinute);
      case Unit::Millisecond: return millisecondsOf(withinMinute);
      case Unit::Microsecond: return static_cast<double>(withinMinute);
      case Unit::Year: return p.months / 12;
      // What is left after the whole years: 27 months give year 2 and month 3.
      case Unit::Month: return p.months % 12;
      case Unit::Decade: return p.months / 120;
      // Completed spans of 1200 months, without the offset of calendar centuries: 250 years give
      // 2, while the year 250 lies in century 3.
      case Unit::Century: return p.months / 1200;
      case Unit::Millennium: return p.months / 12000;
      case Unit::Quarter: return (p.months % 12) / 3 + 1;
      case Unit::None: refuse("interval units '{0}' not recognized", name);
      default: refuseUnsupported(name);
   }
}

// The error messages speak of time units, so units without a meaning for a time must be refused
// here and not passed on to extractFromInterval.
double DateTimeFieldFunctions::extractFromTime(uint64_t time, Unit unit, std::string_view name) {
   switch (unit) {
      case Unit::Microsecond:
      case Unit::Millisecond:
      case Unit::Second:
      case Unit::Minute:
      case Unit::Hour:
      // The time becomes an interval of microseconds alone. As that is not reduced modulo a day,
      // 24:00:00 keeps its hour 24.
      case Unit::Epoch: return extractFromInterval(IntervalParts{static_cast<int64_t>(time), 0, 0}.data(), unit, name);
      case Unit::None: refuse("time units '{0}' not recognized", name);
      default:
         throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "time units '{0}' not supported", std::string(name.substr(0, 128))));
   }
}

// The exact counterpart of extractFromInterval, at the scales of extractResultType.
int64_t DateTimeFieldFunctions::extractScaledFromInterval(data128_t interval, Unit unit) {
   IntervalParts p = IntervalParts::of(interval);
   switch (unit) {
      case Unit::Epoch: {
         // Seconds with six places: a year is 365.25 days, so whole years count in quarter days.
         __int128 quarterDays = __int128{1461} * (p.months / 12) + __int128{120} * (p.months % 12) + __int128{4} * p.days;
         // A quarter day is 21600000000 microseconds. 13 months are 1461 + 120 = 1581 quarter
         // days, or 34149600 seconds, the same as the double form gives. The sum needs 128 bits
         // because 32-bit months can reach far beyond 64 bits of microseconds, which the next line
         // checks.
         __int128 scaled = quarterDays * 21600000000 + p.microseconds;
         if (scaled < std::numeric_limits<int64_t>::min() || scaled > std::numeric_limits<int64_t>::max()) RuntimeException::throwOverflow();
         return static_cast<int64_t>(scaled);
      }
      case Unit::Second:
      case Unit::Millisecond:
      // The remainder keeps the sign of the interval: half a second back gives -500000.
      case Unit::Microsecond: return p.microseconds % 60000000;
      default: return static_cast<int64_t>(extractFromInterval(interval, unit, nameOf(unit)));
   }
}

// Clears the parts smaller than the unit and keeps the larger ones.
data128_t DateTimeFieldFunctions::truncateInterval(data128_t interval, Unit unit, std::string_view name) {
   IntervalParts p = IntervalParts::of(interval);
   // Rounds toward zero and not down: -90 minutes cut to the hour become -1 hour.
   auto cut = [](int64_t value, int64_t step) { return value / step * step; };
   switch (unit) {
      case Unit::Microsecond: return interval;
      case Unit::Millisecond: p.microseconds = cut(p.microseconds, 1000); break;
      case Unit::Second: p.microseconds = cut(p.microseconds, 1000000); break;
      case Unit::Minute: p.microseconds = cut(p.microseconds, 60000000); break;
      case Unit::Hour: p.microseconds = cut(p.microseconds, 3600000000); break;
      // Hours are not carried into days first, so 1 day 30 hours becomes 1 day.
      case Unit::Day: p.microseconds = 0; break;
      case Unit::Month: p = {0, 0, p.months}; break;
      // 17 months become 12 + 3 = 15, and -5 months become -3.
      case Unit::Quarter: p = {0, 0, p.months / 12 * 12 + static_cast<int32_t>(cut(p.months % 12, 3))}; break;
      case Unit::Year: p = {0, 0, static_cast<int32_t>(cut(p.months, 12))}; break;
      // Works in whole years and converts back: 400 months are 33 years, cut to 30, so 360 months.
      // The result is never larger in magnitude than the months it came from, so the cast to 32
      // bits loses nothing.
      case Unit::Decade: p = {0, 0, static_cast<int32_t>(cut(p.months / 12, 10) * 12)}; break;
      case Unit::Century: p = {0, 0, static_cast<int32_t>(cut(p.months / 12, 100) * 12)}; break;
      case Unit::Millennium: p = {0, 0, static_cast<int32_t>(cut(p.months / 12, 1000) * 12)}; break;
      // Weeks and zone fields are units intervals lack; the counted fields (the epoch, days of the week or year)
      // are no units of truncation at all.
      case Unit::Week:
      case Unit::Timezone:
      case Unit::TimezoneHour:
      case Unit::TimezoneMinute: refuseUnsupported(name);
      default: refuse("interval units '{0}' not recognized", name);
   }
   return p.data();
}

// Returns the latest start of the unit that is not after the timestamp. Week, decade, century and
// millennium starts can fall before the supported range and then raise 22008 through startOfDay.
uint64_t DateTimeFieldFunctions::truncateTimestamp(uint64_t timestamp, Unit unit, std::string_view name) {
   auto day = static_cast<int64_t>(timestamp / usPerDay);
   uint64_t midnight = static_cast<uint64_t>(day) * usPerDay;
   DateTimeRuntime::CivilDate date = DateTimeRuntime::dayToDate(day);
   int64_t y = date.year;
   switch (unit) {
      case Unit::Microsecond: return timestamp;
      case Unit::Millisecond: return timestamp - timestamp % 1000;
      case Unit::Second: return timestamp - timestamp % 1000000;
      case Unit::Minute: return timestamp - timestamp % 60000000;
      // Day numbers start at midnight and a day is a whole number of hours, so the plain remainder
      // is the time since the hour began.
      case Unit::Hour: return timestamp - timestamp % 3600000000;
      case Unit::Day: return midnight;
      // Goes back to Monday: 2000-01-01 is ISO day 6, so 5 days are taken off, giving 1999-12-27.
      case Unit::Week: return startOfDay(day - (isoDayOfWeek(day) - 1));
      // Needs no range check: the range begins on a January 1, so the first day of a month or
      // quarter within it lies within it too.
      case Unit::Month: return static_cast<uint64_t>(DateTimeRuntime::dateToDay(y, date.month, 1)) * usPerDay;
      // August gives 7 / 3 * 3 + 1 = 7, so July 1.
      case Unit::Quarter: return static_cast<uint64_t>(DateTimeRuntime::dateToDay(y, (date.month - 1) / 3 * 3 + 1, 1)) * usPerDay;
      // A BC year keeps its own January 1.
      case Unit::Year: return startOfYear(y);
      case Unit::Decade: return startOfYear(firstYearOfDecade(y));
      // A timestamp in 2000 goes back to 1901-01-01, one in 2001 to 2001-01-01.
      case Unit::Century: return startOfYear(firstYearOfSpan(y, 100));
      case Unit::Millennium: return startOfYear(firstYearOfSpan(y, 1000));
      // The zone's fields are units no timestamp is cut to; the counted fields are no units of truncation at all.
      case Unit::Timezone:
      case Unit::TimezoneHour:
      case Unit::TimezoneMinute: refuseUnsupportedByTimestamps(name);
      default: refuse("timestamp units '{0}' not recognized", name);
   }
}

}
