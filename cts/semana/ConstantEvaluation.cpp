// Expressions analysed on their own and evaluated during analysis: the integer value of a
// constant argument such as a LIMIT count.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/KernelCatalog.hpp"

#include <optional>

namespace norda {

std::unique_ptr<algebra::Expression> SemanticAnalysis::Impl::analyzeConstantExpression(const sqlparser::Node& node, Type hint,
   CollateInfo* collation) {
   Scope scope(Scope::Mode::Block, nullptr);
   CollateInfo ignored;
   std::unique_ptr<algebra::Expression> result;
   analyzeExpression(result, node, scope, nullptr, hint, collation ? *collation : ignored);
   return result;
}

int64_t SemanticAnalysis::Impl::evaluateIntegerConstant(const algebra::Expression& expression, LocalizedString&& message, bool* isNull) {
   const Type bigint(TypeTag::BigInt, false);
   std::optional<int64_t> value;
   bool null = false;
   if (expression.isConstant()) {
      try {
         SqlValue constant = expression.evaluate();
         if (constant.isNull()) {
            null = true;
         } else {
            if (constant.getType().getTag() != TypeTag::BigInt) constant = constant.castTo(bigint, ErrorHandling::Trap);
            value = constant.getIntegerValue(bigint);
         }
      } catch (const RuntimeException&) {
         // The conversion's own words would name the cast rather than the clause.
      }
   }
   if (null && isNull) {
      *isNull = true;
      return 0;
   }
   if (!value) throw RuntimeException(makeSqlstate("42601"), std::move(message));
   if (isNull) *isNull = false;
   return *value;
}

}
