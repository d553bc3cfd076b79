// Month-step timestamp sequences: the least month length on the way from the start, which fixes the day of every
// later value, found from the months' yearly cycle and the leap years of its Februaries.
#include "rts/runtime/datetime/MonthSequence.hpp"

#include "infra/util/DateTimeRuntime.hpp"
#include "rts/runtime/datetime/SequenceErrors.hpp"

#include <algorithm>
#include <numeric>
#include <optional>

namespace norda {

namespace {

constexpr int64_t usPerDay = static_cast<int64_t>(DateTimeRuntime::microsecondsPerDay);
// The months of the first and the last year of the timestamps' range, as year * 12 + month - 1.
constexpr int64_t firstMonth = -4712 * 12, lastMonth = 294276 * 12 + 11;

int64_t yearOf(int64_t month) { return month >= 0 ? month / 12 : -((-month + 11) / 12); }
unsigned monthOfYear(int64_t month) { return static_cast<unsigned>(month - yearOf(month) * 12 + 1); }

unsigned monthLength(int64_t month) {
   static const unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
   unsigned ofYear = monthOfYear(month);
   return lengths[ofYear - 1] + (ofYear == 2 && DateTimeRuntime::isLeapYear(yearOf(month)) ? 1 : 0);
}

// The least of day and the lengths of the months first + j * months for j in 1 .. steps, all within the range.
unsigned leastDayOnTheWay(int64_t first, int64_t months, int64_t steps, unsigned day) {
   // The months of the year repeat every period steps; only Februaries differ from one round to the next.
   const int64_t ofYear = (months % 12 + 12) % 12;
   const int64_t period = ofYear == 0 ? 1 : 12 / std::gcd(ofYear, int64_t{12});
   int64_t february = 0;
   for (int64_t j = 1; j <= std::min(steps, period) && day > 28; ++j) {
      day = std::min(day, monthLength(first + j * months));
      if (!february && monthOfYear(first + j * months) == 2) february = j;
   }
   if (day <= 28 || steps <= period || !february) return day;
   // Only a common year's February still cuts the 29 that a leap year's left. Februaries lie years apart; where
   // that is a multiple of 400 years, each has the leap rule of the first.
   const int64_t years = months * period / 12;
   if (years % 400 == 0) return day;
   for (int64_t j = february + period; j <= steps; j += period)
      if (!DateTimeRuntime::isLeapYear(yearOf(first + j * months))) return 28;
   return day;
}

int64_t monthIndexOf(const DateTimeRuntime::CivilDate& date) { return date.year * 12 + static_cast<int64_t>(date.month) - 1; }

// The value at position (position > 0); none where a value on the way leaves the range.
std::optional<uint64_t> valueInRange(uint64_t start, int64_t months, int64_t position) {
   const DateTimeRuntime::CivilDate date = DateTimeRuntime::dayToDate(static_cast<int64_t>(start / DateTimeRuntime::microsecondsPerDay));
   const int64_t first = monthIndexOf(date);
   const __int128 last = static_cast<__int128>(first) + static_cast<__int128>(months) * position;
   if (last < firstMonth || last > lastMonth) return std::nullopt;
   const auto month = static_cast<int64_t>(last);
   // The last month is on the way: the day fits it.
   const unsigned day = leastDayOnTheWay(first, months, position, date.day);
   const __int128 result = static_cast<__int128>(DateTimeRuntime::dateToDay(yearOf(month), monthOfYear(month), day)) * usPerDay +
                           static_cast<__int128>(start % DateTimeRuntime::microsecondsPerDay);
   if (result < static_cast<__int128>(DateTimeRuntime::minTimestamp) || result > static_cast<__int128>(DateTimeRuntime::maxTimestamp))
      return std::nullopt;
   return static_cast<uint64_t>(result);
}

}

uint64_t MonthSequence::valueAt(uint64_t start, int64_t months, int64_t position) {
   if (position <= 0) return start;
   const std::optional<uint64_t> value = valueInRange(start, months, position);
   if (!value) SequenceErrors::throwTimestampOutOfRange();
   return *value;
}

int64_t MonthSequence::count(uint64_t start, uint64_t stop, int64_t months, uint8_t* leavesAfterLast) {
   if (leavesAfterLast) *leavesAfterLast = 0;
   const int64_t from = monthIndexOf(DateTimeRuntime::dayToDate(static_cast<int64_t>(start / DateTimeRuntime::microsecondsPerDay)));
   const int64_t to = monthIndexOf(DateTimeRuntime::dayToDate(static_cast<int64_t>(stop / DateTimeRuntime::microsecondsPerDay)));
   const int64_t distance = months > 0 ? to - from : from - to;
   if (distance < 0) return 0;
   // Every value before the one in the stop's month lies in an earlier month (a later one, going down).
   const int64_t steps = distance / (months > 0 ? months : -months);
   const uint64_t inStopMonth = valueAt(start, months, steps);
   const int64_t values = steps + ((months > 0 ? inStopMonth <= stop : inStopMonth >= stop) ? 1 : 0);
   if (values > steps) {
      if (!leavesAfterLast) valueAt(start, months, values);
      else *leavesAfterLast = valueInRange(start, months, values) ? 0 : 1;
   }
   return leavesAfterLast ? values - *leavesAfterLast : values;
}

}
