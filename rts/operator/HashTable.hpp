// The run-time hash table of joins, aggregations and set operations: a chained table whose
// directory slots carry tag bits, entries carved from chunks of the query's memory, a
// distinct-count sketch, partitioned preaggregation, lazy builds, scans and set merges.
#pragma once

#include "rts/runtime/query/Lambda.hpp"

#include <bit>
#include <cstdint>

namespace norda {

class MemoryRegion;
class QueryResources;
class ThreadStateContainer;

template <class T>
class Setting;

extern Setting<bool> logHashtableSizes; // log_hashtable_sizes

// Generated code owns the object, computes every hash and finds entries by reading directory and
// shift itself: w := directory[hash >> shift]; when tag bit 48 + ((hash >> (shift - 4)) & 15) of w
// is set, the chain starts at w & markerMask. The members' order and widths are therefore fixed.
// A table is used by one thread at a time except where a function says otherwise; tables that
// threads fill side by side (thread-local tables of one shared table) are created with initMT.
class [[gnu::visibility("default")]] HashTable {
   public:
   // Entries start at even addresses only, so the header is read as unaligned words.
   struct [[gnu::packed, gnu::aligned(2)]] Entry {
      uint64_t hash;
      Entry* next;

      uint8_t* payload() noexcept { return reinterpret_cast<uint8_t*>(this) + sizeof(Entry); }
   };

   // The header of a block of entries; the chunks of a table are listed newest first.
   struct Chunk {
      Chunk* chunkNext;
      uint64_t chunkSize;
   };

   // (context, partition table, partition heads, first partition, end partition): puts the
   // entries of the partition lists into the table, combining equal keys. One partition's table
   // may be filled by several calls, each with a part of its list, so the callback must leave
   // the entries it merged findable by their own hashes.
   using MergeCallback = TypedLambda<void(void*, HashTable*, Entry**, uint64_t, uint64_t)>;
   // (entry, the other side's partition table or null).
   using PairwiseLambda = TypedLambda<void(Entry*, HashTable*)>;
   // (context, thread state, table, first slot, end slot) -> continue.
   using ScanLambda = TypedLambda<bool(void*, void*, HashTable*, int64_t, int64_t)>;
   // (left payload, right payload, left count field, right count field) -> 0 when the keys are
   // equal, having then stored the addresses of the two count fields.
   using SetLambda = TypedLambda<int32_t(uint8_t*, uint8_t*, uint8_t**, uint8_t**)>;

   static constexpr bool useTagging = true;
   static constexpr uint32_t markerShift = 48;
   static constexpr uint32_t markerWidth = 16;
   static constexpr uint64_t markerMask = 0x0000FFFFFFFFFFFF;
   static constexpr uint64_t markerBits = 0xFFFF000000000000;
   static constexpr uint64_t extraBits = 4;
   static constexpr uint64_t extraBitsRange = 16;
   static constexpr uint32_t partitionCount = 512;
   static constexpr uint64_t grainSize = 20000;
   static constexpr uint64_t sketchSizeBits = 6;
   // The lazy lists of a reset table lie in pairs of slots of its first directory, which leaves
   // room for this many extra lists: init and initMT refuse more (XX000). A table constructed with
   // more is only filled eagerly.
   static constexpr uint32_t maxExtraListCount = 254;
   // Reservations above this count are refused (53200): no memory holds their directory, and
   // larger ones would wrap its size.
   static constexpr uint64_t maxReservedEntries = uint64_t{1} << 46;

   HashTable(QueryResources& resources, unsigned extraListCount);
   HashTable(const HashTable&) = delete;
   HashTable& operator=(const HashTable&) = delete;
   ~HashTable();

   static void init(HashTable& table, QueryResources& resources, unsigned extraListCount);
   static void initMT(HashTable& table, QueryResources& resources, unsigned extraListCount);
   static void destroy(HashTable& table);

