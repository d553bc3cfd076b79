// The code that generated operators use to keep tuples in a run-time hash table (norda::HashTable): an entry
// holds the tuple's key columns in compact storage followed by a payload of the operator's. Generated code hashes
// the keys, walks the chain of the hash's directory slot itself, and calls the run time only to store new entries;
// a lazily built table (joins) collects its entries first, those of its special slots reached only by walks.
#pragma once

#include "cts/codegen/builder/BasicBlock.hpp"
#include "cts/codegen/layout/CompactStorage.hpp"
#include "cts/codegen/builder/ProxyMethod.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/builder/Values.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace norda {
struct Collator;
}

namespace norda::codegen {

class CompilationContext;

class HashTable {
   public:
   // One key column: its SQL type and the collation its values are hashed and compared under.
   struct KeyColumn {
      Type type;
      const Collator* collation = nullptr;
   };

   // What the table hands a callback right before it calls it; a callback branches to the blocks to go on or leave.
   class CallbackBase {
      public:
      CallbackBase() = default;
      CallbackBase(const CallbackBase&) = delete;
      CallbackBase& operator=(const CallbackBase&) = delete;
      virtual ~CallbackBase() = default;

      // The current entry's payload: the address behind its header, where its stored keys begin.
      values::RawValue payload;
      // Goes on with the next entry of the chain.
      values::BasicBlock continueBlock;
      // Ends the search; in a walk over the table, the whole walk.
      values::BasicBlock breakBlock;
      // Abandons the generated function's work; none unless the operation says so.
      values::BasicBlock exitBlock;
      // The probe key's hash; none when it is not at hand.
      values::RawValue hash;
   };
   // What a lookup does with the entries whose keys equal the probe's.
   class ProbeCallback : public CallbackBase {
      public:
      // Emits the code for one such entry: its stored keys in key order and the pointer behind them. Code that
      // falls through goes on with the next equal entry of the chain.
      virtual void processEntry(CodeGen& codegen, std::vector<SqlValue>& keys, values::RawValue rest) = 0;

      // When set, every step to the next entry checks the query's cancellation.
      values::RawValue queryResources;
      // When set, a cell (a pointer to a pointer, null while empty) that holds the payload of the entry found or
      // stored last: a lookup of the same keys (compared without collations) skips the hash, the directory and the
      // chain. Only for lookups under Locking::None of a table whose entries stay where they are while the cell is
      // used; whoever empties the table empties the cell. With it the keys handed to processEntry are the probe's,
      // and code that falls through or goes on ends the lookup (continueBlock is the end of the lookup): a cached
      // entry has no chain to go on with.
      values::RawValue entryCache;
      // With entryCache: when the chain walk finds the very entry the cell holds (its keys equal the probe's only
      // under a collation, so the cell's check missed), the probe's keys replace the entry's stored keys, so that
      // the next lookup of the same bytes hits the cell. Only where both take the same bytes: the entry has no room
      // for longer keys, and what follows them stays where it is.
      bool refreshCachedKeys = false;
   };
   // How a lookup that found nothing stores a new entry.
   class InsertCallback {
      public:
      InsertCallback() = default;
      InsertCallback(const InsertCallback&) = delete;
      InsertCallback& operator=(const InsertCallback&) = delete;
      virtual ~InsertCallback() = default;
      // The keys as they are stored; by default unchanged.
      virtual std::vector<SqlValue> prepareKeys(CodeGen& codegen, std::vector<SqlValue> keys) const;
      // The byte size of the new entry's area behind its keys, an Int32 value.
      virtual values::RawValue payloadSize(CodeGen& codegen) const = 0;
      // Emits the filling of the new entry's area behind its keys.
      virtual void initializePayload(CodeGen& codegen, values::RawValue rest) const = 0;
   };
   // What the merge of entries into a table does with an entry whose keys the table holds already.
   class MergeCallback : public CallbackBase {
      public:
      // Emits the combining of the source entry's area behind its keys into the target entry's; the source entry is
      // dropped.
      virtual void mergeEntries(CodeGen& codegen, std::vector<SqlValue>& sourceKeys, values::RawValue targetRest, values::RawValue sourceRest) = 0;
   };
   // What a walk over the table does with every entry.
   class EnumerateCallback : public CallbackBase {
      public:
      // Emits the code for one entry: its stored keys in key order and the pointer behind them, or the entry's
      // own address (its norda::HashTable::Entry header) with passEntryHeader.
      virtual void processEntry(CodeGen& codegen, std::vector<SqlValue>& keys, values::RawValue data) = 0;

