// Date, time, timestamp and interval arithmetic in checked 64-bit sums.
#include "rts/runtime/datetime/DateTimeArithmetic.hpp"

#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/datetime/IntervalText.hpp"
#include "rts/runtime/datetime/TransactionTimeZone.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace norda {

namespace {

constexpr const char* modulePath = "norda/rts/runtime/DateTimeRuntime";
// The day numbers of 4713-01-01 BC and 294276-12-31; both ends are themselves valid days.
constexpr int64_t minDay = 38, maxDay = 109203527;
// Signed, because interval parts and differences may be negative: with an unsigned divisor a
// negative count would first be converted to a huge positive one, and / and % would give nonsense.
constexpr int64_t usPerDay = static_cast<int64_t>(DateTimeRuntime::microsecondsPerDay);

[[noreturn]] void throwTimestampOutOfRange() {
   throw RuntimeException(makeSqlstate("22008"), LocalizedString(modulePath, "timestamp out of range"));
}

// The upper bound is excluded, as 2147483648 itself does not fit; 2147483647.5 passes and is cut
// to 2147483647. Not-a-number fails both comparisons and so counts as not fitting.
bool fitsInt32(double value) { return value >= -2147483648.0 && value < 2147483648.0; }
// The largest int64_t has no exact double, so the test is against 2^63, excluded, which has one.
bool fitsInt64(double value) { return value >= -9223372036854775808.0 && value < 9223372036854775808.0; }

// Callers form the sum or product in 64 bits first and narrow it here, so an overflow shows up as
// a value out of range instead of a wrapped one.
int32_t checkedInt32(int64_t value) {
   if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) RuntimeException::throwIntervalOutOfRange();
   return static_cast<int32_t>(value);
}

int64_t checkedAdd(int64_t a, int64_t b) {
   int64_t sum;
   if (__builtin_add_overflow(a, b, &sum)) RuntimeException::throwIntervalOutOfRange();
   return sum;
}

// The interval of scaled parts: whole months and days kept, the fractions cascading down, a month's into days
// (30 a month), a day's into seconds, never up; 22008 when a part overflows.
data128_t cascadeScaledInterval(double months, double days, double microseconds) {
   // Rounds to whole microseconds of a count of seconds or days, so that products like 0.3 × 30 stay exact.
   auto toMicroseconds = [](double value) { return std::rint(value * 1e6) / 1e6; };
   // Tested before the casts below, since casting a double that does not fit the integer is
   // undefined. This also catches not-a-number.
   if (!fitsInt32(months) || !fitsInt32(days)) RuntimeException::throwIntervalOutOfRange();
   IntervalParts result;
   // The cast cuts toward zero, so the fraction keeps the sign of the whole: -1.5 months become -1
   // month and -15 days.
   result.months = static_cast<int32_t>(months);
   result.days = static_cast<int32_t>(days);
   // Without the rounding, 1.1 months would leave slightly more than 3 days, and a product landing
   // just under 3 would be cut to 2 days with almost a whole day pushed into the time.
   double monthRemainderDays = toMicroseconds((months - result.months) * 30.0);
   // Two fractions of a day meet here, that of the days and that left over from the months, so the
   // sum can reach a day or more. "1 month 1 day" times 0.55 leaves 16.5 days from the month and
   // 0.55 from the day: 0.55 + 0.5 = 1.05 days, or 90720 seconds.
   double secondRemainder = toMicroseconds((days - result.days + monthRemainderDays - std::trunc(monthRemainderDays)) * 86400.0);
   int64_t extraDays = static_cast<int64_t>(std::trunc(monthRemainderDays));
   // Only the seconds made from fractions are carried back into days: the 90720 seconds above give
   // 1 more day and 4320 seconds, for 17 days 01:12:00 in all. The interval's own microseconds are
   // not part of this test, so 12 hours times 3 stays 36 hours.
   if (std::fabs(secondRemainder) >= 86400.0) {
      double wholeDays = std::trunc(secondRemainder / 86400.0);
      extraDays += static_cast<int64_t>(wholeDays);
      secondRemainder -= wholeDays * 86400.0;
   }
   // Added in 64 bits and checked again, because the days coming from the months can push a day
   // count that fitted by itself over the limit.
   result.days = checkedInt32(static_cast<int64_t>(result.days) + extraDays);
   double micros = std::rint(microseconds + secondRemainder * 1e6);
   if (!fitsInt64(micros)) RuntimeException::throwIntervalOutOfRange();
   result.microseconds = static_cast<int64_t>(micros);
   return result.data();
}

