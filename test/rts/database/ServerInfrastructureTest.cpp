// Tests of the server's global infrastructure: the global memory limit on the root tracker, its trackers and the secure pool.
#include "rts/database/GlobalMemoryLimit.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include "infra/util/MemoryRegion.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/SecureMemoryPool.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

using test::ScopedSetting;

constexpr uint64_t gib = uint64_t{1} << 30;

TEST(ServerInfrastructure, RootTrackerFollowsMemoryLimitAndTheExternalMaximum) {
   ServerInfrastructure infrastructure(std::nullopt, std::nullopt);
   LimitingTracker& root = infrastructure.getRootMemoryTracker();
   EXPECT_EQ(root.limit.load(), MemoryLimit(BoundedQuantity::relative(0.8)).resolve(defaultMaximumMemory()));
   infrastructure.setExternalMemoryLimit(10 * gib);
   EXPECT_EQ(root.limit.load(), 8 * gib);
   {
      // A change at run time reaches the tracker at once.
      ScopedSetting<MemoryLimit> half(memoryLimit, MemoryLimit(BoundedQuantity::relative(0.5)));
      EXPECT_EQ(root.limit.load(), 5 * gib);
      ScopedSetting<MemoryLimit> absolute(memoryLimit, MemoryLimit(BoundedQuantity::absolute(123456)));
      EXPECT_EQ(root.limit.load(), 123456u);
   }
   EXPECT_EQ(root.limit.load(), 8 * gib);
   // "No limit" is no limit for the tracker.
   ScopedSetting<MemoryLimit> unlimited(memoryLimit, MemoryLimit());
   EXPECT_EQ(root.limit.load(), 0u);
}

// A session's relative limit is a share of the global memory limit; an absolute one is kept.
TEST(ServerInfrastructure, AllocationContextLimitsResolveAgainstTheGlobalLimit) {
   ServerInfrastructure infrastructure(std::nullopt, std::nullopt);
   infrastructure.setExternalMemoryLimit(10 * gib);
   struct Case {
      MemoryLimit limit;
      uint64_t expected;
   };
   const Case cases[] = {
      {MemoryLimit(BoundedQuantity::relative(0.5)), 4 * gib},
      {MemoryLimit(BoundedQuantity::absolute(4096)), 4096},
      {MemoryLimit(), 0},
   };
   for (const Case& c : cases) {
      AllocationContext context =
         infrastructure.createAllocationContext(AllocationProvenance::Transaction, MemoryTrackerScope::Session, c.limit);
      EXPECT_EQ(context.memoryTracker->limit.load(), c.expected);
      EXPECT_EQ(context.memoryTracker->parent, &infrastructure.getRootMemoryTracker());
   }
}

TEST(ServerInfrastructure, MetricsTrackerStandsOutsideTheGlobalLimitAndSecretsInside) {
   ServerInfrastructure infrastructure(std::nullopt, std::nullopt);
   TrackerList trackers = infrastructure.getMemoryTrackers();
   ASSERT_EQ(trackers.size(), 3u);
   const LimitingTracker& metrics = trackers[2];
   EXPECT_STREQ(metrics.name, "global_metrics");
   EXPECT_EQ(metrics.parent, nullptr);
   EXPECT_EQ(metrics.limit.load(), 52428800u);
   const LimitingTracker& locked = trackers[1];
   ASSERT_NE(SecureMemoryPool::global(), nullptr);
   {
      SecureCharVector secret(std::string_view("a secret key"));
      EXPECT_GT(locked.current.load(), 0u);
      EXPECT_GE(infrastructure.getRootMemoryTracker().current.load(), locked.current.load());
   }
}

TEST(ServerInfrastructure, OnlyOneExistsAtATime) {
   ServerInfrastructure first(std::nullopt, std::nullopt);
   EXPECT_EQ(ServerInfrastructure::get(), &first);
   EXPECT_THROW(ServerInfrastructure(std::nullopt, std::nullopt), RuntimeException);
   EXPECT_EQ(ServerInfrastructure::get(), &first);
}

}
}
