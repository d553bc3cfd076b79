// Tests of the spooling hash group-by against a grouping in a std::map: in memory, spilled to partitions, partitions
// split by hash range, many spills, hashes spanning few values, groups of one hash produced in passes, tuples of
// several sizes; a group larger than the budget, cancellation and failures while reading partitions and passes, a
// repeated production, a rerun, and the segment given back on every way out.
#include "rts/operator/SpoolingHashGroupify.hpp"

#include "SpoolingTestSupport.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/segment/DatabasePartition.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <utility>
#include <vector>

namespace norda {
namespace {

// A group tuple: its key, then the aggregate state (a sum and a count), then (key + ordinal) % 4 padding steps, so
// that tuples differ in size, those of one group too.
struct Group {
   int64_t key;
   int64_t sum;
   int64_t count;
};

uint32_t sizeOf(int64_t key, size_t ordinal, uint32_t step) {
   return static_cast<uint32_t>(sizeof(Group) + step * ((static_cast<uint64_t>(key) + ordinal) % 4));
}

Group readGroup(const void* at) {
   Group group;
   std::memcpy(&group, at, sizeof(group));
   return group;
}

enum class HashMode { Mixed, Narrow, Two, Constant };

uint64_t hashOf(HashMode mode, int64_t key) {
   switch (mode) {
      case HashMode::Mixed: return static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ull;
      case HashMode::Narrow: return 5000 + static_cast<uint64_t>(key) % 11;
      // Far apart, in one top partition.
      case HashMode::Two: return key % 2 == 0 ? 100 : 100000;
      case HashMode::Constant: return 7;
   }
   return 0;
}

struct Totals {
   int64_t sum = 0;
   int64_t count = 0;
   bool operator==(const Totals&) const = default;
};

struct Seen {
   std::map<int64_t, Totals> groups;
   // Groups produced more than once.
   int64_t repeated = 0;
   void* queryState = nullptr;
   void* threadState = nullptr;
   int64_t merges = 0;
   // Failures injected while groups are produced: at the nth group handed over (from 1) the consumer cancels the
   // query or throws; with throwInLaterMerge the first merge after a group was handed over throws.
   int64_t cancelAtGroup = 0;
   int64_t throwAtGroup = 0;
   bool throwInLaterMerge = false;
   QueryResources* resources = nullptr;

   static bool merge(QueryResources&, void* existing, const void* incoming, const LambdaHolder* holder) {
      Seen& seen = *static_cast<Seen*>(const_cast<void*>(holder->context.load()));
      Group a = readGroup(existing), b = readGroup(incoming);
      if (seen.throwInLaterMerge && !seen.groups.empty()) throw RuntimeException(makeSqlstate("22003"), LocalizedString::fromText("injected"));
      if (a.key != b.key) return false;
      a.sum += b.sum;
      a.count += b.count;
      std::memcpy(existing, &a, sizeof(a));
      ++seen.merges;
      return true;
   }
   static void consume(void* queryState, void* threadState, const void* tuple, const LambdaHolder* holder) {
      Seen& seen = *static_cast<Seen*>(const_cast<void*>(holder->context.load()));
      seen.queryState = queryState;
      seen.threadState = threadState;
      Group group = readGroup(tuple);
      auto [at, fresh] = seen.groups.try_emplace(group.key, Totals{group.sum, group.count});
      if (!fresh) ++seen.repeated;
      const auto handedOver = static_cast<int64_t>(seen.groups.size()) + seen.repeated;
      if (handedOver == seen.cancelAtGroup) seen.resources->cancel();
      if (handedOver == seen.throwAtGroup) throw RuntimeException(makeSqlstate("22012"), LocalizedString::fromText("injected"));
   }
};

struct Case {
   const char* name;
   uint32_t tuples;
   int64_t keyRange;
   HashMode hash;
   uint64_t budget;
   bool expectSpill;
   // The padding step of the tuples' sizes.
   uint32_t sizeStep = 4;
};

std::vector<int64_t> makeKeys(uint32_t count, int64_t keyRange, uint32_t seed) {
   std::mt19937_64 random(seed);
   std::vector<int64_t> keys;
   // A third of the tuples fall on key 0, one group that is merged in every spill.
   for (uint32_t i = 0; i < count; ++i) keys.push_back(random() % 3 == 0 ? 0 : static_cast<int64_t>(random() % static_cast<uint64_t>(keyRange)));
   return keys;
}

std::map<int64_t, Totals> naiveGrouping(const std::vector<int64_t>& keys) {
   std::map<int64_t, Totals> groups;
   for (size_t i = 0; i < keys.size(); ++i) {
      Totals& totals = groups[keys[i]];
      totals.sum += static_cast<int64_t>(i);
      ++totals.count;
   }
   return groups;
}

class SpoolingHashGroupifyTest : public testing::Test {
   protected:
   SpoolingHashGroupifyTest() {
      seen.resources = &query->resources;
      mergeHolder.entry = reinterpret_cast<const void*>(&Seen::merge);
      mergeHolder.context = &seen;
      consumeHolder.entry = reinterpret_cast<const void*>(&Seen::consume);
      consumeHolder.context = &seen;
   }
   ~SpoolingHashGroupifyTest() override { release(); }

