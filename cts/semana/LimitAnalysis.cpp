// LIMIT and OFFSET: their values computed during analysis (from the session's settings where they read them), and
// the empty result of LIMIT 0.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/ErrorExpression.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/ExpressionKind.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/Parameter.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/operator/TableConstruction.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"

#include <functional>

namespace norda {

namespace {

// The LIMIT or OFFSET expression of the node, or null.
const sqlparser::Node* limitField(const sqlparser::Node* node, uint32_t field) {
   if (!node) return nullptr;
   const sqlparser::Node* limit = node->child(astql::SelectOptions::limit);
   return limit ? limit->child(field) : nullptr;
}

// Whether a node that is no constant is made only of constants and what the session holds while the statement runs:
// its settings (current_setting, the calls that read its zone) and the transaction's time. Columns, parameters,
// user-defined and volatile calls and the values only the running statement knows (the user names) are not.
bool readsOnlyConstantsAndTheSession(algebra::Expression& expression) {
   if (expression.isConstant()) return true;
   if (expression.isVolatile()) return false;
   using Kind = algebra::ExpressionKind;
   using Builtin = algebra::Parameter::BuiltinKind;
   switch (expression.getKind()) {
      case Kind::SessionParameter: {
         const Builtin kind = static_cast<const algebra::Parameter&>(expression).getBuiltinKind();
         return kind == Builtin::CurrentDate || kind == Builtin::CurrentTime || kind == Builtin::CurrentTimestamp;
      }
      case Kind::IURef:
      case Kind::Parameter:
      case Kind::UDF:
      case Kind::Error:
      case Kind::CachingExpression: return false;
      default: break;
   }
   bool operands = false, all = true;
   expression.enumerateInputs([&](std::unique_ptr<algebra::Expression>& operand) {
      operands = true;
      all = all && operand && readsOnlyConstantsAndTheSession(*operand);
   });
   return operands && all;
}

// The value of an expression that reads the session, computed now as PostgreSQL computes it when the statement starts:
// its errors are the statement's (an unknown setting 42704, a setting that is no number 22P02). A call this layer
// cannot compute is refused with the caller's message.
int64_t evaluateSessionCount(algebra::Expression& value, LocalizedString&& message, bool& isNull) {
   // The count is a number, as PostgreSQL requires before it reads anything (a setting's text is refused).
   const TypeTag tag = value.getType().getTag();
   const bool number = tag == TypeTag::SmallInt || tag == TypeTag::Integer || tag == TypeTag::BigInt || tag == TypeTag::Numeric || tag == TypeTag::Double;
   if (!number) throw RuntimeException(makeSqlstate("42601"), std::move(message));
   SqlValue result;
   try {
      const algebra::IUBindings none;
      result = value.evaluate(&none);
   } catch (const RuntimeException& error) {
      if (algebra::isCompileTimeLimitation(error.state)) throw RuntimeException(makeSqlstate("42601"), std::move(message));
      throw;
   }
   isNull = result.isNull();
   if (isNull) return 0;
   const Type bigint(TypeTag::BigInt, false);
   if (result.getType().getTag() != TypeTag::BigInt) result = result.castTo(bigint, ErrorHandling::Trap);
   return result.getIntegerValue(bigint);
}

// The expression's value as a bigint, analysed without bindings; isNull tells a NULL, perRun a value of the session's
// that holds for this run only.
int64_t evaluateCount(SemanticAnalysis::Impl& analysis, const sqlparser::Node& expression, LocalizedString&& message, bool& isNull, bool& perRun) {
   auto value = analysis.analyzeStandaloneExpression(expression, Type(TypeTag::BigInt, false), nullptr, static_cast<uint8_t>(Scope::Mode::Block));
   if (!value->isConstant() && analysis.hasUnboundParameters()) {
      // A value that comes with each execution: the statement is compiled when it is known.
      analysis.markParameterValueNeeded();
      isNull = true;
      return 0;
   }
   if (!value->isConstant()) {
      algebra::IUSet inputs;
      value->collectInputs(inputs);
      if (inputs.empty() && readsOnlyConstantsAndTheSession(*value)) {
         perRun = true;
         return evaluateSessionCount(*value, std::move(message), isNull);
      }
   }
   return analysis.evaluateIntegerConstant(*value, std::move(message), &isNull);
}

}

uint64_t SemanticAnalysis::Impl::analyzeLimit(const sqlparser::Node* node) {
   const sqlparser::Node* expression = limitField(node, astql::Limit::limit);
   if (!expression) return 0;
   bool isNull = false, perRun = false;
   int64_t limit = evaluateCount(*this, *expression, LocalizedString(semanticAnalysisModule, "LIMIT requires an integer argument"), isNull, perRun);
   // A count read from the session holds for this run only: a prepared statement is analysed again before each.
   if (perRun && statementContext) statementContext->analysedPerRun = true;
   if (isNull) return 0;
   if (limit < 0) throwAtNode(*node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "the limit clause must not be negative"));
   return limit == 0 ? limitZero : static_cast<uint64_t>(limit);
}

uint64_t SemanticAnalysis::Impl::analyzeOffset(const sqlparser::Node* node) {
   const sqlparser::Node* expression = limitField(node, astql::Limit::offset);
   if (!expression) return 0;
   bool isNull = false, perRun = false;
   int64_t offset = evaluateCount(*this, *expression, LocalizedString(semanticAnalysisModule, "OFFSET requires an integer argument"), isNull, perRun);
   if (perRun && statementContext) statementContext->analysedPerRun = true;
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
