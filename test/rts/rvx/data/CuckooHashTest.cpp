// Tests of the cuckoo table behind the hash accelerator: placement, the stash, collisions, growth and
// its utilization failure, against a plain map of the same insertions.
#include "rts/rvx/data/CuckooHash.hpp"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <unordered_map>

namespace norda::rvx {
namespace {

// Doubles as the answer for a key that is not there and as the id that insert ignores.
constexpr uint64_t none = cuckoo_hash::noId;

TEST(CuckooHash, FindsWhatWasInsertedAndIgnoresTheEmptyId) {
   cuckoo_hash table(2, 0);
   EXPECT_EQ(table.bits(), 8u);
   // Three regions of 2^8 slots: 3 * 256 = 768.
   EXPECT_EQ(table.capacity(), 768u);
   EXPECT_EQ(table.find(0), none);
   table.insert(7, none);
   EXPECT_EQ(table.entries(), 0u);
   table.insert(0, 0);
   EXPECT_EQ(table.find(0), 0u);
   table.insert(9, 5);
   // The same key with the same id is counted once, which leaves two entries: key 0 and key 9.
   table.insert(9, 5);
   EXPECT_EQ(table.entries(), 2u);
   // A second id for a key does not replace the first. It is kept once among the key's collisions,
   // so find still gives 5 and collisions_of gives only 6.
   table.insert(9, 6);
   table.insert(9, 6);
   EXPECT_EQ(table.find(9), 5u);
   std::vector<uint64_t> further;
   EXPECT_EQ(table.collisions_of(9, further), 1u);
   EXPECT_EQ(further, std::vector<uint64_t>{6});
   table.clear();
   EXPECT_EQ(table.bits(), 8u);
   EXPECT_EQ(table.find(0), none);
   EXPECT_EQ(table.find(9), none);
   EXPECT_EQ(table.collisions_of(9, further), 0u);
}

TEST(CuckooHash, GrowsBeforeTheEntryThatWouldPassNineTenths) {
   for (uint32_t seed : {0u, 12345u}) {
      cuckoo_hash table(2, seed);
      // The multiplier is odd, so the product modulo 2^32 differs for different keys: 692
      // insertions are 692 distinct keys.
      for (uint32_t key = 1; key <= 692; ++key) table.insert(key * 2654435761u, key);
      EXPECT_EQ(table.bits(), 8u) << seed;
      // Nine tenths of 768 slots are 691.2. The table still has 8 bits with 692 entries in it, and
      // the next insertion doubles the regions to 2^9 slots. Both seeds grow at the same count, so
      // the count decides here and not the placement.
      table.insert(693 * 2654435761u, 693);
      EXPECT_EQ(table.bits(), 9u) << seed;
      for (uint32_t key = 1; key <= 693; ++key) EXPECT_EQ(table.find(key * 2654435761u), key);
   }
}

// Keys whose three slots coincide in a table of 2^8 slots per region, with the seed 0.
std::vector<uint32_t> keysSharingTheirSlots(size_t wanted) {
   std::unordered_map<uint64_t, std::vector<uint32_t>> byTriple;
   for (uint32_t step = 0; step < (1u << 24); ++step) {
      // The low byte stays 17 in all candidates, so only the two slots computed from the products
      // can differ between them.
      uint32_t key = 17 + (step << 8);
      uint64_t p1 = (uint64_t(key) * 0xD1521CB7ull >> 16) & 0xFF, p2 = (uint64_t(key) * 0x87A2E4D5ull >> 16) & 0xFF;
      // Both slot numbers are below 256, which gives 65536 pairs. Four keys for one pair are
      // therefore found after 3 * 65536 + 1 = 196609 steps at the latest, well within the 2^24 of
      // the loop.
      auto& keys = byTriple[p1 << 8 | p2];
      keys.push_back(key);
      if (keys.size() == wanted) return keys;
   }
   return {};
}

TEST(CuckooHash, AnEntryWithoutASlotIsStashedAndStillFound) {
   std::vector<uint32_t> keys = keysSharingTheirSlots(4);
   ASSERT_EQ(keys.size(), 4u);
   cuckoo_hash table(2, 0);
   // Four keys compete for the same three slots, so moving entries around cannot place the last
   // one. It goes to the stash and the table does not grow.
   for (uint32_t i = 0; i < 4; ++i) table.insert(keys[i], 100 + i);
   EXPECT_EQ(table.stashed(), 1u);
   EXPECT_EQ(table.bits(), 8u);
   std::vector<uint64_t> ids(6, 0);
   std::vector<uint32_t> misses(6);
   uint32_t batch[6] = {keys[0], keys[1], keys[2], keys[3], 5, keys[2]};
   // The selection lists positions in the batch. Ids are written at those positions, so 1 and 2
   // keep their 0, and the miss is reported as batch position 4, not as its place 2 in the
   // selection.
   const uint32_t selection[] = {5, 3, 4, 0};
   EXPECT_EQ(table.find_batch(4, batch, ids.data(), misses.data(), selection), 1u);
   EXPECT_EQ(misses[0], 4u);
   EXPECT_EQ(ids, (std::vector<uint64_t>{100, 0, 0, 103, none, 102}));
   for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(table.find(keys[i]), 100 + i);
}

TEST(CuckooHash, AGrowthOfASparseTableFailsWithItsState) {
   cuckoo_hash table(200000, 0);
   // Regions of 2^16 slots would give 196608 in total, fewer than the 200000 asked for. With 2^17
   // they give 393216.
   ASSERT_EQ(table.bits(), 17u);
   for (uint32_t key = 0; key < 40000; ++key) table.insert(key * 2654435761u, key);
   ASSERT_EQ(table.stashed(), 0u);
   try {
      // 40000 entries fill about a tenth of the 393216 slots. Growing so empty a table is an
      // error, and its message reports the state, which is why the stash had to be empty above.
      table.rehash();
      FAIL() << "no error";
   } catch (const RVX_RuntimeError& error) {
      EXPECT_EQ(error.getCode(), 40664);
      EXPECT_STREQ(error.what(),
         "wretched hash table utilization (cuckoo_hash::rehash(): _nbits=17 size=40000 capacity=393216 stashes=0 collisions=0)");
   }
   table.clear();
   EXPECT_EQ(table.bits(), 17u);
   EXPECT_EQ(table.find(2654435761u), none);
}

TEST(CuckooHash, AgreesWithAPlainMapOfTheSameInsertions) {
   std::mt19937 random(5);
   cuckoo_hash table(2);
   std::map<uint32_t, uint64_t> first;
   std::map<uint32_t, std::set<uint64_t>> further;
   for (uint64_t id = 0; id < 20000; ++id) {
      // Few distinct keys among many ids, so that keys repeat.
      uint32_t key = random() % 9000;
      table.insert(key, id);
      // The map follows the table's rule: the first id of a key is the one found, later ones are
      // its collisions.
      if (!first.count(key)) first[key] = id;
      else further[key].insert(id);
   }
   std::vector<uint32_t> keys(12000);
   // Keys equal their positions, so ids can be indexed by key and a miss position is the missing
   // key itself. Keys from 9000 on were never inserted.
   for (uint32_t i = 0; i < keys.size(); ++i) keys[i] = i;
   std::vector<uint64_t> ids(keys.size());
   std::vector<uint32_t> misses(keys.size());
   uint32_t missing = table.find_batch(static_cast<uint32_t>(keys.size()), keys.data(), ids.data(), misses.data(), nullptr);
   uint32_t expectedMissing = 0;
   std::vector<uint64_t> found;
   for (uint32_t key : keys) {
      uint64_t expected = first.count(key) ? first[key] : none;
      EXPECT_EQ(table.find(key), expected);
      EXPECT_EQ(ids[key], expected);
      if (expected == none) {
         EXPECT_EQ(misses[expectedMissing++], key);
      }
      table.collisions_of(key, found);
      EXPECT_EQ(std::set<uint64_t>(found.begin(), found.end()), further[key]);
      // The set comparison would hide an id reported twice; the size does not. The vector is
      // reused from key to key, so leftovers of the previous key would show here too.
      EXPECT_EQ(found.size(), further[key].size());
   }
   EXPECT_EQ(missing, expectedMissing);
}

}
}
