// What the optimizer knows about the values of an IU or expression: its kind of estimate and the number of distinct values.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace norda {

template <class T>
class Setting;
// The divisor of each further count when domains are assumed to be correlated.
extern Setting<double> combineDomainDampeningFactor; // combine_domain_dampening_factor

class ValueDistribution {
   public:
   enum class Kind : uint8_t { Unknown = 0, Key = 1, KeyFragment = 2, DistinctCount = 3, Selectivity = 4, ConstNull = 5, ConstInt = 6, ConstDouble = 7, ConstString = 8 };

   class Unknown;
   class Key;
   class KeyFragment;
   class DistinctCount;
   class Selectivity;
   class ConstNull;
   class ConstInt;
   class ConstDouble;
   class ConstString;

   virtual ~ValueDistribution() = default;
   virtual Kind getKind() const = 0;
   virtual double getDistinctCount() const = 0;
   // P(a = b) for a value of this distribution and one of the other: one among the key's rows when one side
   // alone is a key, else one among the larger domain.
   virtual double getEqualitySelectivity(const ValueDistribution& other) const;
   // P(a IS NOT DISTINCT FROM b): as equality, with nothing known of the share of NULLs.
   virtual double getNullSafeEqualitySelectivity(const ValueDistribution& other) const { return getEqualitySelectivity(other); }
   // P(a < b): half of the pairs that are not equal.
   virtual double getLessThanSelectivity(const ValueDistribution& other) const;

   // The domain size of several values taken together: the product of the counts (each at least
   // 1), or with dampening the counts in descending order, the i-th divided by d^i.
   static double combineDistinctCounts(std::vector<double> counts, bool dampen);
   // The counts in descending order, the i-th halved i times (each at least 1), summed; 0 for none.
   static double combineDistinctCountsAdditive(std::vector<double> counts);
};

// Values without statistics: assumed to have 100 distinct values.
class ValueDistribution::Unknown final : public ValueDistribution {
   public:
   Kind getKind() const override { return Kind::Unknown; }
   double getDistinctCount() const override { return 100.0; }
};

// The only column of a table's key: every row holds its own value.
class ValueDistribution::Key final : public ValueDistribution {
   public:
   explicit Key(double tableSize) : tableSize(std::max(tableSize, 1.0)) {}
   Kind getKind() const override { return Kind::Key; }
   double getDistinctCount() const override { return tableSize; }
   double getTableSize() const { return tableSize; }

   private:
   double tableSize;
};

// One column of a key of several columns, as the scan that asked sees it.
class ValueDistribution::KeyFragment final : public ValueDistribution {
   public:
   KeyFragment(double distinct, double tableSize, const void* requester, uint32_t column, uint32_t keyColumnCount)
      : distinct(std::max(distinct, 1.0)), tableSize(tableSize), requester(requester), column(column),
        keyColumnCount(keyColumnCount) {}
   Kind getKind() const override { return Kind::KeyFragment; }
   double getDistinctCount() const override { return distinct; }
   double getTableSize() const { return tableSize; }
   const void* getRequester() const { return requester; }
   uint32_t getColumn() const { return column; }
   uint32_t getKeyColumnCount() const { return keyColumnCount; }

   private:
   double distinct;
   double tableSize;
   const void* requester;
   uint32_t column;
   uint32_t keyColumnCount;
};

// A known number of distinct values, at least 1.
class ValueDistribution::DistinctCount final : public ValueDistribution {
   public:
   explicit DistinctCount(double count) : count(std::max(count, 1.0)) {}
   Kind getKind() const override { return Kind::DistinctCount; }
   double getDistinctCount() const override { return count; }

   private:
   double count;
};

// A boolean that is TRUE with the given probability, clamped to [0, 1].
class ValueDistribution::Selectivity final : public ValueDistribution {
   public:
   explicit Selectivity(double fraction) : fraction(std::clamp(fraction, 0.0, 1.0)) {}
   Kind getKind() const override { return Kind::Selectivity; }
   // One value when the outcome is certain, else both truth values.
   double getDistinctCount() const override { return fraction == 0.0 || fraction == 1.0 ? 1.0 : 2.0; }
   double getFraction() const { return fraction; }

   private:
   double fraction;
};

// Only NULL.
class ValueDistribution::ConstNull final : public ValueDistribution {
   public:
   Kind getKind() const override { return Kind::ConstNull; }
   double getDistinctCount() const override { return 1.0; }
};

// One known integer (for numeric the unscaled integer).
class ValueDistribution::ConstInt final : public ValueDistribution {
   public:
   explicit ConstInt(int64_t value) : value(value) {}
   Kind getKind() const override { return Kind::ConstInt; }
   double getDistinctCount() const override { return 1.0; }
   int64_t getValue() const { return value; }

   private:
   int64_t value;
};

class ValueDistribution::ConstDouble final : public ValueDistribution {
   public:
   explicit ConstDouble(double value) : value(value) {}
   Kind getKind() const override { return Kind::ConstDouble; }
   double getDistinctCount() const override { return 1.0; }
   double getValue() const { return value; }

   private:
   double value;
};

class ValueDistribution::ConstString final : public ValueDistribution {
   public:
   explicit ConstString(std::string value) : value(std::move(value)) {}
   Kind getKind() const override { return Kind::ConstString; }
   double getDistinctCount() const override { return 1.0; }
   const std::string& getValue() const { return value; }

   private:
   std::string value;
};

}
