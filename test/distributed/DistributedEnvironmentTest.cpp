// Building the distributed environment from cluster_config: its parts, the refused documents and the published load override.
#include "distributed/DistributedEnvironment.hpp"

#include "distributed/CachingClusterStateDirectory.hpp"
#include "distributed/ClusterRouter.hpp"
#include "distributed/ClusterSettings.hpp"
#include "distributed/SharedFileClusterStateDirectory.hpp"
#include "distributed/SharedFileDatabaseDirectory.hpp"
#include "distributed/SingleInstanceClusterStateDirectory.hpp"
#include "PostgresStateStore.hpp"
#include "rts/cluster/ClusterLockRegistry.hpp"
#include "rts/cluster/DatabaseDirectory.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "test/infra/util/ErrorTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/infra/util/WaitTestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace norda::distributed {
namespace {

// Sets cluster_config for the lifetime of the object; a refused document fails the test.
class ScopedClusterConfig {
   public:
   // Uses EXPECT because a fatal assertion cannot be used in a constructor. After a refusal the
   // test is marked as failed, but its body still runs.
   explicit ScopedClusterConfig(const std::string& text) {
      auto result = clusterConfig.setFromValue(SettingValue(text, SettingProvenance::Unspecified, ""));
      EXPECT_TRUE(result.isSuccess()) << (result.message ? result.message->original() : "");
   }
   // Goes back to the default and not to the value before, so two of these must not be nested.
   ~ScopedClusterConfig() { clusterConfig.resetToDefault(); }
   // A copy would reset the setting when it ends, while the original is still meant to hold it.
   ScopedClusterConfig(const ScopedClusterConfig&) = delete;
   ScopedClusterConfig& operator=(const ScopedClusterConfig&) = delete;
};

// Casts a pointer so that a mismatch gives null; casting the reference would throw. Base needs a
// virtual function, and a class derived from Derived matches as well.
template <class Derived, class Base>
bool is(Base& object) {
   return dynamic_cast<Derived*>(&object) != nullptr;
}

TEST(DistributedEnvironment, TheDefaultDocumentBuildsASingleInstance) {
   {
      DistributedEnvironment environment(std::nullopt, std::nullopt);
      EXPECT_TRUE(is<SingleInstanceClusterStateDirectory>(environment.getClusterStateDirectory()));
      EXPECT_EQ(environment.getClusterStateDirectory().resourcePool(), "");
      EXPECT_TRUE(is<StandaloneDatabaseDirectory>(environment.getDatabaseDirectory()));
      EXPECT_TRUE(is<SingleInstanceRouter>(environment.getConnectionRouter()));
      EXPECT_TRUE(is<SingleInstanceCompatibilityCheck>(environment.getCompatibilityCheck()));
      EXPECT_EQ(environment.getWorkspaceLocks().getEntityType(), ClusterLockDirectory::EntityType::Workspace);
      EXPECT_EQ(environment.getOwnedDatabaseLocks().getEntityType(), ClusterLockDirectory::EntityType::OwnedDatabase);
      EXPECT_EQ(environment.getOwnedDatabaseLocks().getLoadScale(), ClusterLockRegistry::unlimited);
      EXPECT_EQ(environment.getOwnedDatabaseLocks().getLimit(), ClusterLockRegistry::unlimited);
      // While the environment exists, the process-wide lookup finds its infrastructure; after the
      // scope below it finds nothing.
      EXPECT_EQ(ServerInfrastructure::get(), &environment.getInfrastructure());
   }
   EXPECT_EQ(ServerInfrastructure::get(), nullptr);
}

TEST(DistributedEnvironment, TheWorkspaceLoadScaleFallsBackToTheLimit) {
   // A scale that is set wins, otherwise the limit serves as the scale, and with neither both are
   // unlimited. The scale never feeds back into the limit: a scale of 10 alone leaves the limit
   // unlimited.
   struct Case {
      std::optional<unsigned> limit, scale;
      uint32_t expectedScale, expectedLimit;
   } cases[] = {
      {std::nullopt, std::nullopt, ClusterLockRegistry::unlimited, ClusterLockRegistry::unlimited},
      {std::nullopt, 10, 10, ClusterLockRegistry::unlimited},
      {5, std::nullopt, 5, 5},
      {10, 5, 5, 10},
   };
   for (const Case& c : cases) {
      // Zero stands for a setting that is not given, in the trace text only.
      SCOPED_TRACE(testing::Message() << c.limit.value_or(0) << "/" << c.scale.value_or(0));
      // Optional holders, so that a setting missing from the case is left untouched and not set to
      // some value. They are declared before the environment and therefore outlive it, and they
      // end with each round.
      std::optional<test::ScopedSetting<unsigned>> limit, scale;
      if (c.limit) limit.emplace(concurrentWorkspaceLimit, *c.limit);
      if (c.scale) scale.emplace(concurrentWorkspaceLoadScale, *c.scale);
      DistributedEnvironment environment(std::nullopt, std::nullopt);
      EXPECT_EQ(environment.getWorkspaceLocks().getLoadScale(), c.expectedScale);
      EXPECT_EQ(environment.getWorkspaceLocks().getLimit(), c.expectedLimit);
   }
}

TEST(DistributedEnvironment, AWorkspaceLoadScaleAboveTheLimitIsRefusedAndNothingStays) {
   test::ScopedSetting<unsigned> limit(concurrentWorkspaceLimit, 5);
   test::ScopedSetting<unsigned> scale(concurrentWorkspaceLoadScale, 10);
   test::expectRuntimeError([] { DistributedEnvironment environment(std::nullopt, std::nullopt); }, "55000",
      "Load scale value of '10' cannot be greater than limit of '5'");
   // When a constructor throws, the destructor of that object does not run. The registration must
   // therefore be undone by the parts that were already built, or a dangling pointer would stay
   // behind.
   EXPECT_EQ(ServerInfrastructure::get(), nullptr);
}

// A PostgreSQL state directory registers the node in its store, publishes its load and takes its row away at the end.
TEST(DistributedEnvironment, APostgresStateDirectoryRegistersTheNodeUntilTheEnd) {
   // Declared first so that the store outlives the environment, which still has to delete its row
   // on the way out.
   test::PostgresStateStore store;
   ASSERT_TRUE(store.ready()) << store.failure();
   // The load interval of 500 ms has to be shorter than the lease of 4 s, because publishing the
   // load is what renews the lease. That leaves room for eight publications in one lease.
   ScopedClusterConfig config(R"({"cluster_state_directory": {"type": "postgres", "external_address": "127.0.0.1",
      "resource_pool": "pool", "postgres_host": "127.0.0.1", "postgres_port": )" + std::to_string(store.port()) +
      R"(, "postgres_user": "postgres", "postgres_password": "secret", "postgres_database": "cluster",
      "postgres_sslmode": "disable", "postgres_timeout": "1s", "lease_timeout": "4s"},
      "connection_router": {"type": "cluster_router", "default_resource_pool": "pool"}, "load_publish_interval": "500ms"})");
   {
      DistributedEnvironment environment(std::nullopt, std::nullopt);
      // The configured directory is reached through the node-list cache, so this is the type seen
      // from outside.
      EXPECT_TRUE(is<CachingClusterStateDirectory>(environment.getClusterStateDirectory()));
      std::string id = environment.getClusterStateDirectory().nodeId();
      // The id is put into the statement without quotes, so it has to read as a number. The query
      // result is compared as text.
      EXPECT_EQ(store.query("select count(*) from norda_service.norda_service_nodes where id = " + id), "1");
      // The heartbeat renews the lease.
      ASSERT_TRUE(test::waitUntil([&] {
         // With a publication every 500 ms the row is younger than 300 ms for only part of the
         // time, so the question is repeated until it holds.
         return store.query("select count(*) from norda_service.norda_service_nodes where last_heartbeat > now() - interval '300ms'") == "1";
      }));
      EXPECT_TRUE(environment.getClusterStateDirectory().isLeaseValid());
   }
   // Asked after the scope has ended: destroying the environment removes the row at once, without
   // waiting for the lease to run out.
   EXPECT_EQ(store.query("select count(*) from norda_service.norda_service_nodes"), "0");
   EXPECT_EQ(ServerInfrastructure::get(), nullptr);
}

