// Compiling queries: the analysed plan is optimized; a result of one row of constants becomes the
// consumer's constant-result statement, any other plan generated code for the consumer's execution
// target; both carry the description of their columns.
#include "cts/compiler/QueryCompiler.hpp"

#include "cts/algebra/result/Consumer.hpp"
#include "cts/algebra/operator/CursorOperators.hpp"
#include "cts/algebra/ErrorExpression.hpp"
#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/OperatorKind.hpp"
#include "cts/algebra/rewrite/Optimizer.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/backend/AdaptivePlanBackend.hpp"
#include "cts/codegen/backend/CodeMetrics.hpp"
#include "cts/codegen/querycompilation/CompiledQuery.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/compiler/CatalogEntryLatching.hpp"
#include "cts/compiler/CompilationOptions.hpp"
#include "cts/compiler/CompiledQueryStatement.hpp"
#include "cts/compiler/KnownQueryText.hpp"
#include "cts/compiler/QueryInterfaceStatement.hpp"
#include "cts/compiler/QueryLatchSets.hpp"
#include "cts/compiler/QueryLiterals.hpp"
#include "cts/infra/LaterRuns.hpp"
#include "cts/infra/ResolvedRelations.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/datetime/DateTimeLiteral.hpp"
#include "rts/runtime/session/GlobalInfrastructure.hpp"
#include "rts/runtime/session/ParameterBlock.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <optional>

namespace norda {

namespace {

constexpr const char* modulePath = "cts/compiler/Compiler";

[[noreturn]] void throwNeedsConsumer() {
   throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "Norda cannot run queries without a consumer of their result."));
}

// A constant that fails to evaluate, in the outputs or in the Maps right below them over a constructed table,
// fails the statement before it runs, as it would when it runs: those Maps see every constructed row. Maps over
// anything else may see no row, and a row filtered out never computes the value, so their errors are left to the
// generated code, as is a constant that only generated code computes (a call that reads the session).
std::optional<RuntimeException> constantErrorOf(algebra::ExecutionTarget& plan) {
   std::optional<RuntimeException> found;
   auto evaluate = [&](const algebra::Expression& expression) {
      if (found || !expression.isConstant()) return;
      try {
         expression.evaluate();
      } catch (const RuntimeException& error) {
         if (!algebra::isCompileTimeLimitation(error.state)) found = error;
      }
   };
   for (const auto& output : plan.getOutputs()) evaluate(*output);
   std::vector<const algebra::Map*> maps;
   algebra::Operator* below = plan.getInput().get();
   for (; below && below->getKind() == algebra::OperatorKind::Map; below = static_cast<algebra::Map*>(below)->getInput().get())
      maps.push_back(static_cast<const algebra::Map*>(below));
   if (!below || below->getKind() != algebra::OperatorKind::TableConstruction) return found;
   for (const algebra::Map* map : maps)
      for (const auto& column : map->getValues()) evaluate(*column.value);
   return found;
}

// A text its type cannot read (22P02, 22007), as that of a literal: a statement fails over it as it is analysed.
bool failsReadingText(const RuntimeException& error) {
   return error.state == makeSqlstate("22P02") || error.state == makeSqlstate("22007");
}

bool outputsRegClass(const algebra::ExecutionTarget& plan) {
   for (const auto& output : plan.getOutputs())
      if (output->getType().getTag() == TypeTag::RegClass) return true;
   return false;
}

}

