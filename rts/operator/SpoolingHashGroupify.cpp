// The spooling hash group-by: grouping in the operator memory's hash table, spilling all groups to 16 hash-range
// partitions when the memory is used up, and grouping each partition again when the result is produced, split by
// hash range while its groups do not fit, and in passes over spools of their own once they all share one hash.
#include "rts/operator/SpoolingHashGroupify.hpp"
#include "rts/operator/SpoolingHashJoinEntry.hpp"

#include "infra/util/MemoryRegion.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/query/QueryRuntime.hpp"
#include "rts/segment/DatabasePartition.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace norda {

// The entry layout is the spooling hash join's without the extra-list byte.
struct SpoolingHashGroupify::Entry : SpoolingHashJoin::Entry {};

namespace {

using Entry = SpoolingHashGroupify::Entry;
using PartitionInfo = SpoolingHashGroupify::PartitionInfo;
using ChunkHeader = SpoolingHashJoin::ChunkHeader;
namespace entry = spoolinghashjoin;

// Generous for one bucket pointer per stored group.
constexpr uint64_t bytesPerBucket = 80;
// 2^64 - 1 divided by 16: the width of one top partition's route.
constexpr uint64_t topRouteWidth = 0x0FFFFFFFFFFFFFFFull;
constexpr size_t topPartitionCount = 16;

Entry* nextOf(const Entry* e) noexcept { return static_cast<Entry*>(entry::nextOf(e)); }
uint8_t* tupleOf(Entry* e) noexcept { return entry::bytesOf(e) + Entry::headerBytes; }
// The record bytes of an entry: its hash, then the tuple.
const uint8_t* recordOf(const Entry* e) noexcept { return entry::bytesOf(e) + Entry::hashOffset; }

// Records read between two checks for cancellation while a pass reads its spool.
constexpr uint64_t cancelationInterval = 1024;

}

// The records left for the next pass of a partition of one hash value: a temporary segment of its own, so that the
// pass can write while it scans the operator's segment, created at the first record and given back with the object.
class SpoolingHashGroupify::PassSpool {
   public:
   explicit PassSpool(DatabasePartition& spooling) : spooling(spooling) {}
   PassSpool(const PassSpool&) = delete;
   PassSpool& operator=(const PassSpool&) = delete;
   ~PassSpool() {
      if (!spool) return;
      spool->finishLoading(loader, false);
      RuntimeException::logExceptionOfUnsafeFunction([this] { spooling.dropSegment(std::move(spool)); });
   }

   void append(const uint8_t* record, uint32_t length) {
      if (!spool) spool = spooling.createLoadingTempSegment(0, loader);
      spool->appendTuple(loader, length, record);
      ++records;
   }
   // Ends the writing with the end marker the scanner stops at.
   void finish() {
      if (spool) spool->finishLoading(loader, true);
   }
   uint64_t recordCount() const noexcept { return records; }
   TempSegment& segment() const noexcept { return *spool; }

   private:
   DatabasePartition& spooling;
   std::unique_ptr<TempSegment> spool;
   TempSegment::Bulkloader loader;
   uint64_t records = 0;
};

SpoolingHashGroupify::SpoolingHashGroupify(QueryResources& resources, MergeFunction mergeFunc, size_t memoryBudget)
   // The directory's bucket pointers lie on 8-byte boundaries below the end of the memory.
   : MemoryAllocatingOperator(resources.memory, std::max<uint64_t>(memoryBudget & ~uint64_t{7}, sizeof(Entry*))), resources(resources),
     mergeFunc(mergeFunc) {}

SpoolingHashGroupify::~SpoolingHashGroupify() {
   if (tempSegment) {
      tempSegment->finishLoading(segmentLoader, false);
      RuntimeException::logExceptionOfUnsafeFunction([this] { resources.getSpoolingPartition().dropSegment(std::move(tempSegment)); });
   }
}

