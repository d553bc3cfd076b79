// The translator of AND and OR with short-circuiting: the operands are evaluated in order and a branch after those
// that decide the result (false for AND, true for OR) skips the code of the ones after it. A branch stands before
// every operand that can raise or change something, so that an operand the ones before it rule out (a division
// guarded by a test of its divisor) never raises; with short_circuiting on also before an operand whose estimated
// cost, weighed by the chance that it still has to run, saves more than the branch costs. Operands that share a
// subexpression with other code of the tuple, and can neither raise nor change anything, run first.
#pragma once

#include "cts/codegen/querycompilation/ExpressionTranslator.hpp"
#include "infra/util/Setting.hpp"

#include <vector>

namespace norda::codegen {

// Whether AND and OR branch past operands for their estimated saving (the branches that keep an operand from raising
// stay either way), and whether each such branch is logged ("short-circuited-junction").
extern Setting<bool> shortCircuiting;
extern Setting<bool> logShortCircuiting;

class JunctionTranslator final : public ExpressionTranslator {
   public:
   JunctionTranslator(const algebra::Expression& expression, CompilationContext& context);
   // Under SQL's three-valued logic: AND is false when an operand is false, else NULL when one is NULL, else
   // true; OR the same with the truth values swapped.
   SqlValue deriveValue(ConsumerContext& consumer) override;

   private:
   // For each operand in the order of evaluation, whether a branch to the end stands before it; eagerCount
   // operands come first and have none between them. decisive is the truth value that decides the result.
   static std::vector<bool> chooseBranches(const std::vector<const algebra::Expression*>& order, size_t eagerCount, bool decisive);
   // Whether the operand runs before any other may be skipped.
   static bool isEager(const ConsumerContext& consumer, const algebra::Expression& operand);
};

}
