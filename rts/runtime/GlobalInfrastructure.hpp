// What query execution asks of the process's global infrastructure: the scheduler, memory contexts, spool files.
#pragma once

#include "infra/util/MemoryLimit.hpp"
#include "infra/util/MemoryRegion.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace norda {

class Scheduler;
class SpoolingPartition;

enum class AllocationProvenance : uint8_t {
   Transaction = 0,
   StringPool = 1,
   NetworkWriteBuffer = 2,
   NetworkReadBuffer = 3,
   Metrics = 4,
};

// One per process.
class GlobalInfrastructure {
   public:
   virtual ~GlobalInfrastructure() = default;

   virtual Scheduler& getScheduler() = 0;
   // Arenas for every task slot and a new tracker of the provenance whose limit is the given
   // one resolved against the global memory limit; scope is what limit errors report.
   virtual AllocationContext createAllocationContext(AllocationProvenance provenance, MemoryTrackerScope scope,
      MemoryLimit limit) = 0;
   // A file partition with the name prefix on the temporary-disk-space manager's file
   // facility, its buffer manager with a pool of bufferPoolSize bytes and a database partition
   // without segment limit over it, not yet initialised.
   virtual std::unique_ptr<SpoolingPartition> createSpoolingPartition(const std::string& prefix,
      uint64_t bufferPoolSize) = 0;
};

}
