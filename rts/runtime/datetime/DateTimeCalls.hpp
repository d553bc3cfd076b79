// The date/time functions that generated code calls: the calendar fields of a day, date_part and date_trunc by
// the unit's text, the zone conversions of timestamptz values, interval comparison, and the reading of
// date/time text in the three error modes of casts.
#pragma once

#include "rts/types/Type.hpp"
#include "infra/util/Data128.hpp"
#include "rts/runtime/datetime/DateTimeFields.hpp"
#include "rts/types/RuntimeString.hpp"

#include <cstdint>
#include <string_view>

namespace norda {

#define NORDA_EXPORT [[gnu::visibility("default")]]

class StringAllocator;

class DateTimeCalls {
   public:
   // The calendar fields of EXTRACT that generated code does not compute inline, of a day number (a date, or
   // the day of a timestamp's own clock): one function per field, so that each call depends on the day alone.
   NORDA_EXPORT static int32_t extractCentury(uint32_t day);
   NORDA_EXPORT static int32_t extractDecade(uint32_t day);
   NORDA_EXPORT static int32_t extractMillennium(uint32_t day);
   NORDA_EXPORT static uint32_t extractDow(uint32_t day);
   NORDA_EXPORT static uint32_t extractIsoDow(uint32_t day);
   NORDA_EXPORT static uint32_t extractDoy(uint32_t day);
   NORDA_EXPORT static uint32_t extractIsoWeek(uint32_t day);
   NORDA_EXPORT static int32_t extractIsoYear(uint32_t day);
   // The current time as the calling thread's transaction first read it, so that CURRENT_TIMESTAMP and now()
   // give one value in every row and statement of a transaction; the clock without a transaction.
   NORDA_EXPORT static uint64_t transactionTimestamp();
   // When the server started.
   NORDA_EXPORT static uint64_t startupTimestamp();
   // The offset of the transaction's zone at the instant in seconds, and the instant on that zone's wall
   // clock; neither fails at the ends of the range.
   NORDA_EXPORT static int32_t zoneOffset(uint64_t instant);
   NORDA_EXPORT static uint64_t wallClock(uint64_t instant);
   // Between UTC and the transaction's zone; 22008 when the result leaves the timestamp range.
   NORDA_EXPORT static uint64_t utcToLocal(uint64_t timestamp);
   NORDA_EXPORT static uint64_t localToUtc(uint64_t timestamp);
   // date_part and date_trunc with the unit as text; a zoned value (zoned 1) is an instant, read on the
   // wall clock of the transaction's zone (its epoch and zone fields from the instant) and truncated there.
   NORDA_EXPORT static double datePart(uint64_t value, RuntimeString unit, uint16_t zoned);
   NORDA_EXPORT static uint64_t dateTrunc(uint64_t value, RuntimeString unit, uint16_t zoned);
   // date_part and date_trunc of a timestamp of its own clock with the unit matched at compile time
   // (a DateTimeFieldFunctions::Unit that has a field, and for date_trunc one that truncates).
   NORDA_EXPORT static double datePartByUnit(uint64_t timestamp, int32_t unit);
   NORDA_EXPORT static uint64_t dateTruncByUnit(uint64_t timestamp, int32_t unit);
   // EXTRACT(epoch) of an interval, in microseconds (the numeric of six places); 22003 beyond 64 bits.
   NORDA_EXPORT static int64_t extractIntervalEpoch(data128_t interval);
   // date_part and date_trunc of an interval with the unit as text (DateTimeFieldFunctions' errors).
   NORDA_EXPORT static double datePartInterval(data128_t interval, RuntimeString unit);
   NORDA_EXPORT static data128_t dateTruncInterval(data128_t interval, RuntimeString unit);
   // date_part of a time of day, passed as the interval since midnight, with the unit as text
   // (DateTimeFieldFunctions::extractFromTime's errors).
   NORDA_EXPORT static double datePartTime(data128_t sinceMidnight, RuntimeString unit);
   // A timestamp moved by the interval (months, then days, then microseconds) or back by it; a
   // timestamptz on the wall clock of the transaction's zone; 22008 for a result out of range.
   NORDA_EXPORT static uint64_t addInterval(uint64_t timestamp, data128_t interval);
   NORDA_EXPORT static uint64_t subtractInterval(uint64_t timestamp, data128_t interval);
   NORDA_EXPORT static uint64_t addIntervalInZone(uint64_t instant, data128_t interval);
   NORDA_EXPORT static uint64_t subtractIntervalInZone(uint64_t instant, data128_t interval);
   // A time of day moved by the interval's microseconds, around the clock.
   NORDA_EXPORT static uint64_t addIntervalToTime(uint64_t time, data128_t interval);
   NORDA_EXPORT static uint64_t subtractIntervalFromTime(uint64_t time, data128_t interval);
   // -1, 0 or 1, by the intervals' lengths (a month as 30 days, a day as 24 hours).
   NORDA_EXPORT static int32_t compareInterval(data128_t left, data128_t right);
   // The interval's length in microseconds as a signed 128-bit number: what equal intervals hash by.
   NORDA_EXPORT static data128_t intervalLength(data128_t interval);
   // make_date, make_time and make_timestamp; 22008 for fields out of range.
   NORDA_EXPORT static uint32_t makeDate(int32_t year, int32_t month, int32_t day);
   NORDA_EXPORT static uint64_t makeTime(int32_t hour, int32_t minute, double seconds);
   NORDA_EXPORT static uint64_t makeTimestamp(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, double seconds);
   // to_timestamp(seconds since 1970-01-01 00:00 UTC), rounded to the microsecond; 22008 for NaN, an infinity or
   // a value outside the timestamp range.
   NORDA_EXPORT static uint64_t epochToTimestamp(double seconds);
   // age(a, b): the calendar difference a - b in years and months, days and time of day, each field borrowing
   // from the next larger one; timestamptz values (zoned) are read on the wall clock of the transaction's zone.
   NORDA_EXPORT static data128_t age(uint64_t a, uint64_t b, bool zoned);
   // justify_days, justify_hours and justify_interval: whole 30-day periods become months, whole days of
   // microseconds become days, and the parts are made to agree in sign; 22008 when the months overflow.
   NORDA_EXPORT static data128_t justifyDays(data128_t interval);
   NORDA_EXPORT static data128_t justifyHours(data128_t interval);
   NORDA_EXPORT static data128_t justifyInterval(data128_t interval);

