// The offset of a zone at an instant and at a wall-clock time: the TZif transitions, and after the last of
// them the footer's daylight-saving rule; the conversions of timestamps between UTC and a zone's wall clock.
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/zone/LocalTimeZone.hpp"
#include "rts/runtime/zone/ZoneInfo.hpp"

#include <algorithm>

namespace norda {

namespace {

constexpr int64_t secondsPerDay = 86400;
constexpr int64_t unixEpochSeconds = static_cast<int64_t>(DateTimeRuntime::unixEpoch / 1000000);

int64_t floorDivide(int64_t n, int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }

int64_t yearOf(int64_t unixSeconds) {
   return DateTimeRuntime::dayToDate(DateTimeRuntime::unixEpochDay + floorDivide(unixSeconds, secondsPerDay)).year;
}

// Within daylight time between start and end; a start after the end is a rule of the southern hemisphere.
bool isBetween(int64_t moment, int64_t start, int64_t end) { return start < end ? moment >= start && moment < end : moment >= start || moment < end; }

uint64_t shifted(uint64_t timestamp, int64_t seconds) {
   const __int128 result = static_cast<__int128>(timestamp) + static_cast<__int128>(seconds) * 1000000;
   if (result < DateTimeRuntime::minTimestamp || result > DateTimeRuntime::maxTimestamp) RuntimeException::throwOverflow();
   return static_cast<uint64_t>(result);
}

}

int64_t ZoneRule::getMoment(int64_t year) const {
   int64_t dayNumber = 0;
   switch (kind) {
      case 'M': {
         const int64_t first = DateTimeRuntime::dateToDay(year, static_cast<unsigned>(month), 1);
         const int64_t next =
            month == 12 ? DateTimeRuntime::dateToDay(year + 1, 1, 1) : DateTimeRuntime::dateToDay(year, static_cast<unsigned>(month + 1), 1);
         // Day numbers count 0 as a Monday, so (day + 1) mod 7 is 0 on Sundays.
         const int64_t firstWeekday = (first + 1) % 7;
         dayNumber = first + (day - firstWeekday + 7) % 7 + 7 * (week - 1);
         while (dayNumber >= next) dayNumber -= 7;
         break;
      }
      case 'J': dayNumber = DateTimeRuntime::dateToDay(year, 1, 1) + day - 1 + (DateTimeRuntime::isLeapYear(year) && day >= 60 ? 1 : 0); break;
      default: dayNumber = DateTimeRuntime::dateToDay(year, 1, 1) + day; break;
   }
   return (dayNumber - DateTimeRuntime::unixEpochDay) * secondsPerDay + time;
}

int32_t ZoneInfo::getRuleOffset(int64_t unixSeconds) const {
   if (!ruleHasDaylight) return -standardOffset;
   const int64_t year = yearOf(unixSeconds);
   // The start is written in standard time, the end in daylight time.
   const int64_t start = startRule.getMoment(year) + standardOffset;
   const int64_t end = endRule.getMoment(year) + daylightOffset;
   return isBetween(unixSeconds, start, end) ? -daylightOffset : -standardOffset;
}

int32_t ZoneInfo::getRuleLocalOffset(int64_t localSeconds) const {
   if (!ruleHasDaylight) return -standardOffset;
   const int32_t standard = -standardOffset, daylight = -daylightOffset;
   // A reading of the wall clock holds when the rule gives its offset at the instant it stands for.
   const bool standardHolds = getRuleOffset(localSeconds - standard) == standard;
   const bool daylightHolds = getRuleOffset(localSeconds - daylight) == daylight;
   if (standardHolds != daylightHolds) return standardHolds ? standard : daylight;
   // Skipped and repeated times read as at a listed transition: a skipped time in the offset before the jump,
   // a repeated one as the later instant; either way the smaller offset (also for a daylight time behind the
   // standard time).
   return std::min(standard, daylight);
}

int32_t ZoneInfo::getUtcOffset(int64_t unixSeconds) const {
   const uint32_t count = header.timecnt;
   if (count == 0) return hasRule ? getRuleOffset(unixSeconds) : body->typeUtOffset(0);
   if (unixSeconds < body->transitionTime(0)) return body->typeUtOffset(0);
   // The last transition at or before the instant.
   uint32_t low = 0, high = count;
   while (low < high) {
      const uint32_t middle = low + (high - low) / 2;
      if (body->transitionTime(middle) <= unixSeconds)
         low = middle + 1;
      else
         high = middle;
   }
   const uint32_t last = low - 1;
   if (last == count - 1 && hasRule) return getRuleOffset(unixSeconds);
   return body->utOffset(last);
}

bool ZoneInfo::hasFixedOffset() const {
   const int32_t first = body->typeUtOffset(0);
   for (uint32_t t = 1; t < header.typecnt; ++t)
      if (body->typeUtOffset(t) != first) return false;
   return !hasRule || (!ruleHasDaylight && -standardOffset == first);
}

std::string ZoneInfo::getAbbreviation(int64_t unixSeconds) const {
   const uint32_t count = header.timecnt;
   auto ofRule = [&] {
      bool daylight = ruleHasDaylight && getRuleOffset(unixSeconds) == -daylightOffset;
      return daylight ? daylightName : standardName;
   };
   if (count == 0) return hasRule ? ofRule() : std::string(body->typeAbbreviation(0));
   if (unixSeconds < body->transitionTime(0)) return body->typeAbbreviation(0);
   uint32_t low = 0, high = count;
   while (low < high) {
      const uint32_t middle = low + (high - low) / 2;
      if (body->transitionTime(middle) <= unixSeconds)
         low = middle + 1;
      else
         high = middle;
   }
   const uint32_t last = low - 1;
   if (last == count - 1 && hasRule) return ofRule();
   return body->abbreviation(last);
}

int32_t ZoneInfo::getLocalOffset(int64_t localSeconds) const {
   const uint32_t count = header.timecnt;
   if (count == 0) return hasRule ? getRuleLocalOffset(localSeconds) : body->typeUtOffset(0);
   if (localSeconds - body->utOffset(0) < body->transitionTime(0)) return body->typeUtOffset(0);
   uint32_t low = 0, high = count;
   while (low < high) {
      const uint32_t middle = low + (high - low) / 2;
      const int32_t before = middle == 0 ? body->typeUtOffset(0) : body->utOffset(middle - 1);
      const int32_t after = body->utOffset(middle);
      const int64_t transition = body->transitionTime(middle);
      const bool pastBefore = localSeconds - before >= transition;
      const bool pastAfter = localSeconds - after >= transition;
      // Read both ways the time falls on either side: it lies in this transition's gap or overlap.
      if (pastBefore != pastAfter) return after > before ? before : after;
      if (pastBefore)
         low = middle + 1;
      else
         high = middle;
   }
   const uint32_t last = low - 1;
   if (last == count - 1 && hasRule) return getRuleLocalOffset(localSeconds);
   return body->utOffset(last);
}

uint64_t ZoneInfo::utcToLocal(uint64_t timestamp) const {
   const int64_t seconds = static_cast<int64_t>(timestamp / 1000000) - unixEpochSeconds;
   return shifted(timestamp, getUtcOffset(seconds));
}

uint64_t ZoneInfo::localToUtc(uint64_t timestamp) const {
   const int64_t seconds = static_cast<int64_t>(timestamp / 1000000) - unixEpochSeconds;
   return shifted(timestamp, -static_cast<int64_t>(getLocalOffset(seconds)));
}

const ZoneInfo* ZoneInfo::getLocalTimeZone() {
   const std::shared_ptr<const TimeZone> local = norda::getLocalTimeZone();
   const ZoneInfo* zone = lookup(local->name.data(), static_cast<uint32_t>(local->name.size()));
   return zone ? zone : getUTC();
}

}
