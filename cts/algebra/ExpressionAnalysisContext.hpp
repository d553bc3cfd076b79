// The context of structural hashing and equality of expressions: IUs compare through an optional mapping.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace norda::algebra {

class Expression;
class IU;
class IUMapping;

class ExpressionAnalysisContext {
   public:
   explicit ExpressionAnalysisContext(const IUMapping* mapping) : mapping(mapping) {}
   virtual ~ExpressionAnalysisContext();

   virtual uint64_t hash(const Expression& expression);
   // Raises the stack-overflow error before descending when the stack is nearly exhausted.
   virtual bool equals(const Expression& a, const Expression& b);
   // The IU an IU stands for: its image under the mapping, or itself.
   const IU* representative(const IU* iu) const;

   private:
   const IUMapping* mapping;
};

// Equal multisets under the context: each operand of one side pairs with an unused equal operand of the other.
bool operandsMatchAsMultisets(const std::vector<const Expression*>& a, const std::vector<const Expression*>& b, ExpressionAnalysisContext& context);

// The context that caches nothing.
class NonCachingExpressionAnalysisContext final : public ExpressionAnalysisContext {
   public:
   explicit NonCachingExpressionAnalysisContext(const IUMapping* mapping = nullptr) : ExpressionAnalysisContext(mapping) {}
};

// The context of one compilation: remembers every hash it computed and every equality it proved, keyed
// by the expressions' addresses, so the expressions it has seen must stay alive and unchanged while it is used.
// Proven equalities form classes (union-find), so a = b and b = c answer a = c without a comparison;
// an unequal answer is not remembered.
class CachingExpressionAnalysisContext final : public ExpressionAnalysisContext {
   public:
   explicit CachingExpressionAnalysisContext(const IUMapping* mapping = nullptr) : ExpressionAnalysisContext(mapping) {}

   uint64_t hash(const Expression& expression) override;
   bool equals(const Expression& a, const Expression& b) override;

   private:
   struct Entry {
      // The parent in the forest of proven equalities; the entry itself at the root of its class.
      Entry* representative = this;
      uint64_t hash = 0;
      bool hashKnown = false;
      // Bounds the height of the tree below the entry.
      uint32_t rank = 0;
   };

   Entry& entryOf(const Expression& expression);
   static Entry* findRoot(Entry* entry);

   // Node-based, so an entry keeps its address as the map grows.
   std::unordered_map<const Expression*, Entry> entries;
};

}