   // Text of a date, time, timestamp, timestamptz or interval (by the type) in its storage form, raising
   // the reader's errors; the Mask forms set failed instead (never clearing it), the KnownSafe forms read
   // text that is known to be valid.
   NORDA_EXPORT static uint32_t inputDate(StringAllocator* allocator, const Type& type, RuntimeString text);
   NORDA_EXPORT static uint32_t inputDateMask(StringAllocator* allocator, const Type& type, RuntimeString text, bool& failed);
   NORDA_EXPORT static uint32_t inputDateKnownSafe(StringAllocator* allocator, const Type& type, RuntimeString text);
   NORDA_EXPORT static uint64_t inputInstant(StringAllocator* allocator, const Type& type, RuntimeString text);
   NORDA_EXPORT static uint64_t inputInstantMask(StringAllocator* allocator, const Type& type, RuntimeString text, bool& failed);
   NORDA_EXPORT static uint64_t inputInstantKnownSafe(StringAllocator* allocator, const Type& type, RuntimeString text);
   NORDA_EXPORT static data128_t inputInterval(StringAllocator* allocator, const Type& type, RuntimeString text);
   NORDA_EXPORT static data128_t inputIntervalMask(StringAllocator* allocator, const Type& type, RuntimeString text, bool& failed);
   NORDA_EXPORT static data128_t inputIntervalKnownSafe(StringAllocator* allocator, const Type& type, RuntimeString text);

   // EXTRACT of a date (as its midnight), timestamp or timestamptz (as its instant, read on the wall clock of
   // the transaction's zone but for its epoch and zone fields).
   static int64_t extractField(uint64_t value, TypeTag tag, DateTimeFieldFunctions::Unit unit);
   // The field of a timestamp, or of a timestamptz's instant when zoned, and its truncation to the unit; name
   // is the unit's text for errors. The kernels of constant folding share them.
   static double readField(uint64_t value, bool zoned, DateTimeFieldFunctions::Unit unit, std::string_view name);
   static uint64_t truncate(uint64_t value, bool zoned, DateTimeFieldFunctions::Unit unit, std::string_view name);
};

}
