// The chained hash index of a partition: a multimap from 64-bit hashes to 64-bit payloads whose entries
// live in a record pool and are chained per bucket; generated code reads its fields and entries directly.
#pragma once

#include "rts/index/StructPool.hpp"

#include <cstddef>
#include <cstdint>

namespace norda {

class ObjectStoreReader;
class ObjectStoreWriter;

class HashIndex {
   public:
   struct Entry {
      // The free-list link while the entry is free.
      uint64_t hash;
      // All ones marks a free entry, so it is no valid payload.
      uint64_t data;
      Entry* next;
   };

   class Pool : public StructPoolFFBackground<Entry> {
      public:
      // Hands out one entry, as insert takes it.
      Entry* allocateChunk();
   };

   static constexpr uint64_t maxEntryCount = uint64_t{1} << 48;
   static constexpr uint64_t freeMark = ~uint64_t{0};

   HashIndex() noexcept;
   ~HashIndex();
   HashIndex(const HashIndex&) = delete;
   HashIndex& operator=(const HashIndex&) = delete;

   // For indexes placed in raw storage by the partitions.
   static void init(HashIndex& index) noexcept;
   static void destroy(HashIndex& index) noexcept;

   void clear() noexcept;
   // The first entry of the hash's chain with this hash; further matches follow through next.
   Entry* lookup(uint64_t hash) const noexcept;
   Entry* insert(uint64_t hash, uint64_t data);
   // Nothing happens when the entry is not in its bucket's chain.
   void erase(Entry* entry) noexcept;
   // Grows the directory to at least n buckets and re-links every live entry.
   void rehash(uint64_t n);

   uint64_t writtenSize() const noexcept { return 16 * entryCount + 8; }
   void write(ObjectStoreWriter& writer) const;
   // Clears the index first; a failure leaves it cleared.
   void read(ObjectStoreReader& reader);
   // Raises the database's physical corruption when an entry holds no tuple id below tupleCount.
   void checkPayloads(uint64_t tupleCount) const;

   uint64_t getEntryCount() const noexcept { return entryCount; }
   uint64_t getHashTableSize() const noexcept { return hashTableSize; }
   uint64_t getHashTableShift() const noexcept { return hashTableShift; }
   uint64_t getFillLimit() const noexcept { return fillLimit; }
   const Pool& getPool() const noexcept { return data; }

   private:
   void link(Entry* entry) noexcept;

   uint64_t hashTableSize;
   uint64_t hashTableShift;
   uint64_t entryCount;
   uint64_t fillLimit;
   Entry** hashTable;
   Pool data;

   friend struct HashIndexLayout;
};

// Generated code addresses these fields by position.
struct HashIndexLayout {
   static_assert(sizeof(HashIndex::Entry) == 24);
   static_assert(sizeof(HashIndex::Pool) == 48);
   static_assert(offsetof(HashIndex, hashTableSize) == 0);
   static_assert(offsetof(HashIndex, hashTableShift) == 8);
   static_assert(offsetof(HashIndex, entryCount) == 16);
   static_assert(offsetof(HashIndex, fillLimit) == 24);
   static_assert(offsetof(HashIndex, hashTable) == 32);
   static_assert(offsetof(HashIndex, data) == 40);
   static_assert(sizeof(HashIndex) == 88);
};

}