      uint32_t passEntryHeader = 0;
   };

   // How a lookup reads a directory slot that other threads may use at once. None: no other thread writes the
   // table. SpinLock: exchanges all ones into the word (waiting while another thread holds it so) and keeps them
   // there until the walk of the chain ends, so the callbacks run under the lock; only lookups and merges of other
   // tables may run at once, as no reader without the lock can follow such a word. IgnoreLockBit: reads without
   // waiting, bit 0 of the word (a lock taken under LockBit) cleared. LockBit: sets bit 0 by a compare-and-exchange
   // loop and keeps it as SpinLock does; readers under IgnoreLockBit still find the chain. Under both locks the
   // store of the word read releases it.
   enum class Locking : uint32_t { None = 0, SpinLock = 1, IgnoreLockBit = 2, LockBit = 3 };

   // A table of the key columns whose run-time table has the special slots (entry lists behind its hashed slots).
   // A run-time function that drives a pipeline from a table: declared in the code generator, the arguments that
   // follow the thread-state container in its call (the table), and the signature of the worker it calls with
   // (queryState, threadState, table, from, to), whose body walks its slots with emitEnumerateMorsel.
   struct ScanDriver {
      ir::IRFunction function;
      std::vector<values::RawValue> arguments;
      values::ProxySignature signature;
   };

   explicit HashTable(std::vector<KeyColumn> keys, uint32_t specialSlotCount = 0);

   const std::vector<KeyColumn>& getKeys() const { return keys; }
   // Where key column i lies behind an entry's header when every entry has it at the same offset.
   std::optional<CompactStorage::FixedPlace> fixedKeyPlace(uint32_t i) const { return keyStorage.fixedPlaceOf(i); }

