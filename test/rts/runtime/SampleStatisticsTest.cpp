// Tests of the statistics sample's size and of the distinct values a sampled column gives.
#include "rts/runtime/sampling/Sampling.hpp"

#include "infra/util/Setting.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

namespace norda {
namespace {

TEST(SampleStatisticsTest, SampleSizeFollowsFactorAndBounds) {
   // With the default settings, 500 * 0.005 gives 2.5, the minimum raises that to 1000, and the
   // table's own size cuts it to 500.
   EXPECT_EQ(Sampling::computeSampleSize(500, false), 500u);
   EXPECT_EQ(Sampling::computeSampleSize(1000000, false), 5000u);
   // The flag selects the external factor: 1000000 * 0.0005 = 500, raised to the minimum of 1000.
   EXPECT_EQ(Sampling::computeSampleSize(1000000, true), 1000u);
   // The factor alone would give 5000000000 tuples, so the maximum decides.
   EXPECT_EQ(Sampling::computeSampleSize(1000000000000ull, false), 100000000u);
   EXPECT_EQ(Sampling::computeSampleSize(0, false), 0u);
}

TEST(SampleStatisticsTest, UpperBoundWinsOverLowerBound) {
   // The maximum is set below the default minimum of 1000, so the two bounds contradict each other
   // and the order in which they are applied shows.
   test::ScopedSetting<unsigned> maximum(sampleMaxTuples, 10);
   EXPECT_EQ(Sampling::computeSampleSize(500, false), 10u);
}

TEST(SampleStatisticsTest, DomainSizeOfASampleCoveringTheTableIsItsDistinctCount) {
   // The arguments are the values seen once, the distinct values, the sample size and the table
   // size.
   EXPECT_EQ(Sampling::estimateDomainSize(3, 7, 100, 100), 7u);
   // A sample larger than the table counts as covering it, so nothing is extrapolated.
   EXPECT_EQ(Sampling::estimateDomainSize(3, 7, 200, 100), 7u);
}

TEST(SampleStatisticsTest, DomainSizeOfAllDistinctSampleIsTheTableSize) {
   // When no value repeats in the sample, the column is taken to be unique, which gives all 5000
   // tuples.
   EXPECT_EQ(Sampling::estimateDomainSize(100, 100, 100, 5000), 5000u);
}

TEST(SampleStatisticsTest, DomainSizeBlendsBothEstimators) {
   // f1 / d = 0.5 lies on the segment (0.3, -0.002)-(0.6, 0): w = -0.002 / 3.
   uint64_t f1 = 50, d = 100, s = 1000, n = 100000;
   // The weight is about -0.00067. Being negative, it pushes the blend slightly below the smaller
   // estimator instead of between the two.
   double w = -0.002 + (0.5 - 0.3) * 0.002 / 0.3;
   double scaled = n * std::sqrt(double(f1) / s) + (d - f1);
   double guaranteed = f1 * std::sqrt(double(n) / s) + (d - f1);
   // The scaled estimator gives about 22410.7 and the guaranteed one 550, so the blend is about
   // 535.4 and is cut to 535.
   EXPECT_EQ(Sampling::estimateDomainSize(f1, d, s, n), static_cast<uint64_t>(w * scaled + (1 - w) * guaranteed));
   // Every value seen once but not all sampled values distinct: w = 1, the scaled estimator, at most n.
   EXPECT_EQ(Sampling::estimateDomainSize(90, 90, 100, 1000), static_cast<uint64_t>(1000 * std::sqrt(0.9)));
   // Never below the sample's distinct count.
   EXPECT_GE(Sampling::estimateDomainSize(0, 10, 1000, 100000), 10u);
}

TEST(SampleStatisticsTest, NullsCountAsOneValue) {
   struct Case {
      uint64_t nulls;
      uint32_t distinct;
      uint64_t singletons;
   };
   // Of the values 1, 2, 1 only the 2 is single. One null adds a distinct value that is also
   // single; a second null keeps the three distinct values but leaves the 2 as the only single
   // one.
   for (Case c : {Case{0, 2, 1}, Case{1, 3, 2}, Case{2, 3, 1}}) {
      std::vector<uint64_t> values{1, 2, 1};
      // The received tuples include the nulls, which are passed as a number and are not among the
      // values.
      uint64_t received = 3 + c.nulls;
      auto statistics = Sampling::countDomainStatistics(values, c.nulls, received, received, received);
      EXPECT_EQ(statistics.sampleDistinctCount, c.distinct) << c.nulls;
      EXPECT_EQ(statistics.singletonCount, c.singletons) << c.nulls;
      // The sample covers the table.
      EXPECT_EQ(statistics.estimatedDomainSize, c.distinct) << c.nulls;
      EXPECT_EQ(statistics.estimatedTableSize, received) << c.nulls;
   }
}

TEST(SampleStatisticsTest, NoReceivedTuplesGiveNoEstimates) {
   std::vector<uint64_t> values;
   // None of the 100 sampled tuples arrived, so the table's 1000 tuples scale to zero.
   auto statistics = Sampling::countDomainStatistics(values, 0, 0, 100, 1000);
   EXPECT_EQ(statistics.sampleDistinctCount, 0u);
   EXPECT_EQ(statistics.singletonCount, 0u);
   EXPECT_EQ(statistics.estimatedTableSize, 0u);
   EXPECT_EQ(statistics.estimatedDomainSize, 0u);
}

TEST(SampleStatisticsTest, TableSizeScalesTheReceivedShare) {
   std::vector<uint64_t> values{1, 2, 3, 4};
   auto statistics = Sampling::countDomainStatistics(values, 0, 4, 8, 1000);
   // Four of eight sampled tuples arrived, so half of the 1000 tuples are expected.
   EXPECT_EQ(statistics.estimatedTableSize, 500u);
   // All four values are distinct, so the domain is as large as the estimated table: 500 and not
   // 1000.
   EXPECT_EQ(statistics.estimatedDomainSize, 500u);
   std::vector<uint64_t> none;
   // With a sample size of zero there is no share to scale by, and the table size is passed on as
   // it is.
   EXPECT_EQ(Sampling::countDomainStatistics(none, 0, 0, 0, 77).estimatedTableSize, 77u);
}

TEST(SampleStatisticsTest, DoublesCompareNumericallyWithNaNsTogether) {
   double nan = std::numeric_limits<double>::quiet_NaN();
   // The two zeros form one value, the three NaNs another, and only 1.5 is single. Since NaN is
   // unequal to itself, plain == would count each NaN separately.
   std::vector<double> values{0.0, -0.0, nan, -nan, 1.5, nan};
   auto statistics = Sampling::countDomainStatistics(values, 0, 6, 6, 6);
   EXPECT_EQ(statistics.sampleDistinctCount, 3u);
   EXPECT_EQ(statistics.singletonCount, 1u);
}

TEST(SampleStatisticsTest, StringsCompareByLengthAndBytes) {
   using namespace std::string_view_literals;
   // The sv suffix keeps the zero byte, so the second string has length 2. A comparison that stops
   // at a zero byte would merge it with the two plain ones.
   std::vector<std::string_view> values{"a"sv, "a\0"sv, "a"sv, "b"sv};
   auto statistics = Sampling::countDomainStatistics(values, 0, 4, 4, 4);
   EXPECT_EQ(statistics.sampleDistinctCount, 3u);
   EXPECT_EQ(statistics.singletonCount, 2u);
}

TEST(SampleStatisticsTest, SixteenByteValuesCompareByTheirBits) {
   unsigned __int128 high = static_cast<unsigned __int128>(1) << 64;
   // The first value and high | 1 share their upper half, 1 and high | 1 their lower half.
   // Comparing only one half would therefore find too few distinct values.
   std::vector<unsigned __int128> values{high, 1, high | 1, high};
   auto statistics = Sampling::countDomainStatistics(values, 0, 4, 4, 4);
   EXPECT_EQ(statistics.sampleDistinctCount, 3u);
   EXPECT_EQ(statistics.singletonCount, 2u);
}

}
}