// The wall-clock timestamp moved by months and days (negated when asked), range-checked.
uint64_t addMonthsAndDays(uint64_t timestamp, int64_t months, int64_t days) {
   // The time of day is set aside and put back unchanged at the end, so months and days move only
   // the calendar day.
   int64_t day = static_cast<int64_t>(timestamp / DateTimeRuntime::microsecondsPerDay);
   uint64_t timeOfDay = timestamp % DateTimeRuntime::microsecondsPerDay;
   if (months != 0) {
      DateTimeRuntime::CivilDate date = DateTimeRuntime::dayToDate(day);
      // Months are counted from January of year 0, which makes the shift a plain addition.
      // 2024-01-31 plus 1 month: 2024 * 12 + 0 + 1 = 24289, which is year 2024 and month 2, and
      // the day is cut to 29.
      int64_t index = date.year * 12 + (date.month - 1) + months;
      // Rounds down for negative counts as well, so that the month below stays within 1 to 12:
      // index -1 gives year -1 and month 12, where plain division would give year 0 and month 0.
      int64_t year = index >= 0 ? index / 12 : -((-index + 11) / 12);
      auto month = static_cast<unsigned>(index - year * 12 + 1);
      // Years count with a year 0, so -4712 is 4713 BC. The test comes before dateToDay because a
      // 32-bit month count can lead to years far beyond the calendar's range.
      if (year < -4712 || year > 294276) throwTimestampOutOfRange();
      static const unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      unsigned last = lengths[month - 1] + (month == 2 && DateTimeRuntime::isLeapYear(year) ? 1 : 0);
      day = DateTimeRuntime::dateToDay(year, month, date.day < last ? date.day : last);
   }
   day += days;
   // Each call checks its own result, so a move in several steps fails as soon as one step leaves
   // the range, even if a later one would lead back into it.
   if (day < minDay || day > maxDay) throwTimestampOutOfRange();
   return static_cast<uint64_t>(day) * DateTimeRuntime::microsecondsPerDay + timeOfDay;
}

uint64_t addMicroseconds(uint64_t timestamp, int64_t micros) {
   // In 64 bits the signed count would be converted to unsigned, and a result below zero would
   // wrap to a huge timestamp; 128 bits hold the true sum for the range check.
   __int128 result = static_cast<__int128>(timestamp) + micros;
   if (result < static_cast<__int128>(DateTimeRuntime::minTimestamp) || result > static_cast<__int128>(DateTimeRuntime::maxTimestamp))
      throwTimestampOutOfRange();
   return static_cast<uint64_t>(result);
}

}

uint32_t DateTimeArithmetic::addDays(uint32_t date, int64_t days) {
   // The day count may be any 64-bit value, so the sum is formed in 128 bits before the check;
   // what passes it fits the 32-bit result.
   __int128 result = static_cast<__int128>(date) + days;
   if (result < minDay || result > maxDay) throw RuntimeException(makeSqlstate("22008"), LocalizedString(modulePath, "date out of range"));
   return static_cast<uint32_t>(result);
}

uint64_t DateTimeArithmetic::addInterval(uint64_t timestamp, data128_t interval, bool negate) {
   IntervalParts parts = IntervalParts::of(interval);
   int64_t sign = negate ? -1 : 1;
   // Months come before days because the day is cut to the month's length in between: 2024-01-31
   // plus 1 month 1 day goes to 02-29 and then to 03-01. The sign is 64 bits wide, so negating the
   // smallest 32-bit part cannot overflow.
   uint64_t moved = addMonthsAndDays(timestamp, sign * parts.months, 0);
   moved = addMonthsAndDays(moved, 0, sign * parts.days);
   // Widened before the multiplication, so that the smallest 64-bit count can be negated too.
   __int128 micros = static_cast<__int128>(parts.microseconds) * sign;
   __int128 result = static_cast<__int128>(moved) + micros;
   if (result < static_cast<__int128>(DateTimeRuntime::minTimestamp) || result > static_cast<__int128>(DateTimeRuntime::maxTimestamp))
      throwTimestampOutOfRange();
   return static_cast<uint64_t>(result);
}

uint64_t DateTimeArithmetic::addIntervalInZone(uint64_t instant, data128_t interval, bool negate) {
   IntervalParts parts = IntervalParts::of(interval);
   int64_t sign = negate ? -1 : 1;
   uint64_t utc = instant;
   // Each calendar step lands on a wall-clock time that is read back through the zone before the next step, so
   // that a month that ends in a skipped hour moves the days from the hour after it.
   if (parts.months) utc = localToUtc(addMonthsAndDays(utcToLocal(utc), sign * parts.months, 0));
   // A zero part skips its round trip through the zone, which need not return the same instant for
   // a wall-clock time that occurs twice.
   if (parts.days) utc = localToUtc(addMonthsAndDays(utcToLocal(utc), 0, sign * parts.days));
   // The product below is formed in 64 bits, where the smallest value has no negation. The
   // microseconds are added to the instant itself, as elapsed time and not on the wall clock.
   if (negate && parts.microseconds == std::numeric_limits<int64_t>::min()) throwTimestampOutOfRange();
   return addMicroseconds(utc, sign * parts.microseconds);
}

uint64_t DateTimeArithmetic::addIntervalToTime(uint64_t time, data128_t interval, bool negate) {
   // Months and days are ignored. Taking the remainder first keeps the sum below two days in size
   // and makes the negation safe from overflow.
   int64_t micros = IntervalParts::of(interval).microseconds % usPerDay;
   if (negate) micros = -micros;
   int64_t result = (static_cast<int64_t>(time % DateTimeRuntime::microsecondsPerDay) + micros) % usPerDay;
   // The remainder of a negative sum is negative and is moved up by one day: 01:00 minus 3 hours
   // is -7,200,000,000, which becomes 79,200,000,000, or 22:00.
   if (result < 0) result += usPerDay;
   return static_cast<uint64_t>(result);
}