   // Frees everything and starts with a directory of 256 slots.
   void reset();
   // Frees everything the table holds; harmless when repeated.
   void releaseMem() noexcept;
   QueryResources* getQueryResourcesPtr() const noexcept { return queryResources; }
   uint64_t getMemoryConsumption() const noexcept;
   // Room for n entries without growing; more than maxReservedEntries raise 53200.
   void reserve(uint64_t n);
   // The payload of a new entry linked into its chain; the caller fills it.
   void* storeInputTuple(uint64_t hash, uint32_t size);
   // Links an existing entry of this or another table's chunks.
   void insert(Entry* entry);
   uint64_t estimateUniqueCount() const noexcept;
   void combineSketches(HashTable* other) noexcept;
   // Doubles the directory and relinks every entry. Generated insert code calls it itself when
   // its incremented entryCount reaches capacity.
   void grow();

   // Preaggregation: as storeInputTuple, flushing into the partition lists past the threshold.
   void* storeInputTuplePartitioned(uint64_t hash, uint32_t size);
   void flushPartitions();
   // While passThrough is set: a new entry put straight behind its partition list, as a flush would put it, without
   // a lookup; the last row of the pass resumes preaggregation.
   void* storeInputTupleIntoPartition(uint64_t hash, uint32_t size);
   // Whether a thread-local table goes on looking rows up after a window in which it looked up rows rows and stored
   // entries new entries, given the estimate of the keys it has flushed and the entries it has flushed in all: it
   // does while at least a third of the rows find their group, or when its keys repeat and are few enough for its
   // threshold to grow to hold them.
   static bool preaggregationPays(uint64_t rows, uint64_t entries, uint64_t estimate, uint64_t flushedEntries) noexcept;
   // The most entries a thread-local table holds between flushes for keys that repeat over its input. More keys than
   // half of it (a worker's share of 10^6 groups, met again after a pass) would make each worker's table a copy of
   // the whole grouping: lookups that miss the caches, a directory grown step by step, and at the exchange one
   // worker flushing a million entries while the others wait. Such a table goes by the rows it folds instead.
   static constexpr uint64_t largestFlushThreshold = uint64_t{1} << 18;
   // The rows a table that stopped preaggregating passes straight to its partitions before it measures again.
   static constexpr uint64_t passThroughRows = uint64_t{1} << 20;
   // On the shared table once the input has ended: takes over the partition lists and chunks of
   // the flagged thread-local tables at tableOffset of each thread state (or flushes itself when
   // container is null).
   void exchangePartitions(ThreadStateContainer* container, uint64_t tableOffset, uint64_t flagOffset,
      MergeCallback callback);
   void finishPartitions(void* context, bool mergeGlobal, bool parallel);
   // Null when the partition has neither a table nor entries. One caller per partition at a time.
   HashTable* getOrBuildPartitionedHashTable(void* context, unsigned partition);
   // Gathers the entries of every partition table back into this table's partition lists, by the low bits of their
   // hashes, and takes over the tables' chunks; the tables stay registered, empty. A partition whose list has not
   // been built since the exchange is built first through the merge callback. When given, rehash (context, no
   // thread state, the table, all its slots) meets each partition's table whole, while its entries are in the
   // caches, and may give them new hashes: a table's list is merged in several calls, each of which must find the
   // entries of the calls before it by their old hashes. Not after a global merge (the tables' chains are gone).
   void repartition(void* context, ScanLambda rehash);
   void mergePartitionsPairwise(void* context, HashTable& other, PairwiseLambda lambda);
   // The grain of the loops over the 512 partitions for n entries.
   static uint64_t partitionGrain(uint64_t n) noexcept;

   // Lazy build: list 0 is hashed by the build, list k >= 1 becomes extra list k - 1.
   void* storeInputTupleLazy(uint64_t hash, uint32_t size, uint32_t list);
   void buildLazy();
   void reserveLazy(ThreadStateContainer* container, uint64_t tableOffset, uint64_t flagOffset);
   // May run for all thread-local tables at once against one target.
   void mergeLazy(HashTable& target);
   void donateDataChunks(HashTable& target);

   // Scans of directory slot ranges by a lambda of generated code.
   static void executeHashTableScan(QueryResources& resources, void* context, ThreadStateContainer* container,
      HashTable& table, bool forceSerial, ScanLambda lambda);
   static void executePartitionedHashTableScan(QueryResources& resources, void* context,
      ThreadStateContainer* container, HashTable& table, bool forceSerial, ScanLambda lambda);
   static void executePartitionedSerialScan(QueryResources& resources, void* context, ThreadStateContainer* container,
      HashTable& table, bool withExtraSlots, ScanLambda lambda);

