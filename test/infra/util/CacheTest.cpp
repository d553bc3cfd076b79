/*
 * Exercises a least-recently-used cache of shared data objects, in a form that owns its data and
 * one whose entries lapse when the data dies. The policy given at construction decides what an
 * insert refuses or evicts, and evicted data carries the reason, which the tests read from a
 * pointer they kept. Entry count, total size and the memory tracker's charge must agree, so the
 * tests leave their caches empty for the fixture's last check. Where debug logging is on, the
 * records are read back through a log capture.
 */
#include "infra/util/Cache.hpp"
#include "infra/util/ExternalTableCache.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/ReclaimableObject.hpp"

#include "LogTestSupport.hpp"
#include "test/infra/util/MemoryLimitTestSupport.hpp"

#include <gtest/gtest.h>

#include <any>
#include <new>
#include <thread>

namespace norda {
namespace {

using Reason = CacheableData::EvictionReason;
using Owning = Cache<1>;
using NonOwning = Cache<0>;

// The setting is global, so tests change it under a ScopedSetting to keep the change from reaching
// other tests.
Setting<unsigned long long> testCacheEntries(SettingOptions::Mutable, "test_cache_entries", "Entries of the test cache", 3);
// Only the act of changing it matters; no test here reads its value.
Setting<bool> testCacheFlushTrigger(SettingOptions::Mutable, "test_cache_flush_trigger", "Changing it empties the test cache", false);

// The estimate is simply the number given to the constructor and no memory of that size is
// allocated, which lets tests choose exact charges.
class Data : public CacheableData {
   public:
   explicit Data(uint64_t size) : size(size) {}
   uint64_t estimateSize() const override { return size; }
   uint64_t size;
};

std::shared_ptr<Data> data(uint64_t size = 2) { return std::make_shared<Data>(size); }

// Bytes charged for an entry: the data's estimate, the key's length and 98.
constexpr uint64_t charge(uint64_t dataSize, const char* key) { return dataSize + std::char_traits<char>::length(key) + 98; }

// C appears only inside nested type names, from which it can't be deduced, so callers must spell
// it out as in keep<Owning>(2).
template <class C>
std::unique_ptr<typename C::EvictionPolicy> keep(int64_t n) {
   return std::make_unique<typename C::KeepNEntriesPolicy>(n);
}

class CacheTest : public testing::Test {
   protected:
   // Runs after the test body's locals are gone. Anything still charged then was never given back
   // by a cache.
   void TearDown() override { EXPECT_EQ(tracker.current.load(), 0u); }

   // Checks the counters against the tracker.
   template <class C>
   void expectTotals(C& cache, int64_t entries, uint64_t bytes) {
      EXPECT_EQ(cache.getEntryCount(), entries);
      EXPECT_EQ(cache.getTotalSize(), bytes);
      EXPECT_EQ(tracker.current.load(), bytes);
   }