std::unique_ptr<CompiledQueryStatement> compilePlanToStatement(TransactionBase* transaction,
   const algebra::ExecutionTarget& plan, std::unique_ptr<codegen::ExecutionTarget> target,
   const CompiledStatementContext& context) {
   // Through the adaptive backend, which starts the code in the mode its measurements suggest and upgrades the
   // functions whose work shows that machine code pays off while they run.
   codegen::CodeMetrics metrics;
   std::unique_ptr<codegen::Backend> backend;
   if (transaction) {
      Session& session = transaction->getSession();
      backend = std::make_unique<codegen::AdaptivePlanBackend>(
         session.getGlobalInfrastructure().getScheduler(), &metrics, [transaction] { transaction->checkForCancelation(); },
         session.getUseSpoolingOperators());
   }
   // The statement's identifier is taken first, so that the compilation's log names it.
   const uint64_t id = Statement::reserveId();
   // The definitions of the entries the statement uses cannot change while it compiles; they are latched
   // shared, so that compilations wait for no reader or writer of rows and hold back only catalog changes.
   auto* running = dynamic_cast<Transaction*>(transaction);
   QueryLatchSets latchSets = QueryLatchSets::fromContext(running, context);
   codegen::CompiledQuery::LockAcquisition acquireLocks;
   if (running)
      acquireLocks = [&]() -> std::shared_ptr<void> {
         return latchCatalogEntries(*running, latchSets.collectCompilationLatchRequests(*running));
      };
   std::unique_ptr<codegen::CompiledQuery> query =
      codegen::CompiledQuery::compile(plan, *target, std::move(backend), transaction ? &metrics : nullptr, id, acquireLocks);
   return std::make_unique<CompiledQueryStatement>(id, static_cast<StatementKind>(context.statementKind), std::move(target),
      std::move(query), std::move(latchSets), findUpdatedColumns(plan));
}

