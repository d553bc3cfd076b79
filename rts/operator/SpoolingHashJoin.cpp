// The spooling hash join's storage: build and probe entries in operator memory, the hash table built in place over
// the pointer array, the spilling of both sides into hash-range partitions of a temporary segment, the recursive
// split of partitions too large for the budget and the loading of a partition's build side pass by pass.
#include "rts/operator/SpoolingHashJoin.hpp"
#include "rts/operator/SpoolingHashJoinEntry.hpp"

#include "infra/util/MemoryRegion.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/query/QueryRuntime.hpp"
#include "rts/segment/DatabasePartition.hpp"

#include <boost/sort/pdqsort/pdqsort.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace norda {

// A probe buffer taken from the query memory region; the list links all of them.
struct SpoolingHashJoin::ScratchChunk {
   // The newest buffer heads the list; releaseBufferMemory follows next until it is null.
   ScratchChunk* next;
   // Usable bytes behind this header. The header's own size is left out, so freeing adds it back.
   uint64_t size;
};

namespace {

using Entry = SpoolingHashJoin::Entry;
using namespace spoolinghashjoin;

// Link value of an entry that buildHashTable has not yet hung into a bucket or list; it is neither
// null nor an entry's address, so it cannot be taken for a chain link.
constexpr uint64_t notPlaced = std::numeric_limits<uint64_t>::max();

// entry 0 is 1, entry 1 is 2, each further one the smallest prime not below p + max(1, p / 100) of the one before,
// the last 4268736713.
constexpr size_t bucketCountEntries = 1631;

// Trial division by odd numbers up to the square root. The candidates stay near 32 bits, so d * d
// cannot overflow 64 bits.
bool isPrime(uint64_t n) noexcept {
   if (n < 2) return false;
   if (n % 2 == 0) return n == 2;
   for (uint64_t d = 3; d * d <= n; d += 2)
      if (n % d == 0) return false;
   return true;
}

// The table is computed on the first call; the initialisation of a function-local static lets
// concurrent first callers wait for one result.
const std::array<uint32_t, bucketCountEntries>& bucketCounts() {
   static const std::array<uint32_t, bucketCountEntries> table = [] {
      std::array<uint32_t, bucketCountEntries> counts{};
      counts[0] = 1;
      counts[1] = 2;
      for (size_t i = 2; i + 1 < bucketCountEntries; ++i) {
         uint64_t p = counts[i - 1];
         // Up to 199 the step is 1, which lists the consecutive primes; later it grows to about
         // one percent. After 211 the search starts at 213 and ends at 223.
         uint64_t candidate = p + std::max<uint64_t>(1, p / 100);
         while (!isPrime(candidate)) ++candidate;
         counts[i] = static_cast<uint32_t>(candidate);
      }
      counts[bucketCountEntries - 1] = 4268736713u;
      return counts;
   }();
   return table;
}

// Room for the empty directory of a join without build tuples, and for a few entries.
constexpr uint64_t minimumBudget = 1024;

// Rounds up to a multiple of 8: 13 becomes 20 and, with the low bits cleared, 16; 16 stays 16.
uint64_t alignUp8(uint64_t n) noexcept { return (n + 7) & ~uint64_t{7}; }

}

