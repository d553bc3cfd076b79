// The open-addressing hash index: probing, deletion marks, growth and the persisted table.
#include "rts/index/OAHashIndex.hpp"

#include "infra/osdep/Memory.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/database/storage/ObjectStoreStream.hpp"
#include "rts/index/TableGrowth.hpp"

#include <bit>
#include <cstring>

namespace norda {

namespace {

// The memory node names where a table should live; this platform has one kind of heap for all nodes.
OAHashIndex::Entry* allocateTable(uint64_t slots) {
   return static_cast<OAHashIndex::Entry*>(allocateMemory(slots * sizeof(OAHashIndex::Entry)));
}

}

OAHashIndex::OAHashIndex(uint64_t memoryNode) noexcept { init(*this, memoryNode); }

OAHashIndex::~OAHashIndex() { destroy(*this); }

// Sets every field without releasing anything, so the storage may be raw; an index that still owns
// a table must go through destroy first, or the table leaks.
void OAHashIndex::init(OAHashIndex& index, uint64_t memoryNode) noexcept {
   index.hashTableSize = 0;
   index.hashTableShift = 0;
   index.entryCount = 0;
   index.fillLimit = 0;
   index.memoryNode = memoryNode;
   index.hashTable = nullptr;
}

void OAHashIndex::destroy(OAHashIndex& index) noexcept { index.releaseTable(); }

void OAHashIndex::releaseTable() noexcept {
   freeMemory(hashTable);
   hashTable = nullptr;
}

// Leaves entryCount and fillLimit both 0, so the next insert finds them equal and allocates a new
// table; memoryNode is kept.
void OAHashIndex::clear() noexcept {
   releaseTable();
   hashTableSize = 0;
   hashTableShift = 0;
   entryCount = 0;
   fillLimit = 0;
}

void OAHashIndex::rehash(uint64_t n) {
   if (hashTableSize >= n) return;
   auto [size, shift] = growTable(hashTableSize, hashTableShift, n);
   // Allocated before any field changes, so a throwing allocation leaves the old table in use.
   Entry* table = allocateTable(size);
   std::memset(static_cast<void*>(table), 0, size * sizeof(Entry));
   Entry* old = hashTable;
   uint64_t oldSize = hashTableSize;
   hashTableSize = size;
   hashTableShift = shift;
   // Half of the slots stay empty, so a probe has an empty slot to end on.
   fillLimit = size / 2;
   hashTable = table;
   entryCount = 0;
   for (uint64_t i = 0; i < oldSize; ++i) {
      if (old[i].hash < 2) continue;
      // homeSlot and nextSlot work with the new shift and size, so both fields must be set before
      // this loop.
      uint64_t slot = homeSlot(old[i].hash);
      while (table[slot].hash != emptyHash) slot = nextSlot(slot);
      table[slot] = old[i];
      ++entryCount;
   }
   freeMemory(old);
}

void OAHashIndex::insert(uint64_t hash, uint64_t data) {
   // Holds as well for an index without table, where both are 0. Asking for one slot more than
   // there are gets past rehash's early return.
   if (entryCount == fillLimit) rehash(hashTableSize + 1);
   // The hash must be at least 2: a stored 0 or 1 would read as an empty or deleted slot.
   uint64_t slot = homeSlot(hash);
   while (hashTable[slot].hash >= 2) slot = nextSlot(slot);
   // A reused deletion mark was already counted, so only a slot that was empty raises the count.
   if (hashTable[slot].hash == emptyHash) ++entryCount;
   hashTable[slot] = {hash, data};
}

OAHashIndex::Entry* OAHashIndex::find(uint64_t hash, uint64_t data) noexcept {
   if (!hashTable) return nullptr;
   // Deletion marks do not stop the probe, as the entry may lie behind them.
   for (uint64_t slot = homeSlot(hash); hashTable[slot].hash != emptyHash; slot = nextSlot(slot))
      if (hashTable[slot].hash == hash && hashTable[slot].data == data) return &hashTable[slot];
   return nullptr;
}

void OAHashIndex::erase(uint64_t hash, uint64_t data) noexcept {
   Entry* entry = find(hash, data);
   if (!entry) return;
   uint64_t slot = static_cast<uint64_t>(entry - hashTable);
   // The mask wraps slot 0 around to the last slot: with 16 slots, (0 - 1) & 15 is 15.
   uint64_t before = (slot - 1) & (hashTableSize - 1);
   // With both neighbours empty no probe run leads across this slot, so it can become empty again.
   // Otherwise a mark keeps the run connected for entries further on.
   if (hashTable[before].hash != emptyHash || hashTable[nextSlot(slot)].hash != emptyHash) {
      entry->hash = deletedHash;
   } else {
      entry->hash = emptyHash;
      --entryCount;
   }
   entry->data = 0;
}

void OAHashIndex::update(uint64_t hash, uint64_t oldData, uint64_t newData) noexcept {
   if (Entry* entry = find(hash, oldData)) entry->data = newData;
}

void OAHashIndex::write(ObjectStoreWriter& writer) const {
   writer.write64(hashTableSize);
   writer.write64(entryCount);
   if (hashTableSize) writer.write(hashTable, hashTableSize * sizeof(Entry));
}

void OAHashIndex::checkPayloads(uint64_t tupleCount) const {
   for (uint64_t slot = 0; hashTable && slot < hashTableSize; ++slot)
      if (hashTable[slot].hash > deletedHash && hashTable[slot].data >= tupleCount)
         RuntimeException::throwDatabasePhysicallyCorrupted("OAHashIndex.Payload");
}

void OAHashIndex::read(ObjectStoreReader& reader) {
   clear();
   uint64_t size;
   reader.read64(size);
   uint64_t count = reader.read64Bounded(maxEntryCount, "OAHashIndex.EntryCount");
   if (!size) return;
   // Probing needs a power of two of at least 16 slots and at least half of them empty; a table whose
   // slots are not all there must not be allocated either.
   if (size < 16 || size > maxEntryCount || !std::has_single_bit(size))
      RuntimeException::throwDatabasePhysicallyCorrupted("OAHashIndex.HashTableSize");
   // insert grows only when the count equals the limit, so a count already past it would let the
   // table fill up.
   if (count > size / 2) RuntimeException::throwDatabasePhysicallyCorrupted("OAHashIndex.EntryCount");
   reader.require(size * sizeof(Entry));
   Entry* table = allocateTable(size);
   try {
      reader.read(table, size * sizeof(Entry));
   } catch (...) {
      freeMemory(table);
      throw;
   }
   // The stored count is that of the occupied slots, and a probe ends only at an empty one.
   uint64_t occupied = 0;
   for (uint64_t slot = 0; slot < size; ++slot) occupied += table[slot].hash != emptyHash;
   if (occupied != count || occupied == size) {
      freeMemory(table);
      RuntimeException::throwDatabasePhysicallyCorrupted("OAHashIndex.Slots");
   }
   // The fields are set only after all checks, so a failure above leaves the cleared state.
   hashTable = table;
   hashTableSize = size;
   // Keeps the top bits of a hash as its home slot: 16 slots give 64 - 4 = 60, hence slots 0 to
   // 15.
   hashTableShift = 64 - static_cast<uint64_t>(std::countr_zero(size));
   fillLimit = size / 2;
   entryCount = count;
}

}
