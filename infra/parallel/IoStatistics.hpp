// The storage I/O figures a transaction collects: time, count and bytes of storage and storage-cache reads and writes.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>

namespace norda {

// One kind of operation; many threads of the transaction add to it at once.
struct IoCounters {
   std::atomic<uint64_t> nanoseconds{0};
   std::atomic<uint64_t> count{0};
   std::atomic<uint64_t> bytes{0};

   // One operation that took the nanoseconds and moved the bytes.
   void add(uint64_t elapsed, uint64_t size) noexcept {
      nanoseconds.fetch_add(elapsed, std::memory_order_relaxed);
      count.fetch_add(1, std::memory_order_relaxed);
      bytes.fetch_add(size, std::memory_order_relaxed);
   }
   void reset() noexcept {
      nanoseconds.store(0, std::memory_order_relaxed);
      count.store(0, std::memory_order_relaxed);
      bytes.store(0, std::memory_order_relaxed);
   }
};

// Shown as "storage" and "storage-cache", each with "access-time", "access-count",
// "access-bytes", "write-time", "write-count" and "write-bytes".
struct IoStatistics {
   IoCounters storageAccess;
   IoCounters storageWrite;
   IoCounters storageCacheAccess;
   IoCounters storageCacheWrite;
   // Nanoseconds spent opening extract files; shown as "rvx-connect-time" with "storage".
   std::atomic<uint64_t> rvxConnectNanoseconds{0};

   // Zeroes every figure, for the next statement.
   void reset() noexcept {
      for (IoCounters* counters : {&storageAccess, &storageWrite, &storageCacheAccess, &storageCacheWrite}) counters->reset();
      rvxConnectNanoseconds.store(0, std::memory_order_relaxed);
   }
};

}
