// Disjunctions of equality tests against constants: recognising the tests and rewriting them into one test of a list of values.
#pragma once

#include <memory>
#include <vector>

namespace norda {
struct Collator;
}

namespace norda::algebra {

class Const;
class Expression;

// The conjuncts of one disjunct.
using Conjuncts = std::vector<std::unique_ptr<Expression>>;

// operand = constant (either side) with its collation, or isnull(operand) without constant and
// collation; a constant that is FALSE (or NULL, with nullIsFalse) is recognised without operand:
// it makes its disjunct false. The outputs are borrowed and null where they do not apply.
bool matchEqualityWithConstant(const Expression& e, const Expression*& operand, const Const*& constant, const Collator*& collation, bool nullIsFalse);
// The owning slots of the operand and the constant of the two shapes above; unchanged for anything else.
void findEqualityOperandSlots(Expression& e, std::unique_ptr<Expression>*& operandSlot, std::unique_ptr<Expression>*& constantSlot);

// Rewrites a disjunction of conjunctions of such tests on the same keys, position by position, into
// a quantified comparison or a conjunction of tests; null when it does not apply. Disjuncts that
// are never true may have been removed from the list either way.
std::unique_ptr<Expression> rewriteEqualityDisjunction(std::vector<Conjuncts>& disjuncts, bool asPredicate);

}
