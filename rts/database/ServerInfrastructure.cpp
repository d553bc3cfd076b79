// Building, publishing and tearing down the server's global infrastructure.
#include "rts/database/ServerInfrastructure.hpp"

#include "rts/database/AllocationProvenanceTable.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/DatabaseInfo.hpp"
#include "rts/database/LanguageSetting.hpp"

#include "rts/cluster/ClusterLockDirectory.hpp"
#include "rts/cluster/ClusterLockRegistry.hpp"
#include "rts/cluster/DatabaseDirectory.hpp"

#include "infra/osdep/Filesystem.hpp"
#include "infra/parallel/SchedulerBase.hpp"
#include "infra/util/GlobalSettings.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/ReclaimableObject.hpp"
#include "infra/util/ReclamationManager.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/SharedMutex.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/zone/LocalTimeZone.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/runtime/query/SpoolingPartition.hpp"
#include "rts/segment/TemporarySpoolingPartition.hpp"

namespace norda {

namespace {

// Builds the process-wide services in the order of their dependencies, publishes the single
// instance and takes everything down again. Trackers, multiplexer and scheduler come up as
// members; the constructor body adds file memory, storage providers and the database cache, claims
// the published pointer, and only then replaces shared state such as the global secure pool. The
// destructor ends the threads first and then undoes those replacements. Allocation contexts tie
// local trackers to the global ones, chosen by provenance, so that usage is counted at both
// levels.
constexpr const char* modulePath = "norda/rts/database/ServerInfrastructure";
constexpr const char* trackerModule = "infra/util/MemoryTracker";

// Changes only by compare-exchange: the constructor moves it from null to its instance, and the
// destructor back to null if it still holds that instance.
std::atomic<ServerInfrastructure*> published{nullptr};

// Column types are named by the SQL type system; until it exists the telemetry shows the type word.
std::string columnTypeText(uint64_t typeWord) {
   return std::to_string(typeWord);
}

const LocalizedString ownName;

// New shadow resources of the database cache: transient databases of the default transient
// provider, in the file-format version of new databases.
class TransientDatabases final : public NewDatabaseSource {
   public:
   explicit TransientDatabases(StorageProviders& providers) : providers(providers) {}

   uint16_t versionForNewDatabases() const override { return DatabaseInfo::getVersionForNewDatabases(); }
   std::shared_ptr<StorageResource> createTransientDatabase(const std::string& name) override {
      return providers.createTemporaryResource(name, versionForNewDatabases());
   }

   private:
   // Only a reference. The infrastructure declares storageProviders before newDatabaseSource, so
   // the providers are destroyed after this object.
   StorageProviders& providers;
};

}

// Without load scales: the workspace load is 0.
struct ServerInfrastructure::StandaloneCluster {
   // Declared first because both registries below are built over it and must be destroyed before
   // it.
   StandaloneClusterLockDirectory directory{"standalone"};
   ClusterLockRegistry workspaceLocks{directory, ClusterLockDirectory::EntityType::Workspace,
      ClusterLockRegistry::unlimited, ClusterLockRegistry::unlimited};
   ClusterLockRegistry ownedDatabaseLocks{directory, ClusterLockDirectory::EntityType::OwnedDatabase,
      ClusterLockRegistry::unlimited, ClusterLockRegistry::unlimited};
   StandaloneDatabaseDirectory databaseDirectory;

