// Dropping entries with what depends on them, through DDL records.
#include "cts/compiler/DropStatement.hpp"

#include "cts/infra/CatalogJSON.hpp"
#include "cts/infra/Schema.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>

namespace norda {

// An object without dependants passes in either mode with nothing changed, so the call without
// cascade serves as a pure check. The recorded list counts only with cascade.
void dropDependants(Transaction& transaction, Schema& schema, SchemaDependency object, bool cascade,
   const std::vector<SchemaDependency>* recorded, CascadedDrops* cascaded) {
   // A null pointer, not an empty list, asks for the lookup below: an empty recorded list drops
   // nothing, even if something depends on the object by now.
   if (cascade && recorded) {
      if (cascaded) cascaded->add(schema, *recorded);
      schema.dropReverseDependencies(transaction, *recorded);
      return;
   }
   std::vector<SchemaDependency> dependants = Schema::getReverseDependencies(transaction, schema, object);
   if (dependants.empty()) return;
   // Dropping the object alone would leave its dependants naming an entry that is gone.
   if (!cascade) {
      // The entry is looked up only for its name; if it is not found, the message quotes an empty
      // name.
      const LatchableDroppableSchemaEntry* entry = schema.findLatchableEntry(object.kind, object.id);
      throw dependantsRefusal(transaction, schema, LocalizedString("cts/compiler/DropStatement",
         "cannot drop '{0}' because other objects depend on it", entry ? entry->name : std::string()),
         object, describeSchemaObject(schema, object), dependants);
   }
   if (cascaded) cascaded->add(schema, dependants);
   schema.dropReverseDependencies(transaction, dependants);
}

template <typename Derived, uint8_t Kind>
void DropDependentObjects<Derived, Kind>::io(json::IO& io) {
   // The key comes from the derived class, so views are recorded under "views" and sequences under
   // "sequences". These names are part of the record's format.
   mapObjectReferenceList(io, objectsKey(), objects);
   io.field("cascade", cascade);
   io.field("ifexists", ifExists);
   io.field("reverseDependencies", reverseDependencies);
   if (recordsCatalogs()) mapAccessVisibilityMap(io, "accessVisibilityMap", accessVisibilityMap);
}

template <typename Derived, uint8_t Kind>
void DropDependentObjects<Derived, Kind>::apply(Transaction& transaction) {
   constexpr auto kind = static_cast<SchemaEntryKind>(Kind);
   // Every object passes before the first is dropped: a refusal leaves the catalog as it was.
   if (!cascade)
      for (const QualifiedSchemaObjectId<Kind>& object : objects)
         dropDependants(transaction, *schemaOf(object.catalog), {kind, object.id}, false, nullptr);
   // Checked, nothing dropped yet: the record goes to the redo log before any object is gone.
   this->publishRecord(transaction);
   // One collection serves all objects and is told once, after the last drop.
   CascadedDrops cascaded;
   for (size_t i = 0; i < objects.size(); ++i) {
      Schema& schema = *schemaOf(objects[i].catalog);
      const std::vector<SchemaDependency>* recorded = nullptr;
      static const std::vector<SchemaDependency> none;
      // A sequence without a recorded list gets the empty one instead of null, which would start a
      // lookup. With two sequences and one list, the second drops no dependants. Other kinds keep
      // null, so each lookup sees what the earlier drops of this loop left.
      if (dropsRecordedDependants()) recorded = i < reverseDependencies.size() ? &reverseDependencies[i] : &none;
      if (cascade) dropDependants(transaction, schema, {kind, objects[i].id}, true, recorded, &cascaded);
      dropObject(schema, transaction, objects[i].id);
   }
   cascaded.tell(transaction);
}

template <typename Derived, uint8_t Kind>
void DropDependentObjects<Derived, Kind>::addLatchRequests(std::vector<LatchRequest>& requests) const {
   for (size_t i = 0; i < objects.size(); ++i) {
      const Schema* catalog = schemaOf(objects[i].catalog);
      // An object beyond the recorded lists passes null for its dependants.
      addDropTargetLatches(requests, catalog, visibilityIn(accessVisibilityMap, catalog),
         i < reverseDependencies.size() ? &reverseDependencies[i] : nullptr,
         {static_cast<SchemaEntryKind>(Kind), objects[i].id});
   }
}

// The member templates are defined in this file alone, so a further kind needs its own line here
// to link, with the same number as in its base class.
template class DropDependentObjects<DropView, 7>;
template class DropDependentObjects<DropType, 11>;
template class DropDependentObjects<DropSequence, 14>;
template class DropDependentObjects<DropExternalTable, 6>;

std::vector<QualifiedSchemaObjectId<7>> DropView::getRevertibleViews() const {
   std::vector<QualifiedSchemaObjectId<7>> views = objects;
   for (size_t i = 0; i < reverseDependencies.size() && i < objects.size(); ++i)
      for (const SchemaDependency& dependant : reverseDependencies[i]) {
         // A single dependant of another kind empties the whole result, also for views that have
         // no such dependant.
         if (dependant.kind != SchemaEntryKind::View) return {};
         // A dependant is taken to be in its object's catalog. A view both listed and recorded as
         // a dependant appears twice.
         views.push_back({objects[i].catalog, dependant.id});
      }
   return views;
}

void DropView::dropObject(Schema& schema, Transaction& transaction, SchemaObjectId id) {
   // Any view the schema does not report as a committed one is dropped at once.
   if (schema.changesCommittedView(transaction, id))
      schema.dropCommittedViewAtCommit(transaction, id);
   else
      schema.dropView(transaction, id);
}

// Unlike a view, a type has no deferred path: it is dropped during apply, after its dependants.
void DropType::dropObject(Schema& schema, Transaction& transaction, SchemaObjectId id) { schema.dropType(transaction, id); }

void DropSequence::dropObject(Schema& schema, Transaction& transaction, SchemaObjectId id) {
   schema.dropSequence(transaction, id);
}

void DropExternalTable::dropObject(Schema& schema, Transaction& transaction, SchemaObjectId id) {
   schema.dropExternalTable(transaction, id);
}

}
