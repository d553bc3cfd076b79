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

CachingExpressionAnalysisContext::Entry& CachingExpressionAnalysisContext::entryOf(const Expression& expression) {
   // Constructed in place: the entry's representative is its own final address.
   return entries.try_emplace(&expression).first->second;
}

CachingExpressionAnalysisContext::Entry* CachingExpressionAnalysisContext::findRoot(Entry* entry) {
   Entry* root = entry;
   while (root->representative != root) root = root->representative;
   while (entry != root) {
      Entry* next = entry->representative;
      entry->representative = root;
      entry = next;
   }
   return root;
}

uint64_t CachingExpressionAnalysisContext::hash(const Expression& expression) {
   Entry& entry = entryOf(expression);
   if (entry.hashKnown) return entry.hash;
   // The children's hashes go through this context too; the entry stays where it is meanwhile.
   uint64_t value = ExpressionAnalysisContext::hash(expression);
   entry.hash = value;
   entry.hashKnown = true;
   return value;
}

bool CachingExpressionAnalysisContext::equals(const Expression& a, const Expression& b) {
   Entry* rootA = findRoot(&entryOf(a));
   Entry* rootB = findRoot(&entryOf(b));
   if (rootA == rootB) return true;
   if (!ExpressionAnalysisContext::equals(a, b)) return false;
   // The comparison of the children may have united classes: look again.
   rootA = findRoot(rootA);
   rootB = findRoot(rootB);
   if (rootA == rootB) return true;
   if (rootA->rank < rootB->rank) {
      rootA->representative = rootB;
   } else {
      rootB->representative = rootA;
      if (rootA->rank == rootB->rank) ++rootA->rank;
   }
   return true;
}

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
