// Tests of the open-addressing hash index: growth, probe clusters, deletion marks, updates and the
// persisted table.
#include "rts/index/OAHashIndex.hpp"

#include "test/infra/util/ErrorTestSupport.hpp"
#include "test/infra/util/SeedTestSupport.hpp"
#include "test/rts/index/IndexTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace norda {
namespace {

using test::readForm;
using test::words;
using test::writtenForm;

// The payloads a probe for hash finds, following the rule generated lookups use.
std::multiset<uint64_t> payloadsOf(const OAHashIndex& index, uint64_t hash) {
   std::multiset<uint64_t> payloads;
   const OAHashIndex::Entry* table = index.getHashTable();
   if (!table) return payloads;
   uint64_t mask = index.getHashTableSize() - 1;
   // The top bits of the hash give the first slot, and the mask wraps from the last slot to slot
   // 0. A deletion mark has a hash other than 0, so the probe passes over it. The loop ends only
   // at an empty slot, so the table must keep at least one.
   for (uint64_t slot = hash >> index.getHashTableShift(); table[slot].hash != 0; slot = (slot + 1) & mask)
      if (table[slot].hash == hash) payloads.insert(table[slot].data);
   return payloads;
}

// The first hash that probes from the given slot in a table of 16. Tests add 2 or more, because
// home(0) alone would be 0, the hash of an empty slot, and 1 is that of a deletion mark.
constexpr uint64_t home(uint64_t slot) { return slot << 60; }

TEST(OAHashIndexTest, TableDoublesWhenHalfFull) {
   OAHashIndex index(3);
   EXPECT_EQ(index.getHashTable(), nullptr);
   // The first insert creates the 16 slots. The eighth reaches the fill limit without growth; only
   // the ninth, below, doubles the table.
   for (uint64_t i = 0; i < 8; ++i) {
      index.insert(home(i) + 2, i);
      EXPECT_EQ(index.getHashTableSize(), 16u);
      EXPECT_EQ(index.getHashTableShift(), 60u);
      EXPECT_EQ(index.getFillLimit(), 8u);
   }
   index.insert(home(9) + 2, 9);
   EXPECT_EQ(index.getHashTableSize(), 32u);
   EXPECT_EQ(index.getHashTableShift(), 59u);
   EXPECT_EQ(index.getFillLimit(), 16u);
   EXPECT_EQ(index.getEntryCount(), 9u);
   EXPECT_EQ(index.getMemoryNode(), 3u);
   // After growth the shift is 59, so the entries sit in other slots and are found only if each
   // was placed anew.
   for (uint64_t i : {0, 1, 7, 9}) EXPECT_EQ(payloadsOf(index, home(i) + 2), std::multiset<uint64_t>{i});
}

TEST(OAHashIndexTest, CollidingEntriesFillConsecutiveSlotsAndSurviveAMarkBetweenThem) {
   OAHashIndex index(0);
   index.insert(home(4) + 2, 10);
   // Slot 4 is taken, so this entry moves on to slot 5.
   index.insert(home(4) + 3, 11);
   // Stays valid through the test, as so few entries never make the table grow.
   const OAHashIndex::Entry* table = index.getHashTable();
   EXPECT_EQ(table[4].hash, home(4) + 2);
   EXPECT_EQ(table[5].hash, home(4) + 3);
   // Were slot 4 simply emptied, a probe for home(4) + 3 would stop there and miss the entry in
   // slot 5.
   index.erase(home(4) + 2, 10);
   EXPECT_EQ(table[4].hash, OAHashIndex::deletedHash);
   EXPECT_EQ(table[4].data, 0u);
   // The count is of slots in use, marks included, so it doesn't fall here.
   EXPECT_EQ(index.getEntryCount(), 2u);
   EXPECT_EQ(payloadsOf(index, home(4) + 3), std::multiset<uint64_t>{11});
   // An insert whose probe meets the mark takes it without counting a new slot.
   index.insert(home(4) + 7, 12);
   EXPECT_EQ(table[4].hash, home(4) + 7);
   EXPECT_EQ(index.getEntryCount(), 2u);
}

TEST(OAHashIndexTest, EraseLeavesAMarkOnlyNextToAnOccupiedSlot) {
   struct Case {
      std::vector<uint64_t> homes;
      uint64_t erasedSlot;
      uint64_t hashAfter;
      // Falls only if the slot becomes empty; a mark goes on counting.
      uint64_t countAfter;
   };
   // Entries land on their home slots or the next free ones; the erased entry is the one in erasedSlot.
   for (const Case& c : {Case{{6}, 6, OAHashIndex::emptyHash, 0}, Case{{6, 6}, 6, OAHashIndex::deletedHash, 2},
                         Case{{6, 6}, 7, OAHashIndex::deletedHash, 2}, Case{{6, 8}, 8, OAHashIndex::emptyHash, 1},
                         Case{{15, 0}, 15, OAHashIndex::deletedHash, 2}, Case{{15, 0}, 0, OAHashIndex::deletedHash, 2}}) {
      OAHashIndex index(0);
      // Adding i makes the hashes differ while the home slot stays, so homes {6, 6} fill slots 6
      // and 7. Slot 7 gets a mark although nothing follows it, because an occupied slot on either
      // side is enough. In {6, 8} slot 7 is empty and no mark is needed. Slots 15 and 0 count as
      // neighbours.
      for (uint64_t i = 0; i < c.homes.size(); ++i) index.insert(home(c.homes[i]) + 2 + i, 100 + i);
      const OAHashIndex::Entry* table = index.getHashTable();
      // A copy, since erase overwrites the slot and the hash is needed again afterwards.
      OAHashIndex::Entry erased = table[c.erasedSlot];
      index.erase(erased.hash, erased.data);
      EXPECT_EQ(table[c.erasedSlot].hash, c.hashAfter);
      EXPECT_EQ(table[c.erasedSlot].data, 0u);
      EXPECT_EQ(index.getEntryCount(), c.countAfter);
      EXPECT_TRUE(payloadsOf(index, erased.hash).empty());
   }
}

TEST(OAHashIndexTest, EraseAndUpdateOfMissingEntriesChangeNothing) {
   OAHashIndex index(0);
   // Without a table neither call may create one or probe for a slot.
   index.erase(5, 5);
   index.update(5, 5, 6);
   EXPECT_EQ(index.getHashTable(), nullptr);
   index.insert(home(2) + 2, 1);
   // An equal pair takes a second slot, so slots 2 and 3 now hold the same entry.
   index.insert(home(2) + 2, 1);
   index.erase(home(2) + 2, 9);
   index.update(home(2) + 2, 9, 3);
   // This probe starts at slot 3, whose payload of 1 matches but whose hash belongs to home 2.
   // Comparing payloads alone would change the wrong entry.
   index.update(home(3) + 2, 1, 3);
   EXPECT_EQ(payloadsOf(index, home(2) + 2), (std::multiset<uint64_t>{1, 1}));
   EXPECT_EQ(index.getEntryCount(), 2u);
   // Only the first matching slot on the probe path changes.
   index.update(home(2) + 2, 1, 3);
   EXPECT_EQ(index.getHashTable()[2].data, 3u);
   EXPECT_EQ(index.getHashTable()[3].data, 1u);
}

TEST(OAHashIndexTest, RehashDropsMarksAndRecounts) {
   OAHashIndex index(0);
   // All six start at slot 1 and fill slots 1 to 6.
   for (uint64_t i = 0; i < 6; ++i) index.insert(home(1) + 2 + i, i);
   index.erase(home(1) + 2, 0);
   index.erase(home(1) + 4, 2);
   // Two of the six are marks by now.
   EXPECT_EQ(index.getEntryCount(), 6u);
   // Asking for 17 slots gives 32. Only live entries are carried over, so the count drops from 6
   // to 4.
   index.rehash(17);
   EXPECT_EQ(index.getHashTableSize(), 32u);
   EXPECT_EQ(index.getEntryCount(), 4u);
   for (uint64_t slot = 0; slot < 32; ++slot) EXPECT_NE(index.getHashTable()[slot].hash, OAHashIndex::deletedHash);
   for (uint64_t i : {1, 3, 4, 5}) EXPECT_EQ(payloadsOf(index, home(1) + 2 + i), std::multiset<uint64_t>{i});
   // The table already has 20 slots, so it is left as it is.
   index.rehash(20);
   EXPECT_EQ(index.getHashTableSize(), 32u);
}

// A hash function that collides on purpose: few distinct hashes, all homed in two neighbouring slots at
// the end of the table, so that clusters wrap around; checked against a multimap.
TEST(OAHashIndexTest, CollidingHashesAgainstAReferenceMultimap) {
   OAHashIndex index(0);
   std::multimap<uint64_t, uint64_t> reference;
   norda::test::TestSeed seed(3);
   std::mt19937_64 random(seed.value);
   // The six highest hash values. Their top bits are all ones, so each probe starts at the last
   // slot, whatever the table size, and the cluster goes on at slot 0.
   auto collidingHash = [](uint64_t i) { return ~uint64_t{0} - (i % 6); };
   for (uint64_t step = 0; step < 6000; ++step) {
      uint64_t hash = collidingHash(random());
      // Six hashes with 50 payloads make 300 pairs, so inserts often repeat a pair and erase and
      // update often find one.
      uint64_t payload = random() % 50;
      switch (random() % 4) {
         // Half of the steps insert, so the index grows during the run while marks pile up in
         // between.
         case 0:
         case 1:
            index.insert(hash, payload);
            reference.emplace(hash, payload);
            break;
         case 2: {
            index.erase(hash, payload);
            auto range = reference.equal_range(hash);
            for (auto it = range.first; it != range.second; ++it)
               if (it->second == payload) {
                  // One entry goes per call, as in the index. Which of several equal pairs it is
                  // doesn't matter, since only the payloads per hash are compared. The loop must
                  // end here because the iterator is no longer valid.
                  reference.erase(it);
                  break;
               }
            break;
         }
         default: {
            index.update(hash, payload, payload + 50);
            auto range = reference.equal_range(hash);
            for (auto it = range.first; it != range.second; ++it)
               if (it->second == payload) {
                  // The new payload is 50 or more, out of reach of later erases and updates, so
                  // updated entries stay to the end.
                  it->second = payload + 50;
                  break;
               }
            break;
         }
      }
      // A comparison walks the whole cluster once per hash, so it is made every 500 steps and
      // after the last one.
      if (step % 500 == 0 || step == 5999) {
         for (uint64_t i = 0; i < 6; ++i) {
            std::multiset<uint64_t> expected;
            auto range = reference.equal_range(collidingHash(i));
            for (auto it = range.first; it != range.second; ++it) expected.insert(it->second);
            EXPECT_EQ(payloadsOf(index, collidingHash(i)), expected) << step;
         }
         // Marks count as well, so at least half of the slots are empty and a probe comes to an
         // end.
         EXPECT_LE(index.getEntryCount(), index.getFillLimit());
      }
   }
}

TEST(OAHashIndexTest, EmptyIndexWritesSixteenZeroBytes) {
   OAHashIndex index(0);
   EXPECT_EQ(index.writtenSize(), 16u);
   EXPECT_EQ(writtenForm(index), words({0, 0}));
   OAHashIndex copy(0);
   // Gives the copy a table that reading the empty form has to drop.
   copy.insert(5, 5);
   readForm(copy, words({0, 0}));
   EXPECT_EQ(copy.getHashTable(), nullptr);
   EXPECT_EQ(copy.getEntryCount(), 0u);
}

TEST(OAHashIndexTest, WrittenFormIsTheTableSlotBySlot) {
   OAHashIndex index(0);
   index.insert(home(0) + 2, 20);
   index.insert(home(0) + 3, 30);
   index.insert(home(15) + 9, 90);
   index.erase(home(0) + 2, 20);
   // Size, count, then hash and payload of each slot. The count is 3 with two live entries,
   // because slot 0 holds the mark, written as hash 1 and payload 0.
   std::vector<uint64_t> expected = {16, 3, 1, 0, home(0) + 3, 30};
   for (uint64_t slot = 2; slot < 15; ++slot) expected.insert(expected.end(), {0, 0});
   expected.insert(expected.end(), {home(15) + 9, 90});
   std::vector<uint8_t> expectedBytes;
   for (uint64_t word : expected) {
      auto bytes = words({word});
      expectedBytes.insert(expectedBytes.end(), bytes.begin(), bytes.end());
   }
   // 16 slots of 16 bytes and a header of 16.
   EXPECT_EQ(index.writtenSize(), 16u * 16 + 16);
   std::vector<uint8_t> form = writtenForm(index);
   EXPECT_EQ(form, expectedBytes);

   OAHashIndex copy(7);
   readForm(copy, form);
   EXPECT_EQ(copy.getHashTableSize(), 16u);
   EXPECT_EQ(copy.getHashTableShift(), 60u);
   EXPECT_EQ(copy.getFillLimit(), 8u);
   EXPECT_EQ(copy.getEntryCount(), 3u);
   // The memory node isn't part of the form: the copy keeps the one it was created with.
   EXPECT_EQ(copy.getMemoryNode(), 7u);
   EXPECT_EQ(writtenForm(copy), form);
   EXPECT_EQ(payloadsOf(copy, home(0) + 3), std::multiset<uint64_t>{30});
}

TEST(OAHashIndexTest, RoundTripOfALargeTableKeepsItsShift) {
   OAHashIndex index(0);
   norda::test::TestSeed seed(8);
   std::mt19937_64 random(seed.value);
   // Setting bit 1 keeps a random hash from being 0 or 1, the values of empty and deleted slots.
   for (uint64_t i = 0; i < 3000; ++i) index.insert(random() | 2, i);
   OAHashIndex copy(0);
   readForm(copy, writtenForm(index));
   EXPECT_EQ(copy.getHashTableSize(), 8192u);
   // 8192 is 2^13, so the shift is 64 - 13 = 51. The form doesn't store it, so the read has to
   // derive it from the size.
   EXPECT_EQ(copy.getHashTableShift(), 51u);
   EXPECT_EQ(writtenForm(copy), writtenForm(index));
}

TEST(OAHashIndexTest, DamagedFormsLeaveTheIndexWithoutTable) {
   struct Case {
      std::vector<uint8_t> form;
      const char* state;
      const char* message;
   };
   auto corrupted = [](const char* tag) {
      return std::string("The Norda database is physically corrupted: Norda detected an invalid `") + tag + "` record.";
   };
   std::string count = corrupted("OAHashIndex.EntryCount");
   std::string size = corrupted("OAHashIndex.HashTableSize");
   // In order: a count above 2^48, a count of 9 over the fill limit of 8, a size that isn't a
   // power of two, one below the smallest table of 16, and one far too large. The last two forms
   // end early, one after the first slot and one before the count.
   for (const Case& c : {Case{words({16, (uint64_t{1} << 48) + 1}), "XX001", count.c_str()},
                         Case{words({16, 9}), "XX001", count.c_str()}, Case{words({24, 0}), "XX001", size.c_str()},
                         Case{words({8, 0}), "XX001", size.c_str()}, Case{words({uint64_t{1} << 63, 0}), "XX001", size.c_str()},
                         Case{words({16, 0, 2, 1}), "58030", "chunk overrun"}, Case{words({16}), "58030", "chunk overrun"}}) {
      OAHashIndex index(0);
      index.insert(5, 5);
      test::expectRuntimeError([&] { readForm(index, c.form); }, c.state, c.message);
      EXPECT_EQ(index.getHashTable(), nullptr);
      EXPECT_EQ(index.getHashTableSize(), 0u);
      EXPECT_EQ(index.getEntryCount(), 0u);
   }
}

// A stored table whose occupied slots are not as many as its count, or leave no slot empty, would send a
// probe past every entry or around the table for ever.
TEST(OAHashIndexTest, StoredSlotsMustMatchTheCountAndLeaveOneEmpty) {
   // Builds a table of 16 whose first slots are occupied and whose stored count may say otherwise.
   auto form = [](uint64_t count, uint64_t occupied) {
      std::vector<uint8_t> bytes = words({16, count});
      for (uint64_t slot = 0; slot < 16; ++slot) {
         std::vector<uint8_t> entry = words({slot < occupied ? 2 + slot : 0, slot});
         bytes.insert(bytes.end(), entry.begin(), entry.end());
      }
      return bytes;
   };
   const std::string slots = test::corruptedRecord("OAHashIndex.Slots");
   // A full table, one entry more than counted, one fewer, and an entry in a table said to be
   // empty.
   for (auto [count, occupied] : {std::pair<uint64_t, uint64_t>{2, 16}, {2, 3}, {3, 2}, {0, 1}}) {
      OAHashIndex index(0);
      test::expectRuntimeError([&] { readForm(index, form(count, occupied)); }, "XX001", slots);
      EXPECT_EQ(index.getHashTable(), nullptr) << count << " " << occupied;
   }
   OAHashIndex index(0);
   readForm(index, form(3, 3));
   EXPECT_EQ(index.getEntryCount(), 3u);
}

// Payloads are tuple ids of the partition that holds the index.
TEST(OAHashIndexTest, PayloadsBeyondThePartitionAreCorruption) {
   OAHashIndex index(0);
   index.insert(5, 7);
   index.insert(9, 2);
   // Slot 0 beside it is occupied, so a mark stays behind, and the check has to accept a table
   // that holds one.
   index.erase(9, 2);
   index.checkPayloads(8);
   test::expectRuntimeError([&] { index.checkPayloads(7); }, "XX001", test::corruptedRecord("OAHashIndex.Payload"));
}

TEST(OAHashIndexTest, ClearAndInitReturnToTheEmptyState) {
   OAHashIndex index(2);
   for (uint64_t i = 0; i < 40; ++i) index.insert((i << 55) | 2, i);
   index.clear();
   EXPECT_EQ(index.getHashTable(), nullptr);
   EXPECT_EQ(index.getEntryCount(), 0u);
   EXPECT_EQ(index.getFillLimit(), 0u);
   // Clearing drops the table but not the memory node, which the next table needs again.
   EXPECT_EQ(index.getMemoryNode(), 2u);
   index.insert(7, 1);
   EXPECT_EQ(index.getHashTableSize(), 16u);

   alignas(OAHashIndex) unsigned char storage[sizeof(OAHashIndex)];
   auto& placed = *reinterpret_cast<OAHashIndex*>(storage);
   // The bytes are uninitialised, so init has to set every field, the memory node included, before
   // the first insert. destroy pairs with it, since no destructor runs for raw storage.
   OAHashIndex::init(placed, 4);
   placed.insert(home(3) + 2, 4);
   EXPECT_EQ(payloadsOf(placed, home(3) + 2), std::multiset<uint64_t>{4});
   OAHashIndex::destroy(placed);
}

}
}
