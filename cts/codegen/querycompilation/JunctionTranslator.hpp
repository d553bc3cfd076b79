// The translator of AND and OR with short-circuiting: the operands are evaluated in order and the first one that
// decides the result (false for AND, true for OR) skips the code of all after it, so an operand that the ones
// before it rule out (a division guarded by a test of its divisor) never raises. Operands that share a
// subexpression with other code of the tuple, and can neither raise nor change anything, run first.
#pragma once

#include "cts/codegen/querycompilation/ExpressionTranslator.hpp"

namespace norda::codegen {

class JunctionTranslator final : public ExpressionTranslator {
   public:
   JunctionTranslator(const algebra::Expression& expression, CompilationContext& context);
   // Under SQL's three-valued logic: AND is false when an operand is false, else NULL when one is NULL, else
   // true; OR the same with the truth values swapped.
   SqlValue deriveValue(ConsumerContext& consumer) override;

   private:
   // Whether the operand runs before any other may be skipped.
   static bool isEager(const ConsumerContext& consumer, const algebra::Expression& operand);
};

}