namespace {

// The statement of an analysed query or data modification: its plan optimized and compiled for the
// consumer (a row of constants as the consumer's constant result), described by its columns; a column of no type
// (SELECT NULL) is text, as PostgreSQL describes it.
std::unique_ptr<Statement> compileAnalyzed(SemanticAnalysis& analysis, SemanticAnalysis::AnalyzedStatement analyzed, CompilationOptions& options) {
   if (!options.consumer) throwNeedsConsumer();
   // A plan for later runs reads their settings, as its literals read those of its analysis.
   LaterRuns::Planning planning;
   analysis.typeUntypedOutputsAsText(*analyzed.plan);
   std::unique_ptr<algebra::ExecutionTarget> plan = options.consumer->preparePlan(std::move(analyzed.plan));
   {
      // The regclass constants the optimizer folds name relations as analysis's do (see analyzeStatement).
      ResolvedRelations resolved;
      Optimizer::optimizePlan(plan);
      for (const RuntimeQualifiedSchemaObjectId& relation : resolved.relations()) analyzed.context->referencedObjects.insert(relation);
   }
   const CompiledStatementContext& context = *analyzed.context;
   using CursorForm = CompilationOptions::CursorForm;
   auto wrapInCursorCreate = [&] {
      if (options.cursorForm == CursorForm::None || !context.producesRows) return;
      // Below the root, after optimisation: the optimizer's passes see the query as it is declared.
      std::unique_ptr<algebra::Operator>& input = plan->getInput();
      input = std::make_unique<algebra::CursorCreate>(std::move(input), algebra::Expression::cloneAll(plan->getOutputs()));
   };
   if (options.cursorForm == CursorForm::Declared) wrapInCursorCreate();
   auto kind = static_cast<StatementKind>(context.statementKind);
   std::unique_ptr<Statement> compiled;
   std::optional<RuntimeException> boundError;
   std::shared_ptr<const ParameterBlock> literalValues;
   // A consumer that takes no constant rows has them delivered by generated code too, and so is a regclass value,
   // whose text reads its relation under the latch the statement's execution holds.
   if (std::optional<std::vector<SqlValue>> row =
          options.cursorForm == CursorForm::Declared || outputsRegClass(*plan) ? std::nullopt : plan->tryEvaluateConstantResult())
      compiled = options.consumer->createConstantResult(kind, context.resultColumnNames, *row, nullptr);
   else if (std::optional<RuntimeException> error = constantErrorOf(*plan)) {
      // Preparing without values makes no plan yet: the statement is prepared and described, and fails when bound.
      if (!options.bindLater || options.parameterValues || failsReadingText(*error)) throw *error;
      boundError = std::move(error);
   }
   if (!compiled && options.cursorForm == CursorForm::Prepared) wrapInCursorCreate();
   if (!compiled) {
      // Code generation is what the plan cache saves: a plan compiled before in unchanged catalogs
      // runs that code again.
      std::optional<PlanCacheLookup>& cache = options.planCacheLookup;
      TransactionBase* current = TransactionBase::getCurrentTransaction();
      // A statement that differs from a cached one in compared constants alone runs that code with its own values.
      QueryLiterals literals;
      if (cache && context.parameterTypes.empty() && cache->applies(current, options)) literals = liftLiterals(*plan);
      std::unique_ptr<CompiledQueryStatement> query = cache ? cache->lookup(current, *plan, context, options, literals.types) : nullptr;
      if (!query) {
         std::unique_ptr<codegen::ExecutionTarget> target =
            options.consumer->createExecutionTarget(literals.types.empty() ? context.parameterTypes : literals.types);
         query = compilePlanToStatement(current, *plan, std::move(target), context);
         if (cache) cache->insert(*query);
      }
      if (!literals.values.empty()) literalValues = std::make_shared<const ParameterBlock>(SqlValue::packParameters(literals.values));
      compiled = std::move(query);
   }
   if (auto* query = dynamic_cast<QueryInterfaceStatement*>(compiled.get())) {
      QueryInterfaceStatement::ResultDescription description;
      description.columnNames = context.resultColumnNames;
      for (const auto& output : plan->getOutputs()) description.columnTypes.push_back(output->getType());
      description.columnReferences = context.resultColumnOrigins;
      description.returnsRows = context.producesRows != 0;
      description.analysedPerRun = context.analysedPerRun;
      description.boundError = std::move(boundError);
      description.planText = context.planText;
      description.literalValues = std::move(literalValues);
      if (const auto& lookup = options.planCacheLookup; lookup && lookup->status != PlanCacheStatus::Disabled &&
         lookup->status != PlanCacheStatus::NotRunYet)
         description.planCacheKeyText = lookup->keyText;
      query->setResultDescription(std::move(description));
   }
   return compiled;
}

// The plan text of the statement's first analysis, which a later analysis of the prepared text compares with.
void keepPlanText(Statement& compiled, const std::string& planText) {
   if (auto* query = dynamic_cast<QueryInterfaceStatement*>(&compiled)) {
      QueryInterfaceStatement::ResultDescription description = query->getResultDescription();
      description.planText = planText;
      query->setResultDescription(std::move(description));
   }
}

// A statement whose values come later, compiled once with its parameters read when it runs (each of
// the type it was given, a NULL of it allowed); null when some part of it cannot take a value only
// known then, which the caller then compiles for each set of values.
std::unique_ptr<Statement> tryCompileWithRunTimeParameters(TransactionBase* transaction, const sqlparser::Node& statement,
   CompilationOptions& options) {
   try {
      SemanticAnalysis analysis(transaction, options.parameterTypes);
      analysis.declareNumericParameters(options.numericDeclaredParameters);
      SemanticAnalysis::AnalyzedStatement analyzed = analysis.analyzeStatement(statement);
      if (!analyzed.plan || analysis.needsParameterValues() || analyzed.context->parameterTypes != options.parameterTypes) return nullptr;
      return compileAnalyzed(analysis, std::move(analyzed), options);
   } catch (const RuntimeException& error) {
      // A cancelled compilation stops here; any other refusal is met again, or not, with the values.
      if (error.state == makeSqlstate("57014")) throw;
      return nullptr;
   }
}

}

