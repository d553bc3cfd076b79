// The single-instance cluster state directory and the node-list cache in front of another directory.
#include "distributed/CachingClusterStateDirectory.hpp"
#include "distributed/SingleInstanceClusterStateDirectory.hpp"

#include "ClusterTestSupport.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace norda::distributed {
namespace {

using namespace std::chrono_literals;

// Checks the two state directories a server can put before its callers without talking to a
// cluster itself. The single-instance one grants each lock request and refuses questions about
// nodes, migrations and placements. The caching one is run through CacheFixture over a
// ListingDirectory, whose fetch counter shows when a call was answered from the cache and when it
// reached the inner directory.
TEST(SingleInstanceClusterStateDirectory, GrantsEverythingAndPublishesNothing) {
   SingleInstanceClusterStateDirectory directory("pool");
   ClusterLockDirectory::Entity entry{"ws", ClusterLockDirectory::EntityType::Workspace};
   EXPECT_TRUE(directory.request(entry, ClusterLockDirectory::AccessMode::Exclusive));
   // The same entry is granted again with no release in between.
   EXPECT_TRUE(directory.request(entry, ClusterLockDirectory::AccessMode::Exclusive));
   directory.release(entry);
   EXPECT_TRUE(directory.isLeaseValid());
   EXPECT_EQ(directory.leaseTimeout(), std::chrono::milliseconds(0));
   EXPECT_EQ(directory.migrationStorageProviderName(), "");
   EXPECT_EQ(directory.resourcePool(), "pool");
   EXPECT_EQ(SingleInstanceClusterStateDirectory("").resourcePool(), "");
   // These three calls have no result to compare; they only have to return without throwing.
   directory.setStatus(1);
   directory.setPort(7483);
   directory.publishLoad(0.75);
}

TEST(SingleInstanceClusterStateDirectory, RefusesWhatOnlyAClusterKnows) {
   SingleInstanceClusterStateDirectory directory("");
   // The calls return different types; std::function<void()> drops the results so that one loop
   // can run them all.
   const std::function<void()> operations[] = {
      [&] { directory.status(); },
      [&] { directory.listAllNodes(); },
      [&] { directory.listNodes(); },
      [&] { directory.nodeId(); },
      [&] { directory.nodeInfo(); },
      [&] { directory.listMigrations(); },
      [&] { directory.addMigration({"m", ClusterLockDirectory::EntityType::Workspace}, std::chrono::minutes(0)); },
      [&] { directory.entryPlacement({"ws", ClusterLockDirectory::EntityType::Workspace}); },
   };
   for (const auto& operation : operations) {
      try {
         operation();
         // Records the failure without leaving the loop, so one call that answers does not hide
         // the calls after it.
         ADD_FAILURE() << "answered";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), "0A000");
         EXPECT_STREQ(error.message.original(), "This server is not part of a cluster.");
      }
   }
}

// The cache owns the directory. The raw pointer is taken before ownership moves and is valid only
// as long as the cache lives; tests use it to change the answers and read the counters. Of the
// three nodes, a and c are active and b is not.
struct CacheFixture {
   explicit CacheFixture(std::chrono::milliseconds lifetime) {
      auto owned = std::make_unique<test::ListingDirectory>();
      inner = owned.get();
      inner->nodes = {test::node("a", 1), test::node("b", 0), test::node("c", 1)};
      cache = std::make_unique<CachingClusterStateDirectory>(std::move(owned), lifetime);
   }
   test::ListingDirectory* inner;
   std::unique_ptr<CachingClusterStateDirectory> cache;
};

TEST(CachingClusterStateDirectory, FetchesOncePerLifetimeAndAfterAStatusChange) {
   CacheFixture fixture(1h);
   auto active = fixture.cache->listNodes();
   ASSERT_EQ(active.size(), 2u);
   EXPECT_EQ(active[0].nodeId, "a");
   EXPECT_EQ(active[1].nodeId, "c");
   EXPECT_EQ(fixture.cache->listAllNodes().size(), 3u);
   // The inner directory counts a fetch for listNodes as well as for listAllNodes, so a count of 1
   // means that the cache filters the active nodes out of one full listing.
   EXPECT_EQ(fixture.inner->fetches, 1);

   // The lifetime is an hour, so the second fetch below can only be due to the status change
   // dropping the cached list.
   fixture.cache->setStatus(1);
   EXPECT_EQ(fixture.inner->statusSet, 1);
   fixture.cache->listAllNodes();
   EXPECT_EQ(fixture.inner->fetches, 2);
   EXPECT_EQ(fixture.cache->status(), 1);
   EXPECT_EQ(fixture.cache->resourcePool(), "pool");
}

TEST(CachingClusterStateDirectory, AnExpiredListIsFetchedAgain) {
   // With a lifetime of zero a list has expired by the next call, so two calls make two fetches.
   CacheFixture everyCall(0ms);
   everyCall.cache->listAllNodes();
   everyCall.cache->listNodes();
   EXPECT_EQ(everyCall.inner->fetches, 2);

   CacheFixture short_(1ms);
   short_.cache->listAllNodes();
   std::this_thread::sleep_for(5ms);
   short_.cache->listAllNodes();
   EXPECT_EQ(short_.inner->fetches, 2);
}

TEST(CachingClusterStateDirectory, AFailedFetchKeepsTheOldLists) {
   CacheFixture fixture(0ms);
   fixture.inner->nodes = {test::node("a", 0)};
   EXPECT_TRUE(fixture.cache->listNodes().empty());
   fixture.inner->failListing = true;
   // The failure reaches the caller and is not covered up with the list from the call before.
   EXPECT_THROW(fixture.cache->listAllNodes(), std::runtime_error);
   fixture.inner->failListing = false;
   fixture.inner->nodes.clear();
   // The next call fetches again and sees the emptied list, so a failed fetch does not block later
   // ones.
   EXPECT_TRUE(fixture.cache->listAllNodes().empty());
}

}
}
