// The process's global infrastructure as the server builds it: memory trackers, Multiplexer, scheduler, temporary disk space, file memory, storage providers, database cache, database registry, external-table cache.
#pragma once

#include "infra/parallel/LoadStatistics.hpp"
#include "infra/parallel/Multiplexer.hpp"
#include "infra/net/Metrics.hpp"
#include "infra/util/ExternalTableCache.hpp"
#include "infra/util/FileMemory.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/ResourceLogger.hpp"
#include "infra/util/SecureMemoryPool.hpp"
#include "rts/database/DatabaseRegistry.hpp"
#include "rts/database/GlobalMemoryLimit.hpp"
#include "rts/database/StorageProviders.hpp"
#include "rts/database/storage/DatabaseCacheManager.hpp"
#include "rts/resgov/TempDiskSpaceManager.hpp"
#include "rts/runtime/session/GlobalInfrastructure.hpp"
#include "rts/runtime/session/PlanCache.hpp"
#include "rts/runtime/script/ScriptTranslationMapping.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace norda {

class ClusterLockDirectory;
class ClusterLockRegistry;
class DatabaseDirectory;
class ReclamationManager;

// What the distributed environment hands the infrastructure; all of it outlives the infrastructure.
struct ClusterServices {
   ClusterLockDirectory& directory;
   // Its held entries over its load scale are the workspace load.
   ClusterLockRegistry& workspaceLocks;
   ClusterLockRegistry& ownedDatabaseLocks;
   DatabaseDirectory& databaseDirectory;
};

class ServerInfrastructure final : public GlobalInfrastructure {
   public:
   // The limits override the scheduler's settings when given. Publishes itself as the
   // process-wide instance; a second one at the same time throws (XX000).
   // The database registry works over the cluster's lock registries and database directory.
   ServerInfrastructure(ClusterServices cluster, std::optional<unsigned> hardLimit, std::optional<unsigned> softLimit);
   // Without a distributed environment: its own cluster lock directory that grants every entry,
   // a lock registry of owned databases over it and a database directory without owned databases.
   ServerInfrastructure(std::optional<unsigned> hardLimit, std::optional<unsigned> softLimit);
   // Stops and joins the network threads before the scheduler goes, whose preemption signal
   // runs on them; then takes itself out of the process-wide pointer.
   ~ServerInfrastructure() override;
   ServerInfrastructure(const ServerInfrastructure&) = delete;
   ServerInfrastructure& operator=(const ServerInfrastructure&) = delete;

   // The published instance, or null.
   static ServerInfrastructure* get();

   Scheduler& getScheduler() override { return *scheduler; }
   AllocationContext createAllocationContext(AllocationProvenance provenance, MemoryTrackerScope scope,
      MemoryLimit limit) override;
   // A temporary file partition in the temporary folder, not yet initialised.
   std::unique_ptr<SpoolingPartition> createSpoolingPartition(const std::string& prefix, uint64_t bufferPoolSize) override;
   // "sessionDB_<session id>" on the default transient storage provider, read-write, over the
   // tracker of the registry's databases, with a session catalog from the installed maker.
   SessionDatabase createSessionDatabase(SessionId sessionId) override;
   std::unique_ptr<DatabaseReference> requestDatabase(const DatabaseId& id, const logging::LogContext& context,
      bool readOnly) override;
   PlanCache* getPlanCache() override { return &planCache; }
   GrowableFile::OnAllocate& getTempDiskSpaceHook() override { return tempDiskSpaceManager.getReclaimOnAllocate(); }
   // The answer of the cluster lock directory.
   bool isClusterLeaseValid() override;

