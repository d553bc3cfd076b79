// What the optimizer knows about the values of an IU or expression: its kind of estimate and the number of distinct values.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace norda {

class ValueDistribution {
   public:
   enum class Kind : uint8_t { Unknown = 0, Key = 1, KeyFragment = 2, DistinctCount = 3, Selectivity = 4, ConstNull = 5, ConstInt = 6, ConstDouble = 7, ConstString = 8 };

   class Unknown;
   class Key;
   class DistinctCount;
   class Selectivity;
   class ConstNull;
   class ConstInt;
   class ConstDouble;
   class ConstString;

   virtual ~ValueDistribution() = default;
   virtual Kind getKind() const = 0;
   virtual double getDistinctCount() const = 0;
   // P(a = b) when every value of the smaller domain occurs in the larger one.
   double getEqualitySelectivity(const ValueDistribution& other) const { return 1.0 / std::max({getDistinctCount(), other.getDistinctCount(), 1.0}); }

   // The number of distinct combinations of values: the product of the counts; with dampening the
   // counts are taken as correlated and the i-th largest is divided by the dampening factor to the i-th.
   static double combineDistinctCounts(std::vector<double> counts, bool dampen);
};

// Values without statistics: assumed to have 100 distinct values.
class ValueDistribution::Unknown final : public ValueDistribution {
   public:
   Kind getKind() const override { return Kind::Unknown; }
   double getDistinctCount() const override { return 100.0; }
};

// A unique column: every one of its rows holds another value.
class ValueDistribution::Key final : public ValueDistribution {
   public:
   explicit Key(double rows) : rows(std::max(rows, 1.0)) {}
   Kind getKind() const override { return Kind::Key; }
   double getDistinctCount() const override { return rows; }

   private:
   double rows;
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
