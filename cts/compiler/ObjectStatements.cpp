// Sequences, views, types, aggregates and functions changed through DDL records.
#include "cts/compiler/ObjectStatements.hpp"

#include "cts/infra/CatalogJSON.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaObjects.hpp"
#include "cts/infra/UDFLanguage.hpp"
#include "cts/compiler/DdlRecordJSON.hpp"
#include "cts/compiler/DropStatement.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

namespace norda {

namespace {

// A new object holds what it uses and its namespace shared while it is made.
void addUsedEntryLatches(std::vector<LatchRequest>& requests, const Schema* catalog, const SmallSet<SchemaDependency, 4>& dependencies,
   uint32_t namespaceId, uint64_t visibility) {
   // Shared mode lets several statements use the same entries at once, yet keeps out one that
   // wants an entry exclusively. An entry listed as a dependency and as the namespace is simply
   // requested twice.
   for (const SchemaDependency& dependency : dependencies)
      requests.push_back({{dependency.kind, dependency.id, catalog}, norda::LatchMode::Shared, visibility});
   requests.push_back({{SchemaEntryKind::Namespace, namespaceId, catalog}, norda::LatchMode::Shared, visibility});
}

}

void CreateSequence::io(json::IO& io) {
   io.field("currentUser", currentUser);
   mapObjectReference(io, "schema", schema);
   io.field("name", name);
   io.field("dependencies", dependencies);
   io.field("ifNotExists", ifNotExists);
}

void CreateSequence::apply(Transaction& transaction) {
   // addSequence gets a copy, so the statement's own dependencies stay as they were compiled or
   // read.
   Dependencies used = dependencies;
   // No id back means that IF NOT EXISTS found the name taken. The statement still succeeds and
   // tells the client with a notice, under the SQLSTATE for a duplicate table.
   if (schemaOf(schema.catalog)->addSequence(transaction, schema.id, name, currentUser, ifNotExists, used) == noSchemaObjectId)
      transaction.addNoteRecord(Transaction::NoteRecord::Severity::Notice, makeSqlstate("42P07"),
         LocalizedString("cts/compiler/ObjectStatements", "relation \"{0}\" already exists, skipping", name));
}

const Schema* CreateSequence::getTargetCatalog() const { return schemaOf(schema.catalog); }

// apply goes by the sequence id alone; ifExists is only carried in the record.
void AlterSequence::io(json::IO& io) {
   mapObjectReference(io, "sequence", sequence);
   io.field("ifExists", ifExists);
}

void AlterSequence::apply(Transaction& transaction) {
   // IF EXISTS without a match leaves no id, and then neither a record nor a stamp is made.
   if (sequence.id == noSchemaObjectId) return;
   Schema& catalog = *schemaOf(sequence.catalog);
   // The entry is fetched before the record is published, so a failure to get it leaves no record
   // behind. The stamp follows the record and is the only change made to the sequence here.
   auto entry = catalog.getLocked<Sequence>(transaction, sequence.id);
   publishRecord(transaction);
   entry->stamp(catalog.modify(transaction));
}

const Schema* AlterSequence::getTargetCatalog() const { return schemaOf(sequence.catalog); }

void CreateView::io(json::IO& io) {
   io.field("currentUser", currentUser);
   mapObjectReference(io, "schema", schema);
   io.field("name", name);
   io.field("replace", replace);
   io.field("attributes", attributes);
   io.field("query", query);
   io.field("dependencies", dependencies);
   io.field("reverseDependencies", reverseDependencies);
   // Decides between a new view and a replacement: latching, the check before the record and
   // addView all go by this id, not by the replace flag.
   io.field("existingViewId", existingViewId);
   readVisibility(io, visibility);
}

void CreateView::apply(Transaction& transaction) {
   // A copy again, which leaves the recorded dependencies untouched by addView.
   Dependencies used = dependencies;
   schemaOf(schema.catalog)->addView(transaction, schema.id, name, query, currentUser, attributes, existingViewId, used);
}

const Schema* CreateView::getTargetCatalog() const { return schemaOf(schema.catalog); }

// Runs ahead of the record, so a refusal leaves nothing to replay. A new view needs only the flag
// check.
void CreateView::checkBeforeRecord(Transaction& transaction) const {
   Schema* catalog = schemaOf(schema.catalog);
   if (!catalog) return;
   catalog->checkExperimentalFlagForView();
   if (existingViewId == noSchemaObjectId) return;
   std::vector<SchemaDependency> now = Schema::getReverseDependencies(transaction, *catalog, {SchemaEntryKind::View, existingViewId});
   // The latches were requested from the list of dependants known at compile time. If that was
   // view A and now it is A and B, B was never latched, so the statement is refused. The vectors
   // are compared element by element, so a different order counts as a difference too.
   if (now != reverseDependencies) RuntimeException::throwVisibilityException(LocalizedString("rts/statement/CreateView", "view"));
}

// Replacing a view needs the latches of a drop, for the old view and its dependants, on top of the
// shared ones each new view takes.
void CreateView::addLatchRequests(std::vector<LatchRequest>& requests) const {
   const Schema* catalog = getTargetCatalog();
   if (!catalog) return;
   if (existingViewId != noSchemaObjectId)
      addDropTargetLatches(requests, catalog, visibility, &reverseDependencies, {SchemaEntryKind::View, existingViewId});
   addUsedEntryLatches(requests, catalog, dependencies, schema.id, visibility);
}

void CreateType::io(json::IO& io) {
   io.field("currentUser", currentUser);
   mapObjectReference(io, "schema", schema);
   io.field("name", name);
   io.field("kind", kind);
   io.field("entries", entries);
   io.field("dependencies", dependencies);
   readVisibility(io, visibility);
}

void CreateType::apply(Transaction& transaction) {
   // Both the dependencies and the columns are copied, so addType works on its own lists and the
   // statement can still be written out unchanged.
   Dependencies used = dependencies;
   std::vector<Column> typeEntries = entries;
   schemaOf(schema.catalog)->addType(transaction, schema.id, name, currentUser, kind, typeEntries, used);
}

const Schema* CreateType::getTargetCatalog() const { return schemaOf(schema.catalog); }

void CreateType::checkBeforeRecord(Transaction&) const {
   // Without a catalog there is no flag to ask for, and the check passes.
   if (const Schema* catalog = getTargetCatalog()) catalog->checkExperimentalFlagForType();
}

void CreateType::addLatchRequests(std::vector<LatchRequest>& requests) const {
   const Schema* catalog = getTargetCatalog();
   if (!catalog) return;
   addUsedEntryLatches(requests, catalog, dependencies, schema.id, visibility);
}

void CreateAggregate::io(json::IO& io) {
   io.field("currentUser", currentUser);
   mapObjectReference(io, "schema", schema);
   io.field("name", name);
   io.field("argumentTypes", argumentTypes);
   io.field("stateType", stateType);
   io.field("resultType", resultType);
   io.field("initialValue", initialValue);
   // Kept apart from the value, so that an empty string as initial value is not confused with
   // NULL.
   io.field("initialValueNull", initialValueNull);
   mapObjectReference(io, "stepFunction", stepFunction);
   mapObjectReference(io, "finalFunction", finalFunction);
   mapObjectReference(io, "combineFunction", combineFunction);
   io.field("dependencies", dependencies);
   readVisibility(io, visibility);
}

void CreateAggregate::apply(Transaction& transaction) {
   Dependencies used = dependencies;
   // Only the ids of the three functions are handed over, while their references in the record
   // name the catalog as well.
   schemaOf(schema.catalog)->addUserDefinedAggregate(transaction, schema.id, name, currentUser, argumentTypes,
      stateType, resultType, initialValue, initialValueNull, stepFunction.id, finalFunction.id, combineFunction.id, used);
}

const Schema* CreateAggregate::getTargetCatalog() const { return schemaOf(schema.catalog); }

void CreateAggregate::checkBeforeRecord(Transaction&) const {
   if (const Schema* catalog = getTargetCatalog()) catalog->checkExperimentalFlagForUserDefinedAggregate();
}

// The step, final and combine functions get no request of their own here; they are latched as far
// as the dependencies list them.
void CreateAggregate::addLatchRequests(std::vector<LatchRequest>& requests) const {
   const Schema* catalog = getTargetCatalog();
   if (!catalog) return;
   addUsedEntryLatches(requests, catalog, dependencies, schema.id, visibility);
}

void CreateFunction::io(json::IO& io) {
   mapObjectReference(io, "schema", schema);
   io.field("name", name);
   io.field("dependencies", dependencies);
   io.field("reverseDependencies", reverseDependencies);
   io.field("currentUser", currentUser);
   io.field("existingFunctionId", existingFunctionId);
   io.field("existingFunctionDependencies", existingFunctionDependencies);
   io.field("interface", interface);
   io.field("body", body);
   io.field("language", language);
   readVisibility(io, visibility);
}

void CreateFunction::apply(Transaction& transaction) {
   // An existing function's id is passed along with the new definition, so creating and replacing
   // share this one call.
   schemaOf(schema.catalog)->addFunction(transaction, schema.id, name, currentUser, existingFunctionId, dependencies,
      interface, language, body);
}

const Schema* CreateFunction::getTargetCatalog() const { return schemaOf(schema.catalog); }

// The checks go from general to specific: the flag, dependants unchanged since compilation, the
// language, and then, for a replacement only, ownership and signature. Each failure throws before
// the record exists.
void CreateFunction::checkBeforeRecord(Transaction& transaction) const {
   Schema* catalog = schemaOf(schema.catalog);
   if (!catalog) return;
   constexpr const char* runModule = "rts/statement/CreateFunction";
   catalog->checkExperimentalFlagForFunction();
   if (existingFunctionId != noSchemaObjectId &&
      Schema::getReverseDependencies(transaction, *catalog, {SchemaEntryKind::Function, existingFunctionId}) != reverseDependencies)
      RuntimeException::throwVisibilityException(LocalizedString(runModule, "function"));
   const UDFLanguage& found = UDFLanguage::get(language);
   // An unsafe language needs both a superuser session and a transient catalog. Anyone else gets
   // the permission error first; a superuser creating a persisted function gets the second error,
   // with a hint towards pg_temp.
   if (!found.isSafe()) {
      if (!transaction.getSession().actsAsSuperuser())
         throw RuntimeException(makeSqlstate("42501"), LocalizedString(runModule, "permission denied to create function using language '{0}'", language));
      if (!catalog->isTransient()) {
         RuntimeException error(makeSqlstate("42501"),
            LocalizedString(runModule, "cannot create persisted UDF using language '{0}' because it is an unsafe language", language));
         error.hint = LocalizedString(runModule, "Instead, you can create a temporary UDF using `CREATE FUNCTION pg_temp.<func_name> AS ...`");
         throw error;
      }
   }
   // A new function has no owner to respect and no dependants whose calls could break.
   if (existingFunctionId == noSchemaObjectId) return;
   auto replaced = catalog->getLocked<norda::Function>(transaction, existingFunctionId);
   // Either being superuser in this catalog or holding the role of the old function's owner is
   // enough.
   if (!transaction.getSession().isSuperuser(*catalog) &&
      !transaction.getSession().hasRole(*catalog, static_cast<int32_t>(replaced->owner), transaction))
      throw RuntimeException(makeSqlstate("42501"), LocalizedString(runModule, "permission denied to replace function '{0}'", name));
   // Body and language may change freely, but the interface only while nothing refers to the
   // function. The error names just the first dependant, even if there are several.
   if (!reverseDependencies.empty() && !(interface == replaced->interface)) {
      const SchemaDependency& user = reverseDependencies.front();
      throw RuntimeException(makeSqlstate("2BP01"), LocalizedString(runModule, "cannot change signature of '{0}' because it is referenced by {1}",
                                                       name, catalog->getLockedSchemaEntry(transaction, {user.kind, user.id, catalog})->name));
   }
}

void CreateFunction::addLatchRequests(std::vector<LatchRequest>& requests) const {
   const Schema* catalog = getTargetCatalog();
   if (!catalog) return;
   // A replacement also latches what the old definition used, in shared mode, besides what the new
   // one uses. An entry used by both is requested twice.
   if (existingFunctionId != noSchemaObjectId) {
      addDropTargetLatches(requests, catalog, visibility, &reverseDependencies, {SchemaEntryKind::Function, existingFunctionId});
      for (const SchemaDependency& dependency : existingFunctionDependencies)
         requests.push_back({{dependency.kind, dependency.id, catalog}, norda::LatchMode::Shared, visibility});
   }
   addUsedEntryLatches(requests, catalog, dependencies, schema.id, visibility);
}

void DropFunction::io(json::IO& io) {
   // Must come before the visibility at the end, which depends on whether a function id was read.
   mapObjectReference(io, "function", function);
   io.field("cascade", cascade);
   io.field("ifexists", ifExists);
   io.field("reverseDependencies", reverseDependencies);
   // Records written before defaults were taken off name none.
   io.field("calledDefaults", calledDefaults, calledDefaults.empty() ? json::Omitted : json::Optional);
   // The last argument is false when the statement found no function, as with IF EXISTS.
   readVisibility(io, visibility, function.id != noSchemaObjectId);
}

void DropFunction::apply(Transaction& transaction) {
   // Nothing was found to drop, so no record is written either.
   if (function.id == noSchemaObjectId) return;
   Schema& catalog = *schemaOf(function.catalog);
   const SchemaDependency dropped{SchemaEntryKind::Function, function.id};
   // Found as the statement runs, the session's own: the record, which other sessions replay, never names them.
   const TemporaryDefaults temporary = findTemporaryDefaultsCalling(transaction, catalog, {function.id});
   // Refused while something depends on it, before the record is written; dropped after it.
   if (!cascade) refuseFunctionDrop(transaction, catalog, function.id, temporary);
   // Anything that throws above leaves no record; from here on the catalog is changed.
   publishRecord(transaction);
   // Gathers what the three steps below drop, so that it can be told in one go at the end. Without
   // CASCADE it stays empty.
   CascadedDrops cascaded;
   if (cascade) {
      // Defaults calling the function go first, the session's temporary ones and then the recorded
      // ones, followed by the other dependants. The function itself is dropped last, when nothing
      // refers to it any more.
      dropTemporaryDefaults(transaction, temporary, cascaded);
      dropCalledDefaults(transaction, catalog, calledDefaults, cascaded);
      dropDependants(transaction, catalog, dropped, true, nullptr, &cascaded);
   }
   catalog.dropFunction(transaction, function.id);
   cascaded.tell(transaction);
}

const Schema* DropFunction::getTargetCatalog() const { return schemaOf(function.catalog); }

}