   // The result refers into this object, which must therefore stay at its address. Moving the
   // unique_ptr that owns it is fine, since the object on the heap does not move.
   ClusterServices services() { return ClusterServices{directory, workspaceLocks, ownedDatabaseLocks, databaseDirectory}; }
};

// The two public constructors each give the private one exactly one source of services: here the
// standalone cluster with an empty optional, in the other a null pointer with the given services.
// The private constructor relies on this when it dereferences the optional.
ServerInfrastructure::ServerInfrastructure(std::optional<unsigned> hardLimit, std::optional<unsigned> softLimit)
   : ServerInfrastructure(std::make_unique<StandaloneCluster>(), std::nullopt, hardLimit, softLimit) {}

ServerInfrastructure::ServerInfrastructure(ClusterServices cluster, std::optional<unsigned> hardLimit,
   std::optional<unsigned> softLimit)
   : ServerInfrastructure(nullptr, cluster, hardLimit, softLimit) {}

// Members are initialised in the order of their declaration in the class, whatever the order here.
// That order matters: rootTracker must exist before the trackers that name it as parent,
// globalMemoryLimit before metricsTracker takes its limit from it, and multiplexer before the
// scheduler is created with it. A tracker with a null parent is not counted against the global
// limit.
ServerInfrastructure::ServerInfrastructure(std::unique_ptr<StandaloneCluster> standalone,
   std::optional<ClusterServices> cluster, std::optional<unsigned> hardLimit, std::optional<unsigned> softLimit)
   // The handlers only keep the addresses of the trackers they report, so later members may be named.
   : rootTracker("global", 0, nullptr,
        createMemoryTrackerErrorCallback(MemoryTrackerScope::Global, LocalizedString(trackerModule, "global memory limit")),
        std::make_unique<ReclamationManager>()),
     globalMemoryLimit(defaultMaximumMemory(), rootTracker), memoryLimitListener(globalMemoryLimit),
     networkReadBufferTracker("global_network_readbuffer", 0, &rootTracker,
        createMemoryTrackerErrorCallback(MemoryTrackerScope::Global, ownName)),
     networkWriteBufferTracker("global_network_writebuffer", 0, &rootTracker,
        createMemoryTrackerErrorCallback(MemoryTrackerScope::Global, ownName)),
     stringPoolTracker("global_stringpool", 0, &rootTracker, createMemoryTrackerErrorCallback(MemoryTrackerScope::Global, ownName)),
     transactionsTracker("global_transactions", 0, &rootTracker,
        createMemoryTrackerErrorCallback(MemoryTrackerScope::Global, ownName)),
     lockedTracker("global_locked", 0, &rootTracker, createMemoryTrackerErrorCallback(MemoryTrackerScope::Global, ownName)),
     tupleDataTracker("global_tuple_data", 0, &rootTracker, createMemoryTrackerErrorCallback(MemoryTrackerScope::Global, ownName)),
     planCacheTracker("global_plan_cache", 0, nullptr, createMemoryTrackerErrorCallback(MemoryTrackerScope::Global, ownName)),
     externalTableCacheTracker("global_external_table_cache", 0, nullptr,
        createMemoryTrackerErrorCallback(MemoryTrackerScope::Global, ownName)),
     metricsTracker("global_metrics", trackerLimit(metricsMemoryLimit.get(), globalMemoryLimit.maximumMemory.load()), nullptr,
        createMemoryTrackerErrorCallback(MemoryTrackerScope::Global,
           LocalizedString(trackerModule, "global metrics memory tracker"))),
     planCache(&planCacheTracker, createPlanCacheEvictionPolicy()), securePool(&lockedTracker), metrics(metricsTracker, columnTypeText),
     diskNetworkReadBufferTracker("global_disk_network_readbuffer", 0, nullptr,
        createMemoryTrackerErrorCallback(MemoryTrackerScope::Global, ownName)),
     diskNetworkWriteBufferTracker("global_disk_network_writebuffer", 0, nullptr,
        createMemoryTrackerErrorCallback(MemoryTrackerScope::Global, ownName)),
     diskStringPoolTracker("global_disk_stringpool", 0, nullptr,
        createMemoryTrackerErrorCallback(MemoryTrackerScope::Global, ownName)),
     diskTransactionTracker("global_disk_transaction", 0, nullptr,
        createMemoryTrackerErrorCallback(MemoryTrackerScope::Global, ownName)),
     diskCacheTracker("global_disk_cache", 0, nullptr, createMemoryTrackerErrorCallback(MemoryTrackerScope::Global, ownName)),
     scheduler(Scheduler::create(hardLimit, softLimit, multiplexer)), tempDiskSpaceManager(diskCacheTracker),
     externalTableCache(&externalTableCacheTracker) {
   // Each step uses earlier ones: file memory grows through the disk space manager's hook, the
   // source of new databases dereferences storageProviders, and the cache manager dereferences
   // newDatabaseSource. Reordering them would dereference a null pointer.
   try {
      fileMemory = FileMemory::create(filesystem::tempDirectory(), tempDiskSpaceManager.getReclaimOnAllocate());
      storageProviders = std::make_unique<StorageProviders>(StorageProviders::fromSettings(tempDiskSpaceManager, multiplexer));
      newDatabaseSource = std::make_unique<TransientDatabases>(*storageProviders);
      databaseCacheManager = std::make_unique<DatabaseCacheManager>(tempDiskSpaceManager, *newDatabaseSource, multiplexer);
   } catch (...) {
      // When a constructor throws, the class's own destructor does not run, only those of the
      // members already built. The network threads are therefore stopped and joined by hand here,
      // before the members they may use are destroyed.
      multiplexer.stop();
      multiplexer.join();
      throw;
   }
   // The exchange succeeds only while nothing is published. If another instance exists, expected
   // receives its address, the exchange fails and this constructor throws before it replaces the
   // global secure pool or the shared mutexes' scheduler, so the first instance keeps both.
   ServerInfrastructure* expected = nullptr;
   if (!published.compare_exchange_strong(expected, this)) {
      multiplexer.stop();
      multiplexer.join();
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "the global infrastructure exists already"));
   }
   // The former pool is remembered so that the destructor can put it back.
   previousSecurePool = SecureMemoryPool::setGlobal(&securePool);
   // Waits at the memory limit and on shared mutexes become scheduler-aware from here on.
   reclamationManager().attachScheduler(scheduler.get());
   SharedMutex::attachScheduler(scheduler.get());
   standaloneCluster = std::move(standalone);
   // A null standaloneCluster means the caller passed services, so the optional holds a value. The
   // local struct is only a bundle of references; the pointers stored below go to the services
   // themselves and stay valid after it is gone.
   const ClusterServices services = standaloneCluster ? standaloneCluster->services() : *cluster;
   clusterLockDirectory = &services.directory;
   workspaceLocks = &services.workspaceLocks;
   // The capture binds to the registry, not to the local services variable, so the callback can
   // still be called after the constructor returns.
   loadStatistics = std::make_unique<LoadStatistics>(multiplexer, scheduler.get(), &rootTracker,
      [&locks = services.workspaceLocks] { return locks.load(); });
   // The last step: caches have registered by now, so the watched volumes are known.
   tempDiskSpaceManager.setup();
   // This is the one place that fills volumeTrackers, and it must follow setup. A cache registered
   // later does not appear in the list.
   for (auto& registration : tempDiskSpaceManager.getRegisteredCaches())
      volumeTrackers.push_back(VolumeTracker{registration.tracker, registration.mount});
   databaseRegistry = std::make_unique<DatabaseRegistry>(*scheduler, *storageProviders, services.ownedDatabaseLocks,
      services.databaseDirectory, rootTracker);
   scriptTranslationMapping = ScriptTranslationMapping::make();
   // From here on messages are shown in the language of the session they are shown to.
   i18n::installTranslationProvider(makeCurrentTranslationProvider());
   // Read once here, so that the first query does not wait for it and the log shows the zone.
   getLocalTimeZone();
}