namespace spoolinghashjoin {

// The scanner must stand on the chunk's header, usually by a seek to the chunk's id; the following
// next calls then deliver the chunk's records. The header is copied out because the payload's
// alignment is not assumed.
SpoolingHashJoin::ChunkHeader readChunkHeader(TempSegment::Scanner& scanner) {
   uint32_t length;
   const uint8_t* payload;
   if (!scanner.next(length, payload) || length != sizeof(SpoolingHashJoin::ChunkHeader))
      RuntimeException::throwAssertionFailed("a spilled chunk has no header");
   SpoolingHashJoin::ChunkHeader header;
   std::memcpy(&header, payload, sizeof(header));
   return header;
}

// Cuts the closed range from minHash to maxHash into ascending, adjoining ranges without gaps;
// minHash must not exceed maxHash. spillPartitions needs that ascending order to find a hash's
// range by moving forward.
std::vector<HashRange> splitHashRange(uint64_t minHash, uint64_t maxHash) {
   const uint64_t d = maxHash - minHash;
   // A difference of 15 or less gives one range per hash value, so 5 to 8 becomes four ranges;
   // anything wider gives 16.
   std::vector<HashRange> ranges(d > 15 ? 16 : d + 1);
   for (uint64_t k = 0; k < ranges.size(); ++k) {
      if (d > 15) {
         // d / 16 * k + d % 16 * k / 16 is d * k / 16 without overflow.
         auto part = [&](uint64_t j) { return d / 16 * j + d % 16 * j / 16; };
         // Each range starts one above the end of the one before. For 100 to 200, d is 100 and
         // part(1) to part(4) are 6, 12, 18 and 25, giving 100-106, 107-112, 113-118 and 119-125;
         // part(16) is 100, so the last range ends exactly at maxHash.
         ranges[k] = {k == 0 ? minHash : minHash + part(k) + 1, minHash + part(k + 1)};
      } else {
         ranges[k] = {minHash + k, minHash + k};
      }
   }
   return ranges;
}

}

size_t SpoolingHashJoin::probeScratchOffset() noexcept {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
   return offsetof(SpoolingHashJoin, probeScratch);
#pragma GCC diagnostic pop
}

// The largest table entry not above n, so a directory of that size fits into an array of n slots:
// 12 gives 11, 13 gives 13. Zero also gives 1, which keeps the modulo by the result defined.
uint32_t SpoolingHashJoin::bucketCountFor(uint64_t n) noexcept {
   const auto& counts = bucketCounts();
   if (n <= 1) return 1;
   auto above = std::upper_bound(counts.begin(), counts.end(), n, [](uint64_t value, uint32_t entry) { return value < entry; });
   return *(above - 1);
}

SpoolingHashJoin::SpoolingHashJoin(QueryResources& resources, bool* leftEmptyFlag, JoinFunc joinFunc, unsigned maxRightTupleSize,
                                   size_t memoryBudget, bool preserveLeft, bool preserveRight, ExtraSlot extraSlots)
   // The pointer array's slots lie on 8-byte boundaries below the end of the memory.
   : MemoryAllocatingOperator(resources.memory, std::max<uint64_t>(memoryBudget & ~uint64_t{7}, minimumBudget)), resources(resources), joinFunc(joinFunc),
     preserveLeft(preserveLeft), preserveRight(preserveRight), extraSlotCount(static_cast<uint8_t>(extraSlots)),
     extraLists(extraSlotCount, nullptr), leftEmptyFlag(leftEmptyFlag) {
   // A zero chunk id means that a partition has no chunk yet, so spilling depends on these zeros.
   std::memset(topPartitions, 0, sizeof(topPartitions));
   if (maxRightTupleSize) reserveProbeScratch(maxRightTupleSize);
}

SpoolingHashJoin::~SpoolingHashJoin() {
   // A probe that failed may have left the scanner on a page, which the segment's drop would wait for.
   rightScanner.reset();
   if (tempSegment) {
      tempSegment->finishLoading(segmentLoader, false);
      RuntimeException::logExceptionOfUnsafeFunction([this] { resources.getSpoolingPartition().dropSegment(std::move(tempSegment)); });
   }
   releaseBufferMemory();
}

// Hands out the newest buffer again if it is large enough, otherwise links a new one in front.
// Older buffers stay allocated until releaseBufferMemory, and their contents are not carried over.
void* SpoolingHashJoin::reserveProbeScratch(unsigned size) {
   if (probeScratch && scratchChunks && scratchChunks->size >= size) return probeScratch;
   // At least 128 bytes, so small tuples of slightly growing size share one buffer: a request for
   // 20 takes 128, one for 130 takes 136.
   const uint64_t usable = std::max<uint64_t>(128, alignUp8(size));
   auto* chunk = static_cast<ScratchChunk*>(resources.memory.allocateLocked(sizeof(ScratchChunk) + usable, false, false));
   chunk->next = scratchChunks;
   chunk->size = usable;
   scratchChunks = chunk;
   probeScratch = reinterpret_cast<uint8_t*>(chunk + 1);
   return probeScratch;
}