   // A limit of 0 refuses no charge here. As a fixture member the tracker outlives the caches that
   // the test bodies create on it.
   LimitingTracker tracker{"test_cache", 0, nullptr};
};

TEST_F(CacheTest, HitsMovesToMostRecentAndMissesGiveNull) {
   Owning cache("Test", keep<Owning>(10), &tracker, false);
   EXPECT_TRUE(cache.isEnabled());
   auto a = data(5), b = data(7);
   EXPECT_TRUE(cache.insert(Owning::Key("a"), a, false));
   EXPECT_TRUE(cache.insert(Owning::Key("b"), b, false));
   // The charges are 5 + 1 + 98 = 104 and 7 + 1 + 98 = 106, 210 in total.
   expectTotals(cache, 2, charge(5, "a") + charge(7, "b"));
   EXPECT_EQ(cache.leastRecentlyUsedEntry()->data, a);

   // The hit makes "a" the most recently used, which leaves "b" as the next one to be evicted.
   EXPECT_EQ(cache.get(Owning::Key("a")), a);
   EXPECT_EQ(cache.leastRecentlyUsedEntry()->data, b);
   EXPECT_EQ(cache.get(Owning::Key("c")), nullptr);
   EXPECT_TRUE(cache.contains(Owning::Key("b")));
   EXPECT_FALSE(cache.contains(Owning::Key("c")));
   // contains leaves the order alone.
   EXPECT_EQ(cache.leastRecentlyUsedEntry()->data, b);

   EXPECT_TRUE(cache.remove(Owning::Key("a"), Reason::EntryDropped));
   EXPECT_FALSE(cache.remove(Owning::Key("a"), Reason::EntryDropped));
   expectTotals(cache, 1, charge(7, "b"));
   // clear returns the bytes it released, and 0 for a cache that is already empty.
   EXPECT_EQ(cache.clear(), charge(7, "b"));
   expectTotals(cache, 0, 0);
   EXPECT_EQ(cache.clear(), 0u);
   EXPECT_EQ(cache.leastRecentlyUsedEntry(), nullptr);
}

TEST_F(CacheTest, EntryLimitZeroEvictsAtOnce) {
   Owning cache("Test", keep<Owning>(0), &tracker, false);
   EXPECT_FALSE(cache.isEnabled());
   auto d = data();
   // The insert counts as successful although the entry is evicted before the call returns. A
   // limit of zero entries thus shows up in the eviction reason, not in the result.
   EXPECT_TRUE(cache.insert(Owning::Key("k"), d, false));
   EXPECT_EQ(d->evictionReason, Reason::EntryLimit);
   expectTotals(cache, 0, 0);
}

TEST_F(CacheTest, EntryLimitEvictsLeastRecentlyUsed) {
   Owning cache("Test", keep<Owning>(2), &tracker, false);
   auto a = data(), b = data(), c = data();
   cache.insert(Owning::Key("a"), a, false);
   cache.insert(Owning::Key("b"), b, false);
   // Without this hit "a" would be the oldest entry and the third insert would evict it instead of
   // "b".
   cache.get(Owning::Key("a"));
   cache.insert(Owning::Key("c"), c, false);
   EXPECT_EQ(b->evictionReason, Reason::EntryLimit);
   EXPECT_FALSE(cache.contains(Owning::Key("b")));
   EXPECT_TRUE(cache.contains(Owning::Key("a")));
   expectTotals(cache, 2, charge(2, "a") + charge(2, "c"));
   cache.clear();
}

TEST_F(CacheTest, SizeLimitRefusesLargeEntriesAndEvictsOldest) {
   test::LogCapture capture;
   // The limit is 2 * (10 + 1 + 98) = 218 bytes. "big" needs 1000 + 3 + 98 = 1101, more than the
   // whole cache may hold, and is refused outright. Three small entries would need 327, so the
   // third insert pushes out "a".
   Owning cache("Sized", std::make_unique<Owning::LimitCacheSizePolicy>(2 * charge(10, "a")), &tracker, true);
   EXPECT_FALSE(cache.insert(Owning::Key("big"), data(1000), false));
   expectTotals(cache, 0, 0);
   auto a = data(10), b = data(10), c = data(10);
   cache.insert(Owning::Key("a"), a, false);
   cache.insert(Owning::Key("b"), b, false);
   cache.insert(Owning::Key("c"), c, false);
   EXPECT_EQ(a->evictionReason, Reason::SizeLimit);
   expectTotals(cache, 2, 2 * charge(10, "a"));
   cache.clear();

   auto refused = capture.only("cache-entry-not-cachable");
   const JSONNode& v = refused->findChild("v");
   EXPECT_EQ(v.findChild("cache-name").readString(), "Sized");
   EXPECT_EQ(v.findChild("entry-key").readString(), "big");
   EXPECT_EQ(v.findChild("entry-size-estimate").readInt(), int64_t(charge(1000, "big")));
   EXPECT_EQ(v.findChild("reason").readString(), "cache policy");
   auto evicted = capture.only("cache-evict");
   EXPECT_EQ(evicted->findChild("v").findChild("entry-key").readString(), "a");
   // The size in the eviction record is that of "b" and "c" together, so the new entry is already
   // counted when "a" goes.
   EXPECT_EQ(evicted->findChild("v").findChild("new-cache-size").readInt(), int64_t(2 * charge(10, "b")));
   // The refused entry leaves no insert record; the three come from "a", "b" and "c".
   EXPECT_EQ(capture.records("cache-insert").size(), 3u);
}

TEST_F(CacheTest, ExistingKeyWithoutReplaceKeepsTheOldEntry) {
   test::LogCapture capture;
   Owning cache("Test", keep<Owning>(10), &tracker, true);
   auto first = data(1), second = data(50);
   cache.insert(Owning::Key("k"), first, false);
   cache.insert(Owning::Key("other"), data(), false);
   EXPECT_FALSE(cache.insert(Owning::Key("k"), second, false));
   // The refused insert doesn't count as a use: "k" is still the least recently used entry, with
   // its first data and its first charge.
   EXPECT_EQ(cache.leastRecentlyUsedEntry()->data, first);
   expectTotals(cache, 2, charge(1, "k") + charge(2, "other"));
   cache.clear();
   EXPECT_EQ(capture.records("cache-insert").size(), 2u);
}

TEST_F(CacheTest, ReplaceRetiresTheOldEntry) {
   test::LogCapture capture;
   Owning cache("Test", keep<Owning>(10), &tracker, true);
   EXPECT_TRUE(cache.insert(Owning::Key("k"), data(1), false));
   // Holding on to the entry itself shows what becomes of a stale handle. Replacing clears its
   // key, and removing it afterwards returns false without touching the new entry under the same
   // key.
   auto old = cache.leastRecentlyUsedEntry();
   auto replacement = data(20);
   EXPECT_TRUE(cache.insert(Owning::Key("k"), replacement, true));
   EXPECT_EQ(old->key, nullptr);
   EXPECT_FALSE(cache.removeEntry(old, Reason::EntryDropped));
   EXPECT_EQ(cache.get(Owning::Key("k")), replacement);
   // Only the replacement is charged, 20 + 1 + 98 = 119 bytes; the old entry's 100 were given
   // back.
   expectTotals(cache, 1, charge(20, "k"));

   auto current = cache.leastRecentlyUsedEntry();
   EXPECT_TRUE(cache.removeEntry(current, Reason::SizeLimit));
   EXPECT_EQ(replacement->evictionReason, Reason::SizeLimit);
   expectTotals(cache, 0, 0);

   auto inserts = capture.records("cache-insert");
   ASSERT_EQ(inserts.size(), 2u);
   EXPECT_FALSE(inserts[0]->findChild("v").findChild("replaced").readBool());
   EXPECT_TRUE(inserts[1]->findChild("v").findChild("replaced").readBool());
   EXPECT_EQ(inserts[1]->findChild("v").findChild("new-cache-size").readInt(), int64_t(charge(20, "k")));
   // The single hit comes from get. Looking up the least recently used entry records none.
   EXPECT_EQ(capture.records("cache-hit").size(), 1u);
}

TEST_F(CacheTest, NonOwningEntryExpiresWithItsData) {
   test::LogCapture capture;
   NonOwning cache("Weak", keep<NonOwning>(10), &tracker, true);
   auto held = data(4);
   EXPECT_TRUE(cache.insert(NonOwning::Key("k"), held, false));
   EXPECT_TRUE(cache.contains(NonOwning::Key("k")));
   expectTotals(cache, 1, charge(4, "k"));
   // This was the last reference to the data, as the cache holds none of its own. The entry is
   // gone from the counters once contains and get have met it.
   held.reset();
   EXPECT_FALSE(cache.contains(NonOwning::Key("k")));
   EXPECT_EQ(cache.get(NonOwning::Key("k")), nullptr);
   expectTotals(cache, 0, 0);
   EXPECT_EQ(capture.only("cache-miss")->findChild("v").findChild("key").readString(), "k");
   EXPECT_EQ(capture.only("cache-evict")->findChild("v").findChild("cache-name").readString(), "Weak");
}

TEST_F(CacheTest, NoRecordsWithoutDebugLogging) {
   test::LogCapture capture;
   // With room for one entry, the second insert also evicts, so all three kinds of event happen
   // and each would leave a record if logging were on.
   Owning cache("Quiet", keep<Owning>(1), &tracker, false);
   cache.insert(Owning::Key("a"), data(), false);
   cache.insert(Owning::Key("b"), data(), false);
   cache.get(Owning::Key("b"));
   cache.clear();
   for (auto* key : {"cache-insert", "cache-evict", "cache-hit"}) EXPECT_TRUE(capture.records(key).empty()) << key;
}

TEST_F(CacheTest, LoweringTheEntrySettingEvictsAtOnce) {
   test::ScopedSetting<unsigned long long> limit(testCacheEntries, 4);
   // The policy takes the setting itself rather than a number, which is what lets a later change
   // reach the cache.
   Owning cache("Test", std::make_unique<Owning::KeepNEntriesPolicy>(testCacheEntries), &tracker, false);
   std::vector<std::shared_ptr<Data>> held;
   for (const char* key : {"a", "b", "c", "d"}) {
      held.push_back(data());
      cache.insert(Owning::Key(key), held.back(), false);
   }
   EXPECT_EQ(cache.getEntryCount(), 4);
   // No cache method is called between this change and the count, so the change itself must evict.
   // The scoped setting above restores the value afterwards.
   testCacheEntries.setAnyValue(std::any(1ull));
   EXPECT_EQ(cache.getEntryCount(), 1);
   // The three oldest go, in the order they were inserted; "d", the newest, stays.
   for (int i = 0; i < 3; ++i) EXPECT_EQ(held[i]->evictionReason, Reason::EntryLimit) << i;
   EXPECT_TRUE(cache.contains(Owning::Key("d")));
   cache.clear();
}

TEST_F(CacheTest, FlushListenerEmptiesTheCache) {
   Owning cache("Test", keep<Owning>(10), &tracker, false);
   Owning::FlushListener flush(cache);
   // The listener is called once the new value is in place, and empties the cache it was built
   // with.
   testCacheFlushTrigger.registerListener(flush, SettingBase::SettingListener::InvocationTime::After);
   cache.insert(Owning::Key("a"), data(), false);
   {
      test::ScopedSetting<bool> change(testCacheFlushTrigger, true);
      expectTotals(cache, 0, 0);
   }
   // The listener is a local object registered with a global setting, so it must be taken off
   // before it and the cache go out of scope.
   flush.unregister();
}

TEST_F(CacheTest, CombinedPolicyAppliesEveryMember) {
   auto combined = std::make_unique<Owning::CombinedEvictionPolicy>();
   combined->add(std::make_unique<Owning::LimitCacheSizePolicy>(400));
   combined->add(keep<Owning>(2));
   Owning cache("Test", std::move(combined), &tracker, false);
   EXPECT_TRUE(cache.isEnabled());
   // One member's refusal is enough: 400 + 1 + 98 = 499 bytes exceed the size limit of 400, though
   // the entry limit has room.
   EXPECT_FALSE(cache.insert(Owning::Key("a"), data(400), false));
   auto a = data(), b = data(), c = data();
   cache.insert(Owning::Key("a"), a, false);
   cache.insert(Owning::Key("b"), b, false);
   cache.insert(Owning::Key("c"), c, false);
   // Three entries of 101 bytes make 303, within the size limit, so it is the limit of two entries
   // that evicts "a".
   EXPECT_EQ(a->evictionReason, Reason::EntryLimit);
   // "d" is charged 349 bytes, making 551 with "b" and "c". Dropping "b" leaves 450, still above
   // 400, so "c" goes too. Both report the size limit, although three entries also exceed the
   // entry limit.
   auto big = data(250);
   cache.insert(Owning::Key("d"), big, false);
   EXPECT_EQ(b->evictionReason, Reason::SizeLimit);
   EXPECT_EQ(c->evictionReason, Reason::SizeLimit);
   expectTotals(cache, 1, charge(250, "d"));
   cache.clear();

   auto disabled = std::make_unique<Owning::CombinedEvictionPolicy>();
   disabled->add(keep<Owning>(5));
   disabled->add(std::make_unique<Owning::LimitCacheSizePolicy>(0));
   // A single member with a limit of zero disables the whole combination, even though the other
   // one would keep five entries.
   EXPECT_FALSE(Owning("Off", std::move(disabled), nullptr, false).isEnabled());
}

TEST_F(CacheTest, TimeLimitEvictsEntriesOlderThanTheLimit) {
   Owning keepAll("Timed", std::make_unique<TimeLimitEvictionPolicy>(std::chrono::hours(1)), &tracker, false);
   keepAll.insert(Owning::Key("a"), data(), false);
   // The entry is far younger than an hour, so asking for eviction must leave it in place.
   keepAll.evictIfNeeded();
   EXPECT_EQ(keepAll.getEntryCount(), 1);
   keepAll.clear();

   Owning expiring("Timed", std::make_unique<TimeLimitEvictionPolicy>(std::chrono::nanoseconds(1)), &tracker, false);
   auto d = data();
   expiring.insert(Owning::Key("a"), d, false);
   // The coarse clock moves in steps of a few milliseconds.
   auto inserted = FastTimestamp::now();
   while (FastTimestamp::now().nanoseconds() - inserted.nanoseconds() < 2000000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
   // The clock has moved at least 2 ms past a reading taken after the insert, so the entry is
   // certainly older than the limit of 1 ns.
   expiring.evictIfNeeded();
   EXPECT_EQ(d->evictionReason, Reason::EntryExpired);
   expectTotals(expiring, 0, 0);
}

TEST_F(CacheTest, RefusedChargeLeavesNoEntry) {
   norda::test::ImmediateMemoryRefusals refusals;
   LimitingTracker small("small_cache", 100, nullptr);
   Owning cache("Test", keep<Owning>(10), &small, false);
   // The cache's own policy would accept the entry. The tracker refuses, since 500 + 1 + 98 = 599
   // bytes exceed its limit of 100, and the exception reaches the caller with both counters
   // unchanged.
   EXPECT_THROW(cache.insert(Owning::Key("k"), data(500), false), std::bad_alloc);
   EXPECT_EQ(cache.getEntryCount(), 0);
   EXPECT_EQ(cache.getTotalSize(), 0u);
   EXPECT_EQ(small.current.load(), 0u);
   // The lock was released.
   EXPECT_EQ(cache.get(Owning::Key("k")), nullptr);
}

// The interleaving differs from run to run, so only rules that hold for every order are checked:
// the entry limit, and the tracker agreeing with the cache's size.
TEST_F(CacheTest, ConcurrentUseKeepsTheCountsConsistent) {
   Owning cache("Test", keep<Owning>(16), &tracker, false);
   std::vector<std::thread> threads;
   for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
         for (int i = 0; i < 2000; ++i) {
            // 7 and 40 share no factor, so each thread cycles through all 40 keys and the threads
            // collide on them. With room for only 16 entries, eviction goes on throughout.
            std::string key = std::to_string((i * 7 + t) % 40);
            // Every third step inserts, replacing an existing key when i is even. Multiples of 11
            // that aren't multiples of 3 remove, and the remaining steps look up.
            if (i % 3 == 0)
               cache.insert(Owning::Key(key), data(i % 5), i % 2 == 0);
            else if (i % 11 == 0)
               cache.remove(Owning::Key(key), Reason::EntryDropped);
            else
               cache.get(Owning::Key(key));
         }
      });
   // The counters are compared only after all threads have ended, since separate reads during the
   // run could see different states.
   for (auto& thread : threads) thread.join();
   EXPECT_LE(cache.getEntryCount(), 16);
   EXPECT_EQ(tracker.current.load(), cache.getTotalSize());
   uint64_t total = cache.getTotalSize();
   EXPECT_EQ(cache.clear(), total);
}

TEST_F(CacheTest, ExternalTableCacheFollowsItsSettings) {
   test::ScopedSetting<unsigned long long> size(externalTableCacheSize, 2);
   ExternalTableCache cache(&tracker);
   EXPECT_EQ(cache.getName(), "ExternalTableCache");
   EXPECT_FALSE(cache.debugLogging);
   {
      // The flag follows the setting while the cache exists: it turns on with the change and off
      // again when the scope restores the old value.
      test::ScopedSetting<bool> debug(logExternalTableCache, true);
      EXPECT_TRUE(cache.debugLogging);
   }
   EXPECT_FALSE(cache.debugLogging);
   // The pointers are kept in locals so that the data stays alive, and an entry can vanish only
   // through the limit of two.
   auto a = data(), b = data(), c = data();
   cache.insert(NonOwning::Key("a"), a, true);
   cache.insert(NonOwning::Key("b"), b, true);
   cache.insert(NonOwning::Key("c"), c, true);
   EXPECT_EQ(a->evictionReason, Reason::EntryLimit);
   EXPECT_EQ(cache.getEntryCount(), 2);
   // Lowering the setting to 0 empties the cache at once, with no further insert.
   externalTableCacheSize.setAnyValue(std::any(0ull));
   EXPECT_EQ(cache.getEntryCount(), 0);
}

TEST(CacheableData, ReasonNames) {
   EXPECT_STREQ(CacheableData::evictionReasonName(Reason::SizeLimit), "size-limit");
   EXPECT_STREQ(CacheableData::evictionReasonName(Reason::EntryLimit), "entry-limit");
   EXPECT_STREQ(CacheableData::evictionReasonName(Reason::EntryExpired), "entry-expired");
   EXPECT_STREQ(CacheableData::evictionReasonName(Reason::EntryDropped), "entry-dropped");
}

}
}
