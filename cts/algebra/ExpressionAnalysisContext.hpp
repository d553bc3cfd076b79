// The context of structural hashing and equality of expressions: IUs compare through an optional mapping.
#pragma once

#include <cstdint>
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

}
