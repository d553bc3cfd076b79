// Tests of the range set of tuple numbers: runs joined into ranges, membership, ordered probes and range counts.
#include "rts/runtime/MatchCollector.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace norda {
namespace {

std::vector<std::pair<uint64_t, uint64_t>> rangesOf(const MatchCollector& set) {
   std::vector<std::pair<uint64_t, uint64_t>> ranges;
   for (auto it = set.lowerBound(0); it != set.end(); it.nextRange()) ranges.emplace_back(it.range().first, it.range().last);
   return ranges;
}

TEST(MatchCollectorTest, AdjacentValuesJoinIntoOneRangeInAnyOrder) {
   MatchCollector set;
   EXPECT_TRUE(set.empty());
   for (uint64_t v : {10u, 12u, 20u, 11u, 9u, 12u, 21u, 30u}) set.insert(v);
   EXPECT_EQ(rangesOf(set), (std::vector<std::pair<uint64_t, uint64_t>>{{9, 12}, {20, 21}, {30, 30}}));
   EXPECT_EQ(set.size(), 7u) << "a value inserted twice counts once";
   EXPECT_EQ(set.front(), 9u);
   EXPECT_TRUE(set.count(11));
   EXPECT_FALSE(set.count(13));
   EXPECT_FALSE(set.count(8));
}

TEST(MatchCollectorTest, LowerBoundFindsTheSmallestValueNotBelow) {
   MatchCollector set;
   for (uint64_t v : {5u, 6u, 7u, 20u}) set.insert(v);
   EXPECT_EQ(*set.lowerBound(0), 5u);
   EXPECT_EQ(*set.lowerBound(6), 6u);
   EXPECT_EQ(*set.lowerBound(8), 20u);
   EXPECT_TRUE(set.lowerBound(21) == set.end());
   std::vector<uint64_t> values;
   for (auto it = set.lowerBound(6); it != set.end(); ++it) values.push_back(*it);
   EXPECT_EQ(values, (std::vector<uint64_t>{6, 7, 20}));
}

TEST(MatchCollectorTest, CountsTheValuesOfAHalfOpenRange) {
   MatchCollector set;
   for (uint64_t v = 100; v < 200; ++v) set.insert(v);
   set.insert(250);
   EXPECT_EQ(set.countInRange(0, 100), 0u);
   EXPECT_EQ(set.countInRange(150, 160), 10u);
   EXPECT_EQ(set.countInRange(0, 1000), 101u);
   EXPECT_EQ(set.countInRange(199, 251), 2u);
   EXPECT_EQ(set.countInRange(200, 250), 0u);
}

}
}
