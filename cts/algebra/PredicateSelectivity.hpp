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
// The disjunction with exponential back-off: the least restrictive disjunct counts fully, each
// further one half as much as the one before. At least one predicate.
double estimateDisjunctionSelectivity(const std::vector<std::unique_ptr<Expression>>& predicates);

}