void SpoolingHashJoin::releaseBufferMemory() noexcept {
   while (scratchChunks) {
      ScratchChunk* next = scratchChunks->next;
      resources.memory.deallocateLocked(scratchChunks, sizeof(ScratchChunk) + scratchChunks->size);
      scratchChunks = next;
   }
   probeScratch = nullptr;
}

// Takes the destructor's order, scanner first and then the segment, but lets a failed drop reach
// the caller. The probe buffers are kept.
void SpoolingHashJoin::releaseMem() {
   rightScanner.reset();
   if (tempSegment) {
      tempSegment->finishLoading(segmentLoader, false);
      resources.getSpoolingPartition().dropSegment(std::move(tempSegment));
   }
   cleanupMem();
}

// The pointer array reaches from the end of the auxiliary area to the end of the memory, 8 bytes
// per slot, so its length follows from the allocator's state and needs no counter. After
// buildHashTable it also counts the empty slots.
uint64_t SpoolingHashJoin::slotCount() const noexcept {
   if (!getMemory()) return 0;
   return static_cast<uint64_t>(getMemory() + getMemorySize() - getAuxEnd()) / 8;
}

SpoolingHashJoin::Entry** SpoolingHashJoin::slots() const noexcept { return reinterpret_cast<Entry**>(getAuxEnd()); }

// With extra lists a build entry has one list byte between its header and the tuple. Probe entries
// in operator memory have no such byte, so this does not apply to them.
uint8_t* SpoolingHashJoin::tupleOf(Entry* entry) const noexcept { return bytesOf(entry) + Entry::headerBytes + (extraSlotCount ? 1 : 0); }

bool SpoolingHashJoin::isMarked(const Entry* entry) const noexcept { return headerWordOf(entry) & customMarker; }

// The mark is a bit in the allocation header in front of the payload. Spilled records start at the
// hash, so a mark is not written to the segment and lasts as long as the entry stays in memory.
void SpoolingHashJoin::mark(Entry* entry) noexcept {
   uint32_t word = headerWordOf(entry) | customMarker;
   std::memcpy(bytesOf(entry) - allocationHeader, &word, sizeof(word));
}

// Reserves the payload and 8 auxiliary bytes for its pointer in one request, so each stored entry
// has a slot. The sort in spillPartitions and the build of the hash table reach the entries
// through these slots alone.
SpoolingHashJoin::Entry* SpoolingHashJoin::allocateEntry(uint32_t payloadBytes) {
   void* payload = allocMem(payloadBytes, 8);
   if (!payload) return nullptr;
   auto* entry = static_cast<Entry*>(payload);
   // The slot just reserved is the lowest of the pointer array.
   *slots() = entry;
   return entry;
}

void SpoolingHashJoin::beginWorkLeft() {
   // Every build, a rerun's too, starts with a fresh memory area.
   initMem();
   spoolState = InMemory;
   partitions.clear();
   directory = nullptr;
   directorySize = 0;
   std::fill(extraLists.begin(), extraLists.end(), nullptr);
   leftCursor = {};
   rightCursor = {};
}

