// Copying table rows between two databases: for each table a plan of a scan of the source table under
// an insert into the target table, optimized, compiled to generated code and run in the transaction
// under the latches the statement takes for the two tables.
#include "cts/compiler/TableRowCopying.hpp"

#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Insert.hpp"
#include "cts/algebra/rewrite/Optimizer.hpp"
#include "cts/algebra/operator/TableScan.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "cts/compiler/CompiledQueryStatement.hpp"
#include "cts/compiler/QueryCompiler.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/Database.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace norda {

namespace {

// Copies the rows of every table found in the source's live namespaces into the target, with one
// insert over a scan compiled and run for each table. copyRows checks its arguments, resets the
// target's null counts and walks the namespaces; copyTable then has the statement for one table
// compiled and runs it. The target must already hold the definitions, because a table is looked up
// under the same id in both catalogs.
constexpr const char* modulePath = "cts/compiler/TableRowCopying";

Schema& schemaOf(Database& database) {
   auto* schema = dynamic_cast<Schema*>(&database.getCatalog());
   if (!schema) throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "a copied database has no SQL catalog"));
   return *schema;
}

// INSERT INTO target SELECT * FROM source for the table of the slot, run at once under the
// statement's own latches.
void copyTable(Transaction& transaction, Schema& source, Schema& target, SchemaObjectId id) {
   std::unique_ptr<CompiledQueryStatement> statement = TableRowCopying::compileTableCopy(transaction, source, target, id);
   ExecutionInputInfo input;
   statement->acquireLatches(transaction, input);
}

}

std::unique_ptr<CompiledQueryStatement> TableRowCopying::compileTableCopy(Transaction& transaction, Schema& source,
   Schema& target, SchemaObjectId id) {
   // Optimization and code generation read the session's settings through the current transaction.
   CurrentTransactionScope current(transaction);
   std::string sourceName, targetName;
   std::vector<std::string> columnNames;
   std::vector<Type> columnTypes;
   {
      // This lock and the next one last only while names and types are copied out. The statement
      // takes its own latches when it runs, so neither is held through optimization and
      // compilation.
      auto from = source.getLocked<Relation>(transaction, id);
      sourceName = from->name;
   }
   {
      auto to = target.getLocked<Relation>(transaction, id);
      targetName = to->name;
      // The target's columns describe both sides: the scan of the source is built from these names
      // and types, so the source table must have matching columns.
      for (const Column& column : to->attributes) {
         columnNames.push_back(column.name);
         columnTypes.push_back(column.type);
      }
   }
   algebra::TableId targetTable{&target, id};
   // Both must hold, the setting and the target table's eligibility in this transaction; otherwise
   // the insert is built as an ordinary one.
   bool bulk = algebra::bulkTablePopulation.get() && algebra::Insert::isBulkInsertEligible(transaction, targetTable);
   auto scan = std::make_unique<algebra::TableScan>(&transaction, &source, id, sourceName, columnNames, columnTypes);
   std::vector<std::unique_ptr<algebra::Expression>> values;
   // The values follow the scan's column order. They are built before the scan is moved into the
   // insert, and their pointers stay good afterwards because the move hands over the scan object
   // without relocating it.
   for (const algebra::ValueColumn& column : scan->getValues()) values.push_back(std::make_unique<algebra::IURef>(column.iu.get()));
   auto insert = std::make_unique<algebra::Insert>(targetTable, targetName, std::move(scan), std::move(values), bulk);
   // The output lists are empty because the insert passes no columns on to the consumer.
   auto plan = std::make_unique<algebra::ExecutionTarget>(std::move(insert), false, std::vector<const algebra::IU*>{},
      std::vector<std::string>{});
   DebugConsumer consumer(true);
   // The same consumer prepares the plan here and supplies the execution target for code
   // generation below, so the two fit each other. Its changes come before the optimizer so that
   // they are optimized too.
   plan = consumer.preparePlan(std::move(plan));
   Optimizer::optimizePlan(plan);
   // The source table with its rows is read, the target table's rows are written.
   CompiledStatementContext context('<');
   context.referencedObjects.insert(CompiledStatementContext::makeReference(&source, id, SchemaEntryKind::Table));
   context.referencedObjects.insert(CompiledStatementContext::makeReference(&source, id, SchemaEntryKind::TableData));
   context.referencedObjects.insert(CompiledStatementContext::makeReference(&target, id, SchemaEntryKind::Table));
   context.indirectDependencies.insert(CompiledStatementContext::makeReference(&target, id, SchemaEntryKind::TableData));
   return compilePlanToStatement(&transaction, *plan, consumer.createExecutionTarget({}), context);
}

// Nothing is committed here: all the copies belong to the caller's transaction. An error in one
// table ends the walk, and the tables after it are not copied.
void TableRowCopying::copyRows(TransactionBase& base, Database& sourceDatabase, Database& targetDatabase) {
   auto* transaction = dynamic_cast<Transaction*>(&base);
   if (!transaction)
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "tables are copied in a database transaction"));
   // Both catalogs are checked before the target is changed, so a wrong kind of database fails
   // with nothing touched.
   Schema& source = schemaOf(sourceDatabase);
   Schema& target = schemaOf(targetDatabase);
   auto& relations = target.getRelations();
   for (uint64_t slot = 0; slot < relations.size(); ++slot) {
      std::vector<uint64_t>& counts = relations[static_cast<SchemaObjectId>(slot)].nullCounts;
      // Only the values are reset and the vector keeps its length. This has to come before the
      // first copy, since zeroing later would wipe out whatever the inserts had recorded.
      std::fill(counts.begin(), counts.end(), 0);
   }
   auto& namespaces = source.getNamespaces();
   for (uint64_t slot = 0; slot < namespaces.size(); ++slot) {
      const Namespace& ns = namespaces[static_cast<SchemaObjectId>(slot)];
      // A dropped namespace keeps its slot in the storage and is passed over together with its
      // tables.
      if (ns.dropped.load(std::memory_order_acquire)) continue;
      // Tables are found as the objects that depend on their namespace. Other kinds of dependents
      // are filtered out, so a namespace with two tables and a view leads to two copies.
      for (const SchemaDependency& dependency : Schema::getNamespaceReverseDependencies(*transaction, source, ns.id))
         if (dependency.kind == SchemaEntryKind::Table) copyTable(*transaction, source, target, dependency.id);
   }
}

}
