/*
 * Maps 32-bit keys to 64-bit ids by giving a key one candidate slot in each of three equal regions
 * of a single table. Lookups probe those slots and then the stash. Inserts take an empty candidate
 * or evict occupants in turn, and what is still homeless after the last eviction goes to the
 * stash. The first id of a key lives in table or stash and is the one lookups return; later ids go
 * to the multimap, which growth leaves alone and the entry count leaves out.
 */
#include "rts/rvx/data/CuckooHash.hpp"

#include "rts/rvx/data/IntegerHash.hpp"

#include <random>
#include <string>

namespace norda::rvx {

namespace {

// Picks the smallest region size, from 256 slots up, that keeps the expected entries within 90% of
// the table. For 700 entries, 9 * 768 = 6912 is below 7000, so 8 bits become 9 and the table gets
// 1536 slots.
uint8_t bitsFor(uint64_t expected) {
   uint8_t bits = 8;
   while (9 * (3 * (uint64_t(1) << bits)) < 10 * expected) ++bits;
   return bits;
}

uint32_t randomSeed() {
   static thread_local std::mt19937 generator{std::random_device{}()};
   return static_cast<uint32_t>(generator());
}

}

cuckoo_hash::cuckoo_hash(uint64_t expected) : cuckoo_hash(expected, randomSeed()) {}

cuckoo_hash::cuckoo_hash(uint64_t expected, uint32_t seed)
   : nbits(bitsFor(expected)), seed(seed), table(3 * (uint64_t(1) << nbits)), collisions(0, SeededKeyHash{seed}) {}

size_t cuckoo_hash::SeededKeyHash::operator()(uint32_t key) const {
   return wangHash32(key ^ seed);
}

uint64_t cuckoo_hash::position(uint32_t key, int region) const {
   // The masked value stays below the region size, so OR adds the region's start: with 8 bits the
   // regions are 0 to 255, 256 to 511 and 512 to 767.
   uint64_t mask = (uint64_t(1) << nbits) - 1, k = key ^ seed;
   switch (region) {
      case 0: return k & mask;
      case 1: return (uint64_t(1) << nbits) | (((k * 0xD1521CB7ull) >> 16) & mask);
      default: return (uint64_t(1) << (nbits + 1)) | (((k * 0x87A2E4D5ull) >> 16) & mask);
   }
}

uint64_t cuckoo_hash::find(uint32_t key) const {
   // An empty slot contributes nothing, also for key 0: its id + 1 wraps to 0.
   uint64_t combined = 0;
   for (int region = 0; region < 3; ++region) {
      const slot& s = table[position(key, region)];
      // ORing instead of branching relies on a key holding at most one slot, or two ids would
      // blend; insert keeps this by looking the key up first.
      combined |= s.key == key ? s.id + 1 : 0;
   }
   if (combined) return combined - 1;
   for (const slot& s : stash)
      if (s.key == key) return s.id;
   return noId;
}

uint32_t cuckoo_hash::find_batch(uint32_t count, const uint32_t* keys, uint64_t* ids, uint32_t* misses,
   const uint32_t* selection) const {
   uint32_t missing = 0;
   forEachRow(count, selection, [&](uint32_t row) {
      uint64_t combined = 0;
      for (int region = 0; region < 3; ++region) {
         const slot& s = table[position(keys[row], region)];
         combined |= s.key == keys[row] ? s.id + 1 : 0;
      }
      // With no match, 0 - 1 wraps to noId, which the stash pass below tests.
      ids[row] = combined - 1;
      if (!combined) misses[missing++] = row;
   });
   // The second pass compacts misses in place; kept never overtakes i, so no unread row is
   // overwritten.
   if (stash.empty()) return missing;
   uint32_t kept = 0;
   for (uint32_t i = 0; i < missing; ++i) {
      uint32_t row = misses[i];
      for (const slot& s : stash)
         if (s.key == keys[row]) {
            ids[row] = s.id;
            break;
         }
      if (ids[row] == noId) misses[kept++] = row;
   }
   return kept;
}

void cuckoo_hash::insert(uint32_t key, uint64_t id) {
   if (id == noId) return;
   uint64_t present = find(key);
   if (present != noId) {
      if (present == id) return;
      auto [first, last] = collisions.equal_range(key);
      for (auto it = first; it != last; ++it)
         if (it->second == id) return;
      collisions.emplace(key, id);
      return;
   }
   // Growth comes before placing, once more than 90% is used: with 768 slots, 691 entries still
   // pass and 692 trigger it. Stashed entries count too.
   if (10 * size > 9 * table.size()) rehash();
   // A false result means the entry is already stashed, so nothing is lost; with 8 bits the table
   // grows once the stash holds more than 9.
   if (!place({key, id}) && stash.size() > uint64_t(nbits) + 1) rehash();
}

bool cuckoo_hash::placeInEmptySlot(const slot& entry) {
   for (int region = 0; region < 3; ++region) {
      slot& s = table[position(entry.key, region)];
      if (s.id == noId) {
         s = entry;
         ++size;
         return true;
      }
   }
   return false;
}

bool cuckoo_hash::place(slot entry) {
   if (placeInEmptySlot(entry)) return true;
   for (uint64_t evictions = 0; evictions < 500; ++evictions) {
      slot& victim = table[position(entry.key, static_cast<int>((size + evictions) % 3))];
      std::swap(entry, victim);
      // The last round makes no further attempt, so the entry it evicted, not necessarily the one
      // passed in, ends up in the stash.
      if (evictions + 1 < 500 && placeInEmptySlot(entry)) return true;
   }
   stash.push_back(entry);
   ++size;
   return false;
}

void cuckoo_hash::rehash() {
   uint64_t oldBits = nbits, oldSize = size, oldCapacity = table.size(), oldStash = stash.size(), pairs = collisions.size();
   try {
      // A stash overflowing in a large, nearly empty table is not cured by growing: with 17 bits
      // this refuses below 49152 entries.
      if (nbits > 16 && size < table.size() / 8) throw RVX_UnderflowError(40663, "wretched hash table utilization");
      // Allocated before any member changes, so a failed allocation leaves the table usable.
      std::vector<slot> grown(3 * (uint64_t(2) << nbits));
      ++nbits;
      size = 0;
      std::vector<slot> old = std::move(table), oldStashed = std::move(stash);
      table = std::move(grown);
      stash.clear();
      // Calling place rather than insert keeps the move from starting another rehash, and place
      // counts size up again from 0.
      for (const slot& s : old)
         if (s.id != noId) place(s);
      for (const slot& s : oldStashed) place(s);
   } catch (const std::exception& error) {
      throw RVX_RuntimeError(std::string(error.what()) + " (cuckoo_hash::rehash(): _nbits=" + std::to_string(oldBits) +
            " size=" + std::to_string(oldSize) + " capacity=" + std::to_string(oldCapacity) + " stashes=" +
            std::to_string(oldStash) + " collisions=" + std::to_string(pairs) + ")",
         40664);
   }
}

// The region bits and seed are kept, so the capacity does not shrink.
void cuckoo_hash::clear() {
   size = 0;
   stash.clear();
   collisions.clear();
   table.assign(3 * (uint64_t(1) << nbits), slot{});
}

uint64_t cuckoo_hash::collisions_of(uint32_t key, std::vector<uint64_t>& out) const {
   out.clear();
   auto [first, last] = collisions.equal_range(key);
   for (auto it = first; it != last; ++it) out.push_back(it->second);
   return out.size();
}

}
