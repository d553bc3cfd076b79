// LIMIT and OFFSET: their values computed during analysis, and the empty result of LIMIT 0.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/TableConstruction.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"

#include <functional>

namespace norda {

namespace {

// The LIMIT or OFFSET expression of the node, or null.
const sqlparser::Node* limitField(const sqlparser::Node* node, uint32_t field) {
   if (!node) return nullptr;
   const sqlparser::Node* limit = node->child(astql::SelectOptions::limit);
   return limit ? limit->child(field) : nullptr;
}

// The expression's value as a bigint, analysed without bindings; isNull tells a NULL.
int64_t evaluateCount(SemanticAnalysis::Impl& analysis, const sqlparser::Node& expression, LocalizedString&& message, bool& isNull) {
   auto value = analysis.analyzeStandaloneExpression(expression, Type(TypeTag::BigInt, false), nullptr, static_cast<uint8_t>(Scope::Mode::Block));
   if (!value->isConstant() && analysis.hasUnboundParameters()) {
      // A value that comes with each execution: the statement is compiled when it is known.
      analysis.markParameterValueNeeded();
      isNull = true;
      return 0;
   }
   return analysis.evaluateIntegerConstant(*value, std::move(message), &isNull);
}

}

uint64_t SemanticAnalysis::Impl::analyzeLimit(const sqlparser::Node* node) {
   const sqlparser::Node* expression = limitField(node, astql::Limit::limit);
   if (!expression) return 0;
   bool isNull = false;
   int64_t limit = evaluateCount(*this, *expression, LocalizedString(semanticAnalysisModule, "LIMIT requires an integer argument"), isNull);
   if (isNull) return 0;
   if (limit < 0) throwAtNode(*node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "the limit clause must not be negative"));
   return limit == 0 ? limitZero : static_cast<uint64_t>(limit);
}

uint64_t SemanticAnalysis::Impl::analyzeOffset(const sqlparser::Node* node) {
   const sqlparser::Node* expression = limitField(node, astql::Limit::offset);
   if (!expression) return 0;
   bool isNull = false;
   int64_t offset = evaluateCount(*this, *expression, LocalizedString(semanticAnalysisModule, "OFFSET requires an integer argument"), isNull);
   // A negative offset skips nothing.
   return isNull || offset < 0 ? 0 : static_cast<uint64_t>(offset);
}

void SemanticAnalysis::Impl::evaluateDroppedConstants(algebra::Operator& dropped) {
   // PostgreSQL folds the constants of a plan before it runs it, LIMIT 0 or not: an error of one is the query's.
   dropped.enumerateExpressions([](std::unique_ptr<algebra::Expression>& expression, const std::function<double()>&) {
      if (expression && expression->isConstant()) expression->evaluate();
   });
   dropped.enumerateInputs([this](algebra::Operator& input) { evaluateDroppedConstants(input); });
}

std::unique_ptr<algebra::TableConstruction> SemanticAnalysis::Impl::makeEmptyResult(Scope& scope) {
   std::vector<std::unique_ptr<algebra::IU>> columns;
   std::vector<Scope::Binding> bindings = scope.getBindings();
   for (Scope::Binding& binding : bindings) {
      for (Scope::ColumnEntry& column : binding.columns) {
         columns.push_back(std::make_unique<algebra::IU>(column.iu->getType()));
         column.iu = columns.back().get();
      }
   }
   scope.clearBindings();
   for (Scope::Binding& binding : bindings) scope.addBinding(std::move(binding));
   return std::make_unique<algebra::TableConstruction>(std::move(columns), std::vector<algebra::TableConstruction::Row>{});
}

}