void SpoolingHashGroupify::initialize(SpoolingHashGroupify& groupify, QueryResources& resources, MergeFunction mergeFunc,
                                      unsigned long long memoryBudget) {
   new (&groupify) SpoolingHashGroupify(resources, mergeFunc, memoryBudget);
}

void SpoolingHashGroupify::destroy(SpoolingHashGroupify& groupify) { groupify.~SpoolingHashGroupify(); }

void SpoolingHashGroupify::dropSegment() {
   if (!tempSegment) return;
   tempSegment->finishLoading(segmentLoader, false);
   resources.getSpoolingPartition().dropSegment(std::move(tempSegment));
}

SpoolingHashGroupify::Entry*& SpoolingHashGroupify::bucketOf(uint64_t hash) const noexcept { return directory[hash % directorySize]; }

void SpoolingHashGroupify::clearDirectory() noexcept { std::fill(directory, directory + directorySize, nullptr); }

void SpoolingHashGroupify::startAcceptingData() {
   dropSegment();
   cleanupMem();
   initMem();
   directorySize = SpoolingHashJoin::bucketCountFor(getMemorySize() / bytesPerBucket);
   directory = static_cast<Entry**>(allocAux(static_cast<uint32_t>(directorySize * sizeof(Entry*))));
   clearDirectory();
   partitions.clear();
   lastTuple = nullptr;
}

void* SpoolingHashGroupify::storeInputTuple(unsigned size) {
   const uint64_t payload = uint64_t{size} + Entry::headerBytes;
   if (payload > sizeMask) RuntimeException::throwTupleTooLargeException();
   void* place = allocMem(static_cast<uint32_t>(payload), 0);
   if (!place) {
      if (!tempSegment) prepareSpool();
      spillPartitions(partitions.size(), partitions.data());
      QueryRuntime::checkForCancelation(resources);
      place = allocMem(static_cast<uint32_t>(payload), 0);
      if (!place) RuntimeException::throwTupleTooLargeException();
   }
   lastTuple = static_cast<Entry*>(place);
   return tupleOf(lastTuple);
}

void SpoolingHashGroupify::storeInputTupleDone(unsigned long long hash) {
   Entry*& bucket = bucketOf(hash);
   for (Entry* e = bucket; e; e = nextOf(e)) {
      if (entry::hashOf(e) == hash && mergeFunc(resources, tupleOf(e), tupleOf(lastTuple))) {
         releaseMem(lastTuple);
         lastTuple = nullptr;
         return;
      }
   }
   entry::setHash(lastTuple, hash);
   entry::setNext(lastTuple, bucket);
   bucket = lastTuple;
   lastTuple = nullptr;
}

void SpoolingHashGroupify::prepareSpool() {
   dropSegment();
   DatabasePartition& spooling = resources.getSpoolingPartition();
   tempSegment = spooling.createTempSegment(0);
   tempSegment->openLoader(segmentLoader);
   partitions.assign(topPartitionCount, PartitionInfo{});
   for (uint64_t k = 0; k < topPartitionCount; ++k) {
      partitions[k].routeMinHash = k * topRouteWidth;
      partitions[k].routeMaxHash = k + 1 == topPartitionCount ? std::numeric_limits<uint64_t>::max() : (k + 1) * topRouteWidth - 1;
   }
}

