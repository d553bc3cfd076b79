// Indexes and external tables created and dropped through DDL records.
#include "cts/compiler/IndexStatements.hpp"

#include "cts/infra/CatalogJSON.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/parser/ExternalFormatOptionsJSON.hpp"
#include "cts/compiler/DdlRecordJSON.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/JSONNode.hpp"

namespace norda {

namespace {

// {"table": object reference, "index": name}.
void mapTarget(json::IO& io, DropIndex::Target& target) {
   mapObjectReference(io, "table", target.table);
   io.field("index", target.index);
}

}

// Writing and reading a record go through this same list of fields, so a key changed here changes
// both directions.
void CreateIndex::io(json::IO& io) {
   io.field("name", name);
   mapObjectReference(io, "table", table);
   io.field("attributes", attributes);
   io.field("options", options);
   io.field("ifnotexists", ifNotExists);
   // The only field here mapped as json::Optional; the member itself starts out false.
   io.field("nameChosen", nameChosen, json::Optional);
   readVisibility(io, visibility);
}

// Adds the index and notes the change for a table that was already committed, but only when an
// index was really added.
void CreateIndex::apply(Transaction& transaction) {
   Schema& schema = *schemaOf(table.catalog);
   // This answer and the index count are both taken before addIndex, because they describe the
   // table as it was. With two secondary indexes, before is 2: a new index makes it 3 and is
   // noted, while an IF NOT EXISTS match leaves it at 2 and is not.
   bool committed = schema.changesCommittedTable(transaction, table.id);
   size_t before = schema.getLocked<Relation>(transaction, table.id)->secondaryIndexes.size();
   const Relation::Index& index = schema.addIndex(transaction, table.id, name, attributes, options, ifNotExists, nameChosen);
   // IF NOT EXISTS that found the index changed nothing.
   if (committed && schema.getLocked<Relation>(transaction, table.id)->secondaryIndexes.size() > before) {
      Schema::CommittedTableChange change;
      change.table = table.id;
      // The name comes from the index addIndex returned, not from the statement's own name field,
      // because with nameChosen the final name may differ from what the statement carried.
      change.addedIndex = index.name;
      schema.noteCommittedTableChange(transaction, std::move(change));
   }
}

const Schema* CreateIndex::getTargetCatalog() const { return schemaOf(table.catalog); }

// Without a catalog or a table id there is nothing to latch, so no request is made.
void CreateIndex::addLatchRequests(std::vector<LatchRequest>& requests) const {
   const Schema* catalog = getTargetCatalog();
   if (!catalog || table.id == noSchemaObjectId) return;
   requests.push_back({{SchemaEntryKind::Table, table.id, catalog}, norda::LatchMode::Exclusive, visibility});
}

std::vector<QualifiedSchemaObjectId<2>> CreateIndex::getConflictCheckTables() const {
   if (!table.catalog || table.id == noSchemaObjectId) return {};
   return {table};
}

// The flag is false here and true in DropIndex: a new index remakes the code of the table and the
// tables referencing it, a dropped one that of everything depending on the table.
std::vector<DdlStatement::RemadeCode> CreateIndex::getRemadeCode() const { return {{table, false}}; }

// The list is walked by hand in both directions, since each element is an object built by
// mapTarget. The remaining fields are mapped the ordinary way for both.
void DropIndex::io(json::IO& io) {
   if (io.isReading()) {
      // Reading into a statement that already holds targets must replace them, not append to them.
      indexes.clear();
      io.noteKey("indexes");
      // A reference to the IO's own cursor: assigning to it moves the place the following io calls
      // read from.
      JSONNode*& cursor = io.cursorVariable();
      JSONNode* record = cursor;
      JSONNode* list = record->tryFindChild("indexes");
      if (!list) io.throwMissingKey("indexes");
      cursor = list;
      io.expectArray();
      for (JSONNode* element = JSONArrayRange(*list).begin(); element; element = element->nextSibling.get()) {
         cursor = element;
         io.expectObject();
         io.enterObject();
         // The new target is filled through the reference emplace_back returns, before another
         // element can make the vector grow and move it.
         mapTarget(io, indexes.emplace_back());
         io.leaveObject();
      }
      // Back to the enclosing record, or the lookups of cascade, ifexists and the visibility map
      // below would start from the last list element.
      cursor = record;
   } else {
      io.getWriter().objectEntry("indexes");
      JSONWriter::State list = io.getWriter().beginArray(JSONWriter::Style::SingleLine);
      for (Target& target : indexes) {
         JSONWriter::State object = io.getWriter().beginObject(JSONWriter::Style::SingleLine);
         mapTarget(io, target);
         io.getWriter().endObject(object);
      }
      io.getWriter().endArray(list);
   }
   io.field("cascade", cascade);
   io.field("ifexists", ifExists);
   mapAccessVisibilityMap(io, "accessVisibilityMap", accessVisibilityMap);
}

void DropIndex::apply(Transaction& transaction) {
   // Every index passes before the first is dropped: a refusal leaves the tables, and the redo log, as they were.
   for (const Target& target : indexes)
      schemaOf(target.table.catalog)->checkIndexDroppable(transaction, target.table.id, target.index);
   // For indexes a and b of one table, both are checked above, then b is dropped, then a.
   for (auto target = indexes.rbegin(); target != indexes.rend(); ++target) {
      Schema& schema = *schemaOf(target->table.catalog);
      // Asked anew for each target and before its drop, as the targets may belong to different
      // tables.
      bool committed = schema.changesCommittedTable(transaction, target->table.id);
      // The dropped definition is returned by value and moved into the noted change, which keeps
      // it after the table has lost it.
      Relation::Index dropped = schema.dropIndex(transaction, target->table.id, target->index);
      // Inside a block the index of a committed table is made anew from its rows at a ROLLBACK.
      if (!committed) continue;
      Schema::CommittedTableChange change;
      change.table = target->table.id;
      change.droppedIndex = std::move(dropped);
      schema.noteCommittedTableChange(transaction, std::move(change));
   }
}

// The first target stands for the whole statement; null when no index is listed. Latching and
// applying still resolve the catalog of each target.
const Schema* DropIndex::getTargetCatalog() const {
   return indexes.empty() ? nullptr : schemaOf(indexes.front().table.catalog);
}

// One request for each index, so two indexes of one table ask for the same latch twice. The
// visibility is looked up by catalog, not shared by the statement.
void DropIndex::addLatchRequests(std::vector<LatchRequest>& requests) const {
   for (const Target& target : indexes) {
      const Schema* catalog = schemaOf(target.table.catalog);
      if (!catalog || target.table.id == noSchemaObjectId) continue;
      requests.push_back({{SchemaEntryKind::Table, target.table.id, catalog}, norda::LatchMode::Exclusive,
         visibilityIn(accessVisibilityMap, catalog)});
   }
}

// A table appears once for each of its listed indexes until toTableSet reduces the list to a set.
// getRevertibleTables returns this same result.
std::vector<QualifiedSchemaObjectId<2>> DropIndex::getConflictCheckTables() const {
   std::vector<QualifiedSchemaObjectId<2>> tables;
   for (const Target& target : indexes)
      if (target.table.catalog && target.table.id != noSchemaObjectId) tables.push_back(target.table);
   return toTableSet(std::move(tables));
}

// One entry for each listed index, without the filtering and set-building of
// getConflictCheckTables.
std::vector<DdlStatement::RemadeCode> DropIndex::getRemadeCode() const {
   std::vector<RemadeCode> remade;
   for (const Target& target : indexes) remade.push_back({target.table, true});
   return remade;
}

void CreateExternalTable::io(json::IO& io) {
   io.field("currentUser", currentUser);
   mapObjectReference(io, "schema", schema);
   io.field("name", name);
   io.field("fileName", fileName);
   io.field("options", options);
   io.field("entries", entries);
   io.field("primaryKeyConstraint", primaryKeyConstraint);
   io.field("uniqueConstraints", uniqueConstraints);
   io.field("ifNotExists", ifNotExists);
   readVisibility(io, visibility);
}

void CreateExternalTable::apply(Transaction& transaction) {
   // The flag is checked first, so a refusal comes before the catalog is touched.
   schemaOf(schema.catalog)->checkExperimentalFlagForExternalTable();
   schemaOf(schema.catalog)->addExternalTable(transaction, schema.id, name, fileName, options, currentUser, entries,
      primaryKeyConstraint, uniqueConstraints, ifNotExists);
}

const Schema* CreateExternalTable::getTargetCatalog() const { return schemaOf(schema.catalog); }

}
