// The date/time functions of generated code, over the field functions, the literal readers and the zone
// conversions that the kernels of constant folding use as well, so that both give the same answers.
#include "rts/runtime/datetime/DateTimeCalls.hpp"

#include "infra/util/DateTimeRuntime.hpp"
#include "rts/runtime/datetime/DateTimeArithmetic.hpp"
#include "rts/runtime/datetime/DateTimeFields.hpp"
#include "rts/runtime/datetime/DateTimeLiteral.hpp"
#include "rts/runtime/datetime/IntervalText.hpp"
#include "rts/runtime/datetime/TransactionTimeZone.hpp"

#include <string_view>

namespace norda {

namespace {

using Unit = DateTimeFieldFunctions::Unit;
using Mode = TimestampLiteral::Mode;

// The view copies nothing and is valid only as long as the characters behind the text are.
std::string_view textOf(const RuntimeString& text) { return {text.data(), text.length()}; }

// The number must be the value of a Unit; the cast does not check it. Units given as text go
// through DateTimeFieldFunctions::unitOf instead.
Unit unitOf(int32_t unit) { return static_cast<Unit>(unit); }

// Every field of a day that has one fits 32 bits.
double fieldOfDay(uint32_t day, Unit unit) {
   // The day is read as the timestamp of its midnight. It is widened before the multiplication,
   // which would overflow 32 bits from the first day on.
   return DateTimeFieldFunctions::extractFromTimestamp(uint64_t{day} * DateTimeRuntime::microsecondsPerDay, unit, DateTimeFieldFunctions::nameOf(unit));
}

}

// Fields of a timestamptz come from three sources: the epoch from the instant itself, which is the
// same in every zone, the zone fields from the offset, and the rest from the wall clock. Without a
// zone the value is read as it stands.
double DateTimeCalls::readField(uint64_t value, bool zoned, Unit unit, std::string_view name) {
   if (!zoned) return DateTimeFieldFunctions::extractFromTimestamp(value, unit, name);
   int32_t offset = extractTimeZoneOffset(value);
   switch (unit) {
      case Unit::Epoch: return DateTimeFieldFunctions::extractFromTimestamp(value, unit, name);
      case Unit::Timezone: return offset;
      case Unit::TimezoneHour: return offset / 3600;
      // Both divisions cut toward zero, so hour and minute share the offset's sign: 19800 seconds
      // give 5 and 30, and -12600 give -3 and -30.
      case Unit::TimezoneMinute: return offset / 60 % 60;
      default: return DateTimeFieldFunctions::extractFromTimestamp(wallClock(value), unit, name);
   }
}

// The cut is made on the wall clock, since hours, days and months begin by local time; the result
// then has to become an instant again, in one of two ways depending on the unit.
uint64_t DateTimeCalls::truncate(uint64_t value, bool zoned, Unit unit, std::string_view name) {
   if (!zoned) return DateTimeFieldFunctions::truncateTimestamp(value, unit, name);
   uint64_t local = wallClock(value);
   uint64_t truncated = DateTimeFieldFunctions::truncateTimestamp(local, unit, name);
   // Within a day, the amount cut off is taken from the instant itself. When clocks go back, 01:30
   // occurs twice, and reading 01:00 back through the zone could pick the other one. From a day
   // upwards the start may have another offset than the value, as January 1 has for an instant in
   // summer, so it must be read back through the zone.
   return DateTimeFieldFunctions::staysWithinTheDay(unit) ? value - (local - truncated) : norda::localToUtc(truncated);
}

// The integer counterpart of readField, with the same split between instant, offset and wall
// clock. Types other than timestamptz reach extractScaled unchanged, and the tag goes along with
// the value.
int64_t DateTimeCalls::extractField(uint64_t value, TypeTag tag, Unit unit) {
   if (tag == TypeTag::TimestampTZ) {
      switch (unit) {
         case Unit::Epoch: break;
         // The zone fields return from here as whole numbers, without passing through
         // extractScaled.
         case Unit::Timezone: return extractTimeZoneOffset(value);
         case Unit::TimezoneHour: return extractTimeZoneOffset(value) / 3600;
         case Unit::TimezoneMinute: return extractTimeZoneOffset(value) / 60 % 60;
         // Only the value is replaced by its wall clock; the reading itself is shared with the
         // other types below.
         default: value = wallClock(value); break;
      }
   }
   return DateTimeFieldFunctions::extractScaled(value, unit, tag);
}

// Century, decade, millennium and ISO year are signed because days before year 1 are in range. The
// field is computed as a double and is whole for these units, so the casts drop nothing.
int32_t DateTimeCalls::extractCentury(uint32_t day) { return static_cast<int32_t>(fieldOfDay(day, Unit::Century)); }
int32_t DateTimeCalls::extractDecade(uint32_t day) { return static_cast<int32_t>(fieldOfDay(day, Unit::Decade)); }
int32_t DateTimeCalls::extractMillennium(uint32_t day) { return static_cast<int32_t>(fieldOfDay(day, Unit::Millennium)); }
// Weekday, day of the year and ISO week are never negative, hence the unsigned results.
uint32_t DateTimeCalls::extractDow(uint32_t day) { return static_cast<uint32_t>(fieldOfDay(day, Unit::DayOfWeek)); }
uint32_t DateTimeCalls::extractIsoDow(uint32_t day) { return static_cast<uint32_t>(fieldOfDay(day, Unit::IsoDayOfWeek)); }
uint32_t DateTimeCalls::extractDoy(uint32_t day) { return static_cast<uint32_t>(fieldOfDay(day, Unit::DayOfYear)); }
uint32_t DateTimeCalls::extractIsoWeek(uint32_t day) { return static_cast<uint32_t>(fieldOfDay(day, Unit::Week)); }
int32_t DateTimeCalls::extractIsoYear(uint32_t day) { return static_cast<int32_t>(fieldOfDay(day, Unit::IsoYear)); }

// In seconds, and positive where the wall clock is ahead of UTC, as wallClock adds it.
int32_t DateTimeCalls::zoneOffset(uint64_t instant) { return extractTimeZoneOffset(instant); }

uint64_t DateTimeCalls::wallClock(uint64_t instant) {
   // The wall clock of an instant at an end of the range may lie a day beyond it: its fields are still read.
   return static_cast<uint64_t>(static_cast<int64_t>(instant) + int64_t{extractTimeZoneOffset(instant)} * 1000000);
}

// The qualification is needed here and in localToUtc: inside the class the bare name would find
// this member, which would then call itself without end.
uint64_t DateTimeCalls::utcToLocal(uint64_t timestamp) { return norda::utcToLocal(timestamp); }

uint64_t DateTimeCalls::localToUtc(uint64_t timestamp) { return norda::localToUtc(timestamp); }

// Any nonzero zoned marks the value as a timestamptz. The unit is looked up from its text on each
// call, and the text is passed on beside it.
double DateTimeCalls::datePart(uint64_t value, RuntimeString unit, uint16_t zoned) {
   std::string_view name = textOf(unit);
   return readField(value, zoned != 0, DateTimeFieldFunctions::unitOf(name), name);
}

uint64_t DateTimeCalls::dateTrunc(uint64_t value, RuntimeString unit, uint16_t zoned) {
   std::string_view name = textOf(unit);
   return truncate(value, zoned != 0, DateTimeFieldFunctions::unitOf(name), name);
}

// For a unit resolved beforehand, which saves the lookup by text. No zone is applied, so the
// fields of an instant come out as those of UTC unless the caller passes its wall clock.
double DateTimeCalls::datePartByUnit(uint64_t timestamp, int32_t unit) {
   return DateTimeFieldFunctions::extractFromTimestamp(timestamp, unitOf(unit), DateTimeFieldFunctions::nameOf(unitOf(unit)));
}

// No zone is applied here either: given a wall clock, the result is a wall clock too and needs
// localToUtc to become an instant.
uint64_t DateTimeCalls::dateTruncByUnit(uint64_t timestamp, int32_t unit) {
   return DateTimeFieldFunctions::truncateTimestamp(timestamp, unitOf(unit), DateTimeFieldFunctions::nameOf(unitOf(unit)));
}

int64_t DateTimeCalls::extractIntervalEpoch(data128_t interval) { return DateTimeFieldFunctions::extractScaledFromInterval(interval, Unit::Epoch); }

double DateTimeCalls::datePartInterval(data128_t interval, RuntimeString unit) {
   std::string_view name = textOf(unit);
   return DateTimeFieldFunctions::extractFromInterval(interval, DateTimeFieldFunctions::unitOf(name), name);
}

data128_t DateTimeCalls::dateTruncInterval(data128_t interval, RuntimeString unit) {
   std::string_view name = textOf(unit);
   return DateTimeFieldFunctions::truncateInterval(interval, DateTimeFieldFunctions::unitOf(name), name);
}

double DateTimeCalls::datePartTime(data128_t sinceMidnight, RuntimeString unit) {
   std::string_view name = textOf(unit);
   // Only the low half holds the time; the high half is not read.
   return DateTimeFieldFunctions::extractFromTime(sinceMidnight.low, DateTimeFieldFunctions::unitOf(name), name);
}

uint64_t DateTimeCalls::addInterval(uint64_t timestamp, data128_t interval) { return DateTimeArithmetic::addInterval(timestamp, interval, false); }
// Subtraction hands over a flag instead of a negated interval, so an interval with a part at the
// smallest value of its width is not refused by negateInterval. It does not always undo an
// addition: 2024-03-31 minus 1 month is 02-29, and 1 month later is 03-29.
uint64_t DateTimeCalls::subtractInterval(uint64_t timestamp, data128_t interval) {
   return DateTimeArithmetic::addInterval(timestamp, interval, true);
}
// Days and hours differ here: on the night the clocks go forward an hour, 1 day keeps the
// wall-clock time and moves the instant by 23 hours, while 24 hours move it by exactly 24.
uint64_t DateTimeCalls::addIntervalInZone(uint64_t instant, data128_t interval) {
   return DateTimeArithmetic::addIntervalInZone(instant, interval, false);
}
uint64_t DateTimeCalls::subtractIntervalInZone(uint64_t instant, data128_t interval) {
   return DateTimeArithmetic::addIntervalInZone(instant, interval, true);
}
uint64_t DateTimeCalls::addIntervalToTime(uint64_t time, data128_t interval) { return DateTimeArithmetic::addIntervalToTime(time, interval, false); }
uint64_t DateTimeCalls::subtractIntervalFromTime(uint64_t time, data128_t interval) {
   return DateTimeArithmetic::addIntervalToTime(time, interval, true);
}

int32_t DateTimeCalls::compareInterval(data128_t left, data128_t right) { return DateTimeRuntime::compareInterval(left, right); }
data128_t DateTimeCalls::intervalLength(data128_t interval) { return DateTimeRuntime::intervalLength(interval); }

// Reading takes two steps: parse fills the literal from the characters, and toDate makes the day
// number from it, with the text passed again. The allocator and the type are left unnamed because
// a date needs neither.
uint32_t DateTimeCalls::inputDate(StringAllocator*, const Type&, RuntimeString text) {
   TimestampLiteral literal;
   const char* position = text.data();
   TimestampLiteral::parse(literal, position, text.data() + text.length());
   return literal.toDate(text.data(), text.length());
}

// The variant that reports a bad text through failed. One error flag runs through both steps, so
// the conversion is handed what the parse found.
uint32_t DateTimeCalls::inputDateMask(StringAllocator*, const Type&, RuntimeString text, bool& failed) {
   bool error = false;
   TimestampLiteral literal;
   const char* position = text.data();
   TimestampLiteral::parseMask(literal, position, text.data() + text.length(), error);
   uint32_t day = literal.toDateMask(text.data(), text.length(), error);
   // The flag is only ever set, not cleared, so a caller can gather the failures of several calls
   // in it. The value returned next to a failure is not a usable date.
   if (error) failed = true;
   return day;
}

// There is no way to report an error here: the caller must already know that the text reads as a
// date.
uint32_t DateTimeCalls::inputDateKnownSafe(StringAllocator*, const Type&, RuntimeString text) {
   TimestampLiteral literal;
   const char* position = text.data();
   return TimestampLiteral::parseKnownSafe(literal, position, text.data() + text.length()).toDateKnownSafe(text.data(), text.length());
}

namespace {

// A time of day or a timestamp of either kind, by the type.
uint64_t readInstant(const Type& type, RuntimeString text, Mode mode, bool& error) {
   // The type decides the reader: each tag other than Time is read as a timestamp, so callers must
   // pass only time, timestamp or timestamptz. The last of these sets the zoned argument.
   switch (type.getTag()) {
      case TypeTag::Time: return TimestampLiteral::readTime(textOf(text), mode, error);
      default: return TimestampLiteral::readTimestamp(textOf(text), type.getTag() == TypeTag::TimestampTZ, mode, error);
   }
}

}

uint64_t DateTimeCalls::inputInstant(StringAllocator*, const Type& type, RuntimeString text) {
   // In this mode the flag is not looked at; it only fills the parameter that the masked variant
   // needs.
   bool unused = false;
   return readInstant(type, text, Mode::Raise, unused);
}

uint64_t DateTimeCalls::inputInstantMask(StringAllocator*, const Type& type, RuntimeString text, bool& failed) {
   bool error = false;
   // The error is kept in a local and merged into failed afterwards, so a good text does not erase
   // an earlier failure.
   uint64_t value = readInstant(type, text, Mode::Mask, error);
   if (error) failed = true;
   return value;
}

uint64_t DateTimeCalls::inputInstantKnownSafe(StringAllocator*, const Type& type, RuntimeString text) {
   bool unused = false;
   // The flag is ignored here as well, so the text must be known to be valid before the call.
   return readInstant(type, text, Mode::KnownSafe, unused);
}

data128_t DateTimeCalls::inputInterval(StringAllocator*, const Type&, RuntimeString text) {
   bool unused = false;
   // The false selects the reading without a mask, so the flag is not looked at; inputIntervalMask
   // passes true and does read it.
   return IntervalText::parse(textOf(text), false, unused);
}

data128_t DateTimeCalls::inputIntervalMask(StringAllocator*, const Type&, RuntimeString text, bool& failed) {
   bool error = false;
   data128_t value = IntervalText::parse(textOf(text), true, error);
   if (error) failed = true;
   return value;
}

data128_t DateTimeCalls::inputIntervalKnownSafe(StringAllocator* allocator, const Type& type, RuntimeString text) {
   // Intervals have no shorter path for texts known to be valid: they go through the same reader
   // as any other.
   return inputInterval(allocator, type, text);
}

}
