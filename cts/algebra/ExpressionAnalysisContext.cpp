// Structural hashing and equality of expressions under an IU mapping.
#include "cts/algebra/ExpressionAnalysisContext.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "infra/util/RuntimeException.hpp"

namespace norda::algebra {

ExpressionAnalysisContext::~ExpressionAnalysisContext() = default;

uint64_t ExpressionAnalysisContext::hash(const Expression& expression) { return expression.hash(*this); }

bool ExpressionAnalysisContext::equals(const Expression& a, const Expression& b) {
   RuntimeException::throwIfStackOverflowImminent(16 * 1024);
   return a.equals(b, *this);
}

const IU* ExpressionAnalysisContext::representative(const IU* iu) const { return mapping ? mapIU(*mapping, iu) : iu; }

}