void SpoolingHashGroupify::spillPartitions(size_t count, PartitionInfo* infos) {
   PartitionInfo* end = infos + count;
   for (PartitionInfo* info = infos; info != end; ++info) info->pendingList = nullptr;
   for (uint64_t b = 0; b < directorySize; ++b) {
      for (Entry* e = directory[b]; e;) {
         Entry* next = nextOf(e);
         const uint64_t hash = entry::hashOf(e);
         PartitionInfo* info = std::lower_bound(infos, end, hash, [](const PartitionInfo& p, uint64_t h) { return p.routeMaxHash < h; });
         if (info == end || hash < info->routeMinHash) RuntimeException::throwAssertionFailed("a group's hash lies outside every partition");
         entry::setNext(e, info->pendingList);
         info->pendingList = e;
         e = next;
      }
   }
   for (PartitionInfo* info = infos; info != end; ++info) {
      if (!info->pendingList) continue;
      const ChunkHeader empty{0, 0};
      const uint64_t chunk = tempSegment->appendTuple(segmentLoader, sizeof(empty), &empty);
      if (info->firstChunk) {
         tempSegment->overwriteTuple(segmentLoader, info->lastChunk, sizeof(uint64_t), &chunk);
      } else {
         info->firstChunk = chunk;
         info->minHash = info->maxHash = entry::hashOf(info->pendingList);
      }
      info->lastChunk = chunk;
      uint64_t written = 0;
      for (Entry* e = info->pendingList; e; e = nextOf(e)) {
         const uint32_t length = entry::recordLengthOf(e);
         const uint64_t hash = entry::hashOf(e);
         tempSegment->appendTuple(segmentLoader, length, recordOf(e));
         info->bytes += length;
         info->minHash = std::min(info->minHash, hash);
         info->maxHash = std::max(info->maxHash, hash);
         ++info->count;
         ++written;
      }
      const ChunkHeader header{0, written};
      tempSegment->overwriteTuple(segmentLoader, chunk, sizeof(header), &header);
      info->pendingList = nullptr;
   }
   releaseNormalMem();
   clearDirectory();
}

void SpoolingHashGroupify::finishAcceptingData() {
   if (!tempSegment) return;
   spillPartitions(partitions.size(), partitions.data());
   tempSegment->finishLoading(segmentLoader, false);
}

void SpoolingHashGroupify::produceSpooledResults(TypedLambda<void(void*, void*, const void*)> consumer, void* queryState, void* threadState) {
   const Operator::UnpackConsumer unpack{consumer, queryState};
   if (!tempSegment) {
      produceHashTable(unpack, threadState);
      return;
   }
   // The partitions produced from memory come back into the object, so that a repeated production reads them again.
   const std::vector<PartitionInfo> taken = std::move(partitions);
   partitions.clear();
   for (const PartitionInfo& info : taken) producePartition(info, unpack, threadState);
}

void SpoolingHashGroupify::produceHashTable(Operator::UnpackConsumer consumer, void* threadState) {
   for (uint64_t b = 0; b < directorySize; ++b)
      for (Entry* e = directory[b]; e; e = nextOf(e)) consumer(threadState, tupleOf(e));
}

bool SpoolingHashGroupify::mergeRecord(const uint8_t* record) {
   const uint64_t hash = entry::loadWord(record);
   const uint8_t* tuple = record + sizeof(uint64_t);
   for (Entry* e = bucketOf(hash); e; e = nextOf(e))
      if (entry::hashOf(e) == hash && mergeFunc(resources, tupleOf(e), tuple)) return true;
   return false;
}

bool SpoolingHashGroupify::insertRecord(const uint8_t* record, uint32_t length) {
   void* place = allocMem(length + Entry::hashOffset, 0);
   if (!place) return false;
   auto* e = static_cast<Entry*>(place);
   std::memcpy(entry::bytesOf(e) + Entry::hashOffset, record, length);
   Entry*& bucket = bucketOf(entry::loadWord(record));
   entry::setNext(e, bucket);
   bucket = e;
   return true;
}

bool SpoolingHashGroupify::absorbRecord(const uint8_t* record, uint32_t length) { return mergeRecord(record) || insertRecord(record, length); }

