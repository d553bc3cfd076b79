// The ordered-set aggregates mode, percentile_cont and percentile_disc (and median, a percentile_cont of .5): each
// becomes a window function over the whole partition of the block's grouping keys, in a Window put directly below
// the block's GroupBy, whose result the GroupBy passes on through an "any" aggregate: every row of a group carries
// the same result.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/operator/Window.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/operator/PercentileFraction.hpp"

#include <string>

namespace norda {

namespace {

using Info = algebra::AggregateInfo;
using Op = Info::WindowOperation;

// The numbers of the ordered-set aggregates within their class.
enum OrderedSetNumber : uint32_t { Mode = 0, PercentileCont = 1, PercentileDisc = 2 };

}

void SemanticAnalysis::Impl::analyzeOrderedSetAggregateCall(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& invocation,
   uint32_t number, const QualifiedName& name, Scope& scope, CollateInfo& collation) {
   if (invocation.child(astql::FunctionSpec::filter))
      ASTHelper::throwFeatureNotSupported(LocalizedString(semanticAnalysisModule, "FILTER not implemented yet"));
   CallModifiers permitted;
   permitted.distinct = true;
   permitted.withinGroup = true;
   checkCallModifiers(invocation, name, permitted);
   const sqlparser::Node& call = *invocation.child(astql::FunctionSpec::call);
   analyzeOrderedSetAggregate(result, invocation, number, name, invocation.child(astql::FunctionSpec::group), call.child(astql::FunctionCall::args),
      nullptr, scope, collation);
}

void SemanticAnalysis::Impl::analyzeOrderedSetAggregate(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& at, uint32_t number,
   const QualifiedName& name, const sqlparser::Node* order, const sqlparser::Node* arguments, const sqlparser::Node* medianKey, Scope& scope,
   CollateInfo& collation) {
   refuseMisplacedAggregate(at, scope);
   if (!scope.hasGroupBy) scope.installGroupBy(algebra::AggregationLogic::Behavior::Static);
   std::unique_ptr<algebra::Operator>& groupInput = scope.groupBy->getInput();

   Info info;
   // The partitions are the groups: the grouping keys with their equality collators.
   const algebra::AggregationLogic& grouping = scope.groupBy->getAggregation();
   for (const auto& entry : grouping.getEntries()) {
      if (entry.key.operation.function != algebra::AggregationLogic::Function::Keep) continue;
      const auto& key = grouping.getValues()[entry.key.source];
      info.partitionBy.push_back({key.value->clone(), key.collate});
   }

   scope.insideAggregate = true;
   scope.aggregateReadsOwnColumn = scope.aggregateReadsOuterColumn = false;
   if (medianKey) {
      algebra::SortOrder::OrderByEntry entry;
      CollateInfo keyCollation;
      analyzeExpression(entry.value, *medianKey, scope, &groupInput, Type(), keyCollation);
      if (isUntyped(*entry.value)) throwCannotDeduceType(*entry.value, nullptr);
      info.operationOrderBy.push_back(std::move(entry));
   } else {
      info.operationOrderBy = analyzeSortSpecification(order, scope, &groupInput);
   }
   if (info.operationOrderBy.size() != 1)
      throwAtNode(at, makeSqlstate("42883"), LocalizedString(semanticAnalysisModule, "ordered-set aggregates require 1 ORDER BY expression"));
   // The rows whose key is NULL come first in their partition, where the functions skip them.
   algebra::SortOrder::OrderByEntry& key = info.operationOrderBy.front();
   refuseOuterLevelAggregate(at, scope);
   key.nullFirst = true;
   scope.insideAggregate = false;

   std::vector<CollateInfo> collations;
   std::vector<std::unique_ptr<algebra::Expression>> direct = analyzeArguments(arguments, scope, &groupInput, collations);
   Type resultType = key.value->getType().withNullable(true);
   if (number == Mode) {
      if (!direct.empty()) throwAtNode(at, makeSqlstate("42883"), LocalizedString(semanticAnalysisModule, "ordered-set aggregate 'mode' does not take any arguments"));
      info.operation = Op::PercentMode;
   } else {
      // A NULL fraction gives NULL of the function's result type, after the same checks of the sort key.
      bool nullFraction = false;
      if (medianKey) {
         info.fraction = 0.5;
      } else if (direct.size() == 1 && !direct[0]->isConstant() && hasUnboundParameters()) {
         // A fraction that comes with each execution: the statement is compiled when it is known.
         if (isUntyped(*direct[0])) assignDeducedType(direct[0], Type(TypeTag::Double, true));
         markParameterValueNeeded();
         nullFraction = true;
      } else {
         if (direct.size() != 1 || !direct[0]->isConstant())
            throwAtNode(at, makeSqlstate("42883"), LocalizedString(semanticAnalysisModule, "ordered-set aggregate {0} expects one constant argument", name.toString()));
         SqlValue fraction = direct[0]->evaluate();
         nullFraction = fraction.isNull();
         if (!nullFraction) info.fraction = percentileFraction(at, fraction);
      }
      if (number == PercentileCont) {
         if (!isNumericalType(key.value->getType()))
            throwAtNode(at, makeSqlstate("42883"), LocalizedString(semanticAnalysisModule, "ordered-set aggregate {0} expects numeric argument", name.toString()));
         orderByDoubleKey(key);
         resultType = Type(TypeTag::Double, true);
         info.operation = Op::PercentCont;
      } else {
         info.operation = Op::PercentDisc;
      }
      if (nullFraction) {
         result = algebra::Const::createNull(resultType);
         collation = CollateInfo();
         return;
      }
   }
   info.iu = std::make_unique<algebra::IU>(resultType);
   const algebra::IU* windowResult = info.iu.get();

   collation = CollateInfo();
   if (resultType.isString())
      for (CollateInfo& argumentCollation : collations) collation.merge(std::move(argumentCollation));

   // Each function gets a Window of its own, the newest directly below the grouping.
   groupInput = std::make_unique<algebra::Window>(std::move(groupInput), std::move(info));
   result = std::make_unique<algebra::IURef>(scope.groupBy->getAggregation().addAny(std::make_unique<algebra::IURef>(windowResult)));
}

double SemanticAnalysis::Impl::percentileFraction(const sqlparser::Node& at, const SqlValue& fraction) {
   const double value = fraction.castTo(Type(TypeTag::Double, false), ErrorHandling::Trap).getDoubleValue();
   if (!(value >= 0 && value <= 1))
      throwAtNode(at, makeSqlstate("22003"), LocalizedString(semanticAnalysisModule, "percentile value {0} is not between 0 and 1", percentileFractionText(value)));
   return value;
}

void SemanticAnalysis::Impl::orderByDoubleKey(algebra::SortOrder::OrderByEntry& key) {
   // As the function's double precision argument receives it.
   Type doubleKey(TypeTag::Double, key.value->getType().isNullable());
   if (key.value->getType() != doubleKey && !coerceExpression(key.value, doubleKey, true)) ASTHelper::throwInvalidAST();
}

}
