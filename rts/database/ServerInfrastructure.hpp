// The process's global infrastructure as the server builds it: memory trackers, Multiplexer, scheduler, temporary disk space, storage providers, database registry.
#pragma once

#include "infra/parallel/LoadStatistics.hpp"
#include "infra/parallel/Multiplexer.hpp"
#include "infra/net/Metrics.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/ResourceLogger.hpp"
#include "infra/util/SecureMemoryPool.hpp"
#include "rts/database/DatabaseRegistry.hpp"
#include "rts/database/GlobalMemoryLimit.hpp"
#include "rts/database/StorageProviders.hpp"
#include "rts/resgov/TempDiskSpaceManager.hpp"
#include "rts/runtime/GlobalInfrastructure.hpp"
#include "rts/runtime/PlanCache.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace norda {

class ReclamationManager;

class ServerInfrastructure final : public GlobalInfrastructure {
   public:
   // The limits override the scheduler's settings when given. Publishes itself as the
   // process-wide instance; a second one at the same time throws (XX000).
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
   // Throws norda::RuntimeException (0A000): there is no temporary disk space manager yet.
   std::unique_ptr<SpoolingPartition> createSpoolingPartition(const std::string& prefix, uint64_t bufferPoolSize) override;
   // Throws "Cannot create temp database: {0}" (0A000): there is no transient storage provider yet.
   SessionDatabase createSessionDatabase(SessionId sessionId) override;
   PlanCache* getPlanCache() override { return &planCache; }

   Multiplexer& getMultiplexer() { return multiplexer; }
   DatabaseRegistry& getDatabaseRegistry() { return databaseRegistry; }
   LoadStatistics& getLoadStatistics() { return *loadStatistics; }
   LimitingTracker& getRootMemoryTracker() { return rootTracker; }
   TempDiskSpaceManager& getTempDiskSpaceManager() { return tempDiskSpaceManager; }
   // Built from storage_providers after the temporary-disk-space manager.
   StorageProviders& getStorageProviders() { return *storageProviders; }
   Metrics& getMetrics() { return metrics; }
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

   private:
   ReclamationManager& reclamationManager();
   std::vector<const LimitingTracker*> globalTrackers() const;
   LimitingTracker& globalTrackerOf(AllocationProvenance provenance);
   LimitingTracker* globalDiskTrackerOf(AllocationProvenance provenance);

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
   std::unique_ptr<StorageProviders> storageProviders;
   DatabaseRegistry databaseRegistry;
   std::atomic<uint64_t> connectionCounter{0};
   std::vector<VolumeTracker> volumeTrackers;
};

}
