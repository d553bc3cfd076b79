// Tests of the chained hash index: growth, chains of colliding hashes, erasure and reuse, and the
// persisted form.
#include "rts/index/HashIndex.hpp"

#include "test/infra/util/ErrorTestSupport.hpp"
#include "test/infra/util/SeedTestSupport.hpp"
#include "test/rts/index/IndexTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace norda {
namespace {

using test::readForm;
using test::words;
using test::writtenForm;
using Pairs = std::multiset<std::pair<uint64_t, uint64_t>>;

// Every (hash, payload) pair reachable from the directory.
Pairs contents(const HashIndex& index) {
   // Goes by the written form: an 8-byte count, then 16 bytes per entry, hash before payload.
   // Entry 1 has its hash at offset 24 and its payload at 32. The multiset drops the order, which
   // a round trip changes within a chain, but keeps repeated pairs.
   Pairs pairs;
   std::vector<uint8_t> form = writtenForm(index);
   for (uint64_t i = 0; i < index.getEntryCount(); ++i) {
      uint64_t hash, data;
      std::memcpy(&hash, form.data() + 8 + 16 * i, 8);
      std::memcpy(&data, form.data() + 16 + 16 * i, 8);
      pairs.insert({hash, data});
   }
   return pairs;
}

// The payloads of all entries with this hash, following the chain from lookup.
std::multiset<uint64_t> payloadsOf(const HashIndex& index, uint64_t hash) {
   std::multiset<uint64_t> payloads;
   // A chain may also hold other hashes of the same bucket, so each entry's full hash is compared.
   for (HashIndex::Entry* entry = index.lookup(hash); entry; entry = entry->next)
      if (entry->hash == hash) payloads.insert(entry->data);
   return payloads;
}

// A hash with the given top four bits and zeros below. With 16 buckets and a shift of 60,
// bucket(3) belongs to bucket 3; with 32 and a shift of 59, to bucket 6. Small additions change
// the hash but not the bucket.
constexpr uint64_t bucket(uint64_t top4) { return top4 << 60; }

// Payloads are tuple ids of the partition that holds the index.
TEST(HashIndexTest, PayloadsBeyondThePartitionAreCorruption) {
   HashIndex index;
   // Both entries share a chain and the larger payload ends up behind the smaller one, so a check
   // of the chain heads alone would miss it. The limit is exclusive: 7 passes under 8 and fails
   // under 7.
   index.insert(5, 7);
   index.insert(5, 3);
   index.checkPayloads(8);
   test::expectRuntimeError([&] { index.checkPayloads(7); }, "XX001", test::corruptedRecord("HashIndex.Payload"));
}

TEST(HashIndexTest, FreshIndexIsEmptyAndWritesOnlyItsCount) {
   HashIndex index;
   EXPECT_EQ(index.lookup(42), nullptr);
   // There is no directory yet, so erase has to return before it looks for a bucket.
   HashIndex::Entry stray{42, 1, nullptr};
   index.erase(&stray);
   EXPECT_EQ(index.getEntryCount(), 0u);
   EXPECT_EQ(index.writtenSize(), 8u);
   EXPECT_EQ(writtenForm(index), words({0}));
   // Reading a count of zero leaves the index without a directory, just as if it were new.
   readForm(index, words({0}));
   EXPECT_EQ(index.getHashTableSize(), 0u);
   EXPECT_EQ(index.lookup(42), nullptr);
}

TEST(HashIndexTest, DirectoryDoublesWhenThreeQuartersFull) {
   HashIndex index;
   struct Step {
      uint64_t entries, size, shift, fillLimit;
   };
   // Growth comes with the insert that reaches the fill limit, not with the one after it: 11
   // entries stay in 16 buckets, the 12th doubles them to 32 and the 24th to 64. The shift is 64
   // minus the number of bits in a bucket number.
   std::vector<Step> steps = {{1, 16, 60, 12}, {11, 16, 60, 12}, {12, 32, 59, 24}, {23, 32, 59, 24}, {24, 64, 58, 48}};
   uint64_t inserted = 0;
   for (const Step& step : steps) {
      while (inserted < step.entries) {
         // Multiplying by an odd number modulo 2^64 never maps two values to the same hash, so
         // each lookup below must find exactly one payload.
         index.insert(inserted * 0x9E3779B97F4A7C15u, inserted);
         ++inserted;
      }
      SCOPED_TRACE(step.entries);
      EXPECT_EQ(index.getEntryCount(), step.entries);
      EXPECT_EQ(index.getHashTableSize(), step.size);
      EXPECT_EQ(index.getHashTableShift(), step.shift);
      EXPECT_EQ(index.getFillLimit(), step.fillLimit);
   }
   for (uint64_t i = 0; i < inserted; ++i) EXPECT_EQ(payloadsOf(index, i * 0x9E3779B97F4A7C15u), std::multiset<uint64_t>{i});
}

TEST(HashIndexTest, RehashGrowsOnlyToAtLeastTheCount) {
   HashIndex index;
   // The size is rounded up to a power of two, here 32, even while the index is empty.
   index.rehash(17);
   EXPECT_EQ(index.getHashTableSize(), 32u);
   EXPECT_EQ(index.getHashTableShift(), 59u);
   EXPECT_EQ(index.getFillLimit(), 24u);
   index.insert(bucket(3), 1);
   // Neither call asks for more than the 32 buckets present, so the directory neither changes nor
   // shrinks.
   index.rehash(32);
   index.rehash(5);
   EXPECT_EQ(index.getHashTableSize(), 32u);
   index.rehash(33);
   EXPECT_EQ(index.getHashTableSize(), 64u);
   EXPECT_EQ(index.getHashTableShift(), 58u);
   // The entry has to be linked again under the new shift, or it would be looked for in the wrong
   // bucket.
   EXPECT_EQ(payloadsOf(index, bucket(3)), std::multiset<uint64_t>{1});
}

TEST(HashIndexTest, EqualEntriesAreKeptAndTheLastInsertedIsFoundFirst) {
   HashIndex index;
   HashIndex::Entry* first = index.insert(77, 5);
   HashIndex::Entry* second = index.insert(77, 5);
   // An equal pair is not merged: it gets an entry of its own, put at the head of the chain.
   EXPECT_NE(first, second);
   EXPECT_EQ(index.getEntryCount(), 2u);
   EXPECT_EQ(index.lookup(77), second);
   EXPECT_EQ(payloadsOf(index, 77), (std::multiset<uint64_t>{5, 5}));
}

TEST(HashIndexTest, AnErasedEntryIsTheNextOneHandedOut) {
   HashIndex index;
   index.insert(bucket(1), 1);
   // Shares a bucket with the first entry but not its hash.
   HashIndex::Entry* erased = index.insert(bucket(1) + 1, 2);
   index.insert(bucket(2), 3);
   index.erase(erased);
   EXPECT_EQ(index.getEntryCount(), 2u);
   EXPECT_EQ(erased->data, HashIndex::freeMark);
   // The bucket still holds the entry of bucket(1), so null here shows that lookup does not simply
   // return the head of the chain.
   EXPECT_EQ(index.lookup(bucket(1) + 1), nullptr);
   EXPECT_EQ(index.insert(bucket(5), 4), erased);
   index.erase(erased);
   EXPECT_EQ(index.getPool().getFreeList(), erased);
   // Takes the chunk straight from the pool, past the index, to show that erase had put it on the
   // free list and that it was the only one there.
   HashIndex::Entry* handedOut = const_cast<HashIndex::Pool&>(index.getPool()).allocateChunk();
   EXPECT_EQ(handedOut, erased);
   EXPECT_EQ(index.getPool().getFreeList(), nullptr);
}

TEST(HashIndexTest, ErasingAnEntryMissingFromItsChainChangesNothing) {
   HashIndex index;
   index.insert(bucket(4), 1);
   // Falls into the occupied bucket but was never linked. Were it put on the free list, a later
   // insert would write to this local variable.
   HashIndex::Entry stray{bucket(4) + 9, 2, nullptr};
   index.erase(&stray);
   EXPECT_EQ(index.getEntryCount(), 1u);
   // An erased entry would carry freeMark here.
   EXPECT_EQ(stray.data, 2u);
   EXPECT_EQ(payloadsOf(index, bucket(4)), std::multiset<uint64_t>{1});
}

// A hash function that collides on purpose: only a handful of distinct hashes, all in few buckets.
TEST(HashIndexTest, CollidingHashesAcrossGrowthAndErasure) {
   HashIndex index;
   // Gives 15 distinct hashes: i % 3 picks the bucket and i % 5 the low bits, so 7 becomes
   // bucket(1) | 2. Growth doesn't split these chains, since the differences in the low bits lie
   // far below the shift.
   auto collidingHash = [](uint64_t i) { return bucket(i % 3) | (i % 5); };
   std::map<uint64_t, std::multiset<uint64_t>> expected;
   std::vector<HashIndex::Entry*> entries;
   for (uint64_t i = 0; i < 3000; ++i) {
      entries.push_back(index.insert(collidingHash(i), i));
      expected[collidingHash(i)].insert(i);
   }
   // 2048 buckets have a fill limit of 1536, which 3000 entries pass; 4096 have one of 3072, which
   // they don't reach.
   EXPECT_EQ(index.getHashTableSize(), 4096u);
   for (uint64_t i = 0; i < 3000; i += 2) {
      // The pointers were taken before several growths, so this relies on entries staying in place
      // while the directory is rebuilt.
      index.erase(entries[i]);
      expected[collidingHash(i)].erase(i);
   }
   for (uint64_t i = 3000; i < 4500; ++i) {
      index.insert(collidingHash(i), i);
      expected[collidingHash(i)].insert(i);
   }
   EXPECT_EQ(index.getEntryCount(), 3000u);
   for (const auto& [hash, payloads] : expected) EXPECT_EQ(payloadsOf(index, hash), payloads) << hash;
}

TEST(HashIndexTest, ManyEntriesWithMixedHashes) {
   HashIndex index;
   norda::test::TestSeed seed(11);
   std::mt19937_64 random(seed.value);
   std::vector<std::pair<uint64_t, uint64_t>> pairs;
   for (uint64_t i = 0; i < 100000; ++i) {
      pairs.emplace_back(random(), i);
      index.insert(pairs.back().first, i);
   }
   EXPECT_EQ(index.getEntryCount(), pairs.size());
   // 2^17 buckets are full at 98304 entries, so 100000 need 2^18.
   EXPECT_EQ(index.getHashTableSize(), uint64_t{1} << 18);
   for (const auto& [hash, payload] : pairs) EXPECT_EQ(payloadsOf(index, hash).count(payload), 1u);
}

TEST(HashIndexTest, WrittenFormListsBucketsInOrderAndChainsFromTheirHead) {
   HashIndex index;
   index.insert(bucket(2), 6);
   index.insert(bucket(1), 5);
   index.insert(bucket(1), 7);
   // 8 bytes of count and three entries of 16 bytes.
   EXPECT_EQ(index.writtenSize(), 56u);
   std::vector<uint8_t> form = writtenForm(index);
   // Bucket 1 comes before bucket 2 although it was filled later, and within it 7 comes before 5,
   // as the last insert heads the chain.
   EXPECT_EQ(form, words({3, bucket(1), 7, bucket(1), 5, bucket(2), 6}));

   HashIndex copy;
   // Must be gone after the read, which replaces the content and doesn't add to it.
   copy.insert(99, 99);
   readForm(copy, form);
   EXPECT_EQ(copy.getEntryCount(), 3u);
   EXPECT_EQ(copy.getHashTableSize(), 16u);
   EXPECT_EQ(contents(copy), contents(index));
   // Each chain comes back reversed.
   EXPECT_EQ(copy.lookup(bucket(1))->data, 5u);
   EXPECT_EQ(copy.lookup(99), nullptr);
}

TEST(HashIndexTest, RoundTripOfManyEntriesKeepsEveryPair) {
   HashIndex index;
   norda::test::TestSeed seed(5);
   std::mt19937_64 random(seed.value);
   for (uint64_t i = 0; i < 5000; ++i) index.insert(random() & 0xFFFF0000FFFF0000u, i % 1000);
   HashIndex copy;
   readForm(copy, writtenForm(index));
   EXPECT_EQ(copy.getHashTableSize(), 8192u);
   EXPECT_EQ(contents(copy), contents(index));
   // The read index goes on growing and erasing like any other.
   for (uint64_t i = 0; i < 2000; ++i) copy.insert(i << 40, i);
   // 7000 entries pass the fill limit of 6144 that 8192 buckets have, so the copy has grown on the
   // way.
   EXPECT_EQ(copy.getEntryCount(), 7000u);
   copy.erase(copy.lookup(uint64_t{5} << 40));
   EXPECT_EQ(copy.getEntryCount(), 6999u);
}

TEST(HashIndexTest, ReadOfTwelveEntriesSizesTheDirectoryWithoutGrowth) {
   std::initializer_list<uint64_t> values = {12, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12};
   HashIndex index;
   readForm(index, words(values));
   // Twelve single inserts would have grown to 32 buckets. A read sizes the directory once for the
   // count, so the index may start exactly at its fill limit.
   EXPECT_EQ(index.getHashTableSize(), 16u);
   EXPECT_EQ(index.getFillLimit(), 12u);
   EXPECT_EQ(index.getEntryCount(), 12u);
   for (uint64_t i = 1; i <= 12; ++i) EXPECT_EQ(payloadsOf(index, i), std::multiset<uint64_t>{i});
}

TEST(HashIndexTest, DamagedFormsLeaveTheIndexCleared) {
   struct Case {
      std::vector<uint8_t> form;
      const char* state;
      const char* message;
   };
   const char* corrupted = "The Norda database is physically corrupted: Norda detected an invalid `HashIndex.EntryCount` record.";
   // A count above 2^48 is refused by its value. Exactly 2^48 is still allowed and fails because
   // no entries follow, as does a count of 3 with two entries. The last form is too short even for
   // the count.
   for (const Case& c : {Case{words({(uint64_t{1} << 48) + 1}), "XX001", corrupted},
                         Case{words({~uint64_t{0}}), "XX001", corrupted},
                         Case{words({uint64_t{1} << 48}), "58030", "chunk overrun"},
                         Case{words({3, 1, 1, 2, 2}), "58030", "chunk overrun"}, Case{{1, 0, 0}, "58030", "chunk overrun"}}) {
      HashIndex index;
      // Gives the failing read something to drop: the old entry must not survive it.
      index.insert(5, 5);
      test::expectRuntimeError([&] { readForm(index, c.form); }, c.state, c.message);
      EXPECT_EQ(index.getEntryCount(), 0u);
      EXPECT_EQ(index.getHashTableSize(), 0u);
      EXPECT_EQ(index.lookup(5), nullptr);
      EXPECT_EQ(writtenForm(index), words({0}));
   }
}

TEST(HashIndexTest, ClearAndInitReturnToTheEmptyState) {
   HashIndex index;
   for (uint64_t i = 0; i < 100; ++i) index.insert(i << 50, i);
   index.clear();
   EXPECT_EQ(index.getEntryCount(), 0u);
   EXPECT_EQ(index.getHashTableSize(), 0u);
   // The pool gives up its chunks too, so pointers to entries from before are dead.
   EXPECT_EQ(index.getPool().getChunkList(), nullptr);
   EXPECT_EQ(index.lookup(0), nullptr);
   index.insert(1, 2);
   EXPECT_EQ(index.getHashTableSize(), 16u);

   // Raw bytes on which no constructor has run: init has to set the whole state, and destroy must
   // be called by hand because nothing else ends the object.
   alignas(HashIndex) unsigned char storage[sizeof(HashIndex)];
   auto& placed = *reinterpret_cast<HashIndex*>(storage);
   HashIndex::init(placed);
   placed.insert(3, 4);
   EXPECT_EQ(placed.lookup(3)->data, 4u);
   HashIndex::destroy(placed);
}

}
}
