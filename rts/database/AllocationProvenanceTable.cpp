// The file-memory threshold settings and the trackers of each allocation provenance.
#include "rts/database/AllocationProvenanceTable.hpp"

#include "infra/util/Setting.hpp"
#include "infra/util/SettingInterpreter.hpp"

namespace norda {

// Answers two lookups by allocation provenance: the tracker names, which are compile-time
// constants handed out by reference, and the size threshold for file memory. Thresholds exist for
// network read buffers and string pools alone and come from the two settings, whose defaults are
// 32 MiB (33554432) and 16 MiB (16777216).
Setting<unsigned long long> readBufferFileAllocation(0, "read_buffer_file_allocation",
   "Threshold for the read buffer to use FileMemory, 0 for deactivation", 33554432,
   std::make_unique<SizeSettingInterpreter>());

Setting<unsigned long long> stringPoolFileAllocation(SettingOptions::Public, "string_pool_file_allocation",
   "Threshold for the string pool to use FileMemory, 0 for deactivation", 16777216,
   std::make_unique<SizeSettingInterpreter>());

namespace {

constexpr ProvenanceTrackers transaction{"transaction", "local transaction memory limit", "disk_transaction", "transaction"};
constexpr ProvenanceTrackers stringPool{"stringpool", "local string pool memory limit", "disk_stringpool", "stringpool"};
constexpr ProvenanceTrackers writeBuffer{"network_writebuffer", "local network write buffer memory limit",
   "disk_network_writebuffer", "writebuffer"};
constexpr ProvenanceTrackers readBuffer{"network_readbuffer", "local network read buffer memory limit",
   "disk_network_readbuffer", "readbuffer"};
// Metrics data has no global disk tracker: its disk tracker stands alone and never sees a byte,
// since metrics never use file memory.
constexpr ProvenanceTrackers metrics{"metrics", "metrics data", "disk_metrics", "metrics"};

}

// The result refers to a constant with static lifetime, so callers may keep the reference.
const ProvenanceTrackers& provenanceTrackers(AllocationProvenance provenance) {
   switch (provenance) {
      case AllocationProvenance::Transaction: return transaction;
      case AllocationProvenance::StringPool: return stringPool;
      case AllocationProvenance::NetworkWriteBuffer: return writeBuffer;
      case AllocationProvenance::NetworkReadBuffer: return readBuffer;
      case AllocationProvenance::Metrics: return metrics;
   }
   // Reached only by a value that matches no case above; it then gets the transaction names.
   return transaction;
}

// The setting is read on each call, so a caller that keeps the result misses later changes.
uint64_t fileMemoryThreshold(AllocationProvenance provenance) {
   switch (provenance) {
      case AllocationProvenance::StringPool: return stringPoolFileAllocation.get();
      case AllocationProvenance::NetworkReadBuffer: return readBufferFileAllocation.get();
      // Transactions, write buffers and metrics end here; 0 is also the value that deactivates
      // file memory in the settings.
      default: return 0;
   }
}

}
