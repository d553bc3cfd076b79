// The chained hash index: directory growth by re-linking the pool's live entries, and its persisted form.
#include "rts/index/HashIndex.hpp"

#include "infra/osdep/Memory.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/database/storage/ObjectStoreStream.hpp"
#include "rts/index/TableGrowth.hpp"

#include <cstring>

namespace norda {

// Maps 64-bit hashes to 64-bit payloads through a directory of chain heads, with the entries drawn
// from a pool. The top bits of a hash choose the chain, and equal hashes stay separate entries.
// The first insert creates the directory; reaching the fill limit replaces it and links the pool's
// live entries anew, so erased ones must carry a mark. The stored form holds only the count and
// the pairs, from which read rebuilds the directory.
template class PoolBase<StructPoolFFBackground<HashIndex::Entry>, HashIndex::Entry, std::allocator<uint8_t>>;

HashIndex::Entry* HashIndex::Pool::allocateChunk() { return allocRecord(); }

HashIndex::HashIndex() noexcept { init(*this); }

HashIndex::~HashIndex() { destroy(*this); }

// Overwrites the fields without freeing anything, so it suits raw memory; on a filled index it
// would lose the directory.
void HashIndex::init(HashIndex& index) noexcept {
   index.hashTableSize = 0;
   index.hashTableShift = 0;
   index.entryCount = 0;
   index.fillLimit = 0;
   index.hashTable = nullptr;
   index.data.reset();
}

void HashIndex::destroy(HashIndex& index) noexcept {
   freeMemory(index.hashTable);
   index.hashTable = nullptr;
   index.data.freeAll();
}

void HashIndex::clear() noexcept {
   freeMemory(hashTable);
   hashTable = nullptr;
   data.freeAll();
   // The size must drop to 0 with the directory, or rehash, as called by read, would return early
   // and leave no directory to link into.
   hashTableSize = 0;
   hashTableShift = 0;
   entryCount = 0;
   fillLimit = 0;
}

void HashIndex::link(Entry* entry) noexcept {
   // With shift 60 a hash starting with hex digit A lands in bucket 10. The mask keeps the shift
   // below 64, where C++ defines it.
   Entry*& head = hashTable[entry->hash >> (hashTableShift & 63)];
   entry->next = head;
   head = entry;
}

// Returns the first entry of the chain with this hash; further ones may follow through next, and
// an equal hash does not prove an equal key.
HashIndex::Entry* HashIndex::lookup(uint64_t hash) const noexcept {
   if (!hashTable) return nullptr;
   for (Entry* entry = hashTable[hash >> (hashTableShift & 63)]; entry; entry = entry->next)
      if (entry->hash == hash) return entry;
   return nullptr;
}

HashIndex::Entry* HashIndex::insert(uint64_t hash, uint64_t payload) {
   if (!hashTable) {
      auto* directory = static_cast<Entry**>(allocateMemory(16 * sizeof(Entry*)));
      std::memset(directory, 0, 16 * sizeof(Entry*));
      hashTable = directory;
      hashTableSize = 16;
      // 16 buckets need the top 4 bits, so the shift is 64 - 4 = 60; the fill limit of 12 is three
      // quarters of 16.
      hashTableShift = 60;
      entryCount = 0;
      fillLimit = 12;
   }
   Entry* entry = data.allocRecord();
   // The payload must differ from freeMark, or the next rehash would take the entry for an erased
   // one and drop it from the chains.
   entry->data = payload;
   entry->hash = hash;
   link(entry);
   // The 12th entry of a 16-bucket directory asks for at least 17. Growth relinks entries where
   // they lie, so the returned pointer stays valid.
   if (++entryCount == fillLimit) rehash(hashTableSize + 1);
   return entry;
}

void HashIndex::erase(Entry* entry) noexcept {
   if (!hashTable) return;
   // Holds the address of the link to change, so the chain's head and its later entries are
   // unlinked alike. An entry that is not found is left alone.
   Entry** slot = &hashTable[entry->hash >> (hashTableShift & 63)];
   while (*slot != entry) {
      if (!*slot) return;
      slot = &(*slot)->next;
   }
   *slot = entry->next;
   entry->data = freeMark;
   data.freeRecord(entry);
   --entryCount;
}

void HashIndex::rehash(uint64_t n) {
   if (hashTableSize >= n) return;
   auto [size, shift] = growTable(hashTableSize, hashTableShift, n);
   // Allocated before a field changes, so a failed allocation leaves the index as it was.
   auto* directory = static_cast<Entry**>(allocateMemory(size * sizeof(Entry*)));
   std::memset(directory, 0, size * sizeof(Entry*));
   hashTableSize = size;
   hashTableShift = shift;
   fillLimit = size - size / 4;
   freeMemory(hashTable);
   hashTable = directory;
   // Walks the pool instead of the old chains, which is why the old directory can already be
   // freed.
   data.sweep([this](Entry& entry) {
      if (entry.data != freeMark) link(&entry);
   });
}

void HashIndex::write(ObjectStoreWriter& writer) const {
   writer.write64(entryCount);
   if (!entryCount) return;
   for (uint64_t bucket = 0; bucket < hashTableSize; ++bucket)
      for (Entry* entry = hashTable[bucket]; entry; entry = entry->next) {
         writer.write64(entry->hash);
         writer.write64(entry->data);
      }
}

// Without a directory the loop ends at once, so an empty index passes for any tupleCount.
void HashIndex::checkPayloads(uint64_t tupleCount) const {
   for (uint64_t b = 0; hashTable && b < hashTableSize; ++b)
      for (const Entry* entry = hashTable[b]; entry; entry = entry->next)
         if (entry->data >= tupleCount) RuntimeException::throwDatabasePhysicallyCorrupted("HashIndex.Payload");
}

void HashIndex::read(ObjectStoreReader& reader) {
   clear();
   try {
      uint64_t count = reader.read64Bounded(maxEntryCount, "HashIndex.EntryCount");
      if (!count) return;
      // A damaged count must not size the directory and the pool before the entries are known to be there.
      reader.require(16 * count);
      entryCount = count;
      // The pool is empty after clear, so this only sets up the directory; the loop links the
      // entries itself.
      rehash(count);
      data.preallocate(count);
      for (uint64_t i = 0; i < count; ++i) {
         uint64_t hash;
         uint64_t payload;
         reader.read64(hash);
         reader.read64(payload);
         Entry* entry = data.allocRecord();
         entry->hash = hash;
         entry->data = payload;
         link(entry);
      }
   } catch (...) {
      // entryCount already holds the full count here, so a partly read index is emptied before the
      // error passes on.
      clear();
      throw;
   }
}

}
