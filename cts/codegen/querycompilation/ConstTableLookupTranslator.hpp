// The translator of a lookup in a table of constants (a tuple of inputs IN a list of constant rows): the
// three-valued OR over the rows of the AND of each input's comparison with the row's value.
#pragma once

#include "cts/codegen/querycompilation/ExpressionTranslator.hpp"

namespace norda::codegen {

class ConstTableLookupTranslator final : public ExpressionTranslator {
   public:
   // Comparisons under a collation are not compiled yet.
   ConstTableLookupTranslator(const algebra::Expression& expression, CompilationContext& context);
   // TRUE when a row matches in every column, else NULL when a row might, else FALSE; "is" columns never give NULL.
   SqlValue deriveValue(ConsumerContext& consumer) override;
};

}
