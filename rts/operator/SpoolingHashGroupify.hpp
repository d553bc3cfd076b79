// The hash grouping of spooling execution: groups live in a hash table within a fixed memory budget; when the budget
// is used up every group in memory is written, as a partial aggregate, to one of 16 hash-range partitions of a
// temporary segment, and at the end each partition is grouped again, split 16 ways whenever its groups still do not
// fit. Groups of one hash value that do not fit are produced in passes: as many as the memory holds per pass, the
// others' records written to the next pass's spool. Generated code supplies the merge function that recognises a
// group and folds a tuple into it.
#pragma once

#include "rts/operator/MemoryAllocatingOperator.hpp"
#include "rts/operator/Operator.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/segment/TempSegment.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace norda {

class QueryResources;

// Generated code keeps the object in its query state and drives it from one thread. An entry in operator memory is
// the allocation header, the chain link, the 64-bit hash, then the group's tuple bytes; the bucket directory lies in
// the auxiliary area at the top of the memory. A spilled partition is a forward-linked chain of chunks, each a chunk
// header followed by records: the entry from its hash on. A chain may hold several partial records of one group.
class [[gnu::visibility("default")]] SpoolingHashGroupify final : public MemoryAllocatingOperator {
   public:
   // merge(resources, existingGroup, newGroup), called only for equal hashes: whether newGroup is existingGroup's
   // group, in which case its aggregate state has been folded into existingGroup.
   using MergeFunction = TypedLambda<bool(QueryResources&, void*, const void*)>;
   struct Entry;
   struct PartitionInfo {
      uint64_t firstChunk;
      uint64_t lastChunk;
      uint64_t routeMinHash;
      uint64_t routeMaxHash;
      uint64_t minHash;
      uint64_t maxHash;
      uint64_t bytes;
      uint64_t count;
      Entry* pendingList;
   };
   static_assert(sizeof(PartitionInfo) == 72);

   SpoolingHashGroupify(QueryResources& resources, MergeFunction mergeFunc, size_t memoryBudget);
   // A failure to give the segment back is logged, never thrown.
   ~SpoolingHashGroupify() override;

   static void initialize(SpoolingHashGroupify& groupify, QueryResources& resources, MergeFunction mergeFunc, unsigned long long memoryBudget);
   static void destroy(SpoolingHashGroupify& groupify);

   // Starts an input cycle: drops an earlier segment and takes fresh operator memory.
   void startAcceptingData();
   // Room for one input tuple of size bytes, already shaped as a group; spills when the budget is used up, 54S01
   // when the tuple does not fit into the emptied memory.
   void* storeInputTuple(unsigned size);
   // Groups the tuple just written: merged into the stored group of equal hash and key, or kept as a new group.
   void storeInputTupleDone(unsigned long long hash);
   void finishAcceptingData();
   // consumer(queryState, threadState, group) once per final group; may be repeated.
   void produceSpooledResults(TypedLambda<void(void*, void*, const void*)> consumer, void* queryState, void* threadState);
   // Drops the segment and the operator memory.
   void reset();

   // Creates the segment and the 16 top partitions.
   void prepareSpool();
   // Writes every group in memory to the partition whose route holds its hash, one chunk per partition that receives
   // any, and empties the memory.
   void spillPartitions(size_t count, PartitionInfo* infos);
   void produceHashTable(Operator::UnpackConsumer consumer, void* threadState);
   // Groups one spilled partition again and produces it, splitting it by hash range when its groups do not fit, or
   // in passes when they all share one hash value.
   void producePartition(const PartitionInfo& info, Operator::UnpackConsumer consumer, void* threadState);

   private:
   class PassSpool;
   // The passes over the records a partition of one hash value left over: each groups as many of them as fit into
   // the memory, produces those groups and writes the records of the others to the next pass's spool.
   void producePasses(std::unique_ptr<PassSpool> source, Operator::UnpackConsumer consumer, void* threadState);
   Entry*& bucketOf(uint64_t hash) const noexcept;
   void clearDirectory() noexcept;
   // Gives the segment back, throwing on failure.
   void dropSegment();
   // The record of hash and tuple merged into a group in memory, else copied in as a new group; false when it neither
   // merged nor fitted.
   bool absorbRecord(const uint8_t* record, uint32_t length);
   // Whether the record was merged into a group in memory.
   bool mergeRecord(const uint8_t* record);
   // Whether the record could be copied into the memory as a new group.
   bool insertRecord(const uint8_t* record, uint32_t length);

   QueryResources& resources;
   MergeFunction mergeFunc;
   uint64_t directorySize = 0;
   Entry** directory = nullptr;
   std::vector<PartitionInfo> partitions;
   std::unique_ptr<TempSegment> tempSegment;
   TempSegment::Bulkloader segmentLoader;
   Entry* lastTuple = nullptr;
};

}
