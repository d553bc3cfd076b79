// Turning residual predicates of a scan into restrictions, narrowing restrictions of one column, and the
// order in which the storage layer applies them.
#pragma once

#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Restriction.hpp"

#include <map>
#include <memory>
#include <vector>

namespace norda {
template <class T>
class Setting;
}

namespace norda::algebra {

class Expression;
class IU;
class IUSet;

// optimize_lambda_restriction: whether single-column predicates may become lambda restrictions.
extern Setting<bool> optimizeLambdaRestriction;

using RestrictionMap = std::map<uint32_t, Restriction>;
using LambdaMap = std::map<uint32_t, std::vector<std::unique_ptr<Expression>>>;

// Flag bits of tryAbsorbPredicate.
inline constexpr uint8_t convertPredicatesFlag = 1;
inline constexpr uint8_t lambdaPushdownFlag = 2;

// Whether a >= b (a > b) is proven: both constant and the comparison of their values true, not NULL.
bool provablyGreaterOrEqual(const Expression& a, const Expression& b, const Collator* collation);
bool provablyGreater(const Expression& a, const Expression& b, const Collator* collation);

// Absorbs the predicate in slot into the maps: with flag bit 0 a BETWEEN, IS NULL, comparison (not "<>" or "is
// not"), bare boolean column or its negation on one of the scan's columns (values in column order) whose bounds
// read none of the produced IUs and are not volatile; then, with flag bit 1 and optimize_lambda_restriction, any
// non-volatile predicate over exactly one column as a lambda of that column. True when the predicate was moved
// (the slot is then to be dropped from the residuals).
bool tryAbsorbPredicate(const IUSet& produced, const std::vector<const IU*>& columns, std::unique_ptr<Expression>& predicate, RestrictionMap& restrictions, LambdaMap& lambdas, uint8_t flags);

// The comparison case: column mode value or value mode column; true when a restriction was made or narrowed.
bool tryAbsorbComparison(const IUSet& produced, const std::vector<const IU*>& columns, const Collator* collation, Comparison::Mode mode, std::unique_ptr<Expression>& left, std::unique_ptr<Expression>& right, RestrictionMap& restrictions);

// The order of the rebuilt restriction list: columns with more distinct values first, ties by position;
// dynamic-string columns after all others.
bool restrictionOrder(const std::vector<const IU*>& columns, uint32_t i, uint32_t j);

}
