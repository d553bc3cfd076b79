// Tests of the server's global infrastructure: the global memory limit on the root tracker, its trackers and the secure pool.
#include "rts/database/AllocationProvenanceTable.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/DatabaseCatalog.hpp"
#include "rts/database/GlobalMemoryLimit.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "rts/cluster/ClusterLockDirectory.hpp"
#include "rts/cluster/ClusterLockRegistry.hpp"
#include "rts/cluster/DatabaseDirectory.hpp"
#include "rts/cluster/DatabaseId.hpp"
#include "rts/runtime/session/DatabaseReference.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/runtime/query/SpoolingPartition.hpp"
#include "rts/segment/DatabasePartition.hpp"
#include "rts/segment/TempSegment.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/database/RegistryTestSupport.hpp"
#include "test/rts/database/TransientResourceStandIn.hpp"

#include "infra/parallel/SchedulerBase.hpp"
#include "infra/util/MemoryRegion.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/SecureMemoryPool.hpp"
#include "infra/util/StructuredSetting.hpp"
#include "test/infra/util/MemoryLimitTestSupport.hpp"

#include <boost/system/system_error.hpp>

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <string_view>

namespace norda {
namespace {

using test::ScopedSetting;

// The operand is uint64_t, so products such as 10 * gib are computed in 64 bits; with a plain int
// they would overflow.
constexpr uint64_t gib = uint64_t{1} << 30;

// Finds a tracker by the text of its name. The result refers to a tracker of the infrastructure,
// so use it only while that infrastructure is alive.
const LimitingTracker& trackerNamed(const ServerInfrastructure& infrastructure, std::string_view name) {
   for (const LimitingTracker& tracker : infrastructure.getMemoryTrackers())
      if (tracker.name == name) return tracker;
   // A non-fatal failure, because the ASSERT macros need a function that returns void. The caller
   // still gets a tracker to read, so the test goes on to its other checks.
   ADD_FAILURE() << "no tracker " << name;
   // Static, so that the reference stays valid after the return.
   static const LimitingTracker none("none", 0, nullptr);
   return none;
}

// The root tracker's limit is the memory limit setting resolved against a maximum, and it has to
// follow changes of either one while the infrastructure runs.
TEST(ServerInfrastructure, RootTrackerFollowsMemoryLimitAndTheExternalMaximum) {
   ServerInfrastructure infrastructure(std::nullopt, std::nullopt);
   LimitingTracker& root = infrastructure.getRootMemoryTracker();
   // The default setting is a share of 0.8. Until an external limit is given, it is taken of the
   // maximum that defaultMaximumMemory() reports.
   EXPECT_EQ(root.limit.load(), MemoryLimit(BoundedQuantity::relative(0.8)).resolve(defaultMaximumMemory()));
   // The external limit replaces the detected maximum, and the share still applies: 0.8 of 10 GiB
   // is 8 GiB.
   infrastructure.setExternalMemoryLimit(10 * gib);
   EXPECT_EQ(root.limit.load(), 8 * gib);
   {
      // A change at run time reaches the tracker at once.
      ScopedSetting<MemoryLimit> half(memoryLimit, MemoryLimit(BoundedQuantity::relative(0.5)));
      // 0.5 of the external 10 GiB, not of the 8 GiB that was in force before.
      EXPECT_EQ(root.limit.load(), 5 * gib);
      // An absolute limit is taken as it stands, without a share of the external maximum. It is
      // nested in the relative one, so leaving the block undoes both, the inner one first.
      ScopedSetting<MemoryLimit> absolute(memoryLimit, MemoryLimit(BoundedQuantity::absolute(123456)));
      EXPECT_EQ(root.limit.load(), 123456u);
   }
   // Restoring the settings must reach the tracker as well, which brings back 0.8 of 10 GiB.
   EXPECT_EQ(root.limit.load(), 8 * gib);
   // "No limit" is no limit for the tracker.
   ScopedSetting<MemoryLimit> unlimited(memoryLimit, MemoryLimit());
   // A tracker limit of 0 means unlimited, so an empty MemoryLimit resolves to 0 and not to the
   // maximum.
   EXPECT_EQ(root.limit.load(), 0u);
}

// A session's relative limit is a share of the global memory limit; an absolute one is kept.
TEST(ServerInfrastructure, AllocationContextLimitsResolveAgainstTheGlobalLimit) {
   ServerInfrastructure infrastructure(std::nullopt, std::nullopt);
   // With the default share of 0.8 the global limit becomes 8 GiB. The relative case below
   // therefore expects 0.5 of 8 GiB, which is 4 GiB, and not 5 GiB, half of the external maximum.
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
      // Each context gets a tracker of its own with the resolved limit, hung below the global
      // tracker of its provenance, which in turn hangs below the root. A charge to the session
      // thus counts at three levels.
      AllocationContext context =
         infrastructure.createAllocationContext(AllocationProvenance::Transaction, MemoryTrackerScope::Session, c.limit);
      EXPECT_EQ(context.memoryTracker->limit.load(), c.expected);
      // Fatal, because the next lines read through the parent pointer.
      ASSERT_NE(context.memoryTracker->parent, nullptr);
      EXPECT_STREQ(context.memoryTracker->parent->name, "global_transactions");
      EXPECT_EQ(context.memoryTracker->parent->parent, &infrastructure.getRootMemoryTracker());
   }
}

TEST(ServerInfrastructure, MetricsTrackerStandsOutsideTheGlobalLimitAndSecretsInside) {
   ServerInfrastructure infrastructure(std::nullopt, std::nullopt);
   const LimitingTracker& metrics = trackerNamed(infrastructure, "global_metrics");
   // Without a parent, what is charged to metrics never reaches the root, so this tracker carries
   // a fixed limit of its own: 52428800 bytes, which is 50 * 1024 * 1024.
   EXPECT_EQ(metrics.parent, nullptr);
   EXPECT_EQ(metrics.limit.load(), 52428800u);
   const LimitingTracker& locked = trackerNamed(infrastructure, "global_locked");
   // The infrastructure has to set up the global secure pool while it is constructed, as the
   // secret below draws its memory from there.
   ASSERT_NE(SecureMemoryPool::global(), nullptr);
   {
      // The secret must stay alive while the trackers are read, since its memory is what they are
      // expected to show.
      SecureCharVector secret(std::string_view("a secret key"));
      EXPECT_GT(locked.current.load(), 0u);
      // global_locked is a child of the root, so the root counts at least as much. Other users of
      // the root may add to it, hence no test for equality.
      EXPECT_GE(infrastructure.getRootMemoryTracker().current.load(), locked.current.load());
   }
}

// The infrastructure registers itself as the one instance of the process. Every test here
// therefore keeps its own in a local variable, so that it is gone before the next test builds
// another.
TEST(ServerInfrastructure, OnlyOneExistsAtATime) {
   ServerInfrastructure first(std::nullopt, std::nullopt);
   EXPECT_EQ(ServerInfrastructure::get(), &first);
   // The second construction has to fail without touching the registration of the first, which the
   // next line checks.
   EXPECT_THROW(ServerInfrastructure(std::nullopt, std::nullopt), RuntimeException);
   EXPECT_EQ(ServerInfrastructure::get(), &first);
}

TEST(ServerInfrastructure, TheWorkspaceLoadIsTheHeldWorkspacesOverTheirLoadScale) {
   // The directory and the registries are declared before the infrastructure, which refers to them
   // and does not copy them, as the address checks below show. They are thus destroyed after it.
   StandaloneClusterLockDirectory directory("cluster");
   // The 4 is the load scale: one held workspace gives a load of 1 / 4 = 0.25.
   ClusterLockRegistry workspaces(directory, ClusterLockDirectory::EntityType::Workspace, 4, 8);
   ClusterLockRegistry ownedDatabases(directory, ClusterLockDirectory::EntityType::OwnedDatabase,
      ClusterLockRegistry::unlimited, ClusterLockRegistry::unlimited);
   StandaloneDatabaseDirectory databases;
   ServerInfrastructure infrastructure(ClusterServices{directory, workspaces, ownedDatabases, databases}, std::nullopt,
      std::nullopt);
   EXPECT_EQ(&infrastructure.getClusterLockDirectory(), &directory);
   EXPECT_EQ(&infrastructure.getWorkspaceLocks(), &workspaces);
   EXPECT_EQ(infrastructure.getLoadStatistics().sampleLoad().workspaceLoad, 0.0);
   // The result is kept in a variable so that the workspace is still held when the load is
   // sampled.
   auto held = workspaces.request("workspace", ClusterLockDirectory::AccessMode::Shared);
   // Comparing for equality works here because 0.25 has an exact binary representation.
   EXPECT_EQ(infrastructure.getLoadStatistics().sampleLoad().workspaceLoad, 0.25);
}

TEST(ServerInfrastructure, WithoutAClusterTheWorkspaceLoadIsZero) {
   ServerInfrastructure infrastructure(std::nullopt, std::nullopt);
   // A workspace is held, as in the test before, yet the load stays 0: without cluster services
   // given to the constructor, held workspaces do not count as load.
   auto held = infrastructure.getWorkspaceLocks().request("workspace", ClusterLockDirectory::AccessMode::Shared);
   EXPECT_EQ(infrastructure.getLoadStatistics().sampleLoad().workspaceLoad, 0.0);
}

TEST(ServerInfrastructure, OwnsTheScriptTranslationMappingOfTheInstalledMaker) {
   {
      ServerInfrastructure infrastructure(std::nullopt, std::nullopt);
      // Runs before a maker is installed, so this relies on earlier tests leaving none behind.
      EXPECT_EQ(infrastructure.getScriptTranslationMapping(), nullptr);
   }
   // Static, because the member functions of a local class cannot use the automatic variables of
   // the function around it.
   static int alive = 0;
   struct CountedMapping final : ScriptTranslationMapping {
      CountedMapping() { ++alive; }
      ~CountedMapping() override { --alive; }
   };
   // The maker is called while an infrastructure is constructed, so it has to be installed before
   // the block below. The return type is spelled out because make_unique would otherwise make the
   // lambda return a pointer to the derived class.
   ScriptTranslationMapping::installMaker([]() -> std::unique_ptr<ScriptTranslationMapping> {
      return std::make_unique<CountedMapping>();
   });
   {
      ServerInfrastructure infrastructure(std::nullopt, std::nullopt);
      // The cast shows that the mapping is the one from the maker, and the counter then shows that
      // exactly one was made.
      EXPECT_NE(dynamic_cast<CountedMapping*>(infrastructure.getScriptTranslationMapping()), nullptr);
      EXPECT_EQ(alive, 1);
   }
   // The infrastructure owns the mapping, so leaving the block must have destroyed it.
   EXPECT_EQ(alive, 0);
   // The maker is global to the process. Left installed, it would hand this function's local class
   // to the infrastructures of later tests.
   ScriptTranslationMapping::installMaker(nullptr);
}

TEST(ServerInfrastructure, MakesSpoolingPartitionsOverTemporaryFiles) {
   ServerInfrastructure infrastructure(std::nullopt, std::nullopt);
   auto spooling = infrastructure.createSpoolingPartition("spool_sess_7", 16777216);
   // The requested name only has to occur in the file name, which may have a directory or other
   // parts around it.
   EXPECT_NE(spooling->getFileName().find("spool_sess_7"), std::string::npos);
   // Creating the partition does not initialize it; that is a separate step, which comes before
   // the page count is read and a segment is made.
   EXPECT_FALSE(spooling->getDatabasePartition().isInitialized());
   spooling->initialize();
   EXPECT_EQ(spooling->getPageCount(), 4u);
   auto segment = spooling->getDatabasePartition().createTempSegment(3);
   // The segment is moved back into the partition that made it, while both the partition and the
   // infrastructure still exist.
   spooling->getDatabasePartition().dropSegment(std::move(segment));
}

TEST(ServerInfrastructure, BuildsTheConfiguredStorageProviders) {
   ServerInfrastructure infrastructure(std::nullopt, std::nullopt);
   // No setting is changed here, so these names come from the default configuration. Later tests
   // rely on "transient" being the default transient provider.
   StorageProviders& providers = infrastructure.getStorageProviders();
   EXPECT_EQ(providers.getDefaultProvider()->getName(), "file");
   EXPECT_EQ(providers.getDefaultTransientProvider()->getName(), "transient");
}

// With the database cache off (the default), shadow resources are new transient databases.
TEST(ServerInfrastructure, ShadowResourcesComeFromTheDefaultTransientProvider) {
   ServerInfrastructure infrastructure(std::nullopt, std::nullopt);
   DatabaseCacheManager& cache = infrastructure.getDatabaseCacheManager();
   EXPECT_FALSE(cache.isEnabled());
   // The resource to shadow claims the provider "file". The shadow must report "transient" below,
   // which shows that it does not take over the provider of its original.
   test::TransientResourceStandIn database(AccessMode::ReadWrite, StorageIdentifier{"db", "file"});
   std::shared_ptr<StorageResource> shadow = cache.create(database);
   ASSERT_TRUE(shadow);
   EXPECT_TRUE(shadow->isTemporary());
   EXPECT_EQ(shadow->getStorageIdentifier().providerName, "transient");
   // Closed while the infrastructure, and with it the provider that made the resource, is still
   // alive.
   shadow->close();
}

TEST(ServerInfrastructure, AProviderItCannotBuildLeavesNoInfrastructure) {
   // Interpreting only parses and checks the text. It has to succeed, so that the failure below
   // can come only from building the providers.
   auto configured = storageProvidersSetting.interpret(SettingValue(std::string(R"({"providers": [
         {"type": "transient-file", "name": "transient"},
         {"type": "s3-single-file", "name": "s3", "s3-bucket": "b", "s3-region": "r", "s3-credentials": {"type": "imds"},
          "certificate-folder": ""}],
      "default": "", "default-transient": "transient"})"),
      SettingProvenance::Cli, ""));
   ASSERT_TRUE(configured.isSuccess());
   // The providers are built in the constructor of the infrastructure, so the setting must be in
   // place before it runs.
   storageProvidersSetting.setAnyValue(std::any(std::move(configured.value)));
   // The TLS layer refuses an empty verification folder.
   try {
      ServerInfrastructure infrastructure(std::nullopt, std::nullopt);
      ADD_FAILURE() << "built with a provider whose TLS context cannot be made";
   } catch (const boost::system::system_error& e) {
      // The error text names the Boost.Asio call that failed, which tells this cause apart from
      // other system errors.
      EXPECT_NE(std::string(e.what()).find("add_verify_path"), std::string::npos) << e.what();
   }
   // The setting is global and was set without a scoped guard, so it is put back by hand before
   // the following tests build their own providers.
   storageProvidersSetting.resetToDefault();
   // A failed construction must not stay registered, or the next infrastructure would be refused
   // as a second one.
   EXPECT_EQ(ServerInfrastructure::get(), nullptr);
}

