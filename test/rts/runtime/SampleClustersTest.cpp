// Tests of the spans of sampling: which spans each method keeps, their seeds and counts, the checked cluster factor,
// and the sampling of one span around its deleted tuples.
#include "rts/runtime/sampling/Sampling.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/partition/Partition.hpp"
#include "rts/runtime/query/MatchCollector.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/infra/util/UnlimitedMemoryRegion.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <numeric>
#include <set>
#include <vector>

namespace norda {
namespace {

using Sampler = Sampling::Sampler;
using Cluster = Sampler::Cluster;
using Method = Sampling::SamplingMethod;
// The comment on the large table below puts 100 spans at 13107200 tuples, so a span holds 131072.
// The sizes in these tests are chosen against that: 300000 tuples fill two spans and leave 37856
// for a third.
constexpr uint64_t width = Sampling::getSampleClusterSpanWidth();

// Partitions of the given sizes, some with deleted tuples.
struct Table {
   // The parameter hides the member of the same name and is empty after the move, so the body has
   // to read this->sizes.
   explicit Table(std::vector<uint64_t> sizes) : sizes(std::move(sizes)) {
      for (size_t p = 0; p < this->sizes.size(); ++p) {
         partitions.push_back(std::make_unique<Partition>(static_cast<uint32_t>(p)));
         // Every partition gets a collector, but only erase() attaches it, so live() can add up
         // all of them while untouched partitions keep their initial deleted set.
         deleted.push_back(std::make_unique<MatchCollector>(region));
      }
   }
   // Both ends are included: width to 2 * width - 1 deletes exactly one span. Further calls for
   // the same partition add to the same collector.
   void erase(size_t p, uint64_t first, uint64_t last) {
      for (uint64_t v = first; v <= last; ++v) deleted[p]->insert(v);
      partitions[p]->setDeletedRows(deleted[p].get());
   }
   uint64_t live() const {
      uint64_t total = std::accumulate(sizes.begin(), sizes.end(), uint64_t{0});
      for (const auto& d : deleted) total -= d->size();
      return total;
   }
   // The size callback reports all tuples, deleted ones included, while live() passes the
   // population without them. The fixed default seed makes two tables built alike comparable.
   std::vector<Cluster> build(uint64_t k, Method method, uint64_t seed = 11, double factor = 0.1) {
      return Sampler::buildClusters([&](uint64_t p) { return partitions[p].get(); }, [&](uint64_t p) { return sizes[p]; },
         [&](uint64_t p) { return partitions[p]->getDeletedRows(); }, sizes.size(), live(), k, width, method, seed, factor);
   }