void* SpoolingHashJoin::placeBuildTuple(unsigned size, uint64_t hash, uint8_t slot) {
   // The margin of 64 covers the entry header and the list byte, so the 32-bit sum below cannot
   // wrap.
   if (size > sizeMask - 64) RuntimeException::throwTupleTooLargeException();
   const uint32_t payload = size + Entry::headerBytes + (extraSlotCount ? 1 : 0);
   Entry* entry = allocateEntry(payload);
   // The memory is used up. The first time, this creates the segment and switches the join to
   // Grace; each time, all stored entries are spilled and the allocation is tried again. A second
   // failure means that the tuple does not fit even into empty memory.
   if (!entry) {
      if (spoolState == InMemory) {
         prepareSpoolLeft();
         spoolState = Grace;
      }
      spoolLeft();
      entry = allocateEntry(payload);
      if (!entry) RuntimeException::throwTupleTooLargeException();
   }
   setHash(entry, hash);
   lastTuple = entry;
   // 0 sends the tuple to the hash table, n to extra list n - 1. The byte lies behind the hash, so
   // it is spilled and reloaded with the record.
   if (extraSlotCount) bytesOf(entry)[Entry::headerBytes] = slot;
   return tupleOf(entry);
}

void* SpoolingHashJoin::storeLeftInputTuple(unsigned size, unsigned long long hash) { return placeBuildTuple(size, hash, 0); }

void* SpoolingHashJoin::storeLeftInputTupleExtra(unsigned size, ExtraSlot slot) {
   // Without extra lists the tuple is an ordinary one of hash 0.
   return placeBuildTuple(size, 0, extraSlotCount ? static_cast<uint8_t>(slot) : 0);
}

// Replaces a segment left from an earlier run and zeroes the top partitions, whose chunk ids would
// otherwise point into the dropped segment.
void SpoolingHashJoin::prepareSpoolLeft() {
   DatabasePartition& spooling = resources.getSpoolingPartition();
   if (tempSegment) {
      tempSegment->finishLoading(segmentLoader, false);
      spooling.dropSegment(std::move(tempSegment));
   }
   tempSegment = spooling.createTempSegment(0);
   tempSegment->openLoader(segmentLoader);
   std::memset(topPartitions, 0, sizeof(topPartitions));
}

void SpoolingHashJoin::spoolLeft() { spillPartitions(16, topPartitions, true, true); }

// Writes the stored entries to their partitions and empties the memory. Sorting the pointers by
// hash puts each partition's entries side by side, so a call writes at most one chunk per
// partition. The loader must be open, the slots must hold entries without gaps, and below the top
// level infos must be in ascending hash order.
void SpoolingHashJoin::spillPartitions(unsigned count, PartitionInfo* infos, bool isLeft, bool topLevel) {
   Entry** begin = slots();
   Entry** end = begin + slotCount();
   boost::sort::pdqsort_branchless(begin, end, [](const Entry* a, const Entry* b) { return hashOf(a) < hashOf(b); });
   // Chunk id 0 stands for no open chunk.
   uint64_t openChunk = 0, openCount = 0;
   auto closeChunk = [&] {
      if (!openChunk) return;
      // The count is known only when the chunk ends. Writing 0 as the next link loses nothing,
      // because a later chunk of the same partition can only come from a later call.
      const ChunkHeader header{0, openCount};
      tempSegment->overwriteTuple(segmentLoader, openChunk, sizeof(header), &header);
      openChunk = 0;
   };
   unsigned index = 0;
   int64_t current = -1;
   for (Entry** slot = begin; slot != end; ++slot) {
      Entry* entry = *slot;
      const uint64_t hash = hashOf(entry);
      if (topLevel) {
         // The top four bits select one of 16 partitions: a hash starting with hex digit 3 goes to
         // partition 3.
         index = static_cast<unsigned>(hash >> 60);
      } else {
         while (index + 1 < count && infos[index].routeMaxHash < hash) ++index;
         // No build tuple can match a probe tuple outside every range.
         if (!isLeft && !preserveRight && (hash < infos[index].routeMinHash || hash > infos[index].routeMaxHash)) continue;
      }
      PartitionInfo& info = infos[index];
      if (static_cast<int64_t>(index) != current) {
         closeChunk();
         const ChunkHeader empty{0, 0};
         // The header goes in first as a placeholder, so that a scan meets it before the chunk's
         // records.
         const uint64_t chunk = tempSegment->appendTuple(segmentLoader, sizeof(empty), &empty);
         uint64_t& first = isLeft ? info.leftFirstChunk : info.rightFirstChunk;
         uint64_t& last = isLeft ? info.leftLastChunk : info.rightLastChunk;
         if (first == 0) {
            first = chunk;
            // The bounds start from a real hash; starting from the zeroed fields, the minimum
            // would stay 0.
            if (isLeft) info.leftMinHash = info.leftMaxHash = hash;
         } else {
            // Overwrites just the first 8 bytes of the previous chunk's header, its next link, and
            // leaves its record count intact.
            tempSegment->overwriteTuple(segmentLoader, last, sizeof(uint64_t), &chunk);
         }
         last = chunk;
         openChunk = chunk;
         openCount = 0;
         current = index;
      }
      const uint32_t length = recordLengthOf(entry);
      // The record starts at the hash. The chain link before it is an address in operator memory
      // and would mean nothing after a reload.
      tempSegment->appendTuple(segmentLoader, length, bytesOf(entry) + Entry::hashOffset);
      ++openCount;
      if (isLeft) {
         info.leftMinHash = std::min(info.leftMinHash, hash);
         info.leftMaxHash = std::max(info.leftMaxHash, hash);
         info.leftBytes += topLevel ? allocationSizeOf(entry) : length;
         ++info.leftCount;
      }
   }
   closeChunk();
   // From here on all entry pointers, lastTuple included, are stale; the caller has to allocate
   // anew.
   releaseAllMem();
}