// The infrastructure's session databases over a catalog maker and, when given, a transient
// provider in the directory; both are taken back at the end.
class SessionDatabases {
   public:
   // Must be constructed before the ServerInfrastructure, whose constructor reads the storage
   // providers. Without a directory the providers keep their defaults and only the catalog maker
   // is replaced.
   explicit SessionDatabases(const boost::filesystem::path* transientDirectory = nullptr)
      : previousCatalogMaker(DatabaseCatalog::installMaker(&test::makeOwnerCatalog)) {
      if (!transientDirectory) return;
      StorageProvidersConfig config;
      // The provider is stored under its own name, and the default refers to it by that same name;
      // the two have to agree for the default to be found.
      TransientFileStorageProviderConfig transient = test::transientConfig();
      transient.tempDirectory = *transientDirectory;
      config.providers.emplace(transient.name, transient);
      config.defaultTransient = transient.name;
      storageProvidersSetting.setAnyValue(std::any(std::move(config)));
   }
   // A test declares this object before its infrastructure, so the settings and the maker are put
   // back only after the infrastructure is gone.
   ~SessionDatabases() {
      storageProvidersSetting.resetToDefault();
      DatabaseCatalog::installMaker(previousCatalogMaker);
   }
   // Not copyable, because each copy would put back the maker and the setting when it is
   // destroyed, the first one while the other is still in use.
   SessionDatabases(const SessionDatabases&) = delete;
   SessionDatabases& operator=(const SessionDatabases&) = delete;

