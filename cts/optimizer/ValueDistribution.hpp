// What the optimizer knows about the values of an IU or expression: for now the number of distinct values.
#pragma once

#include <algorithm>

namespace norda {

class ValueDistribution {
   public:
   class Unknown;
   class DistinctCount;

   virtual ~ValueDistribution() = default;
   virtual double getDistinctCount() const = 0;
};

// Values without statistics: assumed to have 100 distinct values.
class ValueDistribution::Unknown final : public ValueDistribution {
   public:
   double getDistinctCount() const override { return 100.0; }
};

// A known number of distinct values, at least 1.
class ValueDistribution::DistinctCount final : public ValueDistribution {
   public:
   explicit DistinctCount(double count) : count(std::max(count, 1.0)) {}
   double getDistinctCount() const override { return count; }

   private:
   double count;
};

}