void SpoolingHashJoin::finishWorkLeft() {
   // Once something was spilled, the entries still in memory must follow, so that the partitions
   // hold the whole build side.
   if (spoolState != InMemory) {
      spoolLeft();
      finishSpoolLeft();
   } else if (slotCount() == 0) {
      spoolState = LeftEmpty;
      // The last 8 bytes of the memory become a directory with a single null bucket. Any hash
      // modulo 1 is 0, so a lookup finds an empty chain and needs no special case.
      directory = reinterpret_cast<Entry**>(getMemory() + getMemorySize() - 8);
      *directory = nullptr;
      directorySize = 1;
   } else {
      buildHashTable();
   }
   if (spoolState == LeftEmpty && leftEmptyFlag) *leftEmptyFlag = true;
}

// The writing ends before the partitions are read back. Visiting the top partitions in hash order,
// and their splits likewise, leaves the partitions list ascending, as the spilling of probe tuples
// requires.
void SpoolingHashJoin::finishSpoolLeft() {
   tempSegment->finishLoading(segmentLoader, false);
   partitions.clear();
   for (const PartitionInfo& info : topPartitions)
      if (info.leftCount) processLeftPartition(info);
}

// The bytes before hashOffset hold the chain link and stay unset here; buildHashTable fills them.
// False means that the memory is full.
bool SpoolingHashJoin::reloadRecord(const uint8_t* record, uint32_t length) {
   Entry* entry = allocateEntry(length + Entry::hashOffset);
   if (!entry) return false;
   std::memcpy(bytesOf(entry) + Entry::hashOffset, record, length);
   return true;
}

