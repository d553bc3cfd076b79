// A set of values of one type as intervals, with a range outside of which every value belongs to the set.
#pragma once

#include "cts/algebra/SqlValue.hpp"

#include <vector>

namespace norda::algebra {

class IntervalTable {
   public:
   // An end of an interval; one whose value has no type is unbounded.
   struct Bound {
      SqlValue value;
      bool inclusive = false;

      bool isBounded() const { return value.getType().getBasicType() != BasicType::Void; }
   };

   struct Interval {
      Bound lower;
      Bound upper;

      // Both ends bounded, lower < upper not TRUE, and not a point; a NULL end makes it empty.
      bool isEmpty(const Collator* collate) const;
      // Both ends bounded and inclusive with lower = upper TRUE.
      bool isPoint(const Collator* collate) const;
      // Narrows to the common part; without one it becomes empty (one value, both ends exclusive).
      void intersect(const Interval& other, const Collator* collate);
      bool contains(const SqlValue& value, const Collator* collate) const;
      bool equals(const Interval& other, const Collator* collate) const;
   };

   // Void bound type, no collation, no intervals, an unbounded range.
   IntervalTable() = default;
   IntervalTable(Type boundType, const Collator* collate) : boundType(boundType), collate(collate) {}

   // Membership of a non-NULL value: below or above the range, or in one of the intervals.
   bool contains(const SqlValue& value) const;
   uint64_t countPoints() const;
   // The intervals, and one for each bounded end of the range.
   uint64_t getIntervalCount() const;
   // The values below and above the range.
   Interval belowRange() const;
   Interval aboveRange() const;
   // Bound values lose their nullability; intervals touching the part outside the range are taken into
   // it; the rest are sorted and merged where they overlap or touch.
   void normalize();

   // Additions to the set.
   void addBelow(const SqlValue& value, bool inclusive);
   void addAbove(const SqlValue& value, bool inclusive);
   void addInterval(Interval&& interval);
   void addPoint(const SqlValue& value);

   // Three-way order; an unbounded lower end is minus infinity, an unbounded upper end plus infinity.
   static int compareLowerBounds(const Bound& a, const Bound& b, const Collator* collate);
   static int compareUpperBounds(const Bound& a, const Bound& b, const Collator* collate);

   // Same bound type, same collation object, pairwise equal intervals, equal ranges.
   bool operator==(const IntervalTable& other) const;

   Type boundType;
   const Collator* collate = nullptr;
   std::vector<Interval> intervals;
   Interval range;
};

}
