// Tables created, altered and dropped through DDL records.
#include "cts/compiler/TableStatements.hpp"

#include "cts/infra/CatalogJSON.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/compiler/CascadedDrops.hpp"
#include "cts/compiler/DdlRecordJSON.hpp"
#include "cts/compiler/ForeignKeyChecks.hpp"
#include "cts/compiler/ReferencingTables.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

namespace norda {

void CreateTable::io(json::IO& io) {
   json::mapJSON(io, constraints);
   io.field("currentUser", currentUser);
   mapObjectReference(io, "schema", schema);
   io.field("name", name);
   io.field("ifNotExists", ifNotExists);
   io.field("attributes", attributes);
   io.field("partitionKey", partitionKey, json::Optional);
   io.field("indexType", indexType, json::Optional);
   io.field("layout", layout, json::Optional);
   io.field("trackNullCounts", trackNullCounts, json::Optional);
   io.field("constraintsAssumed", constraintsAssumed, json::Optional);
   io.field("dependencies", dependencies);
   readVisibility(io, visibility);
}

void CreateTable::apply(Transaction& transaction) {
   RelationOptions options;
   options.partitionKey = partitionKey == noSchemaObjectId ? -1 : static_cast<int32_t>(partitionKey);
   options.indexType = indexType;
   options.layout = layout;
   options.trackNullCounts = trackNullCounts;
   options.constraintsAssumed = constraintsAssumed;
   Dependencies used = dependencies;
   SchemaObjectId made = schemaOf(schema.catalog)->addRelation(transaction, schema.id, name, currentUser, attributes,
      constraints, ifNotExists, options, used);
   if (made == noSchemaObjectId)
      transaction.addNoteRecord(Transaction::NoteRecord::Severity::Notice, makeSqlstate("42P07"),
         LocalizedString("cts/compiler/TableStatements", "relation \"{0}\" already exists, skipping", name));
}

const Schema* CreateTable::getTargetCatalog() const { return schemaOf(schema.catalog); }

void CreateTable::addLatchRequests(std::vector<LatchRequest>& requests) const {
   const Schema* catalog = getTargetCatalog();
   if (!catalog) return;
   requests.push_back({{SchemaEntryKind::Namespace, schema.id, catalog}, norda::LatchMode::Shared, visibility});
   for (const SchemaDependency& dependency : dependencies)
      requests.push_back({{dependency.kind, dependency.id, catalog}, norda::LatchMode::Shared, visibility});
}

void AlterTable::io(json::IO& io) {
   json::mapJSON(io, constraints);
   mapObjectReference(io, "table", table);
   mapObjectReference(io, "namespaceId", namespaceId);
   readVisibility(io, visibility);
   io.field("dropColumns", dropColumns);
   io.field("addcolumns", addColumns);
   io.field("changeColumns", changeColumns, json::Optional);
   io.field("dropConstraints", dropConstraints, json::Optional);
   io.field("cascadedTables", cascadedTables, json::Optional);
   io.field("droppedKeyTables", droppedKeyTables, json::Optional);
   // Records written before added columns kept their dependencies have none.
   io.field("dependencies", dependencies, json::Optional);
}

void AlterTable::apply(Transaction& transaction) {
   // IF EXISTS found no table.
   if (!table.catalog || table.id == noSchemaObjectId) return;
   Schema& schema = *schemaOf(table.catalog);
   // Held over both changes: the first stamps the table, which a fresh lookup by the second
   // would no longer see at this transaction's snapshot.
   auto latched = schema.getLocked<Relation>(transaction, table.id);
   // A view stores its query as text: over a table of other columns it would read others ("*"). A
   // function's compiled code reads the columns by position, as they were when it was compiled.
   if (!addColumns.empty() || !dropColumns.empty())
      for (const SchemaDependency& user : latched->getReverseDependencies()) {
         if (user.kind == SchemaEntryKind::View)
            throw RuntimeException(makeSqlstate("2BP01"),
               LocalizedString("cts/compiler/AlterTable", "cannot add or drop columns of table '{0}' because views depend on it",
                  latched->name));
         if (user.kind == SchemaEntryKind::Function)
            throw RuntimeException(makeSqlstate("2BP01"),
               LocalizedString("cts/compiler/AlterTable", "cannot add or drop columns of table '{0}' because functions depend on it",
                  latched->name));
      }
   // A function's compiled code also assumes the nullability of the columns it reads.
   bool nullabilityChanged = std::any_of(changeColumns.begin(), changeColumns.end(), [&](const ChangedColumn& change) {
      return change.position < latched->attributes.size() &&
         change.definition.type.isNullable() != latched->attributes[change.position].type.isNullable();
   });
   if (nullabilityChanged)
      for (const SchemaDependency& user : latched->getReverseDependencies())
         if (user.kind == SchemaEntryKind::Function)
            throw RuntimeException(makeSqlstate("2BP01"),
               LocalizedString("cts/compiler/AlterTable",
                  "cannot change the nullability of columns of table '{0}' because functions depend on it", latched->name));
   bool committed = schema.changesCommittedTable(transaction, table.id);
   std::vector<ChangedColumn> before;
   if (committed)
      for (const ChangedColumn& change : changeColumns)
         if (change.position < latched->attributes.size()) before.push_back({change.position, latched->attributes[change.position]});
   std::optional<Relation::Keys> keysBefore;
   if (committed && (!constraints.empty() || !dropConstraints.empty()))
      keysBefore = Relation::Keys{latched->primaryKey, latched->secondaryIndexes, latched->constraints, latched->foreignKeys};
   if (!addColumns.empty() || !dropColumns.empty() || !changeColumns.empty())
      Relation::alterColumns(transaction, namespaceId.id, schema, table.id, addColumns, dropColumns, dependencies, changeColumns);
   if (!dropConstraints.empty()) {
      for (const std::string& constraint : dropConstraints)
         if (!latched->holdsConstraint(constraint))
            throw RuntimeException(makeSqlstate("42704"), LocalizedString("cts/compiler/AlterTable",
               "constraint \"{0}\" of relation \"{1}\" does not exist", constraint, latched->name));
      // The keys into a dropped primary key go first: the code of their tables looks rows up in its index.
      for (SchemaObjectId other : cascadedTables) {
         std::string otherName = schema.getLocked<Relation>(transaction, other)->name;
         for (const std::string& key : Relation::dropForeignKeysInto(transaction, schema, other, table.id))
            transaction.addNoteRecord(Transaction::NoteRecord::Severity::Notice, makeSqlstate("00000"),
               LocalizedString("cts/compiler/AlterTable", "drop cascades to constraint {0} on table {1}", key, otherName));
      }
      Relation::dropConstraints(transaction, schema, table.id, dropConstraints);
   }
   if (!constraints.empty()) Relation::addConstraints(transaction, namespaceId.id, schema, table.id, constraints);
   // Only a change getRevertibleTables lets through reaches this for a committed table.
   if (committed && (!addColumns.empty() || !changeColumns.empty() || keysBefore)) {
      Schema::CommittedTableChange change;
      change.table = table.id;
      change.addedColumns = static_cast<uint32_t>(addColumns.size());
      change.changedColumnsBefore = std::move(before);
      change.keysBefore = std::move(keysBefore);
      schema.noteCommittedTableChange(transaction, std::move(change));
   }
}

std::vector<QualifiedSchemaObjectId<2>> AlterTable::getRevertibleTables() const {
   if (!dropColumns.empty() || !cascadedTables.empty() || !droppedKeyTables.empty()) return {};
   // A key into another table would make it depend on the block's change.
   if (std::any_of(constraints.foreignKeys.begin(), constraints.foreignKeys.end(),
          [&](const Relation::ForeignKey& key) { return key.references != table.id; }))
      return {};
   return {table};
}

const Schema* AlterTable::getTargetCatalog() const { return schemaOf(table.catalog); }

void AlterTable::beforeCatalogChange(Transaction& transaction) {
   const Schema* catalog = getTargetCatalog();
   if (!catalog || table.id == noSchemaObjectId) return;
   for (const Relation::ForeignKey& key : constraints.foreignKeys)
      if (!key.assumed) checkExistingRowsHoldKey(transaction, *catalog, table.id, key);
   for (uint32_t column : columnsMadeNotNull(transaction)) checkExistingRowsHoldNoNull(transaction, *catalog, table.id, column);
}

std::vector<uint32_t> AlterTable::columnsMadeNotNull(Transaction& transaction) const {
   std::vector<uint32_t> made;
   if (changeColumns.empty()) return made;
   auto latched = getTargetCatalog()->getLocked<Relation>(transaction, table.id);
   for (const ChangedColumn& change : changeColumns)
      if (change.position < latched->attributes.size() && latched->attributes[change.position].type.isNullable() &&
          !change.definition.type.isNullable())
         made.push_back(change.position);
   return made;
}

void AlterTable::addLatchRequests(std::vector<LatchRequest>& requests) const {
   const Schema* catalog = getTargetCatalog();
   if (!catalog || table.id == noSchemaObjectId) return;
   requests.push_back({{SchemaEntryKind::Table, table.id, catalog}, norda::LatchMode::Exclusive, visibility});
   requests.push_back({{SchemaEntryKind::TableData, table.id, catalog}, norda::LatchMode::Exclusive, visibility});
   requests.push_back({{SchemaEntryKind::Namespace, namespaceId.id, catalog}, norda::LatchMode::Shared, visibility});
   // Nothing changes the rows of a checked key's referenced table while the key is checked and added: a statement
   // deleting its rows finishes first and is then seen by the change checks, or waits and meets the key. A key
   // into the table itself is latched with it.
   // Tables losing keys into the table, or keys into them, change with it.
   for (SchemaObjectId other : cascadedTables) {
      requests.push_back({{SchemaEntryKind::Table, other, catalog}, norda::LatchMode::Exclusive, visibility});
      requests.push_back({{SchemaEntryKind::TableData, other, catalog}, norda::LatchMode::Exclusive, visibility});
   }
   for (SchemaObjectId other : droppedKeyTables)
      requests.push_back({{SchemaEntryKind::Table, other, catalog}, norda::LatchMode::Exclusive, visibility});
   for (const Relation::ForeignKey& key : constraints.foreignKeys) {
      if (key.references == table.id) continue;
      norda::LatchMode mode = key.assumed ? norda::LatchMode::Shared : norda::LatchMode::Exclusive;
      requests.push_back({{SchemaEntryKind::Table, key.references, catalog}, mode, visibility});
      if (!key.assumed) requests.push_back({{SchemaEntryKind::TableData, key.references, catalog}, mode, visibility});
   }
   for (const SchemaDependency& dependency : dependencies)
      requests.push_back({{dependency.kind, dependency.id, catalog}, norda::LatchMode::Shared, visibility});
}

Statement::LatchRequirements AlterTable::getLatchRequirements() const {
   if (getTargetCatalog() && (!addColumns.empty() || !dropColumns.empty() || !changeColumns.empty())) return {LatchMode::Exclusive};
   return DdlStatement::getLatchRequirements();
}

std::vector<QualifiedSchemaObjectId<2>> AlterTable::getConflictCheckTables() const {
   if (!table.catalog || table.id == noSchemaObjectId) return {};
   std::vector<QualifiedSchemaObjectId<2>> tables = checkedKeyTables();
   for (SchemaObjectId other : cascadedTables) tables.push_back({table.catalog, other});
   return toTableSet(std::move(tables));
}

std::vector<QualifiedSchemaObjectId<2>> AlterTable::checkedKeyTables() const {
   std::vector<QualifiedSchemaObjectId<2>> tables{table};
   for (const Relation::ForeignKey& key : constraints.foreignKeys)
      if (!key.assumed && key.references != table.id) tables.push_back({table.catalog, key.references});
   return tables;
}

void AlterTable::checkBeforeRecord(Transaction& transaction) const {
   if (!table.catalog || table.id == noSchemaObjectId) return;
   if (!columnsMadeNotNull(transaction).empty() && transaction.findChangeCommittedSinceSnapshot(toTableSet({table})))
      throw RuntimeException(makeSqlstate("40001"),
         LocalizedString("cts/compiler/AlterTable", "could not set NOT NULL: table '{0}' changed while its rows were checked",
            schemaOf(table.catalog)->getLocked<Relation>(transaction, table.id)->name));
   if (std::none_of(constraints.foreignKeys.begin(), constraints.foreignKeys.end(),
          [](const Relation::ForeignKey& key) { return !key.assumed; }))
      return;
   // The existing rows were checked at this transaction's snapshot, before the tables were latched: a row
   // committed since then into either table was not.
   if (std::optional<QualifiedSchemaObjectId<2>> changed = transaction.findChangeCommittedSinceSnapshot(toTableSet(checkedKeyTables()))) {
      std::string name = schemaOf(changed->catalog)->getLocked<Relation>(transaction, changed->id)->name;
      throw RuntimeException(makeSqlstate("40001"),
         LocalizedString("cts/compiler/AlterTable",
            "could not add the foreign key: table '{0}' changed while its rows were checked", name));
   }
}

std::vector<DdlStatement::RemadeCode> AlterTable::getRemadeCode() const {
   std::vector<RemadeCode> remade{{table, !dropConstraints.empty()}};
   for (SchemaObjectId other : cascadedTables) remade.push_back({{table.catalog, other}, false});
   return remade;
}

void DropTable::checkBeforeRecord(Transaction& transaction) const {
   if (!onlyWhenEmpty) return;
   // Latched exclusively by now, so no row comes in between.
   for (const QualifiedSchemaObjectId<2>& table : tables) {
      const Schema* catalog = schemaOf(table.catalog);
      Database* database = catalog ? catalog->findDatabase(transaction) : nullptr;
      if (!database) continue;
      auto entry = catalog->getLocked<Relation>(transaction, table.id);
      if (entry->getLiveRowCount(*database) > 0)
         throw RuntimeException(makeSqlstate("55006"),
            LocalizedString("rts/statement/DropTable", "table '{0}' keeps the rows other sessions wrote into it", entry->name));
   }
}

void DropTable::io(json::IO& io) {
   mapObjectReferenceList(io, "tables", tables);
   io.field("cascade", cascade);
   io.field("ifexists", ifExists);
   io.field("dependencies", dependencies);
   io.field("reverseDependencies", reverseDependencies);
   mapAccessVisibilityMap(io, "accessVisibilityMap", accessVisibilityMap);
   if (io.isReading()) findReferencingTables(static_cast<DdlRecordContext*>(io.getContext())->transaction);
}

void DropTable::findReferencingTables(Transaction& transaction) {
   referencingTables.clear();
   if (!cascade) return;
   for (const QualifiedSchemaObjectId<2>& table : tables) {
      const Schema* catalog = schemaOf(table.catalog);
      if (!catalog || table.id == noSchemaObjectId) continue;
      std::vector<QualifiedSchemaObjectId<2>> found = findTablesThatStay(transaction, *catalog, {table.id}, [&](SchemaObjectId id) {
         return std::any_of(tables.begin(), tables.end(), [&](const auto& other) { return other.catalog == table.catalog && other.id == id; });
      });
      referencingTables.insert(referencingTables.end(), found.begin(), found.end());
   }
}

void DropTable::apply(Transaction& transaction) {
   auto listed = [&](const Schema& catalog, const SchemaDependency& dependant) {
      return dependant.kind == SchemaEntryKind::Table && std::any_of(tables.begin(), tables.end(), [&](const auto& table) {
         return schemaOf(table.catalog) == &catalog && table.id == dependant.id;
      });
   };
   // Every table passes before the first is dropped: a refusal leaves the catalog as it was. Without
   // CASCADE a table goes only with everything that depends on it: tables of the same list.
   std::vector<std::vector<SchemaDependency>> listedDependants(cascade ? 0 : tables.size());
   std::optional<size_t> refused;
   if (!cascade)
      for (size_t i = 0; i < tables.size(); ++i) {
         Schema& catalog = *schemaOf(tables[i].catalog);
         listedDependants[i] = Schema::getReverseDependencies(transaction, catalog, {SchemaEntryKind::Table, tables[i].id});
         if (!refused && !std::all_of(listedDependants[i].begin(), listedDependants[i].end(),
                [&](const SchemaDependency& dependant) { return listed(catalog, dependant); }))
            refused = i;
      }
   if (refused) {
      // The dependants would keep naming a table that is gone. The table named is one that an object outside the
      // list depends on itself, whatever the order of the tables' slots.
      size_t named = *refused;
      for (size_t i = 0; i < tables.size(); ++i) {
         Schema& catalog = *schemaOf(tables[i].catalog);
         std::vector<SchemaDependency> direct = catalog.getLocked<Relation>(transaction, tables[i].id)->getReverseDependencies();
         auto outside = [&](const SchemaDependency& dependant) { return !listed(catalog, dependant); };
         if (std::any_of(direct.begin(), direct.end(), outside)) {
            named = i;
            break;
         }
      }
      Schema& catalog = *schemaOf(tables[named].catalog);
      SchemaDependency table{SchemaEntryKind::Table, tables[named].id};
      std::vector<SchemaDependency> outsiders;
      for (const SchemaDependency& dependant : Schema::getReverseDependencies(transaction, catalog, table))
         if (!listed(catalog, dependant)) outsiders.push_back(dependant);
      throw dependantsRefusal(transaction, catalog,
         LocalizedString("cts/compiler/DropTable", "cannot drop table '{0}' because other objects depend on it",
            catalog.getRelations()[tables[named].id].name),
         table, describeSchemaObject(catalog, table), outsiders);
   }
   // A committed table dropped inside a block stays until the COMMIT; getRevertibleTables let through only
   // one that nothing depends on, and its own keys would still hold the block's changes of the tables it references.
   for (const QualifiedSchemaObjectId<2>& table : tables) {
      Schema& catalog = *schemaOf(table.catalog);
      if (catalog.changesCommittedTable(transaction, table.id) && !catalog.getLocked<Relation>(transaction, table.id)->foreignKeys.empty())
         Transaction::throwRefusedInBlock("DROP TABLE");
   }
   // Checked, nothing dropped yet: the record goes to the redo log before any table is gone.
   publishRecord(transaction);
   // A table of the list that depends on another one of it goes with that one's dependants.
   std::set<std::pair<const Schema*, SchemaObjectId>> droppedAlready;
   CascadedDrops cascaded;
   // Before a table goes with CASCADE, the tables that only reference it lose their keys into it.
   auto dropKeysOfTablesThatStay = [&](Schema& catalog, SchemaObjectId dropped) {
      norda::dropKeysOfTablesThatStay(transaction, catalog, dropped, [&](SchemaObjectId table) {
         return listed(catalog, {SchemaEntryKind::Table, table}) || droppedAlready.contains({&catalog, table});
      }, cascaded);
   };
   for (size_t i = 0; i < tables.size(); ++i) {
      Schema& catalog = *schemaOf(tables[i].catalog);
      if (droppedAlready.contains({&catalog, tables[i].id})) continue;
      const std::vector<SchemaDependency>* dependants = nullptr;
      if (!cascade)
         dependants = &listedDependants[i];
      else if (i < reverseDependencies.size())
         dependants = &reverseDependencies[i];
      if (dependants) {
         // A table of the list dropped before this one is not dropped again.
         std::vector<SchemaDependency> remaining;
         std::vector<SchemaDependency> unlisted;
         for (const SchemaDependency& dependant : *dependants) {
            if (dependant.kind != SchemaEntryKind::Table || !droppedAlready.contains({&catalog, dependant.id}))
               remaining.push_back(dependant);
            if (!listed(catalog, dependant)) unlisted.push_back(dependant);
         }
         cascaded.add(catalog, unlisted);
         if (cascade)
            for (const SchemaDependency& dependant : remaining)
               if (dependant.kind == SchemaEntryKind::Table) dropKeysOfTablesThatStay(catalog, dependant.id);
         catalog.dropReverseDependencies(transaction, remaining);
         for (const SchemaDependency& dependant : remaining)
            if (dependant.kind == SchemaEntryKind::Table) droppedAlready.insert({&catalog, dependant.id});
      }
      if (cascade) dropKeysOfTablesThatStay(catalog, tables[i].id);
      if (catalog.changesCommittedTable(transaction, tables[i].id))
         catalog.dropCommittedTableAtCommit(transaction, tables[i].id);
      else
         catalog.dropRelation(transaction, tables[i].id);
      // A table of the list with a higher id may name this one among its dependants: it must not drop it again,
      // which would free its slot twice and give two later tables one slot.
      droppedAlready.insert({&catalog, tables[i].id});
   }
   cascaded.tell(transaction);
}

const Schema* DropTable::getTargetCatalog() const {
   return tables.empty() ? nullptr : schemaOf(tables.front().catalog);
}

void DropTable::addLatchRequests(std::vector<LatchRequest>& requests) const {
   for (size_t i = 0; i < tables.size(); ++i) {
      const Schema* catalog = schemaOf(tables[i].catalog);
      uint64_t visibility = visibilityIn(accessVisibilityMap, catalog);
      addDropTargetLatches(requests, catalog, visibility, i < reverseDependencies.size() ? &reverseDependencies[i] : nullptr,
         {SchemaEntryKind::Table, tables[i].id});
      if (!catalog || tables[i].id == noSchemaObjectId || i >= dependencies.size()) continue;
      for (const SchemaDependency& dependency : dependencies[i])
         requests.push_back({{dependency.kind, dependency.id, catalog}, norda::LatchMode::Shared, visibility});
   }
   for (const QualifiedSchemaObjectId<2>& table : referencingTables) {
      const Schema* catalog = schemaOf(table.catalog);
      uint64_t visibility = visibilityIn(accessVisibilityMap, catalog);
      requests.push_back({{SchemaEntryKind::Table, table.id, catalog}, norda::LatchMode::Exclusive, visibility});
      requests.push_back({{SchemaEntryKind::TableData, table.id, catalog}, norda::LatchMode::Exclusive, visibility});
   }
}

std::vector<QualifiedSchemaObjectId<2>> DropTable::getConflictCheckTables() const {
   std::vector<QualifiedSchemaObjectId<2>> checked;
   for (size_t i = 0; i < tables.size(); ++i) {
      if (!tables[i].catalog || tables[i].id == noSchemaObjectId) continue;
      checked.push_back(tables[i]);
      if (i < reverseDependencies.size())
         for (const SchemaDependency& dependant : reverseDependencies[i])
            if (dependant.kind == SchemaEntryKind::Table) checked.push_back({tables[i].catalog, dependant.id});
   }
   checked.insert(checked.end(), referencingTables.begin(), referencingTables.end());
   return toTableSet(std::move(checked));
}

namespace {

// Whether only views depend on the tables: a block drops them with the tables at its COMMIT.
bool onlyViewsDependOn(const std::vector<std::vector<SchemaDependency>>& dependants) {
   return std::all_of(dependants.begin(), dependants.end(), [](const std::vector<SchemaDependency>& ofTable) {
      return std::all_of(ofTable.begin(), ofTable.end(), [](const SchemaDependency& dependant) { return dependant.kind == SchemaEntryKind::View; });
   });
}

}

std::vector<QualifiedSchemaObjectId<2>> DropTable::getRevertibleTables() const {
   bool alone = referencingTables.empty() && onlyViewsDependOn(reverseDependencies);
   return alone ? tables : std::vector<QualifiedSchemaObjectId<2>>{};
}

std::vector<QualifiedSchemaObjectId<7>> DropTable::getRevertibleViews() const {
   std::vector<QualifiedSchemaObjectId<7>> views;
   if (!referencingTables.empty() || !onlyViewsDependOn(reverseDependencies)) return views;
   for (size_t i = 0; i < reverseDependencies.size() && i < tables.size(); ++i)
      for (const SchemaDependency& view : reverseDependencies[i]) views.push_back({tables[i].catalog, view.id});
   return views;
}

std::vector<DdlStatement::RemadeCode> DropTable::getRemadeCode() const {
   std::vector<RemadeCode> remade;
   for (const QualifiedSchemaObjectId<2>& table : referencingTables) remade.push_back({table, false});
   return remade;
}

}
