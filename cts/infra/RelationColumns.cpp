// Adding and dropping the columns of an existing table: every column reference of its keys,
// constraints and foreign keys moves to the new positions, and the table's code is made anew with
// its rows migrated to it.
#include "cts/infra/Relation.hpp"

#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaChangeInfo.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/log/RelationCode.hpp"
#include "rts/runtime/sampling/Sampling.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>

namespace norda {

namespace {

constexpr const char* modulePath = "cts/infra/Schema";
constexpr int64_t droppedPosition = -1;

// Calls visit with every column list of the table's keys, constraints and foreign keys.
template <typename Visit>
void forEachColumnReference(Relation& table, Visit&& visit) {
   visit(table.primaryKey.attributes);
   for (Relation::Index& index : table.secondaryIndexes) visit(index.attributes);
   for (Relation::Constraint& constraint : table.constraints) visit(constraint.attributes);
   for (Relation::ForeignKey& key : table.foreignKeys) visit(key.attributes);
}

// What of a table's definition a change of its columns rewrites.
struct DefinitionCopy {
   explicit DefinitionCopy(const Relation& table)
      : version(table.version.load(std::memory_order_acquire)), attributes(table.attributes), nullCounts(table.nullCounts),
        primaryKey(table.primaryKey), secondaryIndexes(table.secondaryIndexes), constraints(table.constraints),
        foreignKeys(table.foreignKeys) {}
   void restore(Relation& table) {
      table.stamp(version);
      table.attributes = std::move(attributes);
      table.nullCounts = std::move(nullCounts);
      table.primaryKey = std::move(primaryKey);
      table.secondaryIndexes = std::move(secondaryIndexes);
      table.constraints = std::move(constraints);
      table.foreignKeys = std::move(foreignKeys);
   }