// Keeps a partition that should fit, or spills it again into up to 16 narrower ranges and treats
// each of those the same way. The recursion ends at the latest when a range holds one hash value.
void SpoolingHashJoin::processLeftPartition(const PartitionInfo& info) {
   // Each entry also needs 8 bytes for its slot. A partition of one hash value cannot be split by
   // hash, so it is kept at any size and loaded in several passes if needed.
   if (info.leftBytes + 8 * info.leftCount < getMemorySize() || info.leftMinHash == info.leftMaxHash) {
      PartitionInfo kept = info;
      // The route shrinks to the hashes really present, so that probe tuples outside them can be
      // dropped when they are spilled.
      kept.routeMinHash = info.leftMinHash;
      kept.routeMaxHash = info.leftMaxHash;
      partitions.push_back(kept);
      return;
   }
   const std::vector<HashRange> ranges = splitHashRange(info.leftMinHash, info.leftMaxHash);
   std::vector<PartitionInfo> subs(ranges.size(), PartitionInfo{});
   for (size_t k = 0; k < ranges.size(); ++k) {
      subs[k].routeMinHash = ranges[k].min;
      subs[k].routeMaxHash = ranges[k].max;
   }
   // The segment being scanned also receives the splits, so the loader is open only during a spill
   // and closed again before the scan goes on.
   auto spillSubs = [&] {
      tempSegment->openLoader(segmentLoader);
      spillPartitions(static_cast<unsigned>(subs.size()), subs.data(), true);
      tempSegment->finishLoading(segmentLoader, false);
   };
   releaseAllMem();
   TempSegment::Scanner scanner(*tempSegment);
   for (uint64_t chunk = info.leftFirstChunk; chunk;) {
      QueryRuntime::checkForCancelation(resources);
      scanner.seek(chunk);
      const ChunkHeader header = readChunkHeader(scanner);
      for (uint64_t i = 0; i < header.count; ++i) {
         uint32_t length;
         const uint8_t* record;
         const uint64_t id = scanner.next(length, record);
         if (reloadRecord(record, length)) continue;
         // The scanner lets go of its page before the segment is written. That also invalidates
         // record, so the same record is fetched again by its id and reloaded into the emptied
         // memory.
         scanner.reset();
         spillSubs();
         scanner.seek(id);
         scanner.next(length, record);
         if (!reloadRecord(record, length)) RuntimeException::throwTupleTooLargeException();
      }
      chunk = header.next;
   }
   scanner.reset();
   // The entries left in memory after the last chunk belong to the splits too; without this spill
   // they would be lost.
   spillSubs();
   for (const PartitionInfo& sub : subs)
      if (sub.leftCount) processLeftPartition(sub);
}

// Builds the hash table inside the pointer array: its last directorySize slots become the buckets
// and the entries are chained through their links. It must run once per load, since afterwards the
// slots no longer list all entries.
void SpoolingHashJoin::buildHashTable() {
   QueryRuntime::checkForCancelation(resources);
   // The free bytes between the tuples and the pointer array become empty slots.
   const uint64_t gap = static_cast<uint64_t>(getAuxEnd() - getTop());
   if (gap > 8) {
      // Whole slots only, so a gap of 29 bytes yields 24; the cap keeps the size within the 32
      // bits that allocAux takes.
      const uint64_t bytes = std::min<uint64_t>(gap & ~uint64_t{7}, std::numeric_limits<uint32_t>::max() & ~uint32_t{7});
      std::memset(allocAux(static_cast<uint32_t>(bytes)), 0, bytes);
   }
   // Read after allocAux, which has moved the start of the array down over the new empty slots.
   Entry** slot = slots();
   const uint64_t n = slotCount();
   for (uint64_t i = 0; i < n; ++i)
      if (slot[i]) setLink(slot[i], notPlaced);
   // With 12 slots there are 11 buckets, slots 1 to 11, and slot 0 lies outside the directory.
   directorySize = n == 0 ? 0 : bucketCountFor(n);
   directory = slot + (n - directorySize);
   std::fill(extraLists.begin(), extraLists.end(), nullptr);
   const uint64_t directoryStart = n - directorySize;
   // Moves each entry from its slot to its bucket. An entry whose link differs from notPlaced
   // already heads a chain and must stay where it is.
   for (uint64_t i = 0; i < n; ++i) {
      Entry* entry = slot[i];
      if (!entry || linkOf(entry) != notPlaced) continue;
      if (extraSlotCount) {
         if (uint8_t list = bytesOf(entry)[Entry::headerBytes]) {
            // Tuples with a list number are pushed onto their list and leave the array, so lookups
            // by hash do not meet them.
            setNext(entry, extraLists[list - 1]);
            extraLists[list - 1] = entry;
            slot[i] = nullptr;
            continue;
         }
      }
      // With 12 slots and 11 buckets, hash 25 gives 25 % 11 = 3 and thus slot 4.
      const uint64_t bucket = directoryStart + hashOf(entry) % directorySize;
      if (bucket == i) {
         setNext(entry, nullptr);
      } else if (!slot[bucket]) {
         setNext(entry, nullptr);
         slot[bucket] = entry;
         slot[i] = nullptr;
      } else if (linkOf(slot[bucket]) == notPlaced) {
         // The entry in the bucket is examined again in this slot.
         Entry* waiting = slot[bucket];
         setNext(entry, nullptr);
         slot[bucket] = entry;
         slot[i] = waiting;
         // At slot 0 this wraps around, and the loop's increment brings it back to 0. Each
         // exchange places one entry for good, so the repetition ends.
         --i;
      } else {
         // The bucket holds a finished chain, so the entry goes in front of it.
         setNext(entry, slot[bucket]);
         slot[bucket] = entry;
         slot[i] = nullptr;
      }
   }
}

