// The process's global infrastructure as the server builds it: Multiplexer, scheduler, database registry, counters.
#pragma once

#include "infra/parallel/LoadStatistics.hpp"
#include "infra/parallel/Multiplexer.hpp"
#include "infra/net/Metrics.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/ResourceLogger.hpp"
#include "infra/util/SecureMemoryPool.hpp"
#include "rts/database/DatabaseRegistry.hpp"
#include "rts/database/GlobalMemoryLimit.hpp"
#include "rts/runtime/GlobalInfrastructure.hpp"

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

   Multiplexer& getMultiplexer() { return multiplexer; }
   DatabaseRegistry& getDatabaseRegistry() { return databaseRegistry; }
   LoadStatistics& getLoadStatistics() { return *loadStatistics; }
   LimitingTracker& getRootMemoryTracker() { return rootTracker; }
   Metrics& getMetrics() { return metrics; }
   // Makes bytes what memory_limit refers to (the resource manager's share of the machine) and
   // applies the limit again.
   void setExternalMemoryLimit(uint64_t bytes);
   GlobalMemoryLimit& getGlobalMemoryLimit() { return globalMemoryLimit; }
   // The memory-tracker tree as the resource records list it.
   TrackerList getMemoryTrackers() const { return {rootTracker, lockedTracker, metricsTracker}; }
   // What temporary data holds per file system; none until a temporary-disk-space manager exists.
   const std::vector<VolumeTracker>& getVolumeTrackers() const { return volumeTrackers; }
   // Accepted transports take old value + 1 as their connection number.
   uint64_t nextConnectionNumber() { return connectionCounter.fetch_add(1) + 1; }

   private:
   ReclamationManager& reclamationManager();

   // Owns the reclamation manager that asks caches for memory as usage nears the limit.
   LimitingTracker rootTracker;
   GlobalMemoryLimit globalMemoryLimit;
   MemoryLimitChangeListener memoryLimitListener;
   // Secrets' pages count against the global limit.
   LimitingTracker lockedTracker;
   SecureMemoryPool securePool;
   SecureMemoryPool* previousSecurePool = nullptr;
   // Outside the global limit: metrics must not take memory from queries.
   LimitingTracker metricsTracker;
   Metrics metrics;
   Multiplexer multiplexer;
   std::unique_ptr<Scheduler> scheduler;
   std::unique_ptr<LoadStatistics> loadStatistics;
   DatabaseRegistry databaseRegistry;
   std::atomic<uint64_t> connectionCounter{0};
   std::vector<VolumeTracker> volumeTrackers;
};

}
