// Namespaces created and dropped through DDL records.
#include "cts/compiler/SchemaStatements.hpp"

#include "cts/infra/CatalogJSON.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/compiler/CascadedDrops.hpp"
#include "cts/compiler/DdlRecordJSON.hpp"
#include "cts/compiler/ReferencingTables.hpp"
#include "cts/parser/SQLLexer.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda {

// One function serves both reading and writing, so the two directions cannot drift apart. The
// field names are the format of the record: renaming one would make records already written
// unreadable.
void CreateSchema::io(json::IO& io) {
   mapObjectReference(io, "database", database);
   io.field("currentUser", currentUser);
   io.field("name", name);
   io.field("ifNotExists", ifNotExists);
}

// The name is looked up in the catalog as it is when the record runs, so a schema created after
// compilation is still noticed.
void CreateSchema::apply(Transaction& transaction) {
   schemaOf(database.catalog)->addNamespace(transaction, name, currentUser, ifNotExists);
}

const Schema* CreateSchema::getTargetCatalog() const { return schemaOf(database.catalog); }

// The referencing tables are not a field of the record and are computed once the fields have been
// read.
void DropSchema::io(json::IO& io) {
   mapObjectReferenceList(io, "schemata", schemata);
   io.field("cascade", cascade);
   io.field("ifexists", ifExists);
   io.field("reverseDependencies", reverseDependencies);
   // Records written before defaults were taken off name none.
   io.field("calledDefaults", calledDefaults, calledDefaults.empty() ? json::Omitted : json::Optional);
   mapAccessVisibilityMap(io, "accessVisibilityMap", accessVisibilityMap);
   // Must stay last: the search needs cascade and schemata, which are filled by the lines above.
   // The context of a reading io has to be a DdlRecordContext, as the cast is unchecked.
   if (io.isReading()) findReferencingTables(static_cast<DdlRecordContext*>(io.getContext())->transaction);
}

namespace {

// A table of the namespace goes with it.
bool inNamespace(const Schema& schema, SchemaObjectId namespaceId, SchemaObjectId table) {
   // The parent id can carry bits outside the index, so it is masked before it is compared with
   // the plain namespace id.
   return (schema.getRelations()[table].parent & schemaObjectIndexMask) == namespaceId;
}

}

// Starts from an empty list, so calling it again replaces the result instead of adding to it.
void DropSchema::findReferencingTables(Transaction& transaction) {
   referencingTables.clear();
   if (!cascade) return;
   for (const auto& reference : schemata) {
      Schema* schema = schemaOf(reference.catalog);
      // A reference without a catalog or an id has nothing to look up and contributes no tables.
      if (!schema || reference.id == noSchemaObjectId) continue;
      std::vector<SchemaObjectId> tables;
      for (const SchemaDependency& object : Schema::getNamespaceReverseDependencies(transaction, *schema, reference.id, true))
         if (object.kind == SchemaEntryKind::Table) tables.push_back(object.id);
      // Staying is judged for one namespace at a time. In DROP SCHEMA a, b CASCADE, a table of b
      // with a foreign key into a counts as staying while a is examined, although it goes with b
      // later.
      std::vector<QualifiedSchemaObjectId<2>> found = findTablesThatStay(transaction, *schema, tables,
         [&](SchemaObjectId table) { return inNamespace(*schema, reference.id, table); });
      referencingTables.insert(referencingTables.end(), found.begin(), found.end());
   }
}

