// The index behind a value heap's hash accelerator: 32-bit value hashes to 64-bit heap ids in a
// three-way cuckoo table with a stash for entries that found no slot and a multimap for further ids
// of a hash already present. The slot positions are mixed with a seed of the table, so keys taken
// from a file cannot be chosen to crowd a few slots.
#pragma once

#include "rts/rvx/data/TypedValue.hpp"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace norda::rvx {

// The utilization failure of a growing table.
class RVX_UnderflowError : public RVX_RuntimeError {
   public:
   RVX_UnderflowError(int code, const std::string& message) : RVX_RuntimeError(message, code) {}
};

class cuckoo_hash {
   public:
   static constexpr uint64_t noId = ~0ull;

   struct slot {
      uint32_t key = 0;
      uint64_t id = noId;
   };

   // Sized for expected entries; the seed (a random one by default) mixes the slot positions.
   explicit cuckoo_hash(uint64_t expected);
   cuckoo_hash(uint64_t expected, uint32_t seed);

   // The id recorded for key, or noId.
   uint64_t find(uint32_t key) const;
   // ids[r] = find(keys[r]) for each processed row; the rows still missing go to misses, in row
   // order, and their number is returned.
   uint32_t find_batch(uint32_t count, const uint32_t* keys, uint64_t* ids, uint32_t* misses, const uint32_t* selection) const;
   // Records that id has hash key; an id of all ones is ignored.
   void insert(uint32_t key, uint64_t id);
   // True when the entry took a slot of the table, false when it went to the stash.
   bool place(slot entry);
   // Grows every region by one bit; RVX_RuntimeError 40664 when that fails.
   void rehash();
   void clear();
   // Replaces out with every further id of key; their number.
   uint64_t collisions_of(uint32_t key, std::vector<uint64_t>& out) const;

   uint8_t bits() const { return nbits; }
   uint64_t entries() const { return size; }
   uint64_t capacity() const { return table.size(); }
   uint64_t stashed() const { return stash.size(); }

   private:
   uint64_t position(uint32_t key, int region) const;
   // The first empty one of the entry's three slots takes it.
   bool placeInEmptySlot(const slot& entry);

   // Buckets of the collision map by a mix of the key with the seed.
   struct SeededKeyHash {
      uint32_t seed;
      size_t operator()(uint32_t key) const;
   };

   uint8_t nbits;
   uint32_t seed;
   uint64_t size = 0;
   std::vector<slot> table;
   std::vector<slot> stash;
   std::unordered_multimap<uint32_t, uint64_t, SeededKeyHash> collisions;
};

}
