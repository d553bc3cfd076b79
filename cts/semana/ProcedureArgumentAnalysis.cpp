// The analysis of a procedure call's arguments: each a standalone expression that must be constant.
#include "cts/semana/SemanticAnalysis.hpp"
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/Scope.hpp"

namespace norda {

bool SemanticAnalysis::evaluateProcedureArgument(const sqlparser::Node& expression, SqlValue& value) {
   // No target type is imposed: each procedure converts its arguments itself.
   Scope scope(Scope::Mode::Block, nullptr);
   CollateInfo ignored;
   std::unique_ptr<algebra::Expression> analysed;
   impl->analyzeExpression(analysed, expression, scope, nullptr, Type(TypeTag::Integer, true), ignored);
   if (!analysed->isConstant()) return false;
   value = analysed->evaluate();
   return true;
}

}
