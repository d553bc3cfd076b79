// The table function norda_execute_query_plan: a plan given as JSON text read by the plan reader instead of
// analysed, its result columns bound like those of any table function. A client plan bypasses the checks of
// analysis, so it is read for superusers only and every table it scans is checked for SELECT.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/operator/PassThroughOperators.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/operator/TableScan.hpp"
#include "cts/infra/CatalogPrivileges.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace norda {

ExperimentalFeature sqlExecuteQueryPlanFeature("sql_execute_query_plan", "Enables injecting a query plan in SQL queries",
   LocalizedString(semanticAnalysisModule, "Executing query plans from SQL is disabled"),
   "Feature is a potential security vulnerability; sidesteps access checks applied in SemanticAnalysis; our PlanReader does not validate "
   "invariants and this could lead to crashes",
   0);

std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeQueryPlanInjection(const sqlparser::Node& call, const sqlparser::Node& position,
   const QualifiedName& name, Scope& scope, std::vector<std::pair<std::string, const algebra::IU*>>& columns) {
   sqlExecuteQueryPlanFeature.ensureEnabled(LocalizedString());
   const sqlparser::Node* list = call.child(astql::FunctionCall::args);
   std::vector<CollateInfo> collations;
   std::vector<std::unique_ptr<algebra::Expression>> arguments = analyzeArguments(list, scope, nullptr, collations);
   const sqlparser::Node& at = list ? *list : position;
   if (arguments.size() != 1)
      throwAtNode(at, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "wrong number of arguments when calling {0}", name.toString()));
   if (!isStringLiteral(*arguments[0]))
      throwAtNode(position, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "{0} requires a string argument", name.toString()));
   const std::string text = static_cast<const algebra::Const&>(*arguments[0]).getValue().toString(nullptr);
   auto* runTimeTransaction = dynamic_cast<Transaction*>(transaction);
   if (!runTimeTransaction) throw RuntimeException(makeSqlstate("3F000"), LocalizedString(semanticAnalysisModule, "no session to resolve names in"));

   algebra::PlanReader reader(transaction);
   std::unique_ptr<algebra::Operator> plan = reader.readClientPlan(text);
   if (plan->getKind() != algebra::OperatorKind::ExecutionTarget)
      throwAtNode(at, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "invalid plan: top-level operator must be an execution target"));
   auto& target = static_cast<algebra::ExecutionTarget&>(*plan);
   if (!target.getProducesRows())
      throwAtNode(at, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "the given plan does not produce rows"));

   // Every table the plan scans is read as if named in FROM: with the SELECT privilege, and latched while the
   // statement runs.
   std::function<void(const algebra::Operator&)> checkScans = [&](const algebra::Operator& op) {
      if (op.getKind() == algebra::OperatorKind::TableScan) {
         const auto& scan = static_cast<const algebra::TableScan&>(op);
         if (const Schema* schema = scan.getSchema()) {
            const auto id = static_cast<SchemaObjectId>(scan.getRelationId());
            if (!hasPrivileges(*runTimeTransaction, CatalogObject{const_cast<Schema*>(schema), id, SchemaEntryKind::Table}, SelectPrivilege))
               throwAtNode(at, makeSqlstate("42501"), LocalizedString(semanticAnalysisModule, "permission denied to select {0}", scan.getFrom()));
            referencedObjects.insert({schema, id, SchemaEntryKind::Table});
         }
      }
      op.enumerateInputs(checkScans);
   };
   checkScans(*target.getInput());

   std::vector<algebra::Map::Column> values;
   size_t index = 0;
   target.enumerateExpressions([&](std::unique_ptr<algebra::Expression>& output, const std::function<double()>&) {
      auto iu = std::make_unique<algebra::IU>(output->getType());
      columns.emplace_back(target.getOutputNames().at(index++), iu.get());
      values.push_back({std::move(iu), std::move(output)});
   });
   // The barrier keeps the optimizer from merging the given plan with the query around it.
   return std::make_unique<algebra::OptimizationBarrier>(std::make_unique<algebra::Map>(std::move(target.getInput()), std::move(values)));
}

}
