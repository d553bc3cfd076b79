// The analysis of a procedure call's arguments: each a standalone expression that must be constant.
#include "cts/semana/SemanticAnalysis.hpp"
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/SqlValue.hpp"

namespace norda {

bool SemanticAnalysis::evaluateProcedureArgument(const sqlparser::Node& expression, SqlValue& value) {
   std::unique_ptr<algebra::Expression> analysed =
      impl->analyzeConstantExpression(expression, Type(TypeTag::Integer, true), nullptr);
   if (!analysed->isConstant()) return false;
   value = analysed->evaluate();
   return true;
}

}
