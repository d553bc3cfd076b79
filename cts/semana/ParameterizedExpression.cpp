// The instantiation of a parameterized expression, such as the inline body of a SQL function: its
// parameter reads replaced by the call's arguments.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/ExpressionKind.hpp"
#include "cts/algebra/OperatorKind.hpp"
#include "cts/algebra/Parameter.hpp"

#include <memory>
#include <utility>
#include <vector>

namespace norda {

std::unique_ptr<algebra::Expression> SemanticAnalysis::Impl::instantiateParameterizedExpression(const algebra::Expression& body,
   std::vector<std::unique_ptr<algebra::Expression>> arguments) {
   std::unique_ptr<algebra::Expression> result = body.clone();
   // An argument used once is moved into its place; the first use of each is kept to copy from.
   std::vector<const algebra::Expression*> firstUses(arguments.size(), nullptr);
   algebra::Expression::enumerate(result, [&](std::unique_ptr<algebra::Expression>& slot) {
      if (slot->getKind() != algebra::ExpressionKind::Parameter) return EnumerationMode::Continue;
      auto* parameter = dynamic_cast<const algebra::Parameter::ExplicitParameter*>(slot.get());
      if (!parameter || parameter->getId() >= arguments.size()) return EnumerationMode::Continue;
      const uint32_t position = parameter->getId();
      if (arguments[position]) {
         slot = std::move(arguments[position]);
         firstUses[position] = slot.get();
      } else {
         slot = firstUses[position]->clone();
      }
      // What was put in is the caller's and is not searched.
      return EnumerationMode::SkipInputs;
   });
   return result;
}

}
