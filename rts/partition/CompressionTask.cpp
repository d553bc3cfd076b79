// Compressing a bulk-loaded block on a worker thread, and giving its memory back when it never ran.
#include "rts/partition/CompressionTask.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/Setting.hpp"

#include <cstring>
#include <exception>

namespace norda {

namespace {

// Runs one block's compression as a query task and keeps the partition's count of background
// compressions right. The count is left exactly once: by run after the compression succeeded, or
// by the destructor if the task never ran or threw, which then also frees the block.
int32_t leaveRunningCount(BlockPartition& partition) {
   return __atomic_sub_fetch(&partition.backgroundCompressions, 1, __ATOMIC_ACQ_REL);
}

}

CompressionTask::CompressionTask(QueryResources& resources, BlockPartition& partition, uint64_t blockNumber,
                                 const BlockPartition::BlockInfo& source, std::atomic<bool>& completed)
   : QueryTask(resources, "compress-block"), partition(partition), blockNumber(blockNumber),
     record(BlockPartition::BlockInfo::recordSize(partition.description->base.attributeCount)), completed(completed) {
   // Only the fixed part of the record is copied; the column slots behind it start as zeros.
   std::memcpy(record.data(), &source, sizeof(BlockPartition::BlockInfo));
}

CompressionTask::~CompressionTask() {
   if (done) return;
   leaveRunningCount(partition);
   try {
      partition.freeStringsAndUncompressedBlock(info(), blockNumber, BlockPartition::blockSize,
                                                BlockPartition::StringAllocationMode::BumpAllocated);
   } catch (...) {
      // Giving memory back does not fail; if it did, the partition's accounting would be wrong for good.
      std::terminate();
   }
}

bool CompressionTask::run(unsigned) {
   // The first caller takes the job, the others leave without waiting for it.
   if (started.exchange(true)) return false;
   if (logBulkInsert.get()) {
      logging::Log log(logging::Level::trace, "bulkinsert-compress-block");
      if (log.active) {
         log.writer().objectEntry("block-id");
         log.writer().uintValue(blockNumber);
      }
   }
   partition.compressBulkBlock(info(), blockNumber);
   int32_t running = leaveRunningCount(partition);
   done = true;
   // Set last and with release order, so a thread that reads true with acquire order also sees the
   // results of the compression.
   completed.store(true, std::memory_order_release);
   if (logBulkInsert.get()) {
      logging::Log log(logging::Level::trace, "bulkinsert-compression-status");
      if (log.active) {
         log.writer().objectEntry("num-background-compressions");
         log.writer().intValue(running);
      }
   }
   return false;
}

}
