// The translator of quantified comparisons (IN, NOT IN, op ANY and op ALL over a list): the three-valued AND (ALL)
// or OR (ANY) of the value's comparison with every element, in list order. The value is computed first; an element
// of a value list that can raise is computed only when the comparisons before it leave the answer open.
#pragma once

#include "cts/codegen/querycompilation/ExpressionTranslator.hpp"

namespace norda::codegen {

class QuantifiedExpressionTranslator final : public ExpressionTranslator {
   public:
   // Comparisons under a collation are not compiled yet.
   QuantifiedExpressionTranslator(const algebra::Expression& expression, CompilationContext& context);
   // TRUE for ALL and FALSE for ANY over an empty list; NULL where no comparison decides and one is NULL.
   SqlValue deriveValue(ConsumerContext& consumer) override;
};

}
