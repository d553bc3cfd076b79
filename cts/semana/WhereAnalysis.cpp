// WHERE and HAVING conditions: a boolean condition filtering the rows of the block's input, and
// the HAVING form that asks only whether the block's input has rows.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/Operator.hpp"
#include "cts/algebra/operator/Select.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/BuiltinFunctionNames.hpp"

#include <utility>

namespace norda {

namespace {

bool isIntegerLiteral(const sqlparser::Node* node) {
   return node && node->is(astql::Literal::kind) && node->variant() == astql::Literal::Integer;
}

}

std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeCondition(const sqlparser::Node& condition, Scope& scope,
   std::unique_ptr<algebra::Operator> input, const char* notBoolean) {
   std::unique_ptr<algebra::Expression> predicate;
   CollateInfo collation;
   const sqlparser::Node* enclosing = std::exchange(filterConjunction, &condition);
   struct Restore {
      const sqlparser::Node*& slot;
      const sqlparser::Node* saved;
      ~Restore() { slot = saved; }
   } restore{filterConjunction, enclosing};
   // The boolean hint types an untyped NULL as a boolean NULL, which keeps no row.
   analyzeExpression(predicate, condition, scope, &input, Type(TypeTag::Bool, false), collation);
   if (isUntyped(*predicate)) assignDeducedType(predicate, Type(TypeTag::Bool, true));
   if (predicate->getType().getTag() != TypeTag::Bool)
      throwAtNode(condition, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, notBoolean));
   return std::make_unique<algebra::Select>(std::move(input), std::move(predicate));
}

std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeWhere(const sqlparser::Node& condition, Scope& scope,
   std::unique_ptr<algebra::Operator> input) {
   return analyzeCondition(condition, scope, std::move(input), "boolean expression requires as argument for where");
}

std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeHaving(const sqlparser::Node& condition, Scope& scope,
   std::unique_ptr<algebra::Operator> input) {
   // Grouping without keys keeps exactly the rows the condition would keep: one for a non-empty input.
   if (!scope.hasGroupBy && isCountGreaterThanZero(condition)) {
      scope.installGroupBy(algebra::AggregationLogic::Behavior::Regular);
      return input;
   }
   // HAVING makes the block one group even without GROUP BY and aggregates: the condition is asked once, of
   // the whole input, and its columns must be grouped as the select list's are.
   if (!scope.hasGroupBy) scope.installGroupBy(algebra::AggregationLogic::Behavior::Static);
   return analyzeCondition(condition, scope, std::move(input), "boolean expression requires as argument for having");
}

bool SemanticAnalysis::Impl::isCountGreaterThanZero(const sqlparser::Node& condition) {
   const sqlparser::Node* node = &condition;
   while (node && node->is(astql::Indirection::kind)) {
      if (node->variant() != astql::Indirection::Base) return false;
      node = node->child(astql::Indirection::value);
   }
   if (!node || !node->is(astql::BinaryExpression::kind) || node->variant() != astql::BinaryExpression::Greater) return false;
   const sqlparser::Node* invocation = node->child(astql::BinaryExpression::left);
   if (!invocation || !invocation->is(astql::FunctionSpec::kind)) return false;
   for (uint32_t field : {astql::FunctionSpec::nullTreatment, astql::FunctionSpec::group, astql::FunctionSpec::filter, astql::FunctionSpec::over})
      if (invocation->child(field)) return false;
   const sqlparser::Node* call = invocation->child(astql::FunctionSpec::call);
   if (!call || !call->is(astql::FunctionCall::kind) || call->child(astql::FunctionCall::order) || call->child(astql::FunctionCall::variadicarg) ||
      call->child(astql::FunctionCall::distinct) || call->child(astql::FunctionCall::fromLast))
      return false;
   SchemaLookupResult callee = lookupSchemaObject(ASTHelper::getFunctionName(call->child(astql::FunctionCall::name)), NameClass::Function);
   if (!callee.found() || callee.entry.kind != SchemaEntryKind::BuiltinFunction ||
      static_cast<uint32_t>(callee.entry.id) != builtinFunctionCode(BuiltinFunctionCategory::Aggregate, 1))
      return false;
   if (const sqlparser::Node* arguments = call->child(astql::FunctionCall::args)) {
      ASTHelper::ListIterator iterator;
      ASTHelper::listBegin(iterator, arguments);
      if (!isIntegerLiteral(ASTHelper::listValue(iterator))) return false;
      ASTHelper::listNext(iterator);
      if (iterator.entry) return false;
   }
   const sqlparser::Node* right = node->child(astql::BinaryExpression::right);
   return isIntegerLiteral(right) && ASTHelper::getUnsignedIntegerConstant(right->child(astql::Literal::value)) == 0;
}

}