ServerInfrastructure::~ServerInfrastructure() {
   { logging::Log log(logging::Level::info, "global-infrastructure-shutdown"); }
   // The network threads go first because the scheduler's preemption signal runs on them; the
   // workers are joined next. Only when both groups have ended is shared state such as the
   // translation provider and the mutexes' scheduler taken away.
   multiplexer.stop();
   multiplexer.join();
   scheduler->joinWorkerThreads();
   tempDiskSpaceManager.stop();
   // No thread of ours translates any more.
   i18n::uninstallTranslationProvider();
   // No worker can wait at the limit any more.
   SharedMutex::attachScheduler(nullptr);
   reclamationManager().attachScheduler(nullptr);
   // The statistics were built with the scheduler's address, as the mutexes and the reclamation
   // manager were given it. All of them let go of it before the scheduler is destroyed in the next
   // step.
   loadStatistics.reset();
   scheduler.reset();
   discardPooledBumpAllocators();
   // compare_exchange_strong takes the expected value by reference and may overwrite it, so this
   // needs a variable of its own. The pointer is cleared only if it names this instance.
   ServerInfrastructure* self = this;
   published.compare_exchange_strong(self, nullptr);
   // Closing the databases frees their data keys, which live in the secure pool.
   databaseRegistry.reset();
   // The registry is reset explicitly above because members are otherwise destroyed after this
   // body, when the former pool would already be the global one again.
   SecureMemoryPool::setGlobal(previousSecurePool);
}

