// WHERE conditions: a boolean condition filtering the rows of the block's input.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/Operator.hpp"
#include "cts/algebra/Select.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda {

std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeWhere(const sqlparser::Node& condition, Scope& scope,
   std::unique_ptr<algebra::Operator> input) {
   std::unique_ptr<algebra::Expression> predicate;
   CollateInfo collation;
   // The boolean hint types an untyped NULL as a boolean NULL, which keeps no row.
   analyzeExpression(predicate, condition, scope, &input, Type(TypeTag::Bool, false), collation);
   TypeTag tag = predicate->getType().getTag();
   if (tag == TypeTag::Unknown)
      throwAtNode(condition, makeSqlstate("42601"),
         LocalizedString(semanticAnalysisModule, "unable to deduce expression type, use 'NULL::<type>' to specify the type"));
   if (tag != TypeTag::Bool)
      throwAtNode(condition, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "boolean expression requires as argument for where"));
   return std::make_unique<algebra::Select>(std::move(input), std::move(predicate));
}

}
