// Equality of two expression lists regardless of their order.
#pragma once

#include <span>

namespace norda::algebra {

class Expression;
class ExpressionAnalysisContext;

// False when the lengths differ. Otherwise both lists are sorted by the context's hash and compared run by run
// of equal hash: in the sorted order while it agrees, and from the first disagreement on every remaining
// element of either side must equal some remaining element of the other (counts of repeats are not compared).
bool equalsUnordered(std::span<const Expression* const> a, std::span<const Expression* const> b, ExpressionAnalysisContext& context);

}