   private:
   // The maker that was installed before, as returned by installMaker().
   DatabaseCatalog::Maker previousCatalogMaker;
};

// With the default storage providers a session database lies on the transient provider.
TEST(ServerInfrastructure, MakesSessionDatabasesOnTheDefaultTransientProvider) {
   // Comes first, so that the catalog maker is there before a session database is made.
   SessionDatabases databases;
   ServerInfrastructure infrastructure(std::nullopt, std::nullopt);
   // Called through the base class, which is the interface that sessions use.
   GlobalInfrastructure& globals = infrastructure;
   SessionDatabase made = globals.createSessionDatabase(SessionId{42});
   ASSERT_TRUE(made.database);
   // The catalog pointer leads to the database's own catalog, so it is valid only as long as the
   // database is.
   EXPECT_EQ(made.catalog, &made.database->getCatalog());
   EXPECT_EQ(made.database->getAccessMode(), DatabaseAccessMode::ReadWrite);
   // A session database has no redo log, although it is open for reading and writing.
   EXPECT_EQ(made.database->getRedoLog(), nullptr);
   EXPECT_EQ(made.database->getStorageIdentifier().providerName, "transient");
   ASSERT_NE(made.database->getStorageResource(), nullptr);
   EXPECT_TRUE(made.database->getStorageResource()->isTemporary());
   // Each session has a database of its own.
   SessionDatabase other = globals.createSessionDatabase(SessionId{43});
   // Both databases are alive at this point, so different addresses do mean different databases.
   EXPECT_NE(other.database.get(), made.database.get());
}

