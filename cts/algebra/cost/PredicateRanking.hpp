// Ordering the operands of a conjunction or disjunction so that cheap predicates that most often settle the outcome come first.
#pragma once

#include <memory>
#include <vector>

namespace norda {
template <class T>
class Setting;
}

namespace norda::algebra {

class Expression;

extern Setting<bool> predicateReordering; // predicate_reordering

// -1 when a goes before b, 1 when after, 0 when they are interchangeable. The rank is (p - 1) / cost,
// p the probability that evaluation goes on after the predicate; ties go by kind code, then type.
int comparePredicateRank(bool isOr, const Expression& a, const Expression& b);
// A stable sort by rank in which a predicate that can raise an error never moves ahead of one before it (which
// may guard against it); nothing when the setting predicate_reordering is off.
void reorderPredicatesByRank(std::vector<std::unique_ptr<Expression>>& predicates, bool isOr);

}