// Runs in a fixed order: refuse, find the temporary defaults, publish the record, take off
// defaults, drop the namespaces, report. Whatever can refuse the drop belongs before
// publishRecord.
void DropSchema::apply(Transaction& transaction) {
   // IF EXISTS found none of the names.
   if (schemata.empty()) return;
   // Every namespace passes before the first is dropped: a refusal leaves the catalog as it was.
   if (!cascade)
      for (const auto& reference : schemata) {
         Schema& schema = *schemaOf(reference.catalog);
         std::vector<SchemaDependency> contents = Schema::getNamespaceReverseDependencies(transaction, schema, reference.id);
         if (contents.empty()) continue;
         // Dropping the namespace alone would leave its objects in a namespace that is gone.
         const std::string& name = schema.getNamespaces()[reference.id].name;
         // Names the first namespace that still holds something; later ones are not examined.
         throw dependantsRefusal(transaction, schema,
            LocalizedString("cts/compiler/DropSchema", "cannot drop schema '{0}' because other objects depend on it", name),
            {SchemaEntryKind::Namespace, reference.id}, "schema " + SQLLexer::quoteIdentifier(name), contents);
      }
   // The session's temporary tables whose defaults call the namespaces' functions keep their rows; found as the
   // statement runs, as the record, which other sessions replay, never names them.
   TemporaryDefaults temporary;
   // Functions are collected over all namespaces before the one search for temporary defaults.
   // This has to happen while the functions are still in the catalog.
   if (cascade) {
      Schema& schema = *schemaOf(schemata.front().catalog);
      std::vector<SchemaObjectId> functions;
      for (const auto& reference : schemata)
         for (const SchemaDependency& object : Schema::getNamespaceReverseDependencies(transaction, schema, reference.id, true))
            if (object.kind == SchemaEntryKind::Function) functions.push_back(object.id);
      temporary = findTemporaryDefaultsCalling(transaction, schema, functions);
   }
   // Checked, nothing dropped yet: the record goes to the redo log before any namespace is gone.
   publishRecord(transaction);
   // Gathers what the cascade removes across all steps, so that it is reported once at the end.
   CascadedDrops cascaded;
   if (cascade) dropTemporaryDefaults(transaction, temporary, cascaded);
   // Defaults go before the functions they call, which are dropped with their namespaces in the
   // loop below.
   if (cascade && !calledDefaults.empty()) dropCalledDefaults(transaction, *schemaOf(schemata.front().catalog), calledDefaults, cascaded);
   for (const auto& reference : schemata) {
      Schema& schema = *schemaOf(reference.catalog);
      // Looked up anew in each round, because dropping an earlier namespace may already have
      // removed objects that this one would list. The recorded reverseDependencies are not used
      // for the drop.
      std::vector<SchemaDependency> contents = Schema::getNamespaceReverseDependencies(transaction, schema, reference.id, true);
      cascaded.add(schema, contents);
      // Foreign keys of tables outside this namespace are removed while the tables they point to
      // still exist; afterwards the contents go, and the namespace itself comes last.
      for (const SchemaDependency& object : contents)
         if (object.kind == SchemaEntryKind::Table)
            dropKeysOfTablesThatStay(transaction, schema, object.id,
               [&](SchemaObjectId table) { return inNamespace(schema, reference.id, table); }, cascaded);
      if (!contents.empty()) schema.dropReverseDependencies(transaction, contents);
      schema.dropNamespace(transaction, reference.id);
   }
   cascaded.tell(transaction);
}

const Schema* DropSchema::getTargetCatalog() const {
   return schemata.empty() ? nullptr : schemaOf(schemata.front().catalog);
}

// A null target catalog means an empty list of schemata, for which apply does nothing.
Statement::LatchRequirements DropSchema::getLatchRequirements() const {
   return {getTargetCatalog() ? LatchMode::Exclusive : LatchMode::Unlatched};
}

// schemata and reverseDependencies run in parallel by index. A namespace without a recorded list
// passes null and still requests its own latch.
void DropSchema::addLatchRequests(std::vector<LatchRequest>& requests) const {
   for (size_t i = 0; i < schemata.size(); ++i) {
      const Schema* catalog = schemaOf(schemata[i].catalog);
      addDropTargetLatches(requests, catalog, visibilityIn(accessVisibilityMap, catalog),
         i < reverseDependencies.size() ? &reverseDependencies[i] : nullptr, {SchemaEntryKind::Namespace, schemata[i].id});
   }
   // These tables stay but lose foreign keys, so both the definition and the data are latched, at
   // the visibility recorded for their catalog.
   for (const QualifiedSchemaObjectId<2>& table : referencingTables) {
      const Schema* catalog = schemaOf(table.catalog);
      uint64_t visibility = visibilityIn(accessVisibilityMap, catalog);
      requests.push_back({{SchemaEntryKind::Table, table.id, catalog}, norda::LatchMode::Exclusive, visibility});
      requests.push_back({{SchemaEntryKind::TableData, table.id, catalog}, norda::LatchMode::Exclusive, visibility});
   }
}

// A table can be gathered twice: in DROP SCHEMA a, b CASCADE, a table of b that references a is
// both a recorded object of b and a referencing table. The list therefore passes through
// toTableSet.
std::vector<QualifiedSchemaObjectId<2>> DropSchema::getConflictCheckTables() const {
   std::vector<QualifiedSchemaObjectId<2>> checked;
   for (size_t i = 0; i < schemata.size() && i < reverseDependencies.size(); ++i)
      for (const SchemaDependency& object : reverseDependencies[i])
         if (object.kind == SchemaEntryKind::Table) checked.push_back({schemata[i].catalog, object.id});
   checked.insert(checked.end(), referencingTables.begin(), referencingTables.end());
   return toTableSet(std::move(checked));
}

// Leaves out referencingTables, since those survive the drop with only their keys gone.
std::vector<QualifiedSchemaObjectId<2>> DropSchema::getDroppedTables() const {
   std::vector<QualifiedSchemaObjectId<2>> dropped;
   for (size_t i = 0; i < schemata.size() && i < reverseDependencies.size(); ++i)
      for (const SchemaDependency& object : reverseDependencies[i])
         if (object.kind == SchemaEntryKind::Table) dropped.push_back({schemata[i].catalog, object.id});
   return dropped;
}

}