// A storage failure keeps its SQL state under the message of the session database.
TEST(ServerInfrastructure, ASessionDatabaseWithoutStorageNamesTheCause) {
   test::TemporaryDirectory directory;
   boost::filesystem::path transient = directory.path / "transient";
   // The directory exists while the infrastructure is built and is removed only afterwards. The
   // failure thus falls into making the session database and not into the constructor.
   boost::filesystem::create_directories(transient);
   SessionDatabases databases(&transient);
   ServerInfrastructure infrastructure(std::nullopt, std::nullopt);
   boost::filesystem::remove_all(transient);
   try {
      infrastructure.createSessionDatabase(SessionId{7});
      ADD_FAILURE() << "made a session database without a transient directory";
   } catch (const RuntimeException& error) {
      std::string message = error.message.original();
      // 58P01 is the PostgreSQL state for an undefined file. Wrapping the error changes its
      // message but must keep this state.
      EXPECT_EQ(toString(error.state), "58P01") << message;
      // Two prefixes are nested here: the one of the session database outside, the one of the
      // transient database inside. The cause that follows them is left open.
      EXPECT_TRUE(message.starts_with("Cannot create temp database: The transient database could not be created: "))
         << message;
   }
}

// One expected tracker. The rows are compared by position, so their order has to match that of
// getMemoryTrackers().
struct GlobalTrackerCase {
   const char* name;
   // Null for a root of its own.
   const char* parent;
};