TEST(DistributedEnvironment, TheLeaseExpiredHandlerReplacesTheDefaultReaction) {
   DistributedEnvironment environment(std::nullopt, std::nullopt);
   int calls = 0;
   // Must be set before the lease is reported as expired, as the default reaction would end the
   // test process.
   environment.setLeaseExpiredHandler([&] { ++calls; });
   environment.handleLeaseExpired();
   EXPECT_EQ(calls, 1);
}

// The node ends at once, without the crash path and its dump.
TEST(DistributedEnvironmentDeathTest, AnExpiredLeaseEndsTheProcess) {
   // This style starts the test program afresh for the child instead of going on from a fork,
   // which matters in a process that may have other threads.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   // The environment is built inside the statement and so exists only in the child. The check
   // wants a regular exit with code 1 and the message on standard error; an end by a signal would
   // fail it.
   EXPECT_EXIT(
      {
         DistributedEnvironment environment(std::nullopt, std::nullopt);
         environment.handleLeaseExpired();
      },
      ::testing::ExitedWithCode(1), "Shutting down as the cluster lease has expired.");
}

class SharedFileEnvironmentTest : public ::testing::Test {
   protected:
   // The interval is text with its unit, such as 0ms or 1ms. The paths are inserted into the JSON
   // without escaping, so they must not contain quotes or backslashes.
   std::string document(const char* interval) const {
      return R"({"cluster_state_directory": {"type": "shared_file", "dir_file_path": ")" + clusterFile.string() +
         R"(", "node_id": "n1", "resource_pool": "pool", "address": "host", "port": 7},
         "database_directory": {"type": "shared_file", "default_owned_database_storage_provider": "s3",
            "dir_file_path": ")" + databaseFile.string() + R"("},
         "connection_router": {"type": "cluster_router", "default_resource_pool": "pool"},
         "load_publish_interval": ")" + interval + R"("})";
   }

   // This node's load as the shared file holds it.
   static std::optional<double> loadOf(ClusterStateDirectory& directory, const std::string& nodeId) {
      // Searches all listed nodes whatever their status, so an empty result means that the node is
      // not in the file.
      for (const auto& node : directory.listAllNodes())
         if (node.nodeId == nodeId) return node.load;
      return std::nullopt;
   }

   // Declared before the two paths, which are built from it during initialisation; members are
   // initialised in the order of their declaration.
   test::TemporaryDirectory folder;
   boost::filesystem::path clusterFile = folder.path / "cluster.txt";
   boost::filesystem::path databaseFile = folder.path / "databases.txt";
};

