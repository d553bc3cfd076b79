// The object-identifier directory of a catalog: handing out, taking back and resolving OIDs, and
// rebuilding the directory and the free lists from the entries of a catalog just read.
#include "cts/infra/Schema.hpp"

#include "infra/util/LocalizedString.hpp"

#include <stdexcept>

namespace norda {

namespace {

// Maps OIDs to catalog objects through oidTable, where slot i stands for the OID firstCatalogOid +
// i and holds the object's type and id. New objects take an OID from freeOids or, when that is
// empty, from a slot appended to the table; releasing one marks its slot free and lists it again.
// For a catalog just read, rebuildIdentifiers starts from an empty table, registers the stored OID
// of every live object, checks the positions tables refer to, and only then lists the gaps as
// free. Stored data that contradicts itself ends in a std::domain_error.
constexpr const char* modulePath = "cts/infra/Schema";

[[noreturn]] void throwStoredIdentifierError(const LocalizedString& message) { throw std::domain_error(message.localized()); }

}

OId Schema::acquireOid(OidType type, SchemaObjectId id) {
   OId oid;
   if (!freeOids.popBack(oid)) {
      do {
         // The result of emplaceBack serves as the slot index: with 10 slots present the next OID
         // is firstCatalogOid + 10. If that one is reserved for system views, slot 10 stays behind
         // as Free, unlisted, and the loop tries firstCatalogOid + 11.
         oid = firstCatalogOid + static_cast<OId>(oidTable.emplaceBack(OidReference{OidType::Free, 0}));
      } while (isReservedForSystemViews(oid));
   }
   oidTable[oid - firstCatalogOid] = OidReference{type, id};
   return oid;
}

// An OID must be released only once, because the slot is not checked for being free already and a
// second release would list it twice.
void Schema::releaseOid(OId oid) {
   oid &= ~sessionOidBit;
   // Builtin OIDs and those beyond the directory have no slot here and are ignored.
   if (oid < firstCatalogOid || oid - firstCatalogOid >= oidTable.size()) return;
   // The slot is cleared before the OID is listed; the other way round, this could overwrite the
   // reference of an object that had just acquired it.
   oidTable[oid - firstCatalogOid] = OidReference{OidType::Free, 0};
   if (!isReservedForSystemViews(oid)) freeOids.pushBack(oid);
}

OidReference Schema::resolveOid(OId oid) const {
   // Compared with the session bit still set. A builtin OID is returned as its own id.
   if (oid < firstCatalogOid) return {OidType::Builtin, oid};
   uint64_t index = (oid & ~sessionOidBit) - firstCatalogOid;
   // The first test covers an OID that falls below firstCatalogOid once the session bit is gone,
   // for which the index computed above is meaningless.
   if ((oid & ~sessionOidBit) < firstCatalogOid || index >= oidTable.size()) return {OidType::Free, 0};
   return oidTable[index];
}

void Schema::registerOid(OId oid, SchemaObjectId id, OidType type) {
   // Only session catalogs show bit 31, and they are never stored: such an OID is corrupt, and
   // growing the directory to it would take gigabytes.
   if (oid < firstCatalogOid || (oid & sessionOidBit) || kind != SchemaKind::Persisted)
      throwStoredIdentifierError(LocalizedString(modulePath, "Oid {0} for schema object {1} of type {2} is invalid", oid, id,
         static_cast<unsigned>(type)));
   uint64_t index = oid - firstCatalogOid;
   if (index >= oidTable.size()) {
      uint64_t old = oidTable.size();
      oidTable.resize(index + 1);
      // Stored OIDs arrive in any order and with gaps. With 3 slots and index 7 the table grows to
      // 8, slots 3 to 7 are marked free, and slot 7 then passes the duplicate check below and is
      // filled.
      for (uint64_t i = old; i < index + 1; ++i) oidTable[i] = OidReference{OidType::Free, noSchemaObjectId};
   }
   OidReference present = oidTable[index];
   if (present.type != OidType::Free)
      throwStoredIdentifierError(LocalizedString(modulePath, "Duplicate oid {0} for objects ({1}, type {2}) and ({3}, type {4})",
         oid, static_cast<uint32_t>(present.id), static_cast<unsigned>(present.type), id, static_cast<unsigned>(type)));
   oidTable[index] = OidReference{type, id};
}

namespace {

bool isLive(const DroppableSchemaEntry& entry) { return !entry.dropped.load(std::memory_order_acquire); }

// Every live slot from first on gets its slot index as id and its OID registered.
template <typename T, typename Register>
void renumber(SchemaEntryStorage<T>& storage, uint64_t first, Register&& registerEntry) {
   for (uint64_t i = first; i < storage.size(); ++i) {
      T& entry = storage[static_cast<SchemaObjectId>(i)];
      // The OID of a dropped entry is not registered, so it can be handed out again.
      if (!isLive(entry)) continue;
      // Set before the callback, which registers the OID under this id.
      entry.id = static_cast<SchemaObjectId>(i);
      registerEntry(entry);
   }
}

// Lists the slots of dropped entries from first on for reuse. The old list is cleared beforehand,
// or a slot already on it would be listed twice.
template <typename T>
void rebuildFreeSlots(SchemaEntryStorage<T>& storage, uint64_t first) {
   storage.clearFreeSlots();
   for (uint64_t i = first; i < storage.size(); ++i)
      if (!isLive(storage[static_cast<SchemaObjectId>(i)])) storage.releaseSlot(static_cast<SchemaObjectId>(i));
}

void checkColumns(const Relation& table, const std::vector<uint32_t>& columns) {
   for (uint32_t column : columns)
      if (column >= table.attributes.size())
         throwStoredIdentifierError(LocalizedString(modulePath, "Column {0} of table {1} is out of range", column, table.id));
}

void checkIndex(const Relation& table, const Relation::Index& index) {
   checkColumns(table, index.attributes);
   // -1 stands for an index without a constraint. With 2 constraints, -1, 0 and 1 pass, while 2
   // and -2 raise the error.
   if (index.constraint != -1 && (index.constraint < 0 || static_cast<uint64_t>(index.constraint) >= table.constraints.size()))
      throwStoredIdentifierError(LocalizedString(modulePath, "Constraint {0} of table {1} is out of range", index.constraint, table.id));
}

// The positions a stored table refers to must lie within what the catalog holds.
void checkPositions(const Relation& table, uint64_t tableCount, uint64_t namespaceCount) {
   if (table.parent >= namespaceCount)
      throwStoredIdentifierError(LocalizedString(modulePath, "Namespace {0} of table {1} is out of range", table.parent, table.id));
   // A table may come without null counts, but if it has them there must be one per column.
   if (!table.nullCounts.empty() && table.nullCounts.size() != table.attributes.size())
      throwStoredIdentifierError(LocalizedString(modulePath, "The null counts of table {0} do not match its columns", table.id));
   // All ones means the table has no partition key.
   if (table.partitionKey != ~uint32_t{0} && table.partitionKey >= table.attributes.size())
      throwStoredIdentifierError(LocalizedString(modulePath, "Column {0} of table {1} is out of range", table.partitionKey, table.id));
   checkIndex(table, table.primaryKey);
   for (const Relation::Index& index : table.secondaryIndexes) checkIndex(table, index);
   for (const Relation::Constraint& constraint : table.constraints) checkColumns(table, constraint.attributes);
   for (const Relation::ForeignKey& key : table.foreignKeys) {
      checkColumns(table, key.attributes);
      // Only the bits under schemaObjectIndexMask form the slot number, so the others are masked
      // off before the comparison.
      if ((key.references & schemaObjectIndexMask) >= tableCount)
         throwStoredIdentifierError(LocalizedString(modulePath, "Table {0} referenced by table {1} is out of range", key.references, table.id));
   }
}

}

// Needs the whole catalog read and must run before new OIDs are acquired, as it discards the
// directory. An exception leaves the directory partly filled.
void Schema::rebuildIdentifiers() {
   // Whatever the catalog handed out before it was read is forgotten.
   oidTable.clear();
   freeOids.clear();
   // The catalog's own OID, unless it never got one.
   if (logicalDatabase.oid != ~OId{0}) registerOid(logicalDatabase.oid, 0, OidType::Other);
   // The system namespaces in the slots below systemNamespaceCount are neither renumbered nor
   // registered.
   renumber(namespaces, systemNamespaceCount, [&](Namespace& ns) { registerOid(ns.oid, ns.id, OidType::Other); });
   renumber(roles, 0, [&](Role& role) { registerOid(role.oid, role.id, OidType::Role); });
   renumber(relations, 0, [&](Relation& table) {
      registerOid(table.oid, table.id, OidType::Relation);
      // The table's data carries the same id as the table and has to follow the renumbering.
      table.data.id = table.id;
   });
   renumber(externalTables, 0, [&](ExternalTable& table) { registerOid(table.oid, table.id, OidType::ExternalTable); });
   renumber(views, 0, [&](LogicalView& view) { registerOid(view.oid, view.id, OidType::View); });
   renumber(functions, 0, [&](norda::Function& function) { registerOid(function.oid, function.id, OidType::Function); });
   renumber(types, 0, [&](UDT& type) { registerOid(type.oid, type.id, OidType::Other); });
   renumber(aggregates, 0, [&](UserDefinedAggregate& aggregate) { registerOid(aggregate.oid, aggregate.id, OidType::Aggregate); });
   renumber(sequences, 0, [&](Sequence& sequence) { registerOid(sequence.oid, sequence.id, OidType::Sequence); });
   for (uint64_t i = 0; i < relations.size(); ++i) {
      Relation& table = relations[static_cast<SchemaObjectId>(i)];
      if (!isLive(table)) continue;
      checkPositions(table, relations.size(), namespaces.size());
      // Runs after the renumbering because an index OID resolves to the id of its table.
      if (table.hasPrimaryKey()) registerOid(table.primaryKey.oid, table.id, OidType::Index);
      for (const Relation::Index& index : table.secondaryIndexes) registerOid(index.oid, table.id, OidType::Index);
      // Constraints and foreign keys get id 0: their slots mark the OIDs as taken but do not lead
      // back to the table.
      for (const Relation::Constraint& constraint : table.constraints) registerOid(constraint.oid, 0, OidType::Other);
      for (const Relation::ForeignKey& key : table.foreignKeys) registerOid(key.oid, 0, OidType::Other);
   }
   // Has to follow every registration, otherwise an OID that a later object claims would be listed
   // as free. With slots 0 and 2 registered, slot 1 is listed unless it is reserved.
   for (uint64_t i = 0; i < oidTable.size(); ++i)
      if (oidTable[i].type == OidType::Free && !isReservedForSystemViews(static_cast<OId>(firstCatalogOid + i)))
         freeOids.pushBack(static_cast<OId>(firstCatalogOid + i));
   // Starts at the same slot as the renumbering, so that no system namespace slot is offered for
   // reuse.
   rebuildFreeSlots(namespaces, systemNamespaceCount);
   rebuildFreeSlots(roles, 0);
   rebuildFreeSlots(relations, 0);
   rebuildFreeSlots(externalTables, 0);
   rebuildFreeSlots(views, 0);
   rebuildFreeSlots(functions, 0);
   rebuildFreeSlots(types, 0);
   rebuildFreeSlots(aggregates, 0);
   rebuildFreeSlots(sequences, 0);
}

}