ReclamationManager& ServerInfrastructure::reclamationManager() {
   // The cast is unchecked. It holds because the constructor gives rootTracker a
   // ReclamationManager; handing it another type there would make this undefined behaviour.
   return static_cast<ReclamationManager&>(*rootTracker.getReclamationManager());
}

void ServerInfrastructure::setExternalMemoryLimit(uint64_t bytes) {
   // Stored before apply, so that the limit is worked out from the new value.
   globalMemoryLimit.maximumMemory.store(bytes);
   globalMemoryLimit.apply();
}

std::vector<scheduler::ThreadInformation> ServerInfrastructure::enumerateThreads() {
   std::vector<scheduler::ThreadInformation> threads = scheduler->enumerateThreads();
   for (auto& thread : multiplexer.enumerateThreads()) threads.push_back(std::move(thread));
   return threads;
}

void ServerInfrastructure::resetGlobalSettings() {
   GlobalSettings::resetAllToDefault();
}

ServerInfrastructure* ServerInfrastructure::get() {
   return published.load();
}

TrackerList ServerInfrastructure::getMemoryTrackers() const {
   TrackerList list;
   for (const LimitingTracker* tracker : globalTrackers()) list.push_back(*tracker);
   return list;
}

// Called from the constructor's initialiser list as early as rootTracker's own handler, when the
// other trackers do not exist yet. Taking their addresses is allowed then, reading them is not, so
// this must go on returning bare pointers. A new global tracker has to be added here by hand to
// appear in getMemoryTrackers and in the records of the limit handlers.
std::vector<const LimitingTracker*> ServerInfrastructure::globalTrackers() const {
   return {&rootTracker, &networkReadBufferTracker, &networkWriteBufferTracker, &stringPoolTracker, &transactionsTracker,
      &lockedTracker, &tupleDataTracker, &planCacheTracker, &externalTableCacheTracker, &metricsTracker,
      &diskNetworkReadBufferTracker, &diskNetworkWriteBufferTracker, &diskStringPoolTracker, &diskTransactionTracker,
      &diskCacheTracker};
}

LimitingTracker::LimitHandler ServerInfrastructure::createMemoryTrackerErrorCallback(MemoryTrackerScope scope,
   LocalizedString message) const {
   // The scope decides, not the kind of tracker: a local tracker that createAllocationContext
   // makes with global scope also reports the global trackers.
   if (scope == MemoryTrackerScope::Global) return createMemoryLimitHandler(scope, std::move(message), globalTrackers());
   return createMemoryLimitHandler(scope, std::move(message));
}