TEST_F(SharedFileEnvironmentTest, BuildsTheClusterPartsAndTakesTheNodeOutOfTheFileAtTheEnd) {
   ScopedClusterConfig config(document("0ms"));
   {
      // The scope matters: the node is taken out of the file when the environment is destroyed,
      // and the check for that comes after it.
      DistributedEnvironment environment(std::nullopt, std::nullopt);
      EXPECT_TRUE(is<SharedFileClusterStateDirectory>(environment.getClusterStateDirectory()));
      EXPECT_TRUE(is<SharedFileDatabaseDirectory>(environment.getDatabaseDirectory()));
      EXPECT_EQ(environment.getDatabaseDirectory().getDefaultOwnedDatabaseStorageProvider(), "s3");
      EXPECT_TRUE(is<ClusterRouter>(environment.getConnectionRouter()));
      EXPECT_EQ(environment.getConnectionRouter().defaultResourcePool(), "pool");
      EXPECT_TRUE(is<ClusterCompatibilityCheck>(environment.getCompatibilityCheck()));
      EXPECT_TRUE(loadOf(environment.getClusterStateDirectory(), "n1").has_value());
   }
   // The environment's own directory is gone by now, so a second one opens the same file. It uses
   // another node id, because registering as n1 would put back the very entry whose absence is
   // checked.
   SharedFileClusterStateDirectoryConfig observerConfig;
   observerConfig.dirFilePath = clusterFile;
   observerConfig.nodeId = "observer";
   observerConfig.resourcePool = "pool";
   observerConfig.address = "host";
   SharedFileClusterStateDirectory observer(observerConfig);
   EXPECT_FALSE(loadOf(observer, "n1").has_value());
}

// Without a heartbeat only the override reaches the file; a reset leaves the last one there.
TEST_F(SharedFileEnvironmentTest, TheLoadOverrideIsPublishedAtStartAndOnEachChange) {
   ScopedClusterConfig config(document("0ms"));
   // Set before the environment is built, so 0.75 is already there to be published at the start.
   // It also outlives the environment, so its reset comes after the directory is gone.
   test::ScopedSetting<double> override(nodeLoadOverride, 0.75);
   DistributedEnvironment environment(std::nullopt, std::nullopt);
   ClusterStateDirectory& directory = environment.getClusterStateDirectory();
   EXPECT_EQ(loadOf(directory, "n1"), 0.75);
   // The new value is in the file as soon as this returns; the next line reads it without waiting.
   nodeLoadOverride.setAnyValue(std::any(0.5));
   EXPECT_EQ(loadOf(directory, "n1"), 0.5);
   nodeLoadOverride.resetToDefault();
   EXPECT_EQ(loadOf(directory, "n1"), 0.5);
}

TEST_F(SharedFileEnvironmentTest, TheLoadHeartbeatReplacesTheOverrideWithTheMeasuredLoad) {
   ScopedClusterConfig config(document("1ms"));
   // Far above what the measured load can be.
   test::ScopedSetting<double> override(nodeLoadOverride, 1000.0);
   DistributedEnvironment environment(std::nullopt, std::nullopt);
   ClusterStateDirectory& directory = environment.getClusterStateDirectory();
   environment.getInfrastructure().getMultiplexer().startMultiplexerThreads(1, nullptr);
   // A node that is not found counts as 1000.0, the value of the override, so the wait goes on
   // until a lower load has really been published.
   EXPECT_TRUE(norda::test::waitUntil([&] { return loadOf(directory, "n1").value_or(1000.0) < 1000.0; }));
}

}
}