// Everything charged to memory counts against "global" except caches, metrics and bytes in files.
TEST(ServerInfrastructure, HasTheFifteenGlobalTrackersUnderTheirParents) {
   ServerInfrastructure infrastructure(std::nullopt, std::nullopt);
   const GlobalTrackerCase cases[] = {{"global", nullptr}, {"global_network_readbuffer", "global"},
      {"global_network_writebuffer", "global"}, {"global_stringpool", "global"}, {"global_transactions", "global"},
      {"global_locked", "global"}, {"global_tuple_data", "global"}, {"global_plan_cache", nullptr},
      {"global_external_table_cache", nullptr}, {"global_metrics", nullptr}, {"global_disk_network_readbuffer", nullptr},
      {"global_disk_network_writebuffer", nullptr}, {"global_disk_stringpool", nullptr},
      {"global_disk_transaction", nullptr}, {"global_disk_cache", nullptr}};
   TrackerList trackers = infrastructure.getMemoryTrackers();
   // Fatal, because the loop indexes the cases with positions of the tracker list; a longer list
   // would read past the end of the array.
   ASSERT_EQ(trackers.size(), std::size(cases));
   for (size_t i = 0; i < trackers.size(); ++i) {
      const LimitingTracker& tracker = trackers[i];
      EXPECT_STREQ(tracker.name, cases[i].name);
      if (cases[i].parent) {
         ASSERT_NE(tracker.parent, nullptr) << cases[i].name;
         EXPECT_STREQ(tracker.parent->name, cases[i].parent) << cases[i].name;
      } else {
         EXPECT_EQ(tracker.parent, nullptr) << cases[i].name;
      }
      // Position 0 is the root, whose limit follows the memory limit setting, and global_metrics
      // has a fixed limit. The others are unlimited. The string_view makes this a comparison of
      // text and not of pointers.
      if (i != 0 && std::string_view(cases[i].name) != "global_metrics") {
         EXPECT_EQ(tracker.limit.load(), 0u) << cases[i].name;
      }
   }
}

