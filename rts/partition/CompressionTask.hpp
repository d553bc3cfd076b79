// The background compression of one block that a bulk insert filled: a query task that packs the block
// into a data block in the object store on a worker thread while the insert goes on with the next block.
#pragma once

#include "rts/partition/BlockPartition.hpp"
#include "rts/runtime/query/QueryTask.hpp"

#include <atomic>
#include <cstdint>
#include <vector>

namespace norda {

class CompressionTask final : public QueryTask {
   public:
   // Takes over the memory of block blockNumber, which record describes (a copy of the bulk copy's
   // record); completed is set once the block's objects are stored.
   CompressionTask(QueryResources& resources, BlockPartition& partition, uint64_t blockNumber,
                   const BlockPartition::BlockInfo& record, std::atomic<bool>& completed);
   // A task that did not complete gives the block's memory back and leaves the running count.
   ~CompressionTask() override;

   // One call does the whole job; later calls, also from other workers, return at once.
   bool run(unsigned workerSlot) override;

   private:
   std::atomic<bool> started{false};
   bool done = false;
   BlockPartition& partition;
   uint64_t blockNumber;
   // The whole record, column slots included, as compressBlock writes them.
   std::vector<uint8_t> record;
   std::atomic<bool>& completed;

   BlockPartition::BlockInfo& info() { return *reinterpret_cast<BlockPartition::BlockInfo*>(record.data()); }
};

}
