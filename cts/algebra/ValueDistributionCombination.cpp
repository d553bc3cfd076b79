// Combining the distinct counts of several value distributions, with its dampening setting (the optimizer
// directory has no library of its own yet).
#include "cts/optimizer/ValueDistribution.hpp"

#include "infra/util/Setting.hpp"

#include <cmath>
#include <functional>

namespace norda {

namespace {
Setting<double> combineDomainDampeningFactor(0, "combine_domain_dampening_factor",
                                             "Dampening factor used for domain size estimation of input domains that are assumed to be correlated (default 4.0).", 4.0);
}

double ValueDistribution::combineDistinctCounts(std::vector<double> counts, bool dampen) {
   double result = 1;
   if (!dampen) {
      for (double count : counts) result *= std::max(1.0, count);
      return result;
   }
   std::sort(counts.begin(), counts.end(), std::greater<>());
   double factor = combineDomainDampeningFactor.get();
   for (size_t i = 0; i < counts.size(); ++i) result *= std::max(1.0, counts[i] / std::pow(factor, static_cast<double>(i)));
   return result;
}

}
