// Registration of allocation contexts and the per-statement reset of the query statistics.
#include "infra/parallel/QueryStatistics.hpp"

#include "infra/osdep/Timestamp.hpp"
#include "infra/util/MemoryRegion.hpp"

namespace norda {

void QueryStatistics::registerAllocationContext(const AllocationContext* context) {
   if (allocationContext && allocationContext->memoryTracker) {
      uint64_t peak = allocationContext->memoryTracker->peak.load(std::memory_order_relaxed);
      uint64_t recorded = memoryPeak.load(std::memory_order_relaxed);
      while (peak > recorded && !memoryPeak.compare_exchange_weak(recorded, peak, std::memory_order_relaxed)) {
      }
   }
   allocationContext = context;
}

void QueryStatistics::reset(bool collect) {
   collectCpu = collect;
   if (collect) {
      taskTime.store(0, std::memory_order_relaxed);
      cpuTime.store(0, std::memory_order_relaxed);
      memoryPeak.store(0, std::memory_order_relaxed);
      spooledBytes.store(0, std::memory_order_relaxed);
   }
   statementStart = static_cast<uint64_t>(FastTimestamp::now().nanoseconds());
}

}