std::unique_ptr<Statement> compileQueryStatement(TransactionBase* transaction, const sqlparser::Node& statement,
   CompilationOptions& options, std::vector<Type> parameterTypes) {
   if (!SemanticAnalysis::isQuery(statement) && !SemanticAnalysis::isDataModification(statement)) return nullptr;
   // Analysis, optimization and the consumer read the session's settings through the current transaction.
   struct CurrentTransaction {
      TransactionBase* previous;
      ~CurrentTransaction() { TransactionBase::setCurrentTransaction(previous); }
   } current{transaction ? TransactionBase::setCurrentTransaction(transaction) : TransactionBase::getCurrentTransaction()};
   // Compiled once for its executions to come, it holds for the settings and rows of each.
   LaterRuns later(options.bindLater && !options.parameterValues);
   // The analysis and optimisation of a text compiled before under the same inputs would make the plan again.
   std::optional<KnownQueryText> known = KnownQueryText::of(transaction, statement, options, parameterTypes);
   // A plan that read the transaction's time for a literal ('now') holds that time: it is made again for each run.
   const uint64_t clockReadings = TimestampLiteral::clockReadings();
   if (known)
      if (std::unique_ptr<Statement> compiled = known->compile(options)) return compiled;
   SemanticAnalysis analysis(transaction, parameterTypes);
   analysis.declareNumericParameters(options.numericDeclaredParameters);
   if (options.parameterValues) analysis.bindParameterValues(*options.parameterValues);
   // A statement prepared for later runs keeps the text of its plan, which the check before a run compares.
   const bool prepared = options.cursorForm == CompilationOptions::CursorForm::Prepared;
   SemanticAnalysis::AnalyzedStatement analyzed = prepared ? analysis.analyzePreparedStatement(statement) : analysis.analyzeStatement(statement);
   if (!analyzed.plan) return nullptr;
   const std::string planText = analyzed.context->planText;
   options.parameterTypes = options.parameterValues ? parameterTypes : analyzed.context->parameterTypes;
   options.describedParameterTypes = options.parameterValues ? std::vector<Type>() : analyzed.context->describedParameterTypes;
   options.parameterComparisons = options.parameterValues ? std::vector<ParameterComparison>() : analyzed.context->parameterComparisons;
   options.usesParameters = analysis.usesParameters();
   options.runTimeParameters = false;
   for (Type& type : options.parameterTypes)
      // Every parameter takes NULL, whatever its declared type says.
      type = type.getTag() == TypeTag::Unknown ? Type(TypeTag::Varchar, true) : type.withNullable(true);
   // A statement whose values come later is compiled once, reading them when it runs, where it can;
   // else it is compiled as described: each parameter a NULL of its type.
   std::optional<SemanticAnalysis> described;
   if (!options.parameterValues && options.usesParameters) {
      if (!options.bindLater)
         throw RuntimeException(makeSqlstate("42P02"), LocalizedString("cts/compiler/QueryCompiler", "there is no parameter $1"));
      std::unique_ptr<Statement> compiled =
         analysis.needsParameterValues() ? nullptr : tryCompileWithRunTimeParameters(transaction, statement, options);
      if (compiled) {
         options.runTimeParameters = true;
         keepPlanText(*compiled, planText);
         return compiled;
      }
      std::vector<SqlValue> nulls;
      for (Type type : options.parameterTypes) nulls.push_back(SqlValue::fromData({}, true, type));
      described.emplace(transaction, options.parameterTypes);
      described->bindDescribingNulls(std::move(nulls));
      analyzed = described->analyzeStatement(statement);
      if (!analyzed.plan) return nullptr;
      analyzed.context->planText = planText;
      return compileAnalyzed(*described, std::move(analyzed), options);
   }
   std::unique_ptr<Statement> compiled = compileAnalyzed(analysis, std::move(analyzed), options);
   if (known && compiled && TimestampLiteral::clockReadings() == clockReadings) known->remember(*compiled, options);
   return compiled;
}

}
