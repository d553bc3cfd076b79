// Turning a predicate into its negation in place, without a "not" node where the predicate allows it.
#pragma once

#include <memory>

namespace norda::algebra {

class Expression;

// Removes a "not", negates a Predicate, swaps isnull/isnotnull and trueornull/falseornull, and
// applies De Morgan to "and"/"or" (arguments negated the same way, wrapped in "not" where that
// is the only way). Anything else is wrapped in "not" only when allowWrap is set.
// Returns whether the slot now holds the negation.
bool negateInPlace(std::unique_ptr<Expression>& slot, bool allowWrap);

}