   Multiplexer& getMultiplexer() { return multiplexer; }
   DatabaseRegistry& getDatabaseRegistry() { return *databaseRegistry; }
   ClusterLockDirectory& getClusterLockDirectory() { return *clusterLockDirectory; }
   ClusterLockRegistry& getWorkspaceLocks() { return *workspaceLocks; }
   LoadStatistics& getLoadStatistics() { return *loadStatistics; }
   LimitingTracker& getRootMemoryTracker() { return rootTracker; }
   LimitingTracker& getTupleDataTracker() override { return tupleDataTracker; }
   TempDiskSpaceManager& getTempDiskSpaceManager() { return tempDiskSpaceManager; }
   // Built from storage_providers after the temporary-disk-space manager.
   StorageProviders& getStorageProviders() { return *storageProviders; }
   // Where object stores keep their shadow resources; its new ones come from the default
   // transient storage provider.
   DatabaseCacheManager& getDatabaseCacheManager() { return *databaseCacheManager; }
   Metrics& getMetrics() { return metrics; }
   ExternalTableCache& getExternalTableCache() { return externalTableCache; }
   // Null in a program without the script compiler.
   ScriptTranslationMapping* getScriptTranslationMapping() { return scriptTranslationMapping.get(); }
   // The scheduler's threads, then the multiplexer's.
   std::vector<scheduler::ThreadInformation> enumerateThreads();
   // Every registered global setting back to its default.
   static void resetGlobalSettings();
   // Makes bytes what memory_limit refers to (the resource manager's share of the machine) and
   // applies the limit again.
   void setExternalMemoryLimit(uint64_t bytes);
   GlobalMemoryLimit& getGlobalMemoryLimit() { return globalMemoryLimit; }
   // The fifteen global trackers as the resource records list them.
   TrackerList getMemoryTrackers() const;
   // The disk trackers of the caches registered with the temporary-disk-space manager, each
   // with its volume; their parents are the volume trackers.
   const std::vector<VolumeTracker>& getVolumeTrackers() const { return volumeTrackers; }
   // The limit handler of global trackers (scope global: the record lists the global trackers)
   // and of local ones; an empty message stands for the tracker's own name.
   LimitingTracker::LimitHandler createMemoryTrackerErrorCallback(MemoryTrackerScope scope, LocalizedString message) const;
   // Accepted transports take old value + 1 as their connection number.
   uint64_t nextConnectionNumber() { return connectionCounter.fetch_add(1) + 1; }

   struct StandaloneCluster;

   private:
   // Works over the standalone cluster's services when there is one, else over the given ones.
   ServerInfrastructure(std::unique_ptr<StandaloneCluster> standalone, std::optional<ClusterServices> cluster,
      std::optional<unsigned> hardLimit, std::optional<unsigned> softLimit);
   ReclamationManager& reclamationManager();
   std::vector<const LimitingTracker*> globalTrackers() const;
   LimitingTracker& globalTrackerOf(AllocationProvenance provenance);
   LimitingTracker* globalDiskTrackerOf(AllocationProvenance provenance);

   // Found in a crash dump, it tells where the infrastructure lies in memory.
   char crashMarker[40] = "GlobalInfrastructurecrashMarker";
   // Owns the reclamation manager that asks caches for memory as usage nears the limit.
   LimitingTracker rootTracker;
   GlobalMemoryLimit globalMemoryLimit;
   MemoryLimitChangeListener memoryLimitListener;
   LimitingTracker networkReadBufferTracker;
   LimitingTracker networkWriteBufferTracker;
   LimitingTracker stringPoolTracker;
   LimitingTracker transactionsTracker;
   // Secrets' pages count against the global limit.
   LimitingTracker lockedTracker;
   LimitingTracker tupleDataTracker;
   // Outside the global limit: caches and metrics must not take memory from queries.
   LimitingTracker planCacheTracker;
   LimitingTracker externalTableCacheTracker;
   LimitingTracker metricsTracker;
   PlanCache planCache;
   SecureMemoryPool securePool;
   SecureMemoryPool* previousSecurePool = nullptr;
   Metrics metrics;
   // Bytes kept in files, outside the memory limit.
   LimitingTracker diskNetworkReadBufferTracker;
   LimitingTracker diskNetworkWriteBufferTracker;
   LimitingTracker diskStringPoolTracker;
   LimitingTracker diskTransactionTracker;
   // The parent of the temporary-disk-space manager's volume trackers.
   LimitingTracker diskCacheTracker;
   Multiplexer multiplexer;
   std::unique_ptr<Scheduler> scheduler;
   std::unique_ptr<LoadStatistics> loadStatistics;
   TempDiskSpaceManager tempDiskSpaceManager;
   // Grows its file through the temporary-disk-space manager's accounting.
   std::unique_ptr<FileMemory> fileMemory;
   std::unique_ptr<StorageProviders> storageProviders;
   std::unique_ptr<NewDatabaseSource> newDatabaseSource;
   // Its eviction task runs on the multiplexer, which is stopped before it goes.
   std::unique_ptr<DatabaseCacheManager> databaseCacheManager;
   // Present only when the infrastructure was built without a distributed environment.
   std::unique_ptr<StandaloneCluster> standaloneCluster;
   // After the storage providers, the scheduler and the trackers it uses.
   std::unique_ptr<DatabaseRegistry> databaseRegistry;
   std::unique_ptr<ScriptTranslationMapping> scriptTranslationMapping;
   ExternalTableCache externalTableCache;
   ClusterLockDirectory* clusterLockDirectory = nullptr;
   ClusterLockRegistry* workspaceLocks = nullptr;
   std::atomic<uint64_t> connectionCounter{0};
   std::vector<VolumeTracker> volumeTrackers;
};

}
