// Equality of two expression lists regardless of their order.
#pragma once

#include <span>

namespace norda::algebra {

class Expression;
class ExpressionAnalysisContext;

// False when the lengths differ; otherwise true when every expression of a has a partner in b, matched
// one to one by the context's equality among expressions of the same hash.
bool equalUnordered(std::span<const Expression* const> a, std::span<const Expression* const> b, ExpressionAnalysisContext& context);

}
