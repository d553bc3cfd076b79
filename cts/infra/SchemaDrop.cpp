// Dependencies between the entries of a catalog and dropping: the records a new object's
// references become, the order in which everything that depends on an object can be dropped,
// and the drop of each kind of entry.
#include "cts/infra/Schema.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/ObjectStore.hpp"
#include "rts/runtime/sampling/TableSample.hpp"
#include "rts/transaction/Transaction.hpp"

#include <set>

namespace norda {

namespace {

// Works out what depends on a catalog object and takes objects out of the catalog. Each entry
// keeps its own dependencies and the reverse list of entries that depend on it; one depth-first
// walk over the reverse lists yields an order with dependents first, which dropReverseDependencies
// replays one object at a time. Each single drop reads what it needs from the entry, then resets
// the slot, removes the name and frees the slot, in that order, because the reset wipes the entry.
// Roles take no part in the walk: a role that still owns something or is named in a grant is
// refused.
constexpr const char* modulePath = "cts/infra/Schema";

// The kinds accepted here are the same eight that dropReverseDependencies has a case for. A kind
// added only here would be recorded and walked, yet skipped silently by the default branch there
// and so stay in the catalog.
bool canBeDependency(SchemaEntryKind kind) {
   switch (kind) {
      case SchemaEntryKind::Table:
      case SchemaEntryKind::ExternalStream:
      case SchemaEntryKind::ExternalTable:
      case SchemaEntryKind::View:
      case SchemaEntryKind::Function:
      case SchemaEntryKind::Type:
      case SchemaEntryKind::Sequence:
      case SchemaEntryKind::UserDefinedAggregate: return true;
      default: return false;
   }
}

// Everything that depends on the start objects, each after everything that depends on it; the
// start objects themselves only when includeStart is set.
// A table depends on another only through its foreign keys; keepsTable tells the tables such an edge is not followed to.
std::vector<SchemaDependency> collectReverseDependencies(const std::vector<SchemaDependency>& start,
   Transaction& transaction, Schema& schema, bool includeStart,
   const std::function<bool(SchemaObjectId table)>& keepsTable = nullptr) {
   // A record is seen twice: first unexpanded, when its dependents are pushed above it, then
   // expanded, when everything above it is gone and it can be emitted.
   struct Record {
      SchemaDependency object;
      bool expanded;
   };
   // An explicit stack in place of recursion. Say view A reads table T, and view B reads both T
   // and A. T is expanded and pushes A and B; B has no dependents and is emitted; A is expanded
   // and pushes B again, which is discarded as visited; A is emitted. The result is B, A, and then
   // T if the start is included.
   std::vector<Record> stack;
   std::set<SchemaDependency> visited;
   std::vector<SchemaDependency> result;
   for (const SchemaDependency& object : start) stack.push_back({object, false});
   // Without the start objects the walk ends when only the (expanded) start is left.
   auto finished = [&] { return stack.empty() || (!includeStart && stack.size() < 2 && stack.back().expanded); };
   while (!finished()) {
      Record& top = stack.back();
      if (top.expanded) {
         result.push_back(top.object);
         stack.pop_back();
         continue;
      }
      // An object reached over a second path is discarded here, so it is emitted once. This also
      // ends cycles, such as a table whose foreign key refers to itself.
      if (!visited.insert(top.object).second) {
         stack.pop_back();
         continue;
      }
      // The position and a copy of the object are taken because the pushes below can reallocate
      // the stack, after which the reference to its top would dangle.
      size_t position = stack.size() - 1;
      SchemaDependency object = top.object;
      std::vector<SchemaDependency> dependents;
      {
         // The list is copied out so that the entry's handle ends with this block and is not kept
         // while the dependents are visited in turn.
         auto entry = Schema::getLockedSchemaEntry(transaction, {object.kind, object.id, &schema});
         dependents = entry->getReverseDependencies();
      }
      stack[position].expanded = true;
      // The filter concerns edges from table to table alone. A view on a table is followed
      // whatever keepsTable says, and a table that is kept on one edge can still come in through
      // another object.
      for (const SchemaDependency& dependent : dependents)
         if (!(keepsTable && object.kind == SchemaEntryKind::Table && dependent.kind == SchemaEntryKind::Table &&
                keepsTable(dependent.id)))
            stack.push_back({dependent, false});
   }
   return result;
}

}

// Turns the references of a new object into the records stored with it. References with bit 31 set
// in the id and kinds that nothing can depend on are passed over before the schema is compared, so
// they cause no error even when they belong to another catalog. What remains must lie in this
// catalog; a null schema pointer ends in the cross-database error.
Dependencies Schema::qualifiedIdsToDependencies(const SmallSet<RuntimeQualifiedSchemaObjectId, 4>& references) const {
   Dependencies result;
   for (const RuntimeQualifiedSchemaObjectId& reference : references) {
      if ((reference.id & (SchemaObjectId{1} << 31)) || !canBeDependency(reference.kind)) continue;
      if (reference.schema != this) {
         if (reference.schema && reference.schema->isTransient())
            throw RuntimeException(makeSqlstate("42P17"),
               LocalizedString(modulePath, "persistent objects must not depend upon temporary objects"));
         throw RuntimeException(makeSqlstate("42P17"), LocalizedString(modulePath, "cross-databases dependencies are not allowed"));
      }
      result.insert({reference.kind, reference.id});
   }
   return result;
}

// The object itself is not in the result, so an empty vector means that nothing else depends on
// it.
std::vector<SchemaDependency> Schema::getReverseDependencies(Transaction& transaction, Schema& schema, SchemaDependency object) {
   return collectReverseDependencies({object}, transaction, schema, false);
}

// The predicate is turned around for the walk: tables that droppedToo rejects are those not
// followed. It is asked at every foreign key edge of the walk, not just at those leading to the
// first table.
std::vector<SchemaDependency> Schema::getCascadedReverseDependencies(Transaction& transaction, Schema& schema,
   SchemaObjectId table, const std::function<bool(SchemaObjectId table)>& droppedToo) {
   return collectReverseDependencies({{SchemaEntryKind::Table, table}}, transaction, schema, false,
      [&](SchemaObjectId dependent) { return !droppedToo(dependent); });
}

// Here the start objects are part of the result, since the namespace's own contents go as well.
// For a system namespace of a catalog that is not transient the answer is empty, whatever it
// contains.
std::vector<SchemaDependency> Schema::getNamespaceReverseDependencies(Transaction& transaction, Schema& schema,
   SchemaObjectId namespaceId, bool keepsReferencingTables) {
   if (!schema.isTransient() && namespaceId < systemNamespaceCount) return {};
   Namespace& ns = schema.namespaces[namespaceId];
   // Built-in functions, built-in types and virtual tables share these name maps with user
   // objects; they are left out by their kind, as they have no entry to drop.
   std::set<SchemaDependency> start;
   ns.relationNames.forEach([&](const std::string&, NamespaceEntryRef entry) {
      switch (entry.kind) {
         case SchemaEntryKind::Table:
         case SchemaEntryKind::ExternalStream:
         case SchemaEntryKind::ExternalTable:
         case SchemaEntryKind::View:
         case SchemaEntryKind::Sequence: start.insert({entry.kind, static_cast<SchemaObjectId>(entry.id)}); break;
         default: break;
      }
   });
   ns.functionNames.forEach([&](const std::string&, NamespaceEntryRef entry) {
      if (entry.kind == SchemaEntryKind::Function || entry.kind == SchemaEntryKind::UserDefinedAggregate)
         start.insert({entry.kind, static_cast<SchemaObjectId>(entry.id)});
   });
   ns.typeNames.forEach([&](const std::string&, NamespaceEntryRef entry) {
      if (entry.kind == SchemaEntryKind::Type) start.insert({SchemaEntryKind::Type, static_cast<SchemaObjectId>(entry.id)});
   });
   if (!keepsReferencingTables) return collectReverseDependencies({start.begin(), start.end()}, transaction, schema, true);
   // A table counts as kept when its parent, reduced to the index bits, is another namespace. Such
   // a table stays out although its foreign key points into this one, while views and other
   // dependents elsewhere are still collected.
   return collectReverseDependencies({start.begin(), start.end()}, transaction, schema, true, [&](SchemaObjectId table) {
      return (schema.relations[table].parent & schemaObjectIndexMask) != namespaceId;
   });
}

// Expects the order the walk produces. Dropping an object looks up the entries it depends on to
// remove itself from their reverse lists, so those entries must not have been reset yet.
void Schema::dropReverseDependencies(Transaction& transaction, const std::vector<SchemaDependency>& order) {
   for (const SchemaDependency& object : order) {
      switch (object.kind) {
         case SchemaEntryKind::Table: dropRelation(transaction, object.id); break;
         case SchemaEntryKind::ExternalTable: dropExternalTable(transaction, object.id); break;
         case SchemaEntryKind::ExternalStream: dropExternalStream(transaction, object.id); break;
         case SchemaEntryKind::View:
            // Inside a block a committed view goes at the COMMIT; nothing the block did not make can depend on it.
            if (changesCommittedView(transaction, object.id))
               dropCommittedViewAtCommit(transaction, object.id);
            else
               dropView(transaction, object.id);
            break;
         case SchemaEntryKind::Function: dropFunction(transaction, object.id); break;
         case SchemaEntryKind::Type: dropType(transaction, object.id); break;
         case SchemaEntryKind::Sequence: dropSequence(transaction, object.id); break;
         case SchemaEntryKind::UserDefinedAggregate: dropUserDefinedAggregate(transaction, object.id); break;
         default: break;
      }
   }
}

// Takes back the reverse records that the dependent left with each entry it depends on. Left in
// place, they would lead a later walk to a freed slot, or to whatever object has reused it.
void Schema::removeFromReverseDependencies(Transaction& transaction, SchemaDependency dependent,
   const Dependencies& dependencies) {
   for (const SchemaDependency& dependency : dependencies) {
      auto entry = getLockedSchemaEntry(transaction, {dependency.kind, dependency.id, this});
      entry->removeReverseDependency(dependent);
   }
}

// The common end of the drops of entries that live in a namespace. Callers must have read
// everything they need from the entry, since the assignment of a fresh T wipes it; parent and name
// are copied first for the same reason. A parent index beyond the namespaces skips the removal of
// the name. The slot is released last, so it cannot be handed out again while its old name is
// still being removed.
template <typename T>
void Schema::finishDrop(Transaction& transaction, SchemaEntryStorage<T>& storage, SchemaObjectId id, NameClass nameClass) {
   T& slot = storage[id];
   uint32_t parent = slot.parent;
   std::string entryName = slot.name;
   slot = T();
   if ((parent & schemaObjectIndexMask) < namespaces.size()) {
      namespaces[parent].names(nameClass).withLock([&](auto& names) {
         // Stamped only when the name was there, under the map's lock.
         if (names.erase(entryName)) slot.stamp(modify(transaction));
      });
   }
   storage.releaseSlot(id);
}

void Schema::dropRelation(Transaction& transaction, SchemaObjectId id) {
   auto table = getLocked<Relation>(transaction, id);
   releaseOid(table->oid);
   releaseOid(table->primaryKey.oid);
   for (const Relation::ForeignKey& key : table->foreignKeys) releaseOid(key.oid);
   for (const Relation::Index& index : table->secondaryIndexes) releaseOid(index.oid);
   // The constraints' OIDs would otherwise stay taken until the catalog is read again.
   for (const Relation::Constraint& constraint : table->constraints) releaseOid(constraint.oid);
   removeFromReverseDependencies(transaction, {SchemaEntryKind::Table, id}, table->dependencies);
   // Index names live in a map of their own in the namespace, which finishDrop does not touch.
   // They are collected now, together with the parent, because the table's slot is empty by the
   // time they are erased.
   std::vector<std::string> indexNames;
   for (const Relation::Index& index : table->secondaryIndexes) indexNames.push_back(index.name);
   if (table->hasPrimaryKey()) indexNames.push_back(table->primaryKey.name);
   uint32_t parent = table->parent;
   // The partition objects go with their stored contents before the slot's reset destroys the code
   // that knows them.
   if (table->generatedCode) {
      table->generatedCode->dropPartitionData();
      table->generatedCode->destroyPartitionData();
   }
   // A stored sample left behind would be read for the next table of this slot.
   Database* database = findDatabase(transaction);
   // The stored objects are touched only when the database is found, is not read-only and has its
   // store bound; otherwise only the catalog entry goes.
   if (database && database->getAccessMode() != DatabaseAccessMode::ReadOnly && database->getObjectStore().isBound()) {
      ObjectStore& store = database->getObjectStore();
      store.erase(tableSampleObjectId(id));
      // The empty stand-ins of a damaged table know none of its stored objects, which go by their ids, unread.
      if (!table->damage.empty())
         for (const ObjectStoreId& object : store.getValidIds())
            if (object.isTableObject() && (object.part3() & schemaObjectIndexMask) == (id & schemaObjectIndexMask))
               store.erase(object);
   }
   finishDrop(transaction, relations, id, NameClass::Relation);
   if ((parent & schemaObjectIndexMask) < namespaces.size())
      for (const std::string& indexName : indexNames) namespaces[parent].indexNames.erase(indexName);
}

void Schema::dropExternalTable(Transaction& transaction, SchemaObjectId id) {
   auto table = getLocked<ExternalTable>(transaction, id);
   releaseOid(table->oid);
   finishDrop(transaction, externalTables, id, NameClass::Relation);
}

void Schema::dropExternalStream(Transaction& transaction, SchemaObjectId id) {
   auto stream = getLocked<ExternalStream>(transaction, id);
   releaseOid(stream->oid);
   // The slot's reset closes and frees the stream's files.
   finishDrop(transaction, externalStreams, id, NameClass::Relation);
}

// Serves the kinds that record dependencies but need no further cleanup. The kind and id passed on
// must equal the record made at creation, or the reverse entry would not be found.
template <typename T>
void Schema::dropDependent(Transaction& transaction, SchemaEntryStorage<T>& storage, SchemaObjectId id, NameClass nameClass) {
   auto entry = getLocked<T>(transaction, id);
   releaseOid(entry->oid);
   removeFromReverseDependencies(transaction, {kindOf<T>(), id}, entry->dependencies);
   finishDrop(transaction, storage, id, nameClass);
}

void Schema::dropView(Transaction& transaction, SchemaObjectId id) { dropDependent(transaction, views, id, NameClass::Relation); }

// Functions and user-defined aggregates are kept in separate storages but share one class of
// names, so both drops clear the name from the same map.
void Schema::dropFunction(Transaction& transaction, SchemaObjectId id) {
   dropDependent(transaction, functions, id, NameClass::Function);
}

void Schema::dropType(Transaction& transaction, SchemaObjectId id) { dropDependent(transaction, types, id, NameClass::Type); }

void Schema::dropSequence(Transaction& transaction, SchemaObjectId id) {
   dropDependent(transaction, sequences, id, NameClass::Relation);
}

void Schema::dropUserDefinedAggregate(Transaction& transaction, SchemaObjectId id) {
   dropDependent(transaction, aggregates, id, NameClass::Function);
}

// Removes the namespace alone. Its objects have to be dropped beforehand: the reset also discards
// the name maps through which they are found.
void Schema::dropNamespace(Transaction& transaction, SchemaObjectId id) {
   Namespace& ns = namespaces[id];
   releaseOid(ns.oid);
   std::string nsName = ns.name;
   ns = Namespace();
   namespaceIds.erase(nsName, [&] { ns.stamp(modify(transaction)); });
   namespaces.releaseSlot(id);
}

namespace {

// Scans the whole storage, including slots of dropped entries, which are skipped. A single live
// entry that the role owns, or that has a grant naming it, is enough.
template <typename T>
bool ownedOrGranted(const SchemaEntryStorage<T>& storage, SchemaObjectId role) {
   for (uint64_t i = 0; i < storage.size(); ++i) {
      const T& entry = storage[static_cast<SchemaObjectId>(i)];
      if (entry.dropped.load(std::memory_order_acquire)) continue;
      if (entry.owner == role) return true;
      for (const RolePermissions& grant : entry.permissions)
         if (grant.names(role)) return true;
   }
   return false;
}

// False when the set does not hold the id.
bool removeRoleId(Role::RoleIds& ids, SchemaObjectId id) {
   if (!ids.contains(id)) return false;
   Role::RoleIds kept;
   for (uint32_t other : ids)
      if (other != id) kept.insert(other);
   ids = std::move(kept);
   return true;
}

}

bool Schema::couldDropRole(SchemaObjectId id) const {
   // Only the index bits take part in the comparisons with owners and grants below.
   id &= schemaObjectIndexMask;
   // The owner of the database itself (role 0) stays.
   if (id == logicalDatabase.owner) return false;
   // Memberships do not hold a role back: dropping it removes them.
   for (uint64_t i = 0; i < roles.size(); ++i) {
      const Role& role = roles[static_cast<SchemaObjectId>(i)];
      if (role.dropped.load(std::memory_order_acquire)) continue;
      for (const RolePermissions& grant : role.permissions)
         if (grant.role == id) return false;
   }
   // Namespaces are checked from 32 on: the system namespaces belong to role 0 in every catalog.
   for (uint64_t i = systemNamespaceCount; i < namespaces.size(); ++i) {
      const Namespace& ns = namespaces[static_cast<SchemaObjectId>(i)];
      if (ns.dropped.load(std::memory_order_acquire)) continue;
      if (ns.owner == id) return false;
      for (const RolePermissions& grant : ns.permissions)
         if (grant.names(id)) return false;
   }
   return !(ownedOrGranted(relations, id) || ownedOrGranted(externalTables, id) || ownedOrGranted(views, id) ||
      ownedOrGranted(functions, id) || ownedOrGranted(types, id) || ownedOrGranted(aggregates, id) ||
      ownedOrGranted(sequences, id));
}

void Schema::dropRole(Transaction& transaction, SchemaObjectId id) {
   auto role = getLocked<Role>(transaction, id);
   // Checked before anything is changed, so a refused drop leaves memberships, OID and name as
   // they were.
   if (!couldDropRole(id))
      throw RuntimeException(makeSqlstate("2BP01"),
         LocalizedString(modulePath, "role '{0}' cannot be dropped because some objects depend on it", role->name));
   for (uint64_t i = 0; i < roles.size(); ++i) {
      Role& other = roles[static_cast<SchemaObjectId>(i)];
      // Both removals run as statements of their own; joined directly by || the second would be
      // skipped whenever the first succeeded, and the role would stay in adminOf. Only roles that
      // lost an entry refresh their session view.
      bool member = removeRoleId(other.memberOf, id);
      bool admin = removeRoleId(other.adminOf, id);
      if (member || admin) other.refreshSessionView();
   }
   releaseOid(role->oid);
   std::string roleName = role->name;
   Role& slot = roles[id];
   slot = Role();
   roleIds.erase(roleName, [&] { slot.stamp(modify(transaction)); });
   roles.releaseSlot(id);
}

}
