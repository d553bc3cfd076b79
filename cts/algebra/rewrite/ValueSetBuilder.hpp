// The set of values of one group of value-list clauses, and the lookups and comparisons that test it.
#pragma once

#include "cts/algebra/IntervalTable.hpp"
#include "cts/algebra/rewrite/NormalForm.hpp"
#include "cts/algebra/PredicateList.hpp"

namespace norda::algebra {

struct ValueListGroup;

class ValueSetBuilder {
   public:
   // A ConstTableLookup needs at least this many single values, an IntervalTableLookup this many intervals.
   static constexpr uint64_t minimumPoints = 3;
   static constexpr uint64_t minimumIntervals = 3;

   // An empty table over the group's input type (not nullable) and collation.
   explicit ValueSetBuilder(const ValueListGroup& group);

   // The tests of the set: a lookup of its single values, a lookup of its intervals, and the rest,
   // each negated when the set holds the values to reject.
   NormalForm::Terms build(bool negate);
   // One expression for what the lookups left in the table; alone when there are no lookups beside it.
   std::unique_ptr<Expression> buildRemainder(bool alone);

   const ValueListGroup& group;
   // Copies of the group's input.
   ExpressionPool inputs;
   IntervalTable table;
   bool containsNull = false;
};

// The test of the input against one interval; null for an interval without ends.
std::unique_ptr<Expression> intervalToExpression(ExpressionPool& inputs, const IntervalTable::Interval& interval, const Collator* collate);

}
