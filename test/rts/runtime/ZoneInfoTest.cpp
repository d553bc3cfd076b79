/*
 * Looks zones up by name and by index and compares the pointers returned, since a zone is one
 * shared object whichever way it is reached. The index tests pin single positions and then walk
 * the table, so a zone that moves, disappears or fails to build shows up. Further tests read
 * abbreviations, offsets and transitions out of the zone data. The last one lets eight threads ask
 * for the same index at once and expects one object.
 */
#include "rts/runtime/zone/ZoneInfo.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

using norda::ZoneInfo;

const ZoneInfo* find(const std::string& name) { return ZoneInfo::lookup(name.data(), static_cast<uint32_t>(name.size())); }

TEST(ZoneInfo, LooksNamesUpWithoutRegardToCase) {
   const ZoneInfo* berlin = ZoneInfo::getByIndex(432);
   ASSERT_NE(berlin, nullptr);
   EXPECT_EQ(berlin->getName(), "Europe/Berlin");
   for (const char* name : {"Europe/Berlin", "EUROPE/BERLIN", "europe/berlin"}) EXPECT_EQ(find(name), berlin) << name;
   // Folded order, not byte order.
   EXPECT_EQ(find("Australia/North"), ZoneInfo::getByIndex(358));
   // Folded, 'o' sorts before 's', so North precedes NSW. By bytes 'S' (0x53) comes before 'o'
   // (0x6F), and the two indexes would be swapped.
   EXPECT_EQ(find("Australia/NSW"), ZoneInfo::getByIndex(359));
   EXPECT_EQ(ZoneInfo::getByIndex(359)->getName(), "Australia/NSW");
   // The name needs no terminator.
   EXPECT_EQ(ZoneInfo::lookup("UTCxyz", 3), find("UTC"));
}

TEST(ZoneInfo, UnknownNamesGiveNull) {
   // A real name cut by one letter and one longer by a letter must both miss, so a match on the
   // shorter length is not enough. The byte 0xFF is negative where char is signed.
   for (const char* name : {"", "Europe/Berli", "Europe/Berlinx", "Mars/Base", "\xFF"}) EXPECT_EQ(find(name), nullptr) << name;
}

TEST(ZoneInfo, IndexesAreFixed) {
   struct {
      uint32_t index;
      const char* name;
   } cases[] = {{0, "Africa/Abidjan"}, {459, "Europe/Moscow"}, {517, "localtime"}, {572, "posixrules"}, {594, "UTC"}, {597, "Z"}, {598, "Zulu"}};
   for (auto& c : cases) {
      const ZoneInfo* zone = ZoneInfo::getByIndex(c.index);
      ASSERT_NE(zone, nullptr) << c.name;
      EXPECT_EQ(zone->getName(), c.name);
      EXPECT_EQ(find(c.name), zone);
   }
   // Index 598 is the last, so 599 is the first one past the end. The largest uint32_t would wrap
   // to 0 if a bounds check added one to it.
   EXPECT_EQ(ZoneInfo::getByIndex(599), nullptr);
   EXPECT_EQ(ZoneInfo::getByIndex(4294967295u), nullptr);
}

TEST(ZoneInfo, EveryZoneBuildsAndIsFoundByItsName) {
   for (uint32_t i = 0; i < 599; ++i) {
      const ZoneInfo* zone = ZoneInfo::getByIndex(i);
      ASSERT_NE(zone, nullptr) << i;
      // The round trip also fails if two zones had names that differ only in case, because a
      // lookup can return just one of them.
      EXPECT_EQ(find(zone->getName()), zone) << zone->getName();
      EXPECT_FALSE(zone->getStandardName().empty()) << zone->getName();
   }
}

TEST(ZoneInfo, UTCIsResolvedBeforeMain) {
   ASSERT_NE(ZoneInfo::getUTC(), nullptr);
   EXPECT_EQ(ZoneInfo::getUTC()->getName(), "UTC");
   EXPECT_EQ(find("utc"), ZoneInfo::getUTC());
   // Etc/UTC has the same offset but is a zone of its own, so the pointers differ.
   EXPECT_NE(find("Etc/UTC"), ZoneInfo::getUTC());
}

TEST(ZoneInfo, ReadsAbbreviationsAndTransitions) {
   struct {
      const char* zone;
      const char* standard;
      const char* daylight;
   } cases[] = {{"Europe/Berlin", "CET", "CEST"},       {"America/New_York", "EST", "EDT"},
                {"UTC", "UTC", ""},                     {"Asia/Tehran", "+0330", ""},
                {"US/Pacific-New", "PST", "PDT"},       {"Canada/East-Saskatchewan", "CST", ""},
                {"Z", "UTC", ""},                       {"posixrules", "EST", "EDT"}};
   for (auto& c : cases) {
      const ZoneInfo* zone = find(c.zone);
      ASSERT_NE(zone, nullptr) << c.zone;
      EXPECT_EQ(zone->getStandardName(), c.standard) << c.zone;
      EXPECT_EQ(zone->getDaylightName(), c.daylight) << c.zone;
   }

   // Berlin switched to summer time at 2021-03-28 01:00 UTC.
   const ZoneInfo* berlin = find("Europe/Berlin");
   const norda::TZInfoBody& body = berlin->getBody();
   uint32_t count = berlin->getHeader().timecnt;
   ASSERT_GT(count, 0u);
   // Without this flag the loop would pass silently if no transition had the expected time.
   bool found = false;
   for (uint32_t i = 0; i < count; ++i) {
      if (body.transitionTime(i) != 1616893200) continue;
      found = true;
      EXPECT_TRUE(body.isDst(i));
      EXPECT_EQ(body.utOffset(i), 7200);
      EXPECT_STREQ(body.abbreviation(i), "CEST");
      // Entry i holds from transition i on, so i - 1 describes the time just before it: 3600
      // seconds until the change, 7200 after.
      EXPECT_FALSE(body.isDst(i - 1));
      EXPECT_EQ(body.utOffset(i - 1), 3600);
   }
   EXPECT_TRUE(found);
   // Before the first transition: type 0, local mean time.
   EXPECT_EQ(body.typeIndex(-1), 0u);
   EXPECT_STREQ(body.typeAbbreviation(0), "LMT");
}

TEST(ZoneInfo, ConcurrentFirstRequestsGetOneZone) {
   // Run alone, this test builds the zone here; in any case all threads must see one zone.
   const uint32_t index = 101;
   // The latch holds the threads back until the eighth arrives, so that their calls overlap.
   std::latch start(8);
   // Sized before the threads start: thread t writes only element t, and the elements are read
   // after the joins, so no lock is needed.
   std::vector<const ZoneInfo*> seen(8);
   std::vector<std::thread> threads;
   for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] {
         start.arrive_and_wait();
         seen[t] = ZoneInfo::getByIndex(index);
      });
   for (auto& thread : threads) thread.join();
   ASSERT_NE(seen[0], nullptr);
   for (auto* zone : seen) EXPECT_EQ(zone, seen[0]);
}

}
