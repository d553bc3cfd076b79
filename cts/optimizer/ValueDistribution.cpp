// The combination of distinct counts and the default comparison selectivities of value distributions.
#include "cts/optimizer/ValueDistribution.hpp"

#include "infra/util/Setting.hpp"

#include <cmath>
#include <functional>

namespace norda {

Setting<double> combineDomainDampeningFactor(0, "combine_domain_dampening_factor",
                                             "Dampening factor used for domain size estimation of input domains that are assumed to be correlated (default 4.0).", 4.0);

double ValueDistribution::getEqualitySelectivity(const ValueDistribution& other) const {
   // A value compared with a key column meets at most one of its rows: the key's count decides, however many
   // distinct values the other side's sample suggests (a foreign key's estimate from a sample runs high).
   bool keyHere = getKind() == Kind::Key, keyThere = other.getKind() == Kind::Key;
   if (keyHere != keyThere) return 1.0 / std::max(1.0, (keyHere ? *this : other).getDistinctCount());
   return 1.0 / std::max({1.0, getDistinctCount(), other.getDistinctCount()});
}

double ValueDistribution::getLessThanSelectivity(const ValueDistribution& other) const { return (1.0 - getEqualitySelectivity(other)) / 2.0; }

double ValueDistribution::combineDistinctCounts(std::vector<double> counts, bool dampen) {
   double result = 1.0;
   if (!dampen) {
      for (double count : counts) result *= std::max(1.0, count);
      return result;
   }
   std::sort(counts.begin(), counts.end(), std::greater<>());
   double divisor = 1.0, factor = combineDomainDampeningFactor.get();
   for (double count : counts) {
      result *= std::max(1.0, count / divisor);
      divisor *= factor;
   }
   return result;
}

double ValueDistribution::combineDistinctCountsAdditive(std::vector<double> counts) {
   std::sort(counts.begin(), counts.end(), std::greater<>());
   double result = 0.0, divisor = 1.0;
   for (double count : counts) {
      result += std::max(1.0, count / divisor);
      divisor *= 2.0;
   }
   return result;
}

}