   std::vector<uint64_t> sizes;
   std::vector<std::unique_ptr<Partition>> partitions;
   // Declared before the collectors that allocate from it: members are destroyed in reverse order,
   // so the region outlives them.
   test::UnlimitedMemoryRegion region;
   std::vector<std::unique_ptr<MatchCollector>> deleted;
};

uint64_t totalCount(const std::vector<Cluster>& clusters) {
   uint64_t total = 0;
   for (const Cluster& c : clusters) total += c.count;
   return total;
}

TEST(SampleClustersTest, BernoulliSpreadsExactlyKOverEverySpanOfEveryPartition) {
   // Partition 0 gives spans of 131072, 131072 and 37856 tuples, the empty partition 1 gives none
   // and partition 2 gives one full span, hence four.
   Table table({300000, 0, width});
   std::vector<Cluster> clusters = table.build(5000, Method::bernoulli);
   ASSERT_EQ(clusters.size(), 4u);
   const uint64_t begins[] = {0, width, 2 * width, 0};
   const uint64_t ends[] = {width, 2 * width, 300000, width};
   const size_t owners[] = {0, 0, 0, 2};
   std::set<uint64_t> seeds;
   for (size_t i = 0; i < clusters.size(); ++i) {
      EXPECT_EQ(clusters[i].partition, table.partitions[owners[i]].get()) << i;
      EXPECT_EQ(clusters[i].begin, begins[i]) << i;
      EXPECT_EQ(clusters[i].end, ends[i]) << i;
      EXPECT_EQ(clusters[i].deleted, 0u);
      // Samples are drawn without repetition, so a count above the live tuples could not be met.
      EXPECT_LE(clusters[i].count, clusters[i].liveTuples());
      seeds.insert(clusters[i].seed);
   }
   EXPECT_EQ(totalCount(clusters), 5000u);
   EXPECT_EQ(seeds.size(), 4u) << "every span has a seed of its own";
   // The small last span of partition 0 gets its share, not a whole span's.
   EXPECT_LT(clusters[2].count, clusters[0].count);
}

TEST(SampleClustersTest, TheSameSeedGivesTheSameSpansAndCounts) {
   // The partitions have 8 and 4 spans. Twelve are fewer than 100, so the system method keeps them
   // all here as well.
   Table table({1000000, 500000});
   for (Method method : {Method::bernoulli, Method::system}) {
      std::vector<Cluster> a = table.build(20000, method, 5), b = table.build(20000, method, 5), c = table.build(20000, method, 6);
      ASSERT_EQ(a.size(), b.size());
      for (size_t i = 0; i < a.size(); ++i) {
         EXPECT_EQ(a[i].begin, b[i].begin);
         EXPECT_EQ(a[i].count, b[i].count);
         EXPECT_EQ(a[i].seed, b[i].seed);
      }
      // Only the seeds must differ for another seed; the begins, and by chance even the counts,
      // may agree.
      EXPECT_NE(a[0].seed, c[0].seed);
   }
}

TEST(SampleClustersTest, SystemTakesEverySpanOfASmallTableAndWholeSpansWhenNearlyAllIsWanted) {
   Table table({400000});
   // 380000 >= 0.9 * 400000: whole spans in ascending order until k is reached, the rest dropped.
   std::vector<Cluster> whole = table.build(380000, Method::system);
   ASSERT_EQ(whole.size(), 3u);
   EXPECT_EQ(whole[0].begin, 0u);
   EXPECT_EQ(whole[0].count, width);
   EXPECT_EQ(whole[1].begin, width);
   EXPECT_EQ(whole[1].count, width);
   EXPECT_EQ(whole[2].begin, 2 * width);
   // The third span gets the remaining 117856 samples. The fourth, with the last 6784 tuples, is
   // not needed any more.
   EXPECT_EQ(whole[2].count, 380000 - 2 * width);

   // Fewer wanted: every span of a table below 100 spans, in ascending order, the samples distributed.
   std::vector<Cluster> spread = table.build(1000, Method::system);
   ASSERT_EQ(spread.size(), 4u);
   for (size_t i = 0; i < spread.size(); ++i) EXPECT_EQ(spread[i].begin, i * width);
   EXPECT_EQ(totalCount(spread), 1000u);
}

TEST(SampleClustersTest, SystemOnALargeTableCoversAShareOfItsSpans) {
   // 200 spans; the share is n * 0.1, but at least 100 spans (13107200 tuples).
   Table table({200 * width});
   std::vector<Cluster> clusters = table.build(10000, Method::system);
   // A tenth of 200 spans would be 20, so the lower limit of 100 decides.
   EXPECT_EQ(clusters.size(), 100u);
   EXPECT_EQ(totalCount(clusters), 10000u);
   // Strictly ascending begins also show that no span was picked twice.
   for (size_t i = 1; i < clusters.size(); ++i) EXPECT_LT(clusters[i - 1].begin, clusters[i].begin);
}

TEST(SampleClustersTest, FullyDeletedSpansAreDroppedWithoutChangingTheOtherSeeds) {
   Table live({3 * width});
   Table deleted({3 * width});
   // This empties the second span completely, while the next call takes ten tuples from the third
   // and leaves it in use.
   deleted.erase(0, width, 2 * width - 1);
   deleted.erase(0, 2 * width + 10, 2 * width + 19);
   std::vector<Cluster> all = live.build(1000, Method::bernoulli);
   std::vector<Cluster> rest = deleted.build(1000, Method::bernoulli);
   ASSERT_EQ(all.size(), 3u);
   ASSERT_EQ(rest.size(), 2u);
   EXPECT_EQ(rest[0].seed, all[0].seed);
   EXPECT_EQ(rest[1].begin, 2 * width);
   // The dropped span still uses up its seed. The third span, now at index 1, therefore keeps the
   // seed it has at index 2 of the table without deletions.
   EXPECT_EQ(rest[1].seed, all[2].seed);
   EXPECT_EQ(rest[1].deleted, 10u);
   EXPECT_EQ(totalCount(rest), 1000u);
}

TEST(SampleClustersTest, NoSpansWithoutSamplesOrWithClusterFactorZero) {
   Table table({1000});
   for (Method method : {Method::bernoulli, Method::system}) {
      EXPECT_TRUE(table.build(0, method).empty());
      // Factor zero switches off both methods, although the Bernoulli one takes every span
      // whenever it is on.
      EXPECT_TRUE(table.build(10, method, 11, 0.0).empty());
      // A partition that is null, with size and population zero, must give no span even though 10
      // samples are wanted.
      EXPECT_TRUE(Sampler::buildClusters([](uint64_t) { return nullptr; }, [](uint64_t) { return 0; }, [](uint64_t) { return nullptr; }, 1, 0, 10, width,
         method, 1, 0.1).empty());
   }
   Table empty({0, 0});
   EXPECT_TRUE(empty.build(10, Method::bernoulli).empty());
}

TEST(SampleClustersTest, AMissingCallbackIsABadFunctionCall) {
   // Five live tuples and one wanted sample rule out the early empty results, so the empty
   // partition callback is really called and std::function throws.
   EXPECT_THROW(Sampler::buildClusters({}, [](uint64_t) { return 5; }, [](uint64_t) { return nullptr; }, 1, 5, 1, width, Method::bernoulli, 1, 0.1),
      std::bad_function_call);
}

TEST(SampleClustersTest, SamplesGoToLiveTuplesEvenWhenTheCountIncludesDeletedOnes) {
   Table table({2 * width});
   table.erase(0, width, width + 99);
   // The caller's population counts the 100 deleted tuples as well.
   std::vector<Cluster> clusters = Sampler::buildClusters([&](uint64_t) { return table.partitions[0].get(); },
      [](uint64_t) { return 2 * width; }, [&](uint64_t) { return table.partitions[0]->getDeletedRows(); }, 1, 2 * width, 2 * width, width, Method::bernoulli, 3, 0.1);
   ASSERT_EQ(clusters.size(), 2u);
   EXPECT_EQ(clusters[0].count, width);
   // The second span is capped at its live tuples. The counts therefore add up to 2 * width - 100,
   // which is 100 fewer than were asked for.
   EXPECT_EQ(clusters[1].count, width - 100);
}

// Ranges handed to the callback avoid deleted tuples, hold at most 1024 samples each and add up to the count; the
// ids drawn in them are distinct and live.
TEST(SampleClustersTest, ASpanIsSampledAroundItsDeletedTuples) {
   Table table({width});
   table.erase(0, 0, 99);
   table.erase(0, 5000, 5999);
   table.erase(0, width - 50, width - 1);
   // The deletions cover the start, the middle and the end of the span: 100 + 1000 + 50 = 1150
   // tuples. The live ones are 100 to 4999 and 6000 to width - 51.
   std::vector<Cluster> clusters = table.build(20000, Method::bernoulli);
   ASSERT_EQ(clusters.size(), 1u);
   EXPECT_EQ(clusters[0].deleted, 1150u);
   std::vector<uint64_t> first;
   // The passes seed the sampler with 2 and then 1. Equal ids can therefore only come from the
   // seed stored in the span.
   for (int pass = 0; pass < 2; ++pass) {
      Sampler sampler(pass ? 1 : 2);
      std::vector<uint64_t> ids;
      EXPECT_TRUE(sampler.sampleCluster(clusters[0], [&](Partition* partition, uint64_t begin, uint64_t end, uint64_t count) {
         EXPECT_EQ(partition, table.partitions[0].get());
         EXPECT_LE(count, Sampler::internalBatchSize);
         EXPECT_EQ(table.deleted[0]->countInRange(begin, end), 0u) << begin << ".." << end;
         std::vector<uint64_t> out(count);
         // The ids are drawn from the sampler that is running sampleCluster(), so both share one
         // random sequence. The end of the range is exclusive, and cutting the buffer to what was
         // written lets a shortfall show in the total below.
         out.resize(sampler.sampleDirectRaw(out.data(), count, end - begin, begin));
         ids.insert(ids.end(), out.begin(), out.end());
         return true;
      }));
      EXPECT_EQ(ids.size(), 20000u);
      // The set spans all ranges, so an id drawn in two different callbacks is noticed too.
      EXPECT_EQ(std::set<uint64_t>(ids.begin(), ids.end()).size(), ids.size());
      for (uint64_t id : ids) ASSERT_FALSE(table.deleted[0]->count(id)) << id;
      // The span's own seed decides its sample, whatever the sampler was seeded with before.
      if (pass == 0)
         first = ids;
      else
         EXPECT_EQ(ids, first);
   }
}

TEST(SampleClustersTest, ACallbackThatStopsEndsTheSpan) {
   Table table({width});
   table.erase(0, 100, 199);
   // With at most 1024 samples a call, 5000 samples need at least five calls. Ending after two is
   // thus a real stop and not the natural end of the span.
   std::vector<Cluster> clusters = table.build(5000, Method::bernoulli);
   ASSERT_EQ(clusters.size(), 1u);
   Sampler sampler;
   int calls = 0;
   // The callback returns true on its first call and false on its second, and sampleCluster()
   // hands that false on as its own result.
   EXPECT_FALSE(sampler.sampleCluster(clusters[0], [&](Partition*, uint64_t, uint64_t, uint64_t) { return ++calls < 2; }));
   EXPECT_EQ(calls, 2);
}

TEST(SampleClustersTest, TheClusterFactorMustLieBetweenZeroAndOne) {
   // Both ends of the range are allowed.
   for (double factor : {0.0, 0.1, 1.0}) {
      test::ScopedSetting<double> setting(sampleClusterBlockFactor, factor);
      EXPECT_EQ(Sampling::getClusterFactor(), factor);
   }
   for (double factor : {1.5, -0.1}) {
      // The value is set outside the try block: an invalid factor is accepted when it is assigned
      // and rejected only when getClusterFactor() reads it.
      test::ScopedSetting<double> setting(sampleClusterBlockFactor, factor);
      try {
         Sampling::getClusterFactor();
         FAIL() << factor;
      } catch (const RuntimeException& e) {
         EXPECT_EQ(e.state, makeSqlstate("42P21"));
         EXPECT_STREQ(e.message.original(), "Invalid global.sample_cluster_block_factor setting: Must be in [0.0, 1.0]");
      }
   }
}

}
}
