// The slots of one kind of catalog entry: an array whose slots never move and a stack of the ids
// of dropped slots, which new entries take before the array grows.
#pragma once

#include "cts/infra/SchemaTypes.hpp"
#include "infra/parallel/SegmentedVector.hpp"

#include <cstdint>
#include <vector>

namespace norda {

// The catalog's arrays: 32 slots in the first segment, 2^32 slots in all.
template <typename T>
using SchemaVector = SegmentedVector<T, 5, 32>;

// Every slot is made as T's blank object, which is dropped, so a new slot stays invisible until
// its entry is published.
template <typename T>
class SchemaEntryStorage {
   public:
   // The slot of an id; only its low 30 bits select the slot. The id must be below size().
   T& operator[](SchemaObjectId id) { return entries[id & schemaObjectIndexMask]; }
   const T& operator[](SchemaObjectId id) const { return entries[id & schemaObjectIndexMask]; }
   uint64_t size() const { return entries.size(); }
   // Held, new slots wait: the lock of the array, not of the free list.
   Spinlock& getListLock() noexcept { return entries.getLock(); }

   // The slot for a new entry: the most recently freed one, else a new blank slot at the end.
   // The free list's lock and the array's are never held together.
   SchemaObjectId acquireSlot() {
      uint32_t id;
      if (freeIds.popBack(id)) return id;
      return static_cast<SchemaObjectId>(entries.emplaceBack());
   }
   // The most recently freed slot that reusable accepts (the others stay free), else a new
   // blank slot at the end.
   template <typename Reusable>
   SchemaObjectId acquireSlot(Reusable&& reusable) {
      std::vector<uint32_t> skipped;
      uint32_t id;
      bool found = false;
      while (freeIds.popBack(id)) {
         if (reusable(static_cast<SchemaObjectId>(id))) {
            found = true;
            break;
         }
         skipped.push_back(id);
      }
      // Oldest first, so that the free list keeps its order.
      for (auto it = skipped.rbegin(); it != skipped.rend(); ++it) freeIds.pushBack(*it);
      if (found) return id;
      return static_cast<SchemaObjectId>(entries.emplaceBack());
   }
   // The slot of the id, made free first when the array ends before it (the slots made on the
   // way stay free); another slot when the id is in use. Only while no other thread can reach
   // the catalog: a replay places an entry where it was.
   SchemaObjectId acquireSlotAt(SchemaObjectId wanted) {
      while (entries.size() <= (wanted & schemaObjectIndexMask)) freeIds.pushBack(static_cast<uint32_t>(entries.emplaceBack()));
      return acquireSlot([&](SchemaObjectId id) { return id == wanted; });
   }
   // Gives the slot of a dropped entry back for reuse; returns its position in the free list.
   uint64_t releaseSlot(SchemaObjectId id) { return freeIds.pushBack(id); }

   // Only while no other thread can reach the catalog: its reader sizes the array to the
   // document, and a script's private catalog places a table at a chosen id.
   void resize(uint64_t n) { entries.resize(n); }
   // Forgets the free slots; only while no other thread can reach the catalog.
   void clearFreeSlots() { freeIds.clear(); }
   // Destroys every entry and forgets the free slots; only while no other thread can reach the
   // catalog.
   void clear() {
      entries.clear();
      freeIds.clear();
   }

   private:
   SchemaVector<T> entries;
   SchemaVector<uint32_t> freeIds;
};

}
