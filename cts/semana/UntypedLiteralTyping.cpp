// String literals read as the type a call takes where it takes no string there: PostgreSQL leaves a quoted
// literal untyped until the call is resolved (abs('-2') is abs of a double precision), where this analysis
// has typed it as text already.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/semana/ExpressionPredicates.hpp"
#include "cts/semana/UntypedArgumentTypes.hpp"

#include <algorithm>

namespace norda {

bool SemanticAnalysis::Impl::isQuotedLiteralArgument(const algebra::Expression& argument) const {
   return isStringLiteral(argument) &&
      std::find(quotedLiteralArguments.begin(), quotedLiteralArguments.end(), &argument) != quotedLiteralArguments.end();
}

bool SemanticAnalysis::Impl::retypeLiteralsAsUntyped(std::span<std::unique_ptr<algebra::Expression>* const> operands,
   const std::function<bool(const std::vector<Type>&)>& fits) {
   std::vector<Type> types;
   bool literal = false;
   for (const auto* operand : operands) {
      const bool isLiteral = isQuotedLiteralArgument(**operand);
      literal |= isLiteral;
      types.push_back(isLiteral ? Type(TypeTag::Unknown, false) : (*operand)->getType());
   }
   if (!literal || !deduceUntypedArgumentTypes(types, fits)) return false;
   for (size_t i = 0; i < operands.size(); ++i)
      if (isQuotedLiteralArgument(**operands[i]) && !types[i].isString() && !coerceExpression(*operands[i], types[i], true)) return false;
   return true;
}

}