// What createAllocationContext() is expected to deliver for one provenance under default settings.
struct ContextCase {
   const char* name;
   AllocationProvenance provenance;
   // The tracker made for the context itself; localParent is the global tracker it hangs below.
   const char* localName;
   const char* localParent;
   const char* diskName;
   // Null for a disk tracker without parent.
   const char* diskParent;
   // Expected file threshold in bytes. A test below changes the setting behind the one for the
   // network read buffer.
   uint64_t threshold;
   // The name kept in the context, which can be shorter than the tracker's: "writebuffer" against
   // "network_writebuffer".
   const char* contextName;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ContextCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ContextCase& c, std::ostream* os) { *os << c.name; }

class AllocationContextTest : public ::testing::TestWithParam<ContextCase> {};

TEST_P(AllocationContextTest, TakesTheTrackersAndThresholdOfItsProvenance) {
   const ContextCase& c = GetParam();
   ServerInfrastructure infrastructure(std::nullopt, std::nullopt);
   AllocationContext context = infrastructure.createAllocationContext(c.provenance, MemoryTrackerScope::Session, MemoryLimit());
   EXPECT_STREQ(context.memoryTracker->name, c.localName);
   ASSERT_NE(context.memoryTracker->parent, nullptr);
   EXPECT_STREQ(context.memoryTracker->parent->name, c.localParent);
   EXPECT_STREQ(context.diskTracker->name, c.diskName);
   // The empty limit passed above leaves the disk tracker unlimited for every provenance.
   EXPECT_EQ(context.diskTracker->limit.load(), 0u);
   if (c.diskParent) {
      ASSERT_NE(context.diskTracker->parent, nullptr);
      EXPECT_STREQ(context.diskTracker->parent->name, c.diskParent);
   } else {
      // Metrics is the one case without a global disk tracker, so its disk tracker stands alone.
      EXPECT_EQ(context.diskTracker->parent, nullptr);
   }
   EXPECT_EQ(context.fileThreshold, c.threshold);
   EXPECT_STREQ(context.provenance, c.contextName);
   // The context gets one arena for each task slot of the scheduler.
   EXPECT_EQ(context.arenaCount, infrastructure.getScheduler().getTaskSlotCount());
}

// The lambda at the end names each test after its case, for example ".../StringPool" instead of
// ".../1". GoogleTest needs these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Provenances, AllocationContextTest,
   ::testing::Values(ContextCase{"Transaction", AllocationProvenance::Transaction, "transaction", "global_transactions",
                        "disk_transaction", "global_disk_transaction", 0, "transaction"},
      ContextCase{"StringPool", AllocationProvenance::StringPool, "stringpool", "global_stringpool", "disk_stringpool",
         "global_disk_stringpool", 16777216, "stringpool"},
      ContextCase{"NetworkWriteBuffer", AllocationProvenance::NetworkWriteBuffer, "network_writebuffer",
         "global_network_writebuffer", "disk_network_writebuffer", "global_disk_network_writebuffer", 0, "writebuffer"},
      ContextCase{"NetworkReadBuffer", AllocationProvenance::NetworkReadBuffer, "network_readbuffer",
         "global_network_readbuffer", "disk_network_readbuffer", "global_disk_network_readbuffer", 33554432, "readbuffer"},
      ContextCase{"Metrics", AllocationProvenance::Metrics, "metrics", "global_metrics", "disk_metrics", nullptr, 0,
         "metrics"}),
   [](const ::testing::TestParamInfo<ContextCase>& info) { return info.param.name; });

