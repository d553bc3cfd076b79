// Tests of the tuple-id sampler: direct and complement sampling, reproducibility from seeds, uniformity, the urn
// splits, and clustered sampling of a virtual partition.
#include "rts/runtime/sampling/Sampling.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/sampling/SamplingRandom.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

namespace norda {
namespace {

using Sampler = Sampling::Sampler;

std::vector<uint64_t> sampleDirect(Sampler& sampler, uint64_t k, uint64_t n, uint64_t offset) {
   // One slot more than the largest possible sample, filled with a marker that shows whether the
   // sampler wrote beyond it.
   std::vector<uint64_t> out(std::min(k, n) + 1, 0xDEAD);
   uint64_t written = sampler.sampleDirectRaw(out.data(), k, n, offset);
   EXPECT_EQ(out.back(), 0xDEADu) << "nothing is written past the sample";
   out.resize(written);
   return out;
}

// Every value lies in the range and occurs once.
void expectDistinctInRange(const std::vector<uint64_t>& values, uint64_t n, uint64_t offset) {
   std::set<uint64_t> seen(values.begin(), values.end());
   EXPECT_EQ(seen.size(), values.size()) << "duplicates";
   // An empty set has no first or last element to dereference below.
   if (values.empty()) return;
   // The set is sorted, so checking its smallest and largest value checks them all.
   EXPECT_GE(*seen.begin(), offset);
   EXPECT_LT(*seen.rbegin(), offset + n);
}

TEST(SamplerTest, NothingToSampleWritesNothing) {
   Sampler sampler;
   uint64_t out = 77;
   EXPECT_EQ(sampler.sampleDirectRaw(&out, 0, 10, 5), 0u);
   EXPECT_EQ(sampler.sampleDirectRaw(&out, 10, 0, 5), 0u);
   EXPECT_EQ(out, 77u);
}

TEST(SamplerTest, AskingForTheWholeRangeWritesItInOrder) {
   // A k above n is cut to n, so 6 and 1000 give the same five values as 5.
   for (uint64_t k : {5u, 6u, 1000u}) {
      Sampler sampler(3);
      std::vector<uint64_t> values = sampleDirect(sampler, k, 5, 40);
      EXPECT_EQ(values, (std::vector<uint64_t>{40, 41, 42, 43, 44})) << k;
   }
}

TEST(SamplerTest, MoreThanHalfComesOutAscendingAsTheComplement) {
   Sampler sampler;
   // Three is more than 5 / 2 = 2 in integers, so the two values to leave out are drawn and the
   // others are written in order.
   std::vector<uint64_t> values = sampleDirect(sampler, 3, 5, 0);
   ASSERT_EQ(values.size(), 3u);
   EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
   expectDistinctInRange(values, 5, 0);
}

// The sample size is exact and the values distinct for base cases, halved ranges and complements of both.
TEST(SamplerTest, SamplesAreExactAndDistinctOnEveryPath) {
   struct Case {
      uint64_t k, n, offset;
   };
   // The cases 1024 of 2048 and 1025 of 2050 are exact halves, the largest samples not taken as a
   // complement. The last case needs 64 bits for both its range and its offset.
   const Case cases[] = {
      {2, 5, 0},           {1, 1, 9},           {1024, 2048, 0},     {1025, 2050, 7},   {1500, 1000000, 1u << 20},
      {5000, 1000000, 3},  {60000, 100000, 0},  {99999, 100000, 5},  {700, 1u << 30, 0}, {3000, 3001, 0},
      {1, 1ull << 40, 1ull << 50},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.k << " of " << c.n << " at " << c.offset);
      // The seed is derived from the case, so a failure repeats on the next run.
      Sampler sampler(c.k * 31 + c.n);
      std::vector<uint64_t> values = sampleDirect(sampler, c.k, c.n, c.offset);
      EXPECT_EQ(values.size(), std::min(c.k, c.n));
      expectDistinctInRange(values, c.n, c.offset);
      // The same integer division as for the complement: 1025 of 2050 is not above half, so its
      // order is left open.
      if (c.k > c.n / 2) {
         EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
      }
   }
}

TEST(SamplerTest, TheSameSeedGivesTheSameSamples) {
   // The samplers live through all sizes, so each sample starts where the previous one ended. A
   // sampler that used up more random numbers than its twin would differ from then on.
   Sampler a(1234), b(1234), c(1235);
   Sampler byDefault, explicitDefault(5489);
   EXPECT_EQ(byDefault.getSeed(), 5489u);
   for (uint64_t k : {2u, 700u, 5000u, 60000u}) {
      std::vector<uint64_t> first = sampleDirect(a, k, 100000, 0);
      EXPECT_EQ(first, sampleDirect(b, k, 100000, 0)) << k;
      EXPECT_NE(first, sampleDirect(c, k, 100000, 0)) << k;
      EXPECT_EQ(sampleDirect(byDefault, k, 100000, 0), sampleDirect(explicitDefault, k, 100000, 0)) << k;
   }
}

TEST(SamplerTest, SetSeedRestartsBothGenerators) {
   Sampler fresh(42);
   Sampler reseeded(1);
   // This draw moves the generators away from their start; state left over after setSeed() would
   // then show in the comparison.
   sampleDirect(reseeded, 3000, 100000, 0);
   reseeded.setSeed(42);
   EXPECT_EQ(reseeded.getSeed(), 42u);
   // 3000 samples split the range, so both generators are compared.
   EXPECT_EQ(sampleDirect(reseeded, 3000, 100000, 0), sampleDirect(fresh, 3000, 100000, 0));
}

// Every value is equally likely, in a base case and across halvings: counts per value (and per tenth of the
// range) over many fixed seeds stay close to their expectation.
TEST(SamplerTest, SamplesAreUniform) {
   std::vector<uint64_t> perValue(100, 0);
   for (uint64_t seed = 1; seed <= 20000; ++seed) {
      Sampler sampler(seed);
      // The 20000 seeds draw 10 of 100 values each, 200000 in all, so 2000 are expected per value.
      // The standard deviation is about 42, which leaves the tolerance of 250 at almost six of
      // them.
      for (uint64_t v : sampleDirect(sampler, 10, 100, 0)) ++perValue[v];
   }
   for (uint64_t v = 0; v < 100; ++v) EXPECT_NEAR(static_cast<double>(perValue[v]), 2000.0, 250.0) << v;

   std::vector<uint64_t> perTenth(10, 0);
   for (uint64_t seed = 1; seed <= 200; ++seed) {
      Sampler sampler(seed);
      // Here 200 seeds draw 3000 values each, so each tenth expects 60000. The sample stays below
      // half of the range, so it is drawn directly and not as a complement.
      for (uint64_t v : sampleDirect(sampler, 3000, 10000, 0)) ++perTenth[v / 1000];
   }
   for (uint64_t t = 0; t < 10; ++t) EXPECT_NEAR(static_cast<double>(perTenth[t]), 60000.0, 1500.0) << t;
}

// Mean and variance of the urn split match the hypergeometric distribution for both methods.
TEST(SamplerTest, UrnSplitsFollowTheHypergeometricDistribution) {
   // An urn of N items, s of them marked, from which d are drawn without putting any back; the
   // result is the number of marked ones drawn.
   struct Case {
      uint64_t d, N, s;
      bool simulate;
   };
   const Case cases[] = {{8, 30, 12, true}, {8, 30, 25, true}, {1000, 5000, 2000, false}, {4000, 5000, 300, false},
                         {50, 100000, 99000, false}};
   for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "urn(" << c.d << ", " << c.N << ", " << c.s << ")");
      sampling::UniformGenerator random(384);
      random.seed(99);
      constexpr int draws = 20000;
      double sum = 0, squares = 0;
      for (int i = 0; i < draws; ++i) {
         auto x = static_cast<double>(sampling::urnSplit(random, c.d, c.N, c.s, c.simulate));
         // Neither more than the draws nor more than the marked items can come out.
         ASSERT_LE(x, static_cast<double>(std::min(c.d, c.s)));
         sum += x;
         squares += x * x;
      }
      double d = static_cast<double>(c.d), N = static_cast<double>(c.N), p = static_cast<double>(c.s) / N;
      // The last factor of the variance accounts for drawing without putting back. For urn(8, 30,
      // 12) the mean is 3.2 and the variance about 1.46; with putting back it would be 1.92, well
      // outside the 10 percent allowed.
      double mean = d * p, variance = d * p * (1 - p) * (N - d) / (N - 1);
      double observedMean = sum / draws;
      // Five standard errors of the mean, about 0.043 for the first case. The fixed seed gives the
      // same draws on every run.
      EXPECT_NEAR(observedMean, mean, 5 * std::sqrt(variance / draws) + 1e-9);
      EXPECT_NEAR(squares / draws - observedMean * observedMean, variance, 0.1 * variance + 1e-9);
   }
}

