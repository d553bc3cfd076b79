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

bool operandsMatchAsMultisets(const std::vector<const Expression*>& a, const std::vector<const Expression*>& b, ExpressionAnalysisContext& context) {
   if (a.size() != b.size()) return false;
   std::vector<bool> used(b.size(), false);
   // Hashes sort out most candidates before the structural comparison.
   for (const Expression* operand : a) {
      uint64_t operandHash = context.hash(*operand);
      bool found = false;
      for (size_t i = 0; i < b.size() && !found; ++i)
         if (!used[i] && context.hash(*b[i]) == operandHash && context.equals(*operand, *b[i])) found = used[i] = true;
      if (!found) return false;
   }
   return true;
}

}
