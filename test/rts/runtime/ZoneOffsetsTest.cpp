// Tests of zone offsets: instants and wall-clock times around daylight-saving changes, in the transitions and
// past the last of them where the footer's rule decides, and the overflow at the ends of the timestamp range.
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/zone/ZoneInfo.hpp"

#include <gtest/gtest.h>

#include <span>
#include <stdexcept>
#include <string>

namespace norda::test {
namespace {

struct Moment {
   int32_t year, month, day, hour, minute, second;
};

uint64_t timestampOf(const Moment& m) { return DateTimeRuntime::makeTimestamp(m.year, m.month, m.day, m.hour, m.minute, m.second); }

int64_t unixSecondsOf(const Moment& m) { return static_cast<int64_t>(timestampOf(m) / 1000000 - DateTimeRuntime::unixEpoch / 1000000); }

const ZoneInfo& zoneNamed(const std::string& name) {
   const ZoneInfo* zone = ZoneInfo::lookup(name.data(), static_cast<uint32_t>(name.size()));
   if (!zone) throw std::runtime_error("no zone " + name);
   return *zone;
}

std::string describe(const char* zone, const Moment& m) {
   return std::string(zone) + " " + DateTimeRuntime::timestampToString(timestampOf(m));
}

struct OffsetCase {
   const char* zone;
   Moment utc;
   int32_t offset;
};

// Each change: the last second before it and the first after it.
const OffsetCase offsetCases[] = {
   {"Europe/Berlin", {2021, 3, 28, 0, 59, 59}, 3600},
   {"Europe/Berlin", {2021, 3, 28, 1, 0, 0}, 7200},
   {"Europe/Berlin", {2021, 10, 31, 0, 59, 59}, 7200},
   {"Europe/Berlin", {2021, 10, 31, 1, 0, 0}, 3600},
   {"America/New_York", {2021, 3, 14, 6, 59, 59}, -18000},
   {"America/New_York", {2021, 3, 14, 7, 0, 0}, -14400},
   {"America/New_York", {2021, 11, 7, 5, 59, 59}, -14400},
   {"America/New_York", {2021, 11, 7, 6, 0, 0}, -18000},
   // Half an hour of daylight saving in the southern hemisphere.
   {"Australia/Lord_Howe", {2021, 4, 3, 14, 59, 59}, 39600},
   {"Australia/Lord_Howe", {2021, 4, 3, 15, 0, 0}, 37800},
   {"Australia/Lord_Howe", {2021, 10, 2, 15, 29, 59}, 37800},
   {"Australia/Lord_Howe", {2021, 10, 2, 15, 30, 0}, 39600},
   {"UTC", {2021, 7, 1, 12, 0, 0}, 0},
   {"UTC", {1900, 1, 1, 0, 0, 0}, 0},
   // Local mean time before the first transition.
   {"Europe/Berlin", {1850, 1, 1, 0, 0, 0}, 3208},
};

// Instants past the last listed transition of each zone.
const OffsetCase ruleCases[] = {
   {"Europe/Berlin", {2050, 3, 27, 0, 59, 59}, 3600},
   {"Europe/Berlin", {2050, 3, 27, 1, 0, 0}, 7200},
   {"Europe/Berlin", {2050, 10, 30, 0, 59, 59}, 7200},
   {"Europe/Berlin", {2050, 10, 30, 1, 0, 0}, 3600},
   {"America/New_York", {2040, 3, 11, 6, 59, 59}, -18000},
   {"America/New_York", {2040, 3, 11, 7, 0, 0}, -14400},
   {"America/New_York", {2040, 11, 4, 5, 59, 59}, -14400},
   {"America/New_York", {2040, 11, 4, 6, 0, 0}, -18000},
   {"Australia/Lord_Howe", {2045, 4, 1, 14, 59, 59}, 39600},
   {"Australia/Lord_Howe", {2045, 4, 1, 15, 0, 0}, 37800},
   {"Australia/Lord_Howe", {2045, 9, 30, 15, 29, 59}, 37800},
   {"Australia/Lord_Howe", {2045, 9, 30, 15, 30, 0}, 39600},
   // Winter time as the daylight rule of a zone whose summer is its standard time.
   {"Europe/Dublin", {2050, 3, 27, 0, 59, 59}, 0},
   {"Europe/Dublin", {2050, 3, 27, 1, 0, 0}, 3600},
   {"Europe/Dublin", {2050, 10, 30, 0, 59, 59}, 3600},
   {"Europe/Dublin", {2050, 10, 30, 1, 0, 0}, 0},
   {"Asia/Tehran", {2060, 6, 1, 0, 0, 0}, 12600},
};

TEST(ZoneOffsets, RulesFindTheirDayInTheYear) {
   struct Case {
      ZoneRule rule;
      int64_t year;
      Moment moment;
   } cases[] = {
      // The second Sunday of March; the last Sunday of October, in a month with five and one with four.
      {{'M', 3, 2, 0, 7200}, 2021, {2021, 3, 14, 2, 0, 0}},
      {{'M', 10, 5, 0, 10800}, 2021, {2021, 10, 31, 3, 0, 0}},
      {{'M', 2, 5, 1, 0}, 2021, {2021, 2, 22, 0, 0, 0}},
      {{'M', 12, 5, 6, 0}, 2050, {2050, 12, 31, 0, 0, 0}},
      // Thursday of the fourth week at 26:00, and a time before midnight.
      {{'M', 3, 4, 4, 26 * 3600}, 2024, {2024, 3, 29, 2, 0, 0}},
      {{'M', 3, 5, 0, -3600}, 2024, {2024, 3, 30, 23, 0, 0}},
      // Julian days never count February 29, plain days do.
      {{'J', 0, 0, 60, 0}, 2024, {2024, 3, 1, 0, 0, 0}},
      {{'J', 0, 0, 59, 0}, 2024, {2024, 2, 28, 0, 0, 0}},
      {{'J', 0, 0, 365, 0}, 2023, {2023, 12, 31, 0, 0, 0}},
      {{'D', 0, 0, 59, 0}, 2024, {2024, 2, 29, 0, 0, 0}},
      {{'D', 0, 0, 0, 3600}, 2023, {2023, 1, 1, 1, 0, 0}},
   };
   for (const Case& c : cases) EXPECT_EQ(c.rule.getMoment(c.year), unixSecondsOf(c.moment)) << describe("rule", c.moment);
}

TEST(ZoneOffsets, OffsetsChangeAtTheTransitions) {
   for (const OffsetCase& c : offsetCases) {
      const ZoneInfo& zone = zoneNamed(c.zone);
      EXPECT_EQ(zone.getUtcOffset(unixSecondsOf(c.utc)), c.offset) << describe(c.zone, c.utc);
      uint64_t utc = timestampOf(c.utc);
      EXPECT_EQ(zone.utcToLocal(utc), utc + static_cast<int64_t>(c.offset) * 1000000) << describe(c.zone, c.utc);
   }
}

TEST(ZoneOffsets, TheFooterRuleDecidesPastTheLastTransition) {
   for (const OffsetCase& c : ruleCases) {
      const ZoneInfo& zone = zoneNamed(c.zone);
      uint32_t count = zone.getHeader().timecnt;
      ASSERT_GT(count, 0u) << c.zone;
      ASSERT_LT(zone.getBody().transitionTime(count - 1), unixSecondsOf(c.utc)) << describe(c.zone, c.utc);
      EXPECT_EQ(zone.getUtcOffset(unixSecondsOf(c.utc)), c.offset) << describe(c.zone, c.utc);
   }
}

TEST(ZoneOffsets, EveryZoneWithDaylightTimeKeepsChangingPastItsTransitions) {
   // Past the listed transitions the footer's rule alone changes the offset, so a daylight time
   // whose rule did not parse would stay unchanged.
   const int64_t winter = unixSecondsOf({2050, 1, 15, 12, 0, 0}), summer = unixSecondsOf({2050, 7, 15, 12, 0, 0});
   for (uint32_t i = 0; i < 599; ++i) {
      const ZoneInfo& zone = *ZoneInfo::getByIndex(i);
      uint32_t count = zone.getHeader().timecnt;
      if (count != 0 && zone.getBody().transitionTime(count - 1) >= winter) continue;
      bool changes = zone.getUtcOffset(winter) != zone.getUtcOffset(summer);
      EXPECT_EQ(changes, !zone.getDaylightName().empty()) << zone.getName() << " " << zone.getUtcOffset(winter) << " " << zone.getUtcOffset(summer);
   }
}

TEST(ZoneOffsets, WallClockTimesReadBackToTheirInstants) {
   // Two hours after a change no wall-clock time is repeated, so local time converts back to the
   // instant it came from.
   for (std::span<const OffsetCase> cases : {std::span<const OffsetCase>(offsetCases), std::span<const OffsetCase>(ruleCases)})
      for (const OffsetCase& c : cases) {
         const ZoneInfo& zone = zoneNamed(c.zone);
         uint64_t utc = timestampOf(c.utc) + 2 * 3600000000ull;
         EXPECT_EQ(zone.localToUtc(zone.utcToLocal(utc)), utc) << describe(c.zone, c.utc);
      }
}

TEST(ZoneOffsets, SkippedTimesReadInTheOldOffsetAndRepeatedOnesAsTheLaterInstant) {
   struct Case {
      const char* zone;
      Moment local;
      Moment utc;
   } cases[] = {
      {"Europe/Berlin", {2021, 3, 28, 2, 30, 0}, {2021, 3, 28, 1, 30, 0}},
      {"Europe/Berlin", {2021, 10, 31, 2, 30, 0}, {2021, 10, 31, 1, 30, 0}},
      {"Europe/Berlin", {2021, 7, 1, 14, 0, 0}, {2021, 7, 1, 12, 0, 0}},
      {"America/New_York", {2021, 3, 14, 2, 30, 0}, {2021, 3, 14, 7, 30, 0}},
      {"America/New_York", {2021, 11, 7, 1, 30, 0}, {2021, 11, 7, 6, 30, 0}},
      {"Australia/Lord_Howe", {2021, 10, 3, 2, 15, 0}, {2021, 10, 2, 15, 45, 0}},
      {"Australia/Lord_Howe", {2021, 4, 4, 1, 45, 0}, {2021, 4, 3, 15, 15, 0}},
      // Past the transitions the rule reads them alike: in the north, in the south, with half an hour of
      // daylight saving, and with a daylight time behind the standard time (Dublin's winter).
      {"Europe/Berlin", {2050, 3, 27, 2, 30, 0}, {2050, 3, 27, 1, 30, 0}},
      {"Europe/Berlin", {2050, 10, 30, 2, 30, 0}, {2050, 10, 30, 1, 30, 0}},
      {"Europe/Berlin", {2050, 7, 1, 14, 0, 0}, {2050, 7, 1, 12, 0, 0}},
      {"America/New_York", {2100, 3, 14, 2, 30, 0}, {2100, 3, 14, 7, 30, 0}},
      {"America/New_York", {2100, 11, 7, 1, 30, 0}, {2100, 11, 7, 6, 30, 0}},
      {"Australia/Sydney", {2100, 10, 3, 2, 30, 0}, {2100, 10, 2, 16, 30, 0}},
      {"Australia/Sydney", {2100, 4, 4, 2, 30, 0}, {2100, 4, 3, 16, 30, 0}},
      {"Australia/Lord_Howe", {2050, 10, 2, 2, 15, 0}, {2050, 10, 1, 15, 45, 0}},
      {"Australia/Lord_Howe", {2050, 4, 3, 1, 45, 0}, {2050, 4, 2, 15, 15, 0}},
      {"Europe/Dublin", {2050, 3, 27, 1, 30, 0}, {2050, 3, 27, 1, 30, 0}},
      {"Europe/Dublin", {2050, 10, 30, 1, 30, 0}, {2050, 10, 30, 1, 30, 0}},
      {"Europe/Dublin", {2050, 1, 15, 12, 0, 0}, {2050, 1, 15, 12, 0, 0}},
      {"UTC", {2021, 3, 28, 2, 30, 0}, {2021, 3, 28, 2, 30, 0}},
   };
   for (const Case& c : cases)
      EXPECT_EQ(DateTimeRuntime::timestampToString(zoneNamed(c.zone).localToUtc(timestampOf(c.local))), DateTimeRuntime::timestampToString(timestampOf(c.utc)))
         << describe(c.zone, c.local);
}

TEST(ZoneOffsets, ConversionsLeavingTheTimestampRangeOverflow) {
   const ZoneInfo& east = zoneNamed("Asia/Tokyo");
   const ZoneInfo& west = zoneNamed("America/New_York");
   struct Case {
      const ZoneInfo& zone;
      uint64_t timestamp;
      bool toLocal;
   } cases[] = {{east, DateTimeRuntime::maxTimestamp, true}, {west, DateTimeRuntime::minTimestamp, true},
                {west, DateTimeRuntime::maxTimestamp, false}, {east, DateTimeRuntime::minTimestamp, false}};
   for (const Case& c : cases) {
      try {
         c.toLocal ? c.zone.utcToLocal(c.timestamp) : c.zone.localToUtc(c.timestamp);
         ADD_FAILURE() << c.zone.getName() << " " << c.timestamp;
      } catch (const RuntimeException& e) {
         EXPECT_EQ(toString(e.state), "22003");
      }
   }
   EXPECT_EQ(zoneNamed("UTC").utcToLocal(DateTimeRuntime::maxTimestamp), DateTimeRuntime::maxTimestamp);
}

}
}