TEST(SamplerTest, CertainUrnSplitsAndImpossibleOnes) {
   // The generator needs no seed here, because each of these results is certain.
   sampling::UniformGenerator random(384);
   EXPECT_EQ(sampling::urnSplit(random, 0, 10, 4, false), 0u);
   EXPECT_EQ(sampling::urnSplit(random, 6, 10, 0, false), 0u);
   EXPECT_EQ(sampling::urnSplit(random, 6, 10, 10, false), 6u);
   // Drawing all ten items must bring out all four marked ones.
   EXPECT_EQ(sampling::urnSplit(random, 10, 10, 4, true), 4u);
   try {
      // Eleven draws from ten items must be refused with an error and not cut to ten.
      sampling::urnSplit(random, 11, 10, 4, false);
      FAIL() << "more draws than items";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(e.state, makeSqlstate("XX000"));
   }
}

TEST(SamplerTest, ClusteredSamplesAreExactDistinctAndReproducible) {
   const uint64_t n = 300000;
   // The range of 300000 has three spans. The last k exceeds it and is cut to n, so every id must
   // then occur exactly once.
   for (uint64_t k : {1u, 1000u, 200000u, 400000u}) {
      SCOPED_TRACE(k);
      std::vector<uint64_t> out(std::min(k, n));
      Sampler sampler(7);
      EXPECT_EQ(sampler.sampleClusteredRaw(out.data(), k, n, Sampling::getSampleClusterSpanWidth(), 0.1), out.size());
      expectDistinctInRange(out, n, 0);
      std::vector<uint64_t> again(out.size());
      Sampler other(7);
      other.sampleClusteredRaw(again.data(), k, n, Sampling::getSampleClusterSpanWidth(), 0.1);
      // The order must agree as well, not only the set of ids.
      EXPECT_EQ(again, out);
   }
}

TEST(SamplerTest, ClusteredSamplingIsOffWithClusterFactorZero) {
   Sampler sampler;
   // One slot is enough although 10 samples are asked for, since nothing may be written.
   uint64_t out = 77;
   EXPECT_EQ(sampler.sampleClusteredRaw(&out, 10, 1000, Sampling::getSampleClusterSpanWidth(), 0.0), 0u);
   EXPECT_EQ(out, 77u);
}

}
}
