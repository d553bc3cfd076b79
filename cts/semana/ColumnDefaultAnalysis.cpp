// The analysis of a column's default expression: standalone, typed for the column, and tested
// for NULL and for a conversion to the column's type.
#include "cts/semana/SemanticAnalysis.hpp"
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"
#include "cts/codegen/types/CastRules.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/RuntimeException.hpp"

#include <sstream>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norda {

namespace {

std::string typeName(Type type) {
   std::ostringstream text;
   type.format(text, false, false);
   return text.str();
}

}

void SemanticAnalysis::Impl::analyzeParameterlessExpression(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& node,
   Scope& scope, Type hint, CollateInfo& collation) {
   // The list is engaged but empty, not nullopt, for the length of the analysis; the previous
   // state, engaged or not, is kept aside.
   std::optional<std::vector<SqlValue>> kept = std::exchange(parameterValues, std::vector<SqlValue>());
   // The destructor puts the values back even when analyzeExpression throws. It holds references,
   // so kept has to be declared before it and outlive it.
   struct Restore {
      std::optional<std::vector<SqlValue>>& values;
      std::optional<std::vector<SqlValue>>& kept;
      ~Restore() { values = std::move(kept); }
   } restore{parameterValues, kept};
   analyzeExpression(result, node, scope, nullptr, hint, collation);
}

SemanticAnalysis::ColumnDefault SemanticAnalysis::analyzeColumnDefault(const sqlparser::Node& expression, Type columnType,
   const std::string& columnName) {
   // A fresh scope without an outer one: it has no bindings of the table, so the default cannot
   // read the row's other columns.
   Scope scope(Scope::Mode::Statement, nullptr);
   CollateInfo collation;
   std::unique_ptr<algebra::Expression> analysed;
   // Stored, a $n would stand for whatever the parameter of each later INSERT is, or for none: it is refused here.
   impl->analyzeParameterlessExpression(analysed, expression, scope, columnType, collation);
   ColumnDefault result;
   // Only a constant counts as NULL here; an expression that would merely evaluate to NULL is
   // treated as any other value.
   result.isNull = analysed->getKind() == algebra::ExpressionKind::Const &&
      static_cast<const algebra::Const&>(*analysed).getValue().isNull();
   Type type = analysed->getType();
   const bool truthValue = type.getTag() == TypeTag::Bool, truthColumn = columnType.getTag() == TypeTag::Bool;
   // Raised when exactly one side is Bool and the other is numerical: a Bool default for an
   // integer column, or a numerical default for a Bool column. Bool beside a type that is not
   // numerical goes on to the conversion tests below.
   if (!result.isNull && truthValue != truthColumn && (truthValue ? isNumericalType(columnType) : isNumericalType(type))) {
      RuntimeException error(makeSqlstate("42804"),
         LocalizedString(semanticAnalysisModule, "column \"{0}\" is of type {1} but default expression is of type {2}",
            columnName, typeName(columnType), typeName(type)));
      error.hint = LocalizedString(semanticAnalysisModule, "You will need to rewrite or cast the expression.");
      throw error;
   }
   // Nullability is levelled on both sides, so a non-null integer default matches a nullable
   // integer column without a cast.
   if (result.isNull || type.withNullable(true) == columnType.withNullable(true) ||
      codegen::CastRules::isLossless(type, columnType)) {
      result.convertible = true;
   } else if (analysed->getKind() != algebra::ExpressionKind::Const) {
      // The coerced expression stays in the local variable and is dropped on return; the caller
      // gets only the answer whether the coercion worked.
      result.convertible = impl->coerceExpression(analysed, columnType, true);
   } else {
      // A constant is retyped when its value converts to the column's type.
      try {
         // The converted value is discarded, as the call matters only for whether it traps. The
         // outcome can therefore depend on the constant's value and not just on its type.
         // Exceptions other than RuntimeException still reach the caller.
         static_cast<const algebra::Const&>(*analysed).getValue().castTo(columnType, ErrorHandling::Trap);
         result.convertible = true;
      } catch (const RuntimeException&) {
         result.convertible = false;
      }
   }
   return result;
}

}
