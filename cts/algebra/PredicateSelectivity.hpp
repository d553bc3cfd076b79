// Selectivities of predicates from their value distributions: how often a condition, a conjunction and a disjunction are TRUE.
#pragma once

#include <memory>
#include <vector>

namespace norda {
class ValueDistribution;
}

namespace norda::algebra {

class Expression;

// The probability that a boolean with the distribution is TRUE: the fraction of a selectivity,
// none for NULL, and otherwise one value among the distinct ones.
double getSelectivity(const ValueDistribution& distribution);
// The conjunction of independent predicates.
double estimateConjunctionSelectivity(const std::vector<std::unique_ptr<Expression>>& predicates);
// The combined selectivity of the conjuncts that connect the same relations: their product, except that equalities
// binding every column of a key of several columns select one of the key's rows, and other equalities compare a
// combined key, whose values cannot outnumber the larger side's rows (largestRows; 0 when unknown): their product
// then keeps at least one among them. equalityFound tells whether one conjunct is an equality, keyBound (when given)
// whether the equalities bind a whole key.
double estimateConjunctSelectivity(const std::vector<const Expression*>& conjuncts, double largestRows, bool& equalityFound,
   bool* keyBound = nullptr);
// The disjunction with exponential back-off: the least restrictive disjunct counts fully, each
// further one half as much as the one before. At least one predicate.
double estimateDisjunctionSelectivity(const std::vector<std::unique_ptr<Expression>>& predicates);

}
