// The heartbeat threads: load publication, the lease check and the renewal rule.
#include "distributed/ClusterHeartbeat.hpp"

#include "rts/database/ServerInfrastructure.hpp"
#include "test/distributed/ClusterTestSupport.hpp"
#include "test/infra/util/ErrorTestSupport.hpp"
#include "test/infra/util/WaitTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>

namespace norda::distributed {
namespace {

// Runs the heartbeat threads against a ListingDirectory and watches their effect from the test
// thread. A LoadHeartbeat appends loads to the directory's list, a LeaseWatch asks for the lease
// and calls the given reaction, and the tests poll with waitUntil until enough of that has
// happened. The list is read under the directory's mutex, while the lease flag, its counter and
// the reaction count are atomics. Each heartbeat is local to a test body, so it is destroyed
// before the fixture members it uses.
class HeartbeatTest : public ::testing::Test {
   protected:

   // Takes the lock itself, because a heartbeat may append while the size is read. A caller must
   // not hold the mutex already, as std::mutex is not recursive.
   size_t publishedCount() {
      std::lock_guard lock(directory.mutex);
      return directory.published.size();
   }

   test::ListingDirectory directory;
   std::atomic<int> expiries{0};
   ServerInfrastructure infrastructure{std::nullopt, std::nullopt};
};

TEST_F(HeartbeatTest, LoadIsPublishedAtOnceThoughTheIntervalIsLong) {
   // With an hour between publications, a load that shows up during the wait comes from the start
   // and not from an elapsed interval.
   LoadHeartbeat heartbeat(directory, infrastructure.getLoadStatistics(), std::chrono::hours(1));
   ASSERT_TRUE(norda::test::waitUntil([&] { return publishedCount() == 1; }));
   // Declared after the heartbeat, so it is released before the heartbeat is destroyed and cannot
   // block a publication at that point.
   std::lock_guard lock(directory.mutex);
   EXPECT_FALSE(std::isnan(directory.published.front()));
   EXPECT_GE(directory.published.front(), 0.0);
}

TEST_F(HeartbeatTest, LoadIsPublishedAgainEveryInterval) {
   LoadHeartbeat heartbeat(directory, infrastructure.getLoadStatistics(), std::chrono::milliseconds(1));
   EXPECT_TRUE(norda::test::waitUntil([&] { return publishedCount() >= 5; }));
}

TEST_F(HeartbeatTest, AValidLeaseIsCheckedRepeatedlyWithoutReaction) {
   LeaseWatch watch(directory, 20, [&] { ++expiries; });
   ASSERT_TRUE(norda::test::waitUntil([&] { return directory.leaseChecks >= 5; }));
   EXPECT_EQ(expiries, 0);
}

// The task keeps running after a reaction that returned, so every later check reacts again.
TEST_F(HeartbeatTest, AnExpiredLeaseRunsTheReactionOnEachCheck) {
   LeaseWatch watch(directory, 20, [&] { ++expiries; });
   ASSERT_TRUE(norda::test::waitUntil([&] { return directory.leaseChecks >= 1; }));
   // Flipped only after one check has passed, so the running watch sees a valid lease turn
   // invalid.
   directory.leaseValid = false;
   EXPECT_TRUE(norda::test::waitUntil([&] { return expiries >= 3; }));
}

TEST(LeaseRenewal, TheLoadIntervalMustBeShorterThanTheLease) {
   struct Case {
      int64_t interval, lease;
      std::string message;
   } cases[] = {
      {0, 60000, "Invalid `cluster_config` setting value: The `load_publish_interval` of 0 ms exceeds the `lease_timeout` of 60000 ms."},
      {60001, 60000,
         "Invalid `cluster_config` setting value: The `load_publish_interval` of 60001 ms exceeds the `lease_timeout` of 60000 ms."},
      {60000, 60000,
         "Invalid `cluster_config` setting value: The `load_publish_interval` of 60000 ms must be shorter than the `lease_timeout` of 60000 ms."},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.interval);
      norda::test::expectRuntimeError([&] { checkLeaseRenewal(c.interval, c.lease); }, "22P02", c.message);
   }
   // With a lease of 60000 ms the accepted intervals run from 1 to 59999; both ends are tried
   // here, and their neighbours 0 and 60000 are refused above.
   EXPECT_NO_THROW(checkLeaseRenewal(59999, 60000));
   EXPECT_NO_THROW(checkLeaseRenewal(1, 60000));
}

}
}