// A table in memory is kept for probing. Otherwise the memory is freed, and after a spill it
// collects the probe tuples, which go to the same segment. An empty build side has no segment to
// open.
void SpoolingHashJoin::beginWorkRight() {
   if (spoolState == InMemory) return;
   releaseAllMem();
   if (spoolState != LeftEmpty) tempSegment->openLoader(segmentLoader);
}

// In Grace the tuple is stored as an entry to be spilled; in the other states it goes to the
// scratch buffer, because storeRightTupleDone probes it at once and nothing needs to keep it.
void* SpoolingHashJoin::storeRightTuple(unsigned size) {
   if (spoolState != Grace) return reserveProbeScratch(size);
   if (size > sizeMask - 64) RuntimeException::throwTupleTooLargeException();
   const uint32_t payload = size + Entry::headerBytes;
   Entry* entry = allocateEntry(payload);
   if (!entry) {
      // Uses the final partitions of the build side, so probe tuples land directly in the
      // partition they are joined with.
      spillPartitions(static_cast<unsigned>(partitions.size()), partitions.data(), false);
      entry = allocateEntry(payload);
      if (!entry) RuntimeException::throwTupleTooLargeException();
   }
   lastTuple = entry;
   return bytesOf(entry) + Entry::headerBytes;
}

// The tuple must have been written to the place storeRightTuple returned last. In Grace just its
// hash is recorded, and graceJoin probes it later.
void SpoolingHashJoin::storeRightTupleDone(void* threadState, unsigned long long hash) {
   if (spoolState == Grace) {
      setHash(lastTuple, hash);
      return;
   }
   probe(threadState, hash, probeScratch, false);
}

void SpoolingHashJoin::prepareGraceSpoolingHashJoin() {
   if (slotCount() != 0) spillPartitions(static_cast<unsigned>(partitions.size()), partitions.data(), false);
   tempSegment->finishLoading(segmentLoader, false);
}

// False means that the partition cannot contribute: it has no build tuples, or no probe tuples
// while unmatched build tuples are not wanted.
bool SpoolingHashJoin::loadPartition(uint64_t index) {
   currentPartition = index;
   // An earlier partition may have left the state at GraceMultiPass.
   spoolState = Grace;
   const PartitionInfo& info = partitions[index];
   if (info.leftFirstChunk == 0 || (info.rightFirstChunk == 0 && !preserveLeft)) {
      leftCursor = {};
      rightCursor = {};
      return false;
   }
   // No records left and the first chunk as next: this makes loadPartitionLeft begin by reading
   // that chunk's header.
   leftCursor = {0, info.leftFirstChunk, 0};
   loadPartitionLeft();
   rightScanner = TempSegment::Scanner(*tempSegment);
   rightCursor = {0, info.rightFirstChunk, 0};
   // Build records remain beyond this load, so the probe chain must be read once per load.
   if (!leftChainExhausted()) spoolState = GraceMultiPass;
   return true;
}