   uint64_t version;
   std::vector<Column> attributes;
   std::vector<uint64_t> nullCounts;
   Relation::Index primaryKey;
   std::vector<Relation::Index> secondaryIndexes;
   std::vector<Relation::Constraint> constraints;
   std::vector<Relation::ForeignKey> foreignKeys;
};

}

void Relation::alterColumns(Transaction& transaction, SchemaObjectId namespaceId, Schema& schema, SchemaObjectId id,
   std::vector<Column> added, std::vector<uint32_t> dropped, const SmallSet<SchemaDependency, 4>& addedDependencies,
   const std::vector<ChangedColumn>& changed) {
   auto locked = schema.getLocked<Relation>(transaction, id);
   Relation& table = *locked;
   if (schema.getNamespaces()[namespaceId].isSystem)
      throw RuntimeException(makeSqlstate("3F000"), LocalizedString(modulePath, "cannot modify system schema '{0}'", namespaceId));
   bool typeChanged = false;
   for (const ChangedColumn& change : changed) {
      if (change.position >= table.attributes.size())
         throw RuntimeException(makeSqlstate("42703"),
            LocalizedString(modulePath, "column {0} of table '{1}' does not exist", change.position, table.name));
      typeChanged = typeChanged || !(change.definition.type == table.attributes[change.position].type);
   }
   // Only a change of the stored form needs new code; a default is read by the statements that insert.
   bool rewrites = !added.empty() || !dropped.empty() || typeChanged;
   // What the migration refuses for such tables, refused here also for tables without code.
   if (rewrites && table.partitionKey != ~uint32_t{0})
      throw RuntimeException(makeSqlstate("0A000"),
         LocalizedString(modulePath, "ALTER TABLE is not supported on a table with a partition key."));
   std::sort(dropped.begin(), dropped.end());
   dropped.erase(std::unique(dropped.begin(), dropped.end()), dropped.end());
   if (!dropped.empty() && dropped.back() >= table.attributes.size())
      throw RuntimeException(makeSqlstate("42703"),
         LocalizedString(modulePath, "column {0} of table '{1}' does not exist", dropped.back(), table.name));
   std::vector<int64_t> newPosition(table.attributes.size());
   int64_t next = 0;
   for (size_t old = 0, d = 0; old < newPosition.size(); ++old) {
      if (d < dropped.size() && dropped[d] == old) {
         newPosition[old] = droppedPosition;
         ++d;
     } else {
         newPosition[old] = next++;
     }
   }
   forEachColumnReference(table, [&](const std::vector<uint32_t>& columns) {
      for (uint32_t column : columns)
         if (column < newPosition.size() && newPosition[column] == droppedPosition)
            throw RuntimeException(makeSqlstate("0A000"),
               LocalizedString(modulePath, "Dropping a column with a constraint is not supported."));
   });
   Schema::validateColumnCount(table.attributes.size() - dropped.size() + added.size());

   // The definition as it was, put back when the table's code cannot be made anew, its rows not migrated
   // or the statement's record not written.
   DefinitionCopy before(table);
   table.stamp(schema.modify(transaction));
   // Only the new ones, so that a failure takes out exactly what was added.
   SmallSet<SchemaDependency, 4> newDependencies;
   for (const SchemaDependency& dependency : addedDependencies)
      if (!table.dependencies.contains(dependency)) newDependencies.insert(dependency);
   auto takeOutDependencies = [&] {
      for (const SchemaDependency& dependency : newDependencies) {
         Schema::getLockedSchemaEntry(transaction, {dependency.kind, dependency.id, &schema})->removeReverseDependency({SchemaEntryKind::Table, id});
         table.dependencies.erase(dependency);
      }
   };
   for (const SchemaDependency& dependency : newDependencies) {
      Schema::getLockedSchemaEntry(transaction, {dependency.kind, dependency.id, &schema})->addReverseDependency({SchemaEntryKind::Table, id});
      table.dependencies.insert(dependency);
   }

   for (const ChangedColumn& change : changed) table.attributes[change.position] = change.definition;
   bool tracksNulls = table.tracksNullCounts();
   auto addedCount = static_cast<uint32_t>(added.size());
   for (Column& column : added) {
      table.attributes.push_back(std::move(column));
      // Rows that hold a NULL default are counted once the migration has counted the rows.
      if (tracksNulls) table.nullCounts.push_back(0);
   }
   for (auto position = dropped.rbegin(); position != dropped.rend(); ++position) {
      table.attributes.erase(table.attributes.begin() + *position);
      if (tracksNulls) table.nullCounts.erase(table.nullCounts.begin() + *position);
   }
   forEachColumnReference(table, [&](std::vector<uint32_t>& columns) {
      for (uint32_t& column : columns)
         if (column < newPosition.size()) column = static_cast<uint32_t>(newPosition[column]);
   });

   // A table without code holds no rows, so nothing is migrated.
   Database* database = schema.findDatabase(transaction);
   bool migrates = table.generatedCode && database && rewrites;
   codegen::SchemaChangeInfo change;
   change.kind = codegen::SchemaChangeInfo::ColumnsChanged;
   change.droppedColumns = dropped;
   change.addedColumnCount = addedCount;
   try {
      if (migrates) Schema::generateCompileCodeAndMigrate(transaction, table, *database, &change);
      // Written by the migration when there was one; without, the change is complete here.
      transaction.publishDDLRecord(schema);
   } catch (...) {
      takeOutDependencies();
      before.restore(table);
      throw;
   }
   if (!migrates) return;
   if (tracksNulls) {
      size_t firstAdded = table.attributes.size() - addedCount;
      for (size_t i = 0; i < change.addedDefaultIsNull.size(); ++i)
         if (change.addedDefaultIsNull[i]) table.nullCounts[firstAdded + i] = change.rowCount;
   }
   // The sample describes the columns as they were.
   Sampling::computeStatistics(*database, {&schema, id}, transaction.getCommitInfoByDatabase(*database),
      FastTimestamp::now(), transaction.latched);
}

}