   SpoolingHashGroupify& create(uint64_t budget) {
      SpoolingHashGroupify::initialize(storage.get(), query->resources, SpoolingHashGroupify::MergeFunction{Lambda(&mergeHolder)}, budget);
      created = true;
      return storage.get();
   }
   void release() {
      if (created) SpoolingHashGroupify::destroy(storage.get());
      created = false;
   }

   // One input cycle as generated code drives it; the tuple's sum is its ordinal.
   void feed(SpoolingHashGroupify& g, const std::vector<int64_t>& keys, HashMode hash, uint32_t sizeStep = 4) {
      g.startAcceptingData();
      for (size_t i = 0; i < keys.size(); ++i) {
         const uint32_t size = sizeOf(keys[i], i, sizeStep);
         auto* place = static_cast<uint8_t*>(g.storeInputTuple(size));
         const Group group{keys[i], static_cast<int64_t>(i), 1};
         std::memset(place, 0xAB, size);
         std::memcpy(place, &group, sizeof(group));
         g.storeInputTupleDone(hashOf(hash, keys[i]));
      }
      g.finishAcceptingData();
   }
   void produce(SpoolingHashGroupify& g) {
      seen.groups.clear();
      seen.repeated = 0;
      g.produceSpooledResults(TypedLambda<void(void*, void*, const void*)>{Lambda(&consumeHolder)}, &queryState, &threadState);
   }
   int64_t segmentCount() { return query->resources.getSpoolingPartition().getSegmentCount(); }

