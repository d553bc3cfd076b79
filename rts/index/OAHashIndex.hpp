// The open-addressing hash index of a partition: one flat table of (hash, payload) slots with linear
// probing and deletion marks, which generated code probes inline and which persists as it lies in memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norda {

class ObjectStoreReader;
class ObjectStoreWriter;

class OAHashIndex {
   public:
   struct Entry {
      // 0 empty, 1 deleted, from 2 on a live entry with this hash.
      uint64_t hash;
      uint64_t data;
   };

   static constexpr uint64_t maxEntryCount = uint64_t{1} << 48;
   static constexpr uint64_t emptyHash = 0;
   static constexpr uint64_t deletedHash = 1;

   explicit OAHashIndex(uint64_t memoryNode) noexcept;
   ~OAHashIndex();
   OAHashIndex(const OAHashIndex&) = delete;
   OAHashIndex& operator=(const OAHashIndex&) = delete;

   // For indexes placed in raw storage by the partitions.
   static void init(OAHashIndex& index, uint64_t memoryNode) noexcept;
   static void destroy(OAHashIndex& index) noexcept;

   void clear() noexcept;
   // Grows the table to at least n slots; deletion marks are dropped.
   void rehash(uint64_t n);
   void insert(uint64_t hash, uint64_t data);
   // Removes one entry with exactly this hash and payload; nothing when there is none.
   void erase(uint64_t hash, uint64_t data) noexcept;
   // Replaces the payload of the first entry on the probe path with this hash and the old payload.
   void update(uint64_t hash, uint64_t oldData, uint64_t newData) noexcept;
   // Occupied slots, deletion marks included.
   uint64_t getEntryCount() const noexcept { return entryCount; }

   uint64_t writtenSize() const noexcept { return 16 * hashTableSize + 16; }
   void write(ObjectStoreWriter& writer) const;
   // A failure leaves the index without table.
   void read(ObjectStoreReader& reader);
   // Raises the database's physical corruption when a live slot holds no tuple id below tupleCount.
   void checkPayloads(uint64_t tupleCount) const;

   uint64_t getHashTableSize() const noexcept { return hashTableSize; }
   uint64_t getHashTableShift() const noexcept { return hashTableShift; }
   uint64_t getFillLimit() const noexcept { return fillLimit; }
   uint64_t getMemoryNode() const noexcept { return memoryNode; }
   const Entry* getHashTable() const noexcept { return hashTable; }

   private:
   uint64_t homeSlot(uint64_t hash) const noexcept { return hash >> (hashTableShift & 63); }
   uint64_t nextSlot(uint64_t slot) const noexcept { return (slot + 1) & (hashTableSize - 1); }
   // The slot holding this hash and payload, or null.
   Entry* find(uint64_t hash, uint64_t data) noexcept;
   void releaseTable() noexcept;

   uint64_t hashTableSize;
   uint64_t hashTableShift;
   uint64_t entryCount;
   uint64_t fillLimit;
   uint64_t memoryNode;
   Entry* hashTable;

   friend struct OAHashIndexLayout;
};

// Generated code addresses these fields by position.
struct OAHashIndexLayout {
   static_assert(sizeof(OAHashIndex::Entry) == 16);
   static_assert(offsetof(OAHashIndex, hashTableSize) == 0);
   static_assert(offsetof(OAHashIndex, hashTableShift) == 8);
   static_assert(offsetof(OAHashIndex, entryCount) == 16);
   static_assert(offsetof(OAHashIndex, fillLimit) == 24);
   static_assert(offsetof(OAHashIndex, memoryNode) == 32);
   static_assert(offsetof(OAHashIndex, hashTable) == 40);
   static_assert(sizeof(OAHashIndex) == 48);
};

}
