// The per-statement figures of a transaction that query execution adds to: times, memory peak, spooled bytes.
#pragma once

#include <atomic>
#include <cstdint>

namespace norda {

struct AllocationContext;

// Reset by the client connection at the start of every statement; updated concurrently by
// the threads working on the statement's tasks.
struct QueryStatistics {
   // Whether task threads measure their CPU time (log_query_cpu at statement start).
   bool collectCpu = false;
   // FastTimestamp nanoseconds.
   uint64_t statementStart = 0;
   // Nanoseconds.
   std::atomic<uint64_t> taskTime{0};
   std::atomic<uint64_t> cpuTime{0};
   // Bytes.
   std::atomic<uint64_t> memoryPeak{0};
   std::atomic<uint64_t> spooledBytes{0};
   // The allocation context of the running execution's memory region, or null.
   const AllocationContext* allocationContext = nullptr;

   // Raises the recorded peak to the previous context's tracker peak when that is higher,
   // then remembers the new context (null to deregister).
   void registerAllocationContext(const AllocationContext* context);
   // Starts a statement: sets its start and, when collectCpu is set, zeroes the counters.
   void reset(bool collectCpu);
};

}