   std::unique_ptr<test::SpoolingQuery> query = std::make_unique<test::SpoolingQuery>(93);
   test::OperatorStorage<SpoolingHashGroupify> storage;
   bool created = false;
   LambdaHolder mergeHolder, consumeHolder;
   Seen seen;
   int queryState = 0, threadState = 0;
};

TEST_F(SpoolingHashGroupifyTest, GroupsMatchANaiveGrouping) {
   const Case cases[] = {
      {"in memory", 5000, 300, HashMode::Mixed, 1 << 20, false},
      {"spilled to partitions", 20000, 2000, HashMode::Mixed, 16384, true},
      // 20000 groups need far more than 16 partitions of 4 KiB: every partition is split, some again.
      {"partitions split by hash range", 40000, 20000, HashMode::Mixed, 4096, true},
      {"many spills of few groups", 30000, 60, HashMode::Mixed, 1024, true},
      {"hashes within 16 values", 8000, 200, HashMode::Narrow, 2048, true},
      {"one hash, groups fit", 3000, 20, HashMode::Constant, 4096, false},
      {"a budget below 160 bytes", 400, 3, HashMode::Mixed, 120, true},
      // Groups no hash split separates: produced in passes of as many groups as fit.
      {"one hash, groups beyond the budget", 6000, 2000, HashMode::Constant, 2048, true},
      {"one hash, few groups per pass", 1500, 400, HashMode::Constant, 400, true},
      // Tuples from 24 to 1524 bytes: once a large one no longer fits, a smaller one must not enter the pass, as the
      // records of its group may have gone to the next.
      {"one hash, tuples of very different sizes", 3000, 100, HashMode::Constant, 8192, true, 500},
      {"two hashes split apart, then passes", 8000, 3000, HashMode::Two, 2048, true},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::vector<int64_t> keys = makeKeys(c.tuples, c.keyRange, 17);
      SpoolingHashGroupify& g = create(c.budget);
      seen.merges = 0;
      feed(g, keys, c.hash, c.sizeStep);
      EXPECT_EQ(segmentCount(), c.expectSpill ? 1 : 0);
      produce(g);
      // The spools of passes are given back once the groups are out.
      EXPECT_EQ(segmentCount(), c.expectSpill ? 1 : 0);
      EXPECT_EQ(seen.repeated, 0);
      EXPECT_EQ(seen.groups, naiveGrouping(keys));
      EXPECT_EQ(seen.queryState, &queryState);
      EXPECT_EQ(seen.threadState, &threadState);
      // In memory every duplicate merges at once.
      if (!c.expectSpill) {
         EXPECT_EQ(seen.merges, static_cast<int64_t>(keys.size() - seen.groups.size()));
      }
      g.reset();
      EXPECT_EQ(segmentCount(), 0);
      release();
   }
}

TEST_F(SpoolingHashGroupifyTest, ARepeatedProductionGivesTheSameGroups) {
   const std::vector<int64_t> keys = makeKeys(30000, 15000, 3);
   const std::pair<uint64_t, HashMode> runs[] = {{uint64_t{1} << 20, HashMode::Mixed}, {4096, HashMode::Mixed}, {16384, HashMode::Constant}};
   for (auto [budget, hash] : runs) {
      SCOPED_TRACE(budget);
      SpoolingHashGroupify& g = create(budget);
      feed(g, keys, hash);
      produce(g);
      const std::map<int64_t, Totals> first = seen.groups;
      EXPECT_EQ(first, naiveGrouping(keys));
      produce(g);
      EXPECT_EQ(seen.repeated, 0);
      EXPECT_EQ(seen.groups, first);
      release();
      EXPECT_EQ(segmentCount(), 0);
   }
}

TEST_F(SpoolingHashGroupifyTest, ARerunStartsFromNoGroupsAndDropsTheEarlierSpill) {
   SpoolingHashGroupify& g = create(4096);
   feed(g, makeKeys(20000, 5000, 1), HashMode::Mixed);
   EXPECT_EQ(segmentCount(), 1);
   // The second cycle fits: the first cycle's segment is gone and its groups are not produced.
   const std::vector<int64_t> keys = makeKeys(50, 10, 2);
   feed(g, keys, HashMode::Mixed);
   EXPECT_EQ(segmentCount(), 0);
   produce(g);
   EXPECT_EQ(seen.groups, naiveGrouping(keys));
   // After a reset the object takes input again.
   g.reset();
   feed(g, keys, HashMode::Mixed);
   produce(g);
   EXPECT_EQ(seen.groups, naiveGrouping(keys));
}

TEST_F(SpoolingHashGroupifyTest, AGroupLargerThanTheBudgetIsRefusedAndTheSegmentGivenBack) {
   SpoolingHashGroupify& g = create(4096);
   g.startAcceptingData();
   const Group small{1, 1, 1};
   std::memcpy(g.storeInputTuple(sizeof(small)), &small, sizeof(small));
   g.storeInputTupleDone(hashOf(HashMode::Mixed, 1));
   try {
      g.storeInputTuple(8000);
      FAIL() << "a group larger than the budget was stored";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(e.state, makeSqlstate("54S01"));
   }
   EXPECT_EQ(segmentCount(), 1);
   // The destructor gives the segment back on the way out of the failed query.
   release();
   EXPECT_EQ(segmentCount(), 0);
}

// A cancellation or an error while the passes run ends the production and gives every pass's spool back at once.
TEST_F(SpoolingHashGroupifyTest, AFailureInAPassGivesItsSpoolsBack) {
   struct FailureCase {
      const char* name;
      int64_t cancelAtGroup;
      int64_t throwAtGroup;
      bool throwInLaterMerge;
      Sqlstate state;
   };
   const FailureCase cases[] = {
      {"cancelled by the first pass's consumer", 1, 0, false, makeSqlstate("57014")},
      {"the consumer fails in a later pass", 0, 900, false, makeSqlstate("22012")},
      {"a merge fails in a pass", 0, 0, true, makeSqlstate("22003")},
   };
   const std::vector<int64_t> keys = makeKeys(6000, 2000, 5);
   for (const FailureCase& c : cases) {
      SCOPED_TRACE(c.name);
      // A fresh query: the cancellation of the last one sticks to it.
      query.reset();
      query = std::make_unique<test::SpoolingQuery>(93);
      seen = Seen{};
      seen.resources = &query->resources;
      seen.cancelAtGroup = c.cancelAtGroup;
      seen.throwAtGroup = c.throwAtGroup;
      seen.throwInLaterMerge = c.throwInLaterMerge;
      SpoolingHashGroupify& g = create(2048);
      feed(g, keys, HashMode::Constant);
      try {
         produce(g);
         FAIL() << "the production ended without the failure";
      } catch (const RuntimeException& e) {
         EXPECT_EQ(e.state, c.state);
      }
      // Fewer groups than there are came out, and only the operator's own segment is left.
      EXPECT_LT(seen.groups.size(), naiveGrouping(keys).size());
      EXPECT_EQ(seen.repeated, 0);
      EXPECT_EQ(segmentCount(), 1);
      release();
      EXPECT_EQ(segmentCount(), 0);
   }
}

TEST_F(SpoolingHashGroupifyTest, CancellationStopsTheSpillingInput) {
   const std::vector<int64_t> keys = makeKeys(20000, 10000, 9);
   SpoolingHashGroupify& g = create(4096);
   g.startAcceptingData();
   query->resources.cancel();
   auto storeAll = [&] {
      for (int64_t key : keys) {
         const Group group{key, 0, 1};
         std::memcpy(g.storeInputTuple(sizeof(group)), &group, sizeof(group));
         g.storeInputTupleDone(hashOf(HashMode::Mixed, key));
      }
   };
   EXPECT_THROW(storeAll(), RuntimeException);
   release();
   EXPECT_EQ(segmentCount(), 0);
}

TEST_F(SpoolingHashGroupifyTest, CancellationStopsTheReadingOfPartitions) {
   SpoolingHashGroupify& g = create(4096);
   feed(g, makeKeys(20000, 10000, 9), HashMode::Mixed);
   query->resources.cancel();
   EXPECT_THROW(produce(g), RuntimeException);
   EXPECT_TRUE(seen.groups.empty());
   release();
   EXPECT_EQ(segmentCount(), 0);
}

}
}
