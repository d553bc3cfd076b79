// The date/time functions that build values from parts or compare them by the calendar: make_date, make_time,
// make_timestamp, to_timestamp of an epoch, age, and the justify functions of intervals.
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/datetime/DateTimeCalls.hpp"
#include "rts/runtime/datetime/IntervalText.hpp"

#include <cmath>

namespace norda {

namespace {

constexpr const char* modulePath = "norda/rts/runtime/DateTimeRuntime";
constexpr int64_t usPerDay = static_cast<int64_t>(DateTimeRuntime::microsecondsPerDay);

[[noreturn]] void throwTimestampOutOfRange() {
   throw RuntimeException(makeSqlstate("22008"), LocalizedString(modulePath, "timestamp out of range"));
}

int32_t checkedMonths(int64_t months) {
   if (months < INT32_MIN || months > INT32_MAX) RuntimeException::throwIntervalOutOfRange();
   return static_cast<int32_t>(months);
}

// The calendar fields of a timestamp.
struct Fields {
   int64_t year;
   int64_t month;
   int64_t day;
   int64_t microseconds;
};

Fields fieldsOf(uint64_t timestamp) {
   DateTimeRuntime::CivilDate date = DateTimeRuntime::dayToDate(static_cast<int64_t>(timestamp / DateTimeRuntime::microsecondsPerDay));
   return {date.year, date.month, date.day, static_cast<int64_t>(timestamp % DateTimeRuntime::microsecondsPerDay)};
}

int64_t monthLength(int64_t year, int64_t month) {
   static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
   return lengths[month - 1] + (month == 2 && DateTimeRuntime::isLeapYear(year) ? 1 : 0);
}

}

// A negative year is a year BC (-1 is 1 BC, the astronomical year 0); there is no year 0.
uint32_t DateTimeCalls::makeDate(int32_t year, int32_t month, int32_t day) {
   static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
   int64_t astronomical = year < 0 ? int64_t{year} + 1 : year;
   bool valid = year != 0 && astronomical >= -4712 && astronomical <= 294276 && month >= 1 && month <= 12 && day >= 1 &&
                day <= lengths[month - 1] + (month == 2 && DateTimeRuntime::isLeapYear(astronomical) ? 1 : 0);
   if (!valid)
      throw RuntimeException(makeSqlstate("22008"), LocalizedString(modulePath, "date value out of range '{0}-{1}-{2}'", year, month, day));
   return static_cast<uint32_t>(DateTimeRuntime::dateToDay(astronomical, static_cast<unsigned>(month), static_cast<unsigned>(day)));
}

// 24:00:00 is the end of the day, a time of its own.
uint64_t DateTimeCalls::makeTime(int32_t hour, int32_t minute, double seconds) {
   uint64_t time = DateTimeRuntime::makeTime(hour, minute, seconds);
   return hour == 24 ? DateTimeRuntime::microsecondsPerDay : time;
}

// Hour 24 (with no minutes or seconds) is the midnight that ends the day: the next day's 00:00.
uint64_t DateTimeCalls::makeTimestamp(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, double seconds) {
   uint64_t date = makeDate(year, month, day);
   uint64_t value = date * DateTimeRuntime::microsecondsPerDay + makeTime(hour, minute, seconds);
   if (value > DateTimeRuntime::maxTimestamp) throwTimestampOutOfRange();
   return value;
}

uint64_t DateTimeCalls::epochToTimestamp(double seconds) {
   if (std::isnan(seconds)) throw RuntimeException(makeSqlstate("22008"), LocalizedString(modulePath, "timestamp cannot be NaN"));
   // Infinity is no stored timestamp: only the range's ends stand for it in text.
   if (std::isinf(seconds)) throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "Norda supports only finite timestamps."));
   // Counted from 2000-01-01 before the scaling, as PostgreSQL counts, so that the double rounds to the same
   // microsecond (1.0000005 gives 00:00:01, not 00:00:01.000001).
   constexpr uint64_t base = DateTimeRuntime::unixEpoch + 946684800ull * 1000000ull;
   double micros = std::nearbyint((seconds - 946684800.0) * 1000000.0);
   // The range's ends are checked on the whole microseconds: as a double the last timestamp rounds up to the
   // first microsecond beyond it.
   if (!(micros > -0x1p63 && micros < 0x1p63)) throwTimestampOutOfRange();
   const __int128 value = static_cast<__int128>(base) + static_cast<int64_t>(micros);
   if (value < DateTimeRuntime::minTimestamp || value > DateTimeRuntime::maxTimestamp) throwTimestampOutOfRange();
   return static_cast<uint64_t>(value);
}

data128_t DateTimeCalls::age(uint64_t a, uint64_t b, bool zoned) {
   if (zoned) a = wallClock(a), b = wallClock(b);
   Fields first = fieldsOf(a), second = fieldsOf(b);
   // The later minus the earlier, field by field, negative fields borrowing from the next larger one; a day
   // borrows the length of the earlier value's month. The sign is put back at the end.
   bool negative = a < b;
   const Fields& later = negative ? second : first;
   const Fields& earlier = negative ? first : second;
   int64_t micros = later.microseconds - earlier.microseconds, days = later.day - earlier.day;
   int64_t months = later.month - earlier.month, years = later.year - earlier.year;
   if (micros < 0) micros += usPerDay, --days;
   while (days < 0) days += monthLength(earlier.year, earlier.month), --months;
   if (months < 0) months += 12, --years;
   int64_t sign = negative ? -1 : 1;
   IntervalParts parts;
   parts.months = checkedMonths(sign * (years * 12 + months));
   parts.days = static_cast<int32_t>(sign * days);
   parts.microseconds = sign * micros;
   return parts.data();
}

data128_t DateTimeCalls::justifyDays(data128_t interval) {
   IntervalParts parts = IntervalParts::of(interval);
   // In 64 bits, so that a carry past the 32-bit months is seen.
   int64_t months = int64_t{parts.months} + parts.days / 30, days = parts.days % 30;
   if (days < 0 && months > 0) days += 30, --months;
   else if (days > 0 && months < 0) days -= 30, ++months;
   parts.months = checkedMonths(months);
   parts.days = static_cast<int32_t>(days);
   return parts.data();
}

data128_t DateTimeCalls::justifyHours(data128_t interval) {
   IntervalParts parts = IntervalParts::of(interval);
   int64_t days = parts.days + parts.microseconds / usPerDay, micros = parts.microseconds % usPerDay;
   if (micros < 0 && days > 0) micros += usPerDay, --days;
   else if (micros > 0 && days < 0) micros -= usPerDay, ++days;
   if (days < INT32_MIN || days > INT32_MAX) RuntimeException::throwIntervalOutOfRange();
   parts.days = static_cast<int32_t>(days);
   parts.microseconds = micros;
   return parts.data();
}

data128_t DateTimeCalls::justifyInterval(data128_t interval) {
   IntervalParts parts = IntervalParts::of(interval);
   int64_t days = parts.days + parts.microseconds / usPerDay, micros = parts.microseconds % usPerDay;
   int64_t months = parts.months + days / 30;
   days %= 30;
   if (months > 0 && (days < 0 || (days == 0 && micros < 0))) days += 30, --months;
   else if (months < 0 && (days > 0 || (days == 0 && micros > 0))) days -= 30, ++months;
   if (days > 0 && micros < 0) micros += usPerDay, --days;
   else if (days < 0 && micros > 0) micros -= usPerDay, ++days;
   parts.months = checkedMonths(months);
   parts.days = static_cast<int32_t>(days);
   parts.microseconds = micros;
   return parts.data();
}

}