TEST(ServerInfrastructure, AFileMemoryThresholdFollowsItsSetting) {
   ServerInfrastructure infrastructure(std::nullopt, std::nullopt);
   // Changed after the infrastructure was built but before the context is made, so the threshold
   // cannot be fixed at start-up. The default for this provenance is 33554432.
   ScopedSetting<unsigned long long> threshold(readBufferFileAllocation, 1024ull);
   AllocationContext context =
      infrastructure.createAllocationContext(AllocationProvenance::NetworkReadBuffer, MemoryTrackerScope::Session, MemoryLimit());
   EXPECT_EQ(context.fileThreshold, 1024u);
}

TEST(ServerInfrastructure, ARegionPastItsFileThresholdTakesTheInfrastructuresFileMemory) {
   ServerInfrastructure infrastructure(std::nullopt, std::nullopt);
   // A low threshold lets a small block take the file path: 65536 bytes are well past 1024.
   ScopedSetting<unsigned long long> threshold(readBufferFileAllocation, 1024ull);
   const LimitingTracker& globalDisk = trackerNamed(infrastructure, "global_disk_network_readbuffer");
   {
      MovableMemoryRegion region(
         infrastructure.createAllocationContext(AllocationProvenance::NetworkReadBuffer, MemoryTrackerScope::Session, MemoryLimit()));
      auto* block = static_cast<unsigned char*>(region.allocate(65536, true, false));
      // Writing the last byte shows that the whole block is usable memory, not just its beginning.
      block[65535] = 1;
      // At least the requested size, as the region may take more from the file than was asked for.
      EXPECT_GE(region.currentDiskUsage(), 65536u);
      // Equality holds because this region is the only user of the tracker. Its charge went to the
      // context's disk tracker and on to the global parent.
      EXPECT_EQ(globalDisk.current.load(), region.currentDiskUsage());
      region.deallocateAll();
   }
   // Everything charged to the parent has to be given back once the region is gone.
   EXPECT_EQ(globalDisk.current.load(), 0u);
}

// The text of a memory-limit error, with its SQL state checked.
template <class Charge>
std::string limitError(Charge&& charge, const char* sqlstate) {
   // Only a RuntimeException counts as a limit error; other exceptions leave this function and
   // fail the test.
   try {
      charge();
   } catch (const RuntimeException& e) {
      // Non-fatal, so the message is still returned and compared when the state is wrong.
      EXPECT_EQ(toString(e.state), sqlstate);
      return e.message.original();
   }
   ADD_FAILURE() << "no error";
   return "";
}

TEST(ServerInfrastructure, ALocalLimitFailsInSessionScopeAndTheRootInGlobalScope) {
   norda::test::ImmediateMemoryRefusals refusals;
   // Installed before the first refusal, so that the log records of both errors are caught.
   test::LogCapture capture;
   ServerInfrastructure infrastructure(std::nullopt, std::nullopt);
   AllocationContext context = infrastructure.createAllocationContext(AllocationProvenance::Transaction,
      MemoryTrackerScope::Session, MemoryLimit(BoundedQuantity::absolute(4096)));
   // 5000 bytes exceed the 4096 of the context's own tracker, so the charge fails there. A local
   // limit gives 53S03, the global one below 53S02.
   EXPECT_EQ(limitError([&] { context.memoryTracker->allocate(5000); }, "53S03"),
      "Cannot allocate 5000 bytes of memory: The `local transaction memory limit` limit of 4096 bytes was exceeded.");

   infrastructure.setExternalMemoryLimit(10 * gib);
   uint64_t rootLimit = infrastructure.getRootMemoryTracker().limit.load();
   AllocationContext unlimited =
      infrastructure.createAllocationContext(AllocationProvenance::Transaction, MemoryTrackerScope::Session, MemoryLimit());
   // One byte more than the root's limit cannot fit even if nothing else is charged. The session
   // tracker is unlimited, so the refusal comes from the root.
   EXPECT_EQ(limitError([&] { unlimited.memoryTracker->allocate(rootLimit + 1); }, "53S02"),
      "Cannot allocate " + std::to_string(rootLimit + 1) + " bytes of memory: The `global memory limit` limit of " +
         std::to_string(rootLimit) + " bytes was exceeded.");
   // The charge failed further up, so the trackers below the root must not keep their part of it.
   EXPECT_EQ(unlimited.memoryTracker->current.load(), 0u);

   auto records = capture.records("memory-limit-exceeded");
   // Fatal, because the records are then read by index. They come in the order of the two errors
   // above.
   ASSERT_EQ(records.size(), 2u);
   const JSONNode& session = records[0]->findChild("v");
   EXPECT_EQ(session.findChild("limit-name").readString(), "local transaction memory limit");
   EXPECT_EQ(session.findChild("scope").readString(), "session");
   // Only the global error lists the trackers; the session record has no such field.
   EXPECT_EQ(session.tryFindChild("trackers"), nullptr);
   const JSONNode& global = records[1]->findChild("v");
   EXPECT_EQ(global.findChild("limit-name").readString(), "global memory limit");
   EXPECT_EQ(global.findChild("scope").readString(), "global");
   // The list holds as many entries as there are global trackers.
   EXPECT_EQ(global.findChild("trackers").size(), 15u);
}