   // Set operations with the left rows in the partition tables and the right rows in the
   // partition lists.
   void mergeExcept(SetLambda lambda, bool parallel);
   void mergeIntersect(SetLambda lambda, bool parallel);
   void mergeExceptAll(SetLambda lambda, bool parallel);
   void mergeIntersectAll(SetLambda lambda, bool parallel);

   QueryResources* queryResources;
   uint64_t* directory;
   uint64_t directorySize;
   uint64_t shift;
   Chunk* chunkList;
   uint8_t* chunkCursor;
   uint64_t chunkRemaining;
   uint64_t entryCount;
   uint64_t capacity;
   MemoryRegion* memoryRegion;
   uint32_t extraListCount;
   bool lockedAllocation;
   Entry** partitionHeads;
   Entry** partitionTails;
   HashTable** partitionTables;
   uint64_t flushCount;
   uint64_t flushThreshold;
   uint64_t flushedEntries;
   uint64_t partitionReserve;
   uint64_t sketch[64];
   MergeCallback mergeCallback;
   // Behind the members generated code knows: the heads of the lists the thread-local tables gave each partition
   // at the exchange, segmentCount per partition, so that a list is read ahead along all of them at once before
   // its partition table is built (null when none are recorded).
   Entry** segmentHeads;
   uint64_t segmentCount;
   // The entries the flushes put behind each partition list, in the order they were put there, and beside
   // segmentHeads those of each segment: a list whose segments all have theirs is read ahead by the entries'
   // addresses rather than by one next pointer after the other. A block holds room entries and then its trailer,
   // which links to the newer block's; the blocks are carved from the entries' chunks.
   struct FlushedBlock {
      FlushedBlock* newer;
      uint64_t room;

      Entry** entries() noexcept { return reinterpret_cast<Entry**>(this) - room; }
   };
   // A partition's place for its next entry, its newest block and its oldest (all null before the first).
   struct FlushedList {
      Entry** cursor;
      FlushedBlock* newest;
      FlushedBlock* oldest;
   };
   // A partition's stretch of chunk memory that the entries passed straight to it are carved from, one behind the
   // other: the merge then reads a partition's entries from whole lines in address order instead of one entry of
   // each line shared with other partitions' entries. They lie behind the flushed lists, in the same block.
   struct PassArea {
      uint8_t* cursor;
      uint8_t* end;
   };
   FlushedList* flushedLists;
   FlushedList* segmentLists;
   // Preaggregation's switch, which generated code reads where it lies: it adds each row it looks up in a table it
   // preaggregates in to preaggregatedRows; while passThrough (the rows left to pass) is not 0 it looks nothing up
   // and stores every row through storeInputTupleIntoPartition. The decision is the flushes' (preaggregationPays,
   // every 64 flushes, over the rows and entries since the last one, from windowStart's flushed entries on).
   uint64_t preaggregatedRows;
   uint64_t passThrough;
   uint64_t windowStart;

   private:
   HashTable(QueryResources& resources, unsigned extraListCount, bool lockedAllocation) noexcept;