data128_t DateTimeArithmetic::subtractTimestamps(uint64_t a, uint64_t b) {
   int64_t difference = static_cast<int64_t>(a - b);
   IntervalParts parts;
   // Quotient and remainder are both cut toward zero, which gives them one sign: a timestamp 36
   // hours before the other yields -1 day and -12 hours. The difference is not turned into months,
   // whose length varies.
   parts.days = static_cast<int32_t>(difference / usPerDay);
   parts.microseconds = difference % usPerDay;
   return parts.data();
}

data128_t DateTimeArithmetic::subtractTimes(uint64_t a, uint64_t b) {
   IntervalParts parts;
   // Both sides are made signed first, so an earlier time minus a later one is negative: 08:00
   // minus 10:00 is -7,200,000,000.
   parts.microseconds = static_cast<int64_t>(a) - static_cast<int64_t>(b);
   return parts.data();
}

data128_t DateTimeArithmetic::addIntervals(data128_t a, data128_t b, bool negate) {
   IntervalParts x = IntervalParts::of(a), y = IntervalParts::of(b);
   // Negation does its own check, so a part of b at the smallest value of its width raises before
   // the sums are formed.
   if (negate) y = IntervalParts::of(negateInterval(b));
   IntervalParts sum;
   // The parts stay apart: 1 month minus 30 days remains 1 month and -30 days.
   sum.months = checkedInt32(static_cast<int64_t>(x.months) + y.months);
   sum.days = checkedInt32(static_cast<int64_t>(x.days) + y.days);
   sum.microseconds = checkedAdd(x.microseconds, y.microseconds);
   return sum.data();
}

data128_t DateTimeArithmetic::negateInterval(data128_t interval) {
   IntervalParts parts = IntervalParts::of(interval);
   // The smallest value of a signed type has no positive counterpart, and negating it would be
   // undefined, so this test must come first.
   if (parts.months == std::numeric_limits<int32_t>::min() || parts.days == std::numeric_limits<int32_t>::min() ||
       parts.microseconds == std::numeric_limits<int64_t>::min())
      RuntimeException::throwIntervalOutOfRange();
   return IntervalParts{-parts.microseconds, -parts.days, -parts.months}.data();
}

data128_t DateTimeArithmetic::absInterval(data128_t interval) {
   IntervalParts parts = IntervalParts::of(interval);
   IntervalParts negated = IntervalParts::of(negateInterval(interval));
   // The larger of a part and its negation is its absolute value, chosen part by part: -1 day and
   // 2 hours become 1 day and 2 hours.
   return IntervalParts{std::max(parts.microseconds, negated.microseconds), std::max(parts.days, negated.days), std::max(parts.months, negated.months)}
      .data();
}

data128_t DateTimeArithmetic::multiplyIntervalByInteger(data128_t interval, int64_t factor) {
   IntervalParts parts = IntervalParts::of(interval);
   int64_t microseconds = 0, days = 0, months = 0;
   // Integer products keep the digits a double would lose above 2^53 and leave no fractions to
   // carry down: 1 month times 40 stays 40 months. Days and months are multiplied in 64 bits and
   // narrowed afterwards.
   if (__builtin_mul_overflow(parts.microseconds, factor, &microseconds) || __builtin_mul_overflow(int64_t{parts.days}, factor, &days) ||
       __builtin_mul_overflow(int64_t{parts.months}, factor, &months))
      RuntimeException::throwIntervalOutOfRange();
   return IntervalParts{microseconds, checkedInt32(days), checkedInt32(months)}.data();
}

data128_t DateTimeArithmetic::multiplyInterval(data128_t interval, double factor) {
   // Infinity times a part of 0 would be not-a-number, so such factors are refused up front; a
   // finite factor that makes a part too large is caught while cascading.
   if (!std::isfinite(factor)) RuntimeException::throwIntervalOutOfRange();
   IntervalParts span = IntervalParts::of(interval);
   return cascadeScaledInterval(span.months * factor, span.days * factor, static_cast<double>(span.microseconds) * factor);
}

data128_t DateTimeArithmetic::divideInterval(data128_t interval, double divisor) {
   // Tested first, so that a divisor of zero, negative zero included, gets its own error rather
   // than an infinite quotient reported as out of range.
   if (divisor == 0.0) RuntimeException::throwDiv0();
   // An infinite divisor leaves nothing of any part; only not-a-number has no answer.
   if (std::isnan(divisor)) RuntimeException::throwIntervalOutOfRange();
   // Each part divided, not multiplied by the reciprocal, which rounds otherwise and can move a day into the time.
   IntervalParts span = IntervalParts::of(interval);
   return cascadeScaledInterval(span.months / divisor, span.days / divisor, static_cast<double>(span.microseconds) / divisor);
}

}