TEST(ServerInfrastructure, ATrackerWithoutAMessageReportsItsOwnName) {
   test::LogCapture capture;
   ServerInfrastructure infrastructure(std::nullopt, std::nullopt);
   // No message is given for the limit's name, so the callback falls back to the tracker name it
   // is called with.
   auto callback = infrastructure.createMemoryTrackerErrorCallback(MemoryTrackerScope::Global, LocalizedString());
   // The arguments are the requested size, the limit and the tracker's name, as the message shows.
   EXPECT_EQ(limitError([&] { callback(10, 5, "global_stringpool"); }, "53S02"),
      "Cannot allocate 10 bytes of memory: The `global_stringpool` limit of 5 bytes was exceeded.");
   EXPECT_EQ(capture.only("memory-limit-exceeded")->findChild("v").findChild("limit-name").readString(), "global_stringpool");
}

TEST(ServerInfrastructure, SetsUpTheTempDiskSpaceManagerAndStopsItWhenDestroyed) {
   // Declared outside the block, so that it still records what the destructor logs.
   test::LogCapture capture;
   {
      ServerInfrastructure infrastructure(std::nullopt, std::nullopt);
      EXPECT_EQ(capture.records("temp-manager-setup-finished").size(), 1u);
      // By default there are no volumes, so there is nothing to track for them.
      EXPECT_TRUE(infrastructure.getVolumeTrackers().empty());
   }
   EXPECT_EQ(capture.records("temp-manager-destroy").size(), 1u);
}

}
}

namespace norda {
namespace {

// Without a distributed environment the registry works over a standalone cluster: owned names
// have no directory to resolve them.
TEST(ServerInfrastructure, TheRegistryIsReachedThroughTheInfrastructure) {
   ServerInfrastructure infrastructure(std::nullopt, std::nullopt);
   GlobalInfrastructure& globals = infrastructure;
   logging::LogContext context;
   // Gives the SQL state and the message of a failed request. A request that succeeds yields a
   // pair of empty strings, which matches none of the expectations below.
   auto stateOf = [&](const std::string& text) {
      try {
         globals.requestDatabase(DatabaseId(text, std::nullopt), context, false);
      } catch (const RuntimeException& error) {
         return std::pair(toString(error.state), std::string(error.message.original()));
      }
      // Both returns must have the same type, or the lambda's return type could not be deduced.
      return std::pair(std::string(), std::string());
   };
   EXPECT_EQ(stateOf(":main"), std::pair(std::string("58S01"), std::string("The main database is not available.")));
   auto owned = stateOf("norda.db:sales");
   // 0A000 is the standard state for an unsupported feature. Only the beginning of the message is
   // compared, since the cause follows it.
   EXPECT_EQ(owned.first, "0A000");
   EXPECT_TRUE(owned.second.starts_with("There was an error during loading database \"norda.db:sales\": ")) << owned.second;
   // Failed requests must not leave a database in the registry.
   EXPECT_EQ(infrastructure.getDatabaseRegistry().countLoadedDatabases(), 0u);
}

}
}
