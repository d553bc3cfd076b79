// The translator of an interval-table lookup: whether a value lies in a set of intervals, or outside the range
// beyond which every value belongs, optionally negated.
#pragma once

#include "cts/codegen/querycompilation/ExpressionTranslator.hpp"

namespace norda::codegen {

class IntervalTableLookupTranslator final : public ExpressionTranslator {
   public:
   // Comparisons under a collation are not compiled yet.
   IntervalTableLookupTranslator(const algebra::Expression& expression, CompilationContext& context);
   // A search for the first end of the table's sorted ends that is not less than the value, unrolled at compile
   // time into a tree of comparisons, then the decision on that end; NULL for a NULL input.
   SqlValue deriveValue(ConsumerContext& consumer) override;
};

}
