// The analysis of a column's default expression: standalone, typed for the column, and tested
// for NULL and for a conversion to the column's type.
#include "cts/semana/SemanticAnalysis.hpp"
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/codegen/types/CastRules.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/Scope.hpp"

namespace norda {

SemanticAnalysis::ColumnDefault SemanticAnalysis::analyzeColumnDefault(const sqlparser::Node& expression, Type columnType) {
   Scope scope(Scope::Mode::Statement, nullptr);
   CollateInfo collation;
   std::unique_ptr<algebra::Expression> analysed;
   impl->analyzeExpression(analysed, expression, scope, nullptr, columnType, collation);
   ColumnDefault result;
   result.isNull = analysed->getKind() == algebra::ExpressionKind::Const &&
      static_cast<const algebra::Const&>(*analysed).getValue().isNull();
   Type type = analysed->getType();
   result.convertible = result.isNull || type.withNullable(true) == columnType.withNullable(true) ||
      codegen::CastRules::isLossless(type, columnType);
   return result;
}

}
