// Tests of a transaction's time zone: the session's zone, the local zone fixed at the first use, and the
// conversions of timestamps in it.
#include "infra/util/DateTimeRuntime.hpp"
#include "rts/runtime/zone/LocalTimeZone.hpp"
#include "rts/runtime/datetime/TransactionTimeZone.hpp"
#include "rts/runtime/zone/ZoneInfo.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"
#include "test/rts/runtime/TimeZoneTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda::test {
namespace {

const ZoneInfo* zoneNamed(const std::string& name) { return ZoneInfo::lookup(name.data(), static_cast<uint32_t>(name.size())); }

// Forgets the cached local zone before and after, so that the zone of TZ is read.
struct FreshLocalZone {
   FreshLocalZone() { detail::resetLocalTimeZoneCache(); }
   ~FreshLocalZone() { detail::resetLocalTimeZoneCache(); }
};

TEST(TransactionTimeZone, TheSessionsZoneComesFirst) {
   ConfigurationSession session;
   TransactionBase transaction{&session};
   CurrentTransaction current(transaction);
   session.setParameter("time_zone", {"america/new_york"});
   EXPECT_EQ(&getCurrentTimeZone(), zoneNamed("America/New_York"));
   // 2021-07-01 12:00 UTC is 08:00 in New York, daylight time.
   const uint64_t noon = DateTimeRuntime::makeTimestamp(2021, 7, 1, 12, 0, 0);
   EXPECT_EQ(utcToLocal(noon), DateTimeRuntime::makeTimestamp(2021, 7, 1, 8, 0, 0));
   EXPECT_EQ(localToUtc(utcToLocal(noon)), noon);
   EXPECT_EQ(extractTimeZoneOffset(noon), -14400);
   session.setParameter("time_zone", {"UTC"});
   EXPECT_EQ(&getCurrentTimeZone(), ZoneInfo::getUTC());
   EXPECT_EQ(utcToLocal(noon), noon);
   EXPECT_EQ(extractTimeZoneOffset(noon), 0);
}

TEST(TransactionTimeZone, TheLocalZoneIsFixedForTheTransactionAtItsFirstUse) {
   FreshLocalZone fresh;
   ConfigurationSession session;
   ScopedTZ tokyo("Asia/Tokyo");
   TransactionBase first{&session};
   EXPECT_EQ(&getTimeZone(first), zoneNamed("Asia/Tokyo"));
   ScopedTZ berlin("Europe/Berlin");
   detail::resetLocalTimeZoneCache();
   EXPECT_EQ(&getTimeZone(first), zoneNamed("Asia/Tokyo"));
   TransactionBase second{&session};
   EXPECT_EQ(&getTimeZone(second), zoneNamed("Europe/Berlin"));
   // A transaction outside any session runs in the local zone too.
   TransactionBase detached{nullptr};
   EXPECT_EQ(&getTimeZone(detached), zoneNamed("Europe/Berlin"));
}

TEST(TransactionTimeZone, ALocalZoneTheTableDoesNotHoldIsUTC) {
   FreshLocalZone fresh;
   ScopedTZ unknown("Mars/Base");
   TransactionBase transaction{nullptr};
   EXPECT_EQ(&getTimeZone(transaction), ZoneInfo::getUTC());
}

TEST(TransactionTimeZone, ConversionsNeedATransaction) {
   ASSERT_EQ(TransactionBase::getCurrentTransaction(), nullptr);
   EXPECT_EQ(sqlstateOf([] { utcToLocal(DateTimeRuntime::unixEpoch); }), "25P01");
   EXPECT_EQ(sqlstateOf([] { getCurrentTimeZone(); }), "25P01");
}

}
}