void SpoolingHashGroupify::producePartition(const PartitionInfo& info, Operator::UnpackConsumer consumer, void* threadState) {
   if (info.count == 0) return;
   releaseNormalMem();
   clearDirectory();
   std::vector<PartitionInfo> subs;
   bool memoryHoldsGroups = false;
   // Set once the groups of a partition of one hash value filled the memory: no hash split separates them, so the
   // records of groups not in memory go to the spool of the next pass.
   std::unique_ptr<PassSpool> overflow;
   auto spillSubs = [&] {
      tempSegment->openLoader(segmentLoader);
      spillPartitions(subs.size(), subs.data());
      tempSegment->finishLoading(segmentLoader, false);
   };
   TempSegment::Scanner scanner(*tempSegment);
   for (uint64_t chunk = info.firstChunk; chunk;) {
      QueryRuntime::checkForCancelation(resources);
      scanner.seek(chunk);
      const ChunkHeader header = entry::readChunkHeader(scanner);
      for (uint64_t i = 0; i < header.count; ++i) {
         uint32_t length;
         const uint8_t* record;
         const uint64_t id = scanner.next(length, record);
         if (overflow) {
            if (!mergeRecord(record)) overflow->append(record, length);
            continue;
         }
         if (absorbRecord(record, length)) {
            memoryHoldsGroups = true;
            continue;
         }
         // A group that does not fit into the empty memory.
         if (!memoryHoldsGroups) RuntimeException::throwTupleTooLargeException();
         if (info.minHash == info.maxHash) {
            overflow = std::make_unique<PassSpool>(resources.getSpoolingPartition());
            overflow->append(record, length);
            continue;
         }
         if (subs.empty()) {
            for (const entry::HashRange& range : entry::splitHashRange(info.minHash, info.maxHash)) {
               PartitionInfo sub{};
               sub.routeMinHash = range.min;
               sub.routeMaxHash = range.max;
               subs.push_back(sub);
            }
         }
         scanner.reset();
         spillSubs();
         memoryHoldsGroups = false;
         scanner.seek(id);
         scanner.next(length, record);
         if (!absorbRecord(record, length)) RuntimeException::throwTupleTooLargeException();
         memoryHoldsGroups = true;
      }
      chunk = header.next;
   }
   scanner.reset();
   if (subs.empty()) {
      // A partition produced in passes stays whole in the segment, so a repeated production runs its passes again.
      partitions.push_back(info);
      produceHashTable(consumer, threadState);
      if (overflow) producePasses(std::move(overflow), consumer, threadState);
      return;
   }
   spillSubs();
   for (const PartitionInfo& sub : subs) producePartition(sub, consumer, threadState);
}

void SpoolingHashGroupify::producePasses(std::unique_ptr<PassSpool> source, Operator::UnpackConsumer consumer, void* threadState) {
   // Each pass starts from empty memory, so its first group always fits (or is too large for any pass): every pass
   // produces at least one group and the number of records left shrinks.
   while (source->recordCount() != 0) {
      QueryRuntime::checkForCancelation(resources);
      source->finish();
      releaseNormalMem();
      clearDirectory();
      auto next = std::make_unique<PassSpool>(resources.getSpoolingPartition());
      bool full = false, memoryHoldsGroups = false;
      {
         TempSegment::Scanner scanner(source->segment());
         uint32_t length;
         const uint8_t* record;
         for (uint64_t read = 1; scanner.next(length, record); ++read) {
            if (read % cancelationInterval == 0) QueryRuntime::checkForCancelation(resources);
            if (mergeRecord(record)) continue;
            // Once an insertion failed no later group may enter, not even a smaller one: its earlier records went
            // to the next pass, which would produce the group a second time.
            if (!full) {
               if (insertRecord(record, length)) {
                  memoryHoldsGroups = true;
                  continue;
               }
               if (!memoryHoldsGroups) RuntimeException::throwTupleTooLargeException();
               full = true;
            }
            next->append(record, length);
         }
      }
      produceHashTable(consumer, threadState);
      source = std::move(next);
   }
}

void SpoolingHashGroupify::reset() {
   dropSegment();
   cleanupMem();
   directory = nullptr;
   directorySize = 0;
   partitions.clear();
}

}
