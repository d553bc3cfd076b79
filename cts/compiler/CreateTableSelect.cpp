// CREATE TABLE AS with rows: the table's creation runs as the DDL statement it is, with its record;
// the insert over the query is compiled once the table exists and runs under its own latches, and
// a fill that fails drops the table again. Inside a block the table is one of the block's new
// tables, filled by the block's rows: a failed fill aborts the block, whose ROLLBACK drops it.
#include "cts/compiler/CreateTableSelect.hpp"

#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/operator/Insert.hpp"
#include "cts/algebra/rewrite/Optimizer.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "cts/compiler/CompiledQueryStatement.hpp"
#include "cts/compiler/DdlRecordJSON.hpp"
#include "cts/compiler/QueryCompiler.hpp"
#include "cts/compiler/TableStatements.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaSearchPath.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

namespace norda {

namespace {

constexpr const char* modulePath = "cts/compiler/CreateTableSelect";

// The table of the name in the namespace as the transaction sees it now; noSchemaObjectId for none.
SchemaObjectId findTable(Transaction& transaction, const QualifiedSchemaObjectId<1>& ns, const std::string& name) {
   SchemaSearchPath path(transaction.getSession());
   SchemaLookupResult found = path.lookup({ns.catalog, ns.id}, name, NameClass::Relation);
   if (!found.found() || found.entry.kind != SchemaEntryKind::Table) return noSchemaObjectId;
   return static_cast<SchemaObjectId>(found.entry.id);
}

// Takes the new table out again after a failed fill outside a block: the rows inserted so far are
// rolled back first, as a catalog change needs a transaction without changes (that rollback takes
// nothing else back). Other sessions found the table once it was
// committed: one that holds rows they wrote is kept with them. The fill's error is the one the client
// gets; a drop that fails or keeps the table is logged.
void dropAgain(Transaction& transaction, Schema& catalog, SchemaObjectId id, ExecutionInputInfo& input) {
   try {
      transaction.rollback();
      DropTable drop;
      drop.tables.push_back({&catalog, id});
      drop.dependencies.emplace_back();
      drop.reverseDependencies.emplace_back();
      drop.accessVisibilityMap.emplace(&catalog, transaction.getVisibilityBySchema(catalog));
      drop.onlyWhenEmpty = true;
      drop.acquireLatches(transaction, input);
   } catch (const RuntimeException& error) {
      RuntimeException::logEx(error);
   }
}

}

CreateTableSelect::CreateTableSelect(std::unique_ptr<CreateTable> create, std::unique_ptr<algebra::ExecutionTarget> plan,
   std::unique_ptr<CompiledStatementContext> context)
   : create(std::move(create)), plan(std::move(plan)), context(std::move(context)) {}

CreateTableSelect::~CreateTableSelect() = default;

bool CreateTableSelect::canRunInSession(const Session& session) const { return create->canRunInSession(session); }

uint64_t CreateTableSelect::execute(TransactionBase& base, ExecutionInputInfo& input) {
   auto* transaction = dynamic_cast<Transaction*>(&base);
   if (!transaction)
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "CREATE TABLE AS runs in a database transaction"));
   if (!plan)
      throw RuntimeException(makeSqlstate("0A000"),
         LocalizedString(modulePath, "a compiled CREATE TABLE AS runs once; compile it again to run it again"));
   bool existed = findTable(*transaction, create->schema, create->name) != noSchemaObjectId;
   create->acquireLatches(*transaction, input);
   // Without IF NOT EXISTS the creation has refused the taken name.
   if (existed) return 0;
   created = true;
   SchemaObjectId id = findTable(*transaction, create->schema, create->name);
   Schema& catalog = *schemaOf(create->schema.catalog);
   if (id == noSchemaObjectId)
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "the created table '{0}' is not visible", create->name));
   if (transaction->explicitBlock) return fill(*transaction, catalog, id, input);
   try {
      return fill(*transaction, catalog, id, input);
   } catch (...) {
      dropAgain(*transaction, catalog, id, input);
      throw;
   }
}

uint64_t CreateTableSelect::fill(Transaction& transaction, Schema& catalog, SchemaObjectId id, ExecutionInputInfo& input) {
   // Optimization and code generation read the session's settings through the current transaction.
   CurrentTransactionScope current(transaction);
   std::unique_ptr<algebra::ExecutionTarget> query = std::move(plan);
   algebra::TableId table{&catalog, id};
   bool bulk = algebra::bulkTablePopulation.get() && algebra::Insert::isBulkInsertEligible(transaction, table);
   std::vector<std::unique_ptr<algebra::Expression>> values = algebra::Expression::cloneAll(query->getOutputs());
   auto insert = std::make_unique<algebra::Insert>(table, create->name, std::move(query->getInput()), std::move(values), bulk);
   auto insertPlan = std::make_unique<algebra::ExecutionTarget>(std::move(insert), false, std::vector<const algebra::IU*>{},
      std::vector<std::string>{});
   DebugConsumer consumer(true);
   insertPlan = consumer.preparePlan(std::move(insertPlan));
   Optimizer::optimizePlan(insertPlan);
   // What the query reads, shared; the new table's rows, exclusively.
   CompiledStatementContext insertContext(CompiledStatementContext::Insert);
   insertContext.referencedObjects = context->referencedObjects;
   insertContext.indirectDependencies = context->indirectDependencies;
   insertContext.referencedObjects.insert(CompiledStatementContext::makeReference(&catalog, id, SchemaEntryKind::Table));
   insertContext.indirectDependencies.insert(CompiledStatementContext::makeReference(&catalog, id, SchemaEntryKind::TableData));
   std::unique_ptr<CompiledQueryStatement> statement =
      compilePlanToStatement(&transaction, *insertPlan, consumer.createExecutionTarget({}), insertContext);
   return statement->acquireLatches(transaction, input).rowCount;
}

}