   // Emits the lookup of the keys in the table (a pointer to a norda::HashTable): the probe callback runs for every
   // entry of equal keys, newest first, until it ends the search; when there is none, a new entry is stored through
   // the insert callback. Without a probe callback nothing is looked up and every call stores an entry; either may be
   // null. A given hash is used as the keys' hash, an empty one is computed from the keys; the hash used is handed
   // back. Code continues behind both. NULL keys equal each other. A partitioned table (a worker's share of a table
   // that is merged later) stores new entries so that they spill into its partition lists, and counts the rows it
   // looks up; while its run time has it pass rows through, every row is stored as a new entry without a lookup. The slot is read as the
   // locking says; only Locking::None may insert. Under LockBit a contended lock checks the query's cancellation
   // when the probe has its query resources, and the function's error exits release the held lock. A probe with an
   // entry cache that hits hands back no hash: its callers pass none in and use none.
   values::RawValue emitLookupOrInsert(CodeGen& codegen, ir::IRValue table, std::span<const SqlValue> keys, ProbeCallback* probe,
                                       const InsertCallback* insert, bool partitioned = false, values::RawValue hash = {},
                                       Locking locking = Locking::None) const;
   // Emits the merge of the entries of the source chains [from, to) (an array of entry pointers: the partition
   // lists that the run time hands out) into the table target: an entry whose keys target holds is combined by the
   // callback, any other is linked in.
   void emitMergeRange(CodeGen& codegen, ir::IRValue target, ir::IRValue source, ir::IRValue from, ir::IRValue to, MergeCallback& callback) const;
   // Emits the merge of every entry of the table source (a pointer to a norda::HashTable) into the entry of equal
   // keys of target, which must hold it, under the locking of target's slots: the callback combines the two, and an
   // entry without partner is dropped. Every slot of source is emptied behind its chain; its entry count is left to
   // the caller, its entries' memory stays with it. queryResources (may be none) as the probe's of a lookup.
   void emitMergeInto(CodeGen& codegen, ir::IRValue target, ir::IRValue source, MergeCallback& callback, Locking locking,
                      values::RawValue queryResources) const;
   // Emits the read of the directory slot word at slot (a pointer to it) as the locking says: under LockBit the
   // slot is locked and the word has bit 0 clear; queryResources (may be none) is checked for cancellation while
   // another thread holds the lock. Under SpinLock the slot holds all ones until it is released, and the lock is
   // recorded with the code generator (CodeGen::acquireSpinLock): the caller drops the record by its release.
   static ir::IRValue emitLockSlot(CodeGen& codegen, ir::IRValue slot, Locking locking, values::RawValue queryResources = {});
   // Emits the storing of a new entry of the keys, which have the table's key types, in the special slot (an Int32
   // value; None for 0, the hashed slots) of a lazily built table: the entries of slot 0 are hashed and linked by the
   // build, those of the special slots (hashed as 0) are reached only by walks.
   void emitInsertLazy(CodeGen& codegen, ir::IRValue table, std::span<const SqlValue> keys, const InsertCallback& insert, ir::IRValue specialSlot) const;
   // Whether the table (a pointer to a built norda::HashTable) holds no entry at all, in its hashed or its special
   // slots, an Int1 value: it owns no chunk (a parallel build hands the workers' chunks to the shared table).
   ir::IRValue emitIsEmpty(CodeGen& codegen, ir::IRValue table) const;
   // Whether the table (a pointer to a built norda::HashTable) may hold an entry of the hash (an Int64 value), an
   // Int1 value: the tag bit of the hash in its directory slot, so a true answer may be a false positive.
   ir::IRValue emitMayContain(CodeGen& codegen, ir::IRValue table, ir::IRValue hash) const;
   // Reads the directory slot of the hash in the built table ahead into the caches, for a lookup that follows.
   void prefetchSlot(CodeGen& codegen, ir::IRValue table, ir::IRValue hash) const;
   // Reads the first entry of the chain of the hash's directory slot in the built table ahead, when the slot's tag
   // bit says it may hold the hash (loads the slot, which an earlier prefetchSlot should have brought in): its
   // header and first keys, and every line up to storedBytes behind the header (the probe's reads of the stored
   // tuple), at most four lines in all.
   void prefetchChain(CodeGen& codegen, ir::IRValue table, ir::IRValue hash, uint32_t storedBytes) const;
   // Whether the built table's directory is too large to stay in the caches of a core, so that testing a value
   // against it misses them for nearly every probe (an Int1 value).
   ir::IRValue generateWorthPrefetching(CodeGen& codegen, ir::IRValue table) const;
   // Whether a scan's lookups in the built table gain from reading slots and chains ahead (an Int1 value): every
   // table whose directory outgrows a core's first-level cache, since each worker meets the entries, built by
   // other cores, cold.
   ir::IRValue generateWorthReadingAhead(CodeGen& codegen, ir::IRValue table) const;
   // The keys' 64-bit hash (an Int64 value), which equals the hash of equal keys under equal collations of any table;
   // a NULL key hashes as its type's zero value, so NULLs fall together. The keys are those of the table's columns
   // from firstColumn on.
   ir::IRValue hashKeys(CodeGen& codegen, std::span<const SqlValue> keys, size_t firstColumn = 0) const;
   // Emits the reading of the keys stored in the entry (the address of its header).
   std::vector<SqlValue> loadKeys(CodeGen& codegen, ir::IRValue entry) const;
   // The same at an entry's payload, the address behind its header.
   std::vector<SqlValue> loadKeysAt(CodeGen& codegen, ir::IRValue keys) const;
   // The pointer behind the stored keys read from the payload.
   ir::IRValue payloadBehindKeys(CodeGen& codegen, ir::IRValue keys, std::span<const SqlValue> stored) const;
   // Emits a walk over the entries of the directory slots [from, to) (Int64 values) of the directory (a pointer to
   // the slot words); the callback's exitBlock is exitBlock, which may be none.
   void emitEnumerateRange(CodeGen& codegen, ir::IRValue directory, EnumerateCallback& callback, ir::IRValue from, ir::IRValue to,
                           values::BasicBlock exitBlock = {}) const;
   // Emits the walk of a worker over the slots [from, to) of the table, the arguments that the run-time scan of a
   // table hands its worker.
   void emitEnumerateMorsel(CodeGen& codegen, ir::IRValue table, ir::IRValue from, ir::IRValue to, EnumerateCallback& callback) const;
   // Emits a walk over every entry of the hashed slots of the table and, when the table has special slots, of its
   // first count special slots.
   void emitEnumerateWithSpecialSlots(CodeGen& codegen, ir::IRValue table, EnumerateCallback& callback, uint32_t count) const;
   // Emits a walk over every entry of the table, its special slots included.
   void emitEnumerate(CodeGen& codegen, ir::IRValue table, EnumerateCallback& callback) const;
   // Emits a walk over the entries of the special slot n (counted from 1) of the table.
   void emitEnumerateSpecialSlot(CodeGen& codegen, ir::IRValue table, EnumerateCallback& callback, uint32_t n) const;