LimitingTracker& ServerInfrastructure::globalTrackerOf(AllocationProvenance provenance) {
   switch (provenance) {
      case AllocationProvenance::Transaction: return transactionsTracker;
      case AllocationProvenance::StringPool: return stringPoolTracker;
      case AllocationProvenance::NetworkWriteBuffer: return networkWriteBufferTracker;
      case AllocationProvenance::NetworkReadBuffer: return networkReadBufferTracker;
      case AllocationProvenance::Metrics: return metricsTracker;
   }
   // Reached only by a value that no case names, which is then counted as transaction memory.
   // Leaving out a default label lets compilers warn when a new enumerator has no case.
   return transactionsTracker;
}

// Returns a pointer, unlike globalTrackerOf, because metrics have no global disk tracker. Null
// then leaves the context's disk tracker without a parent.
LimitingTracker* ServerInfrastructure::globalDiskTrackerOf(AllocationProvenance provenance) {
   switch (provenance) {
      case AllocationProvenance::Transaction: return &diskTransactionTracker;
      case AllocationProvenance::StringPool: return &diskStringPoolTracker;
      case AllocationProvenance::NetworkWriteBuffer: return &diskNetworkWriteBufferTracker;
      case AllocationProvenance::NetworkReadBuffer: return &diskNetworkReadBufferTracker;
      case AllocationProvenance::Metrics: return nullptr;
   }
   return nullptr;
}

AllocationContext ServerInfrastructure::createAllocationContext(AllocationProvenance provenance,
   MemoryTrackerScope scope, MemoryLimit limit) {
   const ProvenanceTrackers& names = provenanceTrackers(provenance);
   // A relative limit is a share of the global memory limit.
   uint64_t bytes = trackerLimit(limit, rootTracker.limit.load());
   // The memory tracker hangs below the global one of its provenance: 4096 bytes of a Transaction
   // context count in the local tracker, in global_transactions and in the root, while those of a
   // Metrics context end at global_metrics, which has no parent. The byte limit is computed once
   // from the root limit in force at this moment. File usage goes to a separate tracker, so it
   // does not use up that limit.
   return AllocationContext(scheduler->getTaskSlotCount(),
      std::make_unique<LimitingTracker>(names.localName, bytes, &globalTrackerOf(provenance),
         createMemoryTrackerErrorCallback(scope, LocalizedString(trackerModule, names.limitMessage))),
      std::make_unique<LimitingTracker>(names.diskName, 0, globalDiskTrackerOf(provenance),
         createMemoryTrackerErrorCallback(scope, ownName)),
      &fileMemory, fileMemoryThreshold(provenance), names.contextName);
}

std::unique_ptr<SpoolingPartition> ServerInfrastructure::createSpoolingPartition(const std::string& prefix,
   uint64_t bufferPoolSize) {
   // The spool file's growth counts against the temporary disk space like the other temporary files.
   return std::make_unique<TemporarySpoolingPartition>(prefix, filesystem::tempDirectory(), bufferPoolSize,
      tempDiskSpaceManager.getReclaimOnAllocate());
}

std::unique_ptr<DatabaseReference> ServerInfrastructure::requestDatabase(const DatabaseId& id,
   const logging::LogContext& context, bool readOnly) {
   // The registry's own reference type is moved to the heap behind the DatabaseReference
   // interface, so callers need not know the registry.
   return std::make_unique<DatabaseRegistry::Reference>(databaseRegistry->requestDatabase(id, context, {},
      readOnly ? DatabaseAccessMode::ReadOnly : DatabaseAccessMode::ReadWrite, SecureCharVector()));
}

// Without a directory the lease counts as valid. The pointer is null until the constructor has
// chosen the cluster services, which happens after the instance is published.
bool ServerInfrastructure::isClusterLeaseValid() { return !clusterLockDirectory || clusterLockDirectory->isLeaseValid(); }

SessionDatabase ServerInfrastructure::createSessionDatabase(SessionId sessionId) {
   // The same tracker as the registry's databases; the storage comes from the default transient provider.
   return Database::makeSessionDatabase(rootTracker, *storageProviders, sessionId);
}

}