// Fills the memory with build records from leftCursor on and builds their hash table. The cursor
// survives between calls, so each call continues where the one before ran out of memory.
void SpoolingHashJoin::loadPartitionLeft() {
   releaseAllMem();
   TempSegment::Scanner scanner(*tempSegment);
   bool positioned = false, loaded = false;
   for (;;) {
      if (leftCursor.recordsLeft == 0) {
         if (leftCursor.nextChunk == 0) break;
         scanner.seek(leftCursor.nextChunk);
         const ChunkHeader header = readChunkHeader(scanner);
         leftCursor.nextChunk = header.next;
         leftCursor.recordsLeft = header.count;
         positioned = true;
         continue;
      }
      // Resuming inside a chunk skips the header and goes straight to the record that did not fit
      // last time.
      if (!positioned) {
         scanner.seek(leftCursor.record);
         positioned = true;
      }
      uint32_t length;
      const uint8_t* record;
      const uint64_t id = scanner.next(length, record);
      if (!reloadRecord(record, length)) {
         // A record that does not fit into the empty memory would never be loaded.
         if (!loaded) RuntimeException::throwTupleTooLargeException();
         // The record stays counted in recordsLeft. If 6 of a chunk's 10 records fit, the cursor
         // holds the seventh's id and 4 records left.
         leftCursor.record = id;
         break;
      }
      loaded = true;
      --leftCursor.recordsLeft;
   }
   scanner.reset();
   buildHashTable();
}

// Joins the spilled partitions one after another. For each load of build records the partition's
// whole probe chain is read again, so each probe tuple meets all build tuples of its partition.
void SpoolingHashJoin::graceJoin(void* threadState) {
   prepareGraceSpoolingHashJoin();
   const bool tracksProbes = preserveRight || kind() == RightSemiKind;
   if (tracksProbes) unmatched.emplace(resources.memory);
   for (uint64_t index = 0; index < partitions.size(); ++index) {
      if (!loadPartition(index)) continue;
      // The ordinals start again with each partition, so entries of the previous one would hit the
      // wrong tuples.
      if (unmatched) unmatched->clear();
      for (bool first = true;; first = false) {
         const bool multiPass = spoolState == GraceMultiPass;
         const Pass pass{first, leftChainExhausted()};
         // Numbers the probe tuples from 1. The chain is read in the same order in each pass, so a
         // number denotes the same tuple throughout the partition.
         uint64_t ordinal = 0;
         for (uint64_t chunk = partitions[index].rightFirstChunk; chunk;) {
            rightScanner.seek(chunk);
            const ChunkHeader header = readChunkHeader(rightScanner);
            for (uint64_t i = 0; i < header.count; ++i) {
               uint32_t length;
               const uint8_t* record;
               rightScanner.next(length, record);
               const uint64_t hash = loadWord(record);
               const uint8_t* tuple = record + sizeof(uint64_t);
               ++ordinal;
               if (multiPass)
                  probeMultiPass(threadState, hash, tuple, ordinal, pass);
               else
                  probe(threadState, hash, tuple, false);
               QueryRuntime::checkForCancelation(resources);
            }
            chunk = header.next;
         }
         rightScanner.reset();
         // Must come before the next loadPartitionLeft, which frees the build entries and with
         // them their marks.
         finishBuildSide(threadState);
         if (!multiPass || leftChainExhausted()) break;
         loadPartitionLeft();
      }
   }
   unmatched.reset();
}

// In memory the probing is already done and just the build side remains to be finished; with an
// empty build side there is nothing to finish. After a spill the whole join happens here.
void SpoolingHashJoin::finishProbe(void* threadState) {
   switch (spoolState) {
      case InMemory: finishBuildSide(threadState); return;
      case LeftEmpty: return;
      case Grace:
      case GraceMultiPass: graceJoin(threadState); return;
   }
}

void SpoolingHashJoin::consumeUnmatched(void*, const void*) { RuntimeException::throwAssertionFailed("the join kind has no consumer"); }

void SpoolingHashJoin::consumeMarked(void*, const void*, bool) { RuntimeException::throwAssertionFailed("the join kind has no consumer"); }

}
