// The code that generated operators use to keep tuples in a run-time hash table (norda::HashTable): an entry
// holds the tuple's key columns in compact storage followed by a payload of the operator's. Generated code hashes
// the keys, walks the chain of the hash's directory slot itself, and calls the run time only to store new entries;
// a lazily built table (joins) collects its entries in lists first, of which the extra ones are never probed.
#pragma once

#include "cts/codegen/CompactStorage.hpp"
#include "cts/codegen/SqlValue.hpp"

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

   class CallbackBase {
      public:
      CallbackBase() = default;
      CallbackBase(const CallbackBase&) = delete;
      CallbackBase& operator=(const CallbackBase&) = delete;

      protected:
      ~CallbackBase() = default;
   };
   // An entry whose keys equal the probe's: its address (the run-time header), its stored keys in key order, its
   // payload pointer behind them, the block that goes on with the next entry of the chain and the one that ends the
   // search.
   struct Found {
      ir::IRValue entry;
      std::span<const SqlValue> keys;
      ir::IRValue payload;
      ir::BlockId next;
      ir::BlockId done;
   };
   // What a probe does with the entries whose keys equal the probe's.
   class ProbeCallback : public CallbackBase {
      public:
      // Emits the code for one found entry; code that falls through goes on with the next equal entry of the chain.
      virtual void onFound(CodeGen& codegen, const Found& found) = 0;

      protected:
      ~ProbeCallback() = default;
   };
   // How a probe that found nothing stores a new entry.
   class InsertCallback {
      public:
      InsertCallback() = default;
      InsertCallback(const InsertCallback&) = delete;
      InsertCallback& operator=(const InsertCallback&) = delete;
      // The keys as they are stored; by default unchanged.
      virtual std::vector<SqlValue> prepareKeys(CodeGen& codegen, std::vector<SqlValue> keys) const;
      // The payload's byte size, an Int32 value.
      virtual ir::IRValue getPayloadSize(CodeGen& codegen) const = 0;
      // Emits the filling of the new entry's payload at the pointer.
      virtual void initializePayload(CodeGen& codegen, ir::IRValue payload) const = 0;

      protected:
      ~InsertCallback() = default;
   };
   // What the merge of partition lists into a partition's table does with an entry whose keys are there already.
   class MergeCallback : public CallbackBase {
      public:
      // Emits the combining of the incoming entry's payload into the existing one's; the incoming entry is dropped.
      virtual void onMatch(CodeGen& codegen, ir::IRValue existingPayload, ir::IRValue incomingPayload) = 0;

      protected:
      ~MergeCallback() = default;
   };
   // What a walk over the table does with every entry.
   class EnumerateCallback : public CallbackBase {
      public:
      // Emits the code for one entry (a pointer to its norda::HashTable::Entry): its stored keys in key order and its
      // payload pointer.
      virtual void onEntry(CodeGen& codegen, ir::IRValue entry, std::span<const SqlValue> keys, ir::IRValue payload) = 0;

      protected:
      ~EnumerateCallback() = default;
   };

   explicit HashTable(std::vector<KeyColumn> keys);

   const std::vector<KeyColumn>& getKeys() const { return keys; }

   // Emits the search of the table (a pointer to a norda::HashTable) for the entry of the keys: found, the probe
   // callback runs; not found, a new entry is stored through the insert callback, or nothing is done without one.
   // Code continues behind both. NULL keys equal each other.
   // A partitioned table (a worker's share of a table that is merged later) stores new entries so that they spill
   // into its partition lists.
   void findOrInsert(CodeGen& codegen, ir::IRValue table, std::span<const SqlValue> keys, ProbeCallback& probe,
                     const InsertCallback* insert, bool partitioned = false) const;
   // Emits the merge of the entries of the partition lists [from, to) of partitions (an array of entry pointers)
   // into the table target: an entry whose keys target holds is combined by the callback, any other is linked in.
   void mergePartitions(CodeGen& codegen, ir::IRValue target, ir::IRValue partitions, ir::IRValue from, ir::IRValue to,
                        MergeCallback& callback) const;
   // Emits the search of the table for the entries of the keys under their hash (an Int64 value) as this table hashes
   // them; the probe callback runs for each, newest first, until it ends the search. With queryResources (not None),
   // the query's cancellation is checked behind every entry found. Code continues behind.
   void find(CodeGen& codegen, ir::IRValue table, ir::IRValue hash, std::span<const SqlValue> keys, ProbeCallback& probe,
             ir::IRValue queryResources = ir::IRValue::None) const;
   // Emits the storing of a new entry of the keys, which have the table's key types, in the run-time entry list
   // (an Int32 value; None for list 0) of a lazily built table: the entries of list 0 are hashed and linked by the
   // build, those of the other lists (hashed as 0) lie behind the directory's slots and only walks reach them.
   void insertLazy(CodeGen& codegen, ir::IRValue table, std::span<const SqlValue> keys, const InsertCallback& insert, ir::IRValue list) const;
   // Whether the table (a pointer to a built norda::HashTable) may hold an entry of the hash (an Int64 value), an
   // Int1 value: the tag bit of the hash in its directory slot, so a true answer may be a false positive.
   ir::IRValue generateMayContain(CodeGen& codegen, ir::IRValue table, ir::IRValue hash) const;
   // Reads the directory slot of the hash in the built table ahead into the caches, for a lookup that follows.
   void prefetchSlot(CodeGen& codegen, ir::IRValue table, ir::IRValue hash) const;
   // Reads the first entry of the chain of the hash's directory slot in the built table ahead, when the slot's tag
   // bit says it may hold the hash (loads the slot, which an earlier prefetchSlot should have brought in).
   void prefetchChain(CodeGen& codegen, ir::IRValue table, ir::IRValue hash) const;
   // Whether the built table's directory is too large to stay in the caches of a core, so that its lookups
   // gain from reading slots ahead (an Int1 value).
   ir::IRValue generateWorthPrefetching(CodeGen& codegen, ir::IRValue table) const;
   // The keys' 64-bit hash (an Int64 value), which equals the hash of equal keys under equal collations of any table;
   // a NULL key hashes as its type's zero value, so NULLs fall together.
   ir::IRValue hashKeys(CodeGen& codegen, std::span<const SqlValue> keys) const;
   // Emits the reading of the keys stored in the entry.
   std::vector<SqlValue> loadKeys(CodeGen& codegen, ir::IRValue entry) const;
   // The same for the keys at the pointer behind an entry's header, as the run-time set merges hand them out.
   std::vector<SqlValue> loadKeysAt(CodeGen& codegen, ir::IRValue keys) const;
   // The payload pointer behind the stored keys read from the pointer.
   ir::IRValue payloadBehindKeys(CodeGen& codegen, ir::IRValue keys, std::span<const SqlValue> stored) const;
   // Emits a walk over the entries of the directory slots [from, to) (Int64 values) of the table.
   void enumerateSlots(CodeGen& codegen, ir::IRValue table, ir::IRValue from, ir::IRValue to, EnumerateCallback& callback) const;
   // Emits a walk over every entry of the table and of its first extraLists entry lists.
   void enumerate(CodeGen& codegen, ir::IRValue table, EnumerateCallback& callback, uint32_t extraLists = 0) const;
   // Emits a walk over the entries of the extra entry list (counted from 1) of a built table.
   void enumerateExtraList(CodeGen& codegen, ir::IRValue table, uint32_t list, EnumerateCallback& callback) const;
   // The payload pointer of the entry whose stored keys were read from it.
   ir::IRValue payloadOf(CodeGen& codegen, ir::IRValue entry, std::span<const SqlValue> stored) const;

   private:
   // Emits the search for the keys of the hash; found, the probe callback runs, else the code at notFound.
   void emitProbe(CodeGen& codegen, ir::IRValue table, ir::IRValue hash, std::span<const SqlValue> keys, ProbeCallback& probe,
                  ir::BlockId notFound, ir::BlockId done, ir::IRValue queryResources = ir::IRValue::None) const;

   std::vector<KeyColumn> keys;
   CompactStorage layout;
};

// Defines the generated merge of partition lists of the name, (queryState, target, partitions, partitionFrom,
// partitionTo) -> void, the merge callback of norda::HashTable::exchangePartitions, whose body the callback emits
// with the query state in scope; code generation then goes on where it was.
using PartitionMergeBody = std::function<void(ir::IRValue target, ir::IRValue partitions, ir::IRValue from, ir::IRValue to)>;
ir::IRFunction definePartitionMerge(CompilationContext& context, const char* name, const PartitionMergeBody& body);

}