   // Defines the worker "hashTableEnumWorker" (queryState, threadState, table, from, to) -> int1 that the run-time
   // scans of a table call over ranges of its slots: it walks them with the callback, the query state in scope,
   // and answers true, or false when the callback left through its exitBlock. Code generation goes on where it was.
   ir::IRFunction generateEnumWorker(CompilationContext& context, EnumerateCallback& callback) const;
   // Emits the walk of the tables of the partitions of the table by the run time's serial scan of partitions, through
   // a generated enumeration worker of the callback; the walk runs without worker states.
   void emitPartitionedSerialEnumerate(CompilationContext& context, ir::IRValue table, EnumerateCallback& callback, bool serial) const;
   // The same walk in parallel tasks by the run time's partitioned scan: each partition's table is built from its
   // partition lists by the task that walks it, so no two tasks meet the same keys.
   void emitPartitionedEnumerate(CompilationContext& context, ir::IRValue table, EnumerateCallback& callback) const;
   // The scan of a table, over its slots in one call or in parallel tasks; of a partitioned table, over the tables of
   // its partitions, which it builds first.
   static ScanDriver getScanDriver(CodeGen& codegen, ir::IRValue table);
   static ScanDriver getPartitionedScanDriver(CodeGen& codegen, ir::IRValue table);

   // Emits the calls of the run-time table's life: init (initMT: a worker's table, which takes the query's memory
   // under its region's lock) with the query resources and this table's special-slot count, destroy, releaseMem,
   // reset, reserve (room for count entries, a UInt64), buildLazy, mergeLazy of the table called with other, and
   // getMemoryConsumption (the bytes the table holds, a UInt64).
   void emitInit(CodeGen& codegen, ir::IRValue table, ir::IRValue queryResources) const;
   void emitInitMT(CodeGen& codegen, ir::IRValue table, ir::IRValue queryResources) const;
   void emitDestroy(CodeGen& codegen, ir::IRValue table) const;
   void emitReleaseMem(CodeGen& codegen, ir::IRValue table) const;
   void emitReset(CodeGen& codegen, ir::IRValue table) const;
   void emitReserve(CodeGen& codegen, ir::IRValue table, ir::IRValue count) const;
   void emitBuildLazy(CodeGen& codegen, ir::IRValue table) const;
   ir::IRValue emitGetMemoryConsumption(CodeGen& codegen, ir::IRValue table) const;
   void emitMergeLazy(CodeGen& codegen, ir::IRValue other, ir::IRValue table) const;
   // Emits the calls that merge partitioned tables: exchangePartitions of the workers' tables in the thread states
   // (at offset a of each state of b bytes) into the table through the merge function (a definePartitionMerge),
   // mergePartitionsPairwise of the table with other under the state through the merge function, finishPartitions
   // of the table under the state with the two flags, and repartition of the table under the state, each partition's
   // table handed whole to the rehash function (a generateEnumWorker).
   void emitExchangePartitions(CodeGen& codegen, ir::IRValue table, ir::IRValue threadStates, ir::IRValue a, ir::IRValue b, ir::IRValue mergeFunction) const;
   void emitMergePartitionsPairwise(CodeGen& codegen, ir::IRValue table, ir::IRValue other, ir::IRValue state, ir::IRValue mergeFunction) const;
   void emitFinishPartitions(CodeGen& codegen, ir::IRValue table, ir::IRValue state, bool flag1, bool flag2) const;
   void emitRepartition(CodeGen& codegen, ir::IRValue table, ir::IRValue state, ir::IRValue rehashFunction) const;

