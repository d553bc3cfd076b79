// Tests of the equality selectivity of two value distributions: a key column decides by its own rows against any
// estimate of the other side's distinct values, two keys and small domains by the larger one.
#include "cts/optimizer/ValueDistribution.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace norda {
namespace {

using Distribution = std::shared_ptr<const ValueDistribution>;

Distribution key(double rows) { return std::make_shared<ValueDistribution::Key>(rows); }
Distribution fragment(double distinct) { return std::make_shared<ValueDistribution::KeyFragment>(distinct, 800000.0, nullptr, 0, 2); }
Distribution count(double distinct) { return std::make_shared<ValueDistribution::DistinctCount>(distinct); }
Distribution unknown() { return std::make_shared<ValueDistribution::Unknown>(); }
Distribution integer(int64_t value) { return std::make_shared<ValueDistribution::ConstInt>(value); }

TEST(ValueDistributionTest, EqualityOfKeysAndEstimates) {
   struct Case {
      std::string name;
      Distribution a, b;
      double expected;
   };
   const std::vector<Case> cases{
      // A foreign key whose sampled estimate exceeds the rows of the key it refers to.
      {"key against a larger fragment", key(200000), fragment(433423), 1.0 / 200000},
      {"key against a larger count", key(10000), count(61035), 1.0 / 10000},
      {"key against a smaller count", key(10000), count(25), 1.0 / 10000},
      {"key against nothing known", key(25), unknown(), 1.0 / 25},
      {"two keys", key(1500000), key(150000), 1.0 / 1500000},
      {"key against a constant", key(200), integer(5), 1.0 / 200},
      {"fragment against a count", fragment(50), count(2000), 1.0 / 2000},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_DOUBLE_EQ(c.a->getEqualitySelectivity(*c.b), c.expected);
      EXPECT_DOUBLE_EQ(c.b->getEqualitySelectivity(*c.a), c.expected);
   }
}

}
}