   void* allocateMemory(uint64_t size, bool zeroed, bool largeHint);
   void releaseMemory(void* block, uint64_t size) noexcept;
   // A new entry's memory from the chunks, not counted in the directory's entries (allocateEntry counts it).
   Entry* carveEntry(uint32_t size);
   Entry* allocateEntry(uint32_t size);
   // The size of a new chunk for things of stride bytes: room for half the entries the table has had, at least 1024;
   // from 2 MiB on rounded up to a multiple of 16 MiB.
   uint64_t chunkBytes(uint64_t stride) const noexcept;
   // Bytes from the current chunk at an address aligned to align, or from a new one of chunkSize bytes.
   uint8_t* carve(uint64_t size, uint64_t align, uint64_t chunkSize);
   // Links the entry in front of its chain, setting its tag bit.
   void link(Entry* entry) noexcept;
   uint64_t tagOf(uint64_t hash) const noexcept { return uint64_t{1} << (markerShift + ((hash >> (shift - extraBits)) & 15)); }
   // The register's bit counts the ones below the register bits from the top. The low bits of the tuple hash
   // are linear in the key's bits (a product keeps them, the CRC lanes are linear), so a rank from its lowest
   // zero bit underestimated keys that leave some bits fixed: TPC-H's order keys, 8 of every 32, by a factor of 4.5.
   void addToSketch(uint64_t hash) noexcept { sketch[hash >> (64 - sketchSizeBits)] |= uint64_t{1} << std::countl_one(hash << sketchSizeBits); }
   // The estimate before clamping to at least 1.
   uint64_t rawUniqueEstimate() const noexcept;
   // The entries a directory is sized for: min(entries, max(1024, 1.5 estimate)).
   static uint64_t sizeForEstimate(uint64_t entries, uint64_t estimate) noexcept;
   uint64_t computePartitionReserve() const noexcept;
   void ensurePartitionLists();
   void ensurePartitionTables();
   void releasePartitionLists() noexcept;
   // Records the partition lists' heads and blocks before the exchange joins the thread-local ones (segment 0) and
   // those of every thread-local table (segments 1 and on).
   void beginSegments(uint64_t localCount);
   void recordSegments(const HashTable& local, uint64_t index) noexcept;
   void releaseSegments() noexcept;
   // Records a flushed entry behind the others of its partition.
   void recordFlushed(FlushedList& list, Entry* entry) {
      if (list.cursor == reinterpret_cast<Entry**>(list.newest)) addFlushedBlock(list);
      *list.cursor++ = entry;
      // The block's next line, written by this list's next entries: it comes from memory meanwhile.
      __builtin_prefetch(list.cursor + 8, 1);
   }
   // Gives the list a new block behind its newest.
   void addFlushedBlock(FlushedList& list);
   // The partition lists and their flushed-block records, made on the first flush.
   void ensureFlushedLists();
   PassArea* passAreas() noexcept { return reinterpret_cast<PassArea*>(flushedLists + partitionCount); }
   // Bytes of the flushed lists with the pass areas behind them.
   static constexpr uint64_t flushedListBytes = partitionCount * (sizeof(FlushedList) + sizeof(PassArea));
   // A passed entry's memory from its partition's area, or from the chunks when it is large.
   [[gnu::always_inline]] inline Entry* carvePassedEntry(uint32_t size, unsigned partition);
   // Puts the entry behind its partition list and into the sketch; the arrays are this table's, passed in locals.
   // Inlined into the flush's loop and each passed row.
   [[gnu::always_inline]] inline void appendToPartition(Entry** heads, Entry** tails, FlushedList* lists, Entry* entry);
   // Decides at the end of every 64th flush whether rows go on being looked up, and starts the next window.
   void decidePreaggregation();
   // Forgets the windows and passes of the rows stored so far: the next window begins at the entries flushed now.
   void resetPreaggregationWindow() noexcept;
   // Merges a partition's list, every one of whose segments has its flushed entries, a window at a time in the
   // list's order.
   void mergeFromBlocks(void* context, HashTable* table, unsigned partition, Entry* const* heads, const FlushedList* lists);
   // Merges a partition's list into its table through the merge callback, in the list's order, so that a key keeps
   // the entry stored first (the shared table's own entries, segment 0, before those of the thread-local tables):
   // when every segment of the list has its blocks, a window of entries at a time, fetched while the window before
   // is merged, so that the callback walks entries in cache instead of waiting for one entry after the other (in
   // one call otherwise).
   void mergeAlongSegments(void* context, HashTable* table, unsigned partition);
   // Joins the other table's non-empty partition lists behind this table's.
   void joinPartitionLists(const HashTable& other) noexcept;
   // reserve, with a replaced directory zeroed by the query's workers side by side when sideBySide
   // is set and it is large: only for a caller that may run a parallel loop of the query.
   void reserveDirectory(uint64_t n, bool sideBySide);
   // Replaces the directory by an empty one, doubled at least once and until it holds entries at
   // the load limit; the caller relinks whatever the old one held. sideBySide as for reserveDirectory.
   void replaceDirectory(uint64_t entries, bool sideBySide);
   HashTable* createHT(unsigned partition);
   HashTable* createUninitializedHT(unsigned partition);
   void freeTableObject(HashTable* table) noexcept;
   template <int Form>
   void mergeSet(SetLambda lambda, bool parallel);
   template <int Form>
   void mergeSetPartition(unsigned partition, SetLambda lambda);
};

}