   private:
   // Emits the walk of the chain of the hash's slot in the table for the keys: the probe callback runs for every entry
   // of equal keys, its breakBlock is found; the walk's end without a break branches to notFound. The slot is read as
   // the locking says; the wait for its lock checks the cancellation through lockWait, else the probe's query resources.
   // With cachedHit an entry of equal keys is stored into the probe's entry cache and joins the cache's hit instead
   // of running the callback.
   struct CachedHit;
   void emitChainWalk(CodeGen& codegen, ir::IRValue table, values::RawValue hash, std::span<const SqlValue> keys, ProbeCallback& probe,
                      values::BasicBlock notFound, values::BasicBlock found, Locking locking = Locking::None, values::RawValue lockWait = {},
                      CachedHit* cachedHit = nullptr) const;
   // Emits the refresh of refreshCachedKeys: when the cell holds the entry at payload, whose keys were read as stored,
   // and the probe's keys take as many bytes, they are stored over the entry's.
   void emitRefreshCachedKeys(CodeGen& codegen, ir::IRValue cell, ir::IRValue payload, std::span<const SqlValue> stored,
                              std::span<const SqlValue> values) const;
   // Emits the loop over the slots [from, to) and over the chain of each, whose first entry head gives for a slot
   // index: body emits the code for an entry (whose link to the next is read before), given the block that goes on
   // with the next entry and the one behind the loop; code that falls through goes on with the next entry. slotDone
   // (may be empty) emits the code after the end of a slot's chain, given the slot index.
   void emitChains(CodeGen& codegen, ir::IRValue from, ir::IRValue to, const std::function<ir::IRValue(ir::IRValue index)>& head,
                   const std::function<void(ir::IRValue entry, values::BasicBlock step, values::BasicBlock done)>& body,
                   const std::function<void(ir::IRValue index)>& slotDone = {}) const;
   // The pointer behind the stored keys of the entry whose keys were read from it.
   ir::IRValue restOf(CodeGen& codegen, ir::IRValue entry, std::span<const SqlValue> stored) const;

   std::vector<KeyColumn> keys;
   uint32_t specialSlotCount;
   CompactStorage keyStorage;
};

// Defines the generated merge of partition lists of the name, (queryState, target, partitions, partitionFrom,
// partitionTo) -> void, the merge callback of norda::HashTable::exchangePartitions, whose body the callback emits
// with the query state in scope; code generation then goes on where it was.
// A new block "break" that releases the slot (LockBit, SpinLock: stores the word back; the spin lock's record stays
// for the other ways out) and branches to the target; the insertion point stays where it was. For the modes that
// hold no lock the block only branches.
values::BasicBlock unlockBlock(CodeGen& codegen, ir::IRValue slot, ir::IRValue word, values::BasicBlock target, HashTable::Locking locking);

using PartitionMergeBody = std::function<void(ir::IRValue target, ir::IRValue partitions, ir::IRValue from, ir::IRValue to)>;
ir::IRFunction definePartitionMerge(CompilationContext& context, const char* name, const PartitionMergeBody& body);

}
