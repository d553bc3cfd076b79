// Renaming catalog objects through DDL records.
#include "cts/compiler/RenameObject.hpp"

#include "cts/semana/CatalogNames.hpp"

#include "cts/infra/CatalogJSON.hpp"
#include "cts/compiler/DdlRecordJSON.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>

namespace norda {

namespace {

// Gives one catalog object a new name, with the record's mode choosing what is renamed.
// addLatchRequests names the entries to latch, and apply then refuses renames that would break a
// view, picks the path for the mode and notes the change if committed state is touched. Functions,
// relations and indexes carry their name twice, in a map of their namespace and in the entry
// itself, so moveName changes the map first and its caller changes the entry afterwards. Columns
// appear in no such map, so renameColumn publishes the record itself. Roles and namespaces are
// handed to Schema. Each helper finishes its checks before the record is published.
constexpr const char* modulePath = "cts/compiler/RenameObject";

// The numbers must equal the values of RenameObject::Mode, since io maps the mode through this
// table. A new mode needs an entry here, one in getDdlOperation and a case in apply.
constexpr EnumMapper::Entry modeNames[] = {{"function", 0}, {"role", 1}, {"namespace", 2}, {"table", 3}, {"index", 4},
   {"column", 5}, {"view", 6}, {"sequence", 7}};
constexpr EnumMapper modeMapper(modeNames);

[[noreturn]] void throwTaken(Sqlstate state, const char* message, const std::string& name) {
   throw RuntimeException(state, LocalizedString(modulePath, message, name));
}

// Moves oldName's entry (or, without one, fallback) to newName under the map's lock; false, changing
// nothing, when newName is taken. The record is written once the new name is known to be free, before
// the name moves, so that no session finds the new name before its record is in the log.
bool moveName(Transaction& transaction, Schema& schema, NamespaceNameMap& names, const std::string& oldName,
   const std::string& newName, NamespaceEntryRef fallback) {
   // The lock spans the check, the record and the move, so no other session can take newName in
   // between. If publishing throws, the map is still unchanged. Renaming an object to the name it
   // already has also returns false, because the map contains that name.
   return names.withLock([&](auto& map) {
      if (map.contains(newName)) return false;
      transaction.publishDDLRecord(schema);
      auto found = map.find(oldName);
      // The entry is copied out before the erase, which invalidates the iterator. The fallback
      // keeps the rename working when the map has no entry under the old name.
      NamespaceEntryRef entry = found == map.end() ? fallback : found->second;
      if (found != map.end()) map.erase(found);
      map.emplace(newName, entry);
      return true;
   });
}

// Moves the entry's name in its namespace's map of the class, then stamps and renames it.
void renameInNamespace(Transaction& transaction, Schema& schema, RuntimeQualifiedSchemaObjectId object,
   NameClass nameClass, const std::string& newName) {
   auto entry = Schema::getLockedSchemaEntry(transaction, {object.kind, object.id, &schema});
   // The cast needs a kind that has a parent namespace. Only functions, tables, views and
   // sequences are sent here by apply.
   auto* scoped = static_cast<ScopedLatchableDroppableSchemaEntry*>(entry.get());
   Namespace& ns = schema.getNamespaces()[scoped->parent];
   NamespaceNameMap& names = ns.names(nameClass);
   // The map moves while scoped->name still holds the old name, which is the key to look up. A
   // taken name throws here, before the entry is stamped or changed.
   if (!moveName(transaction, schema, names, scoped->name, newName, {object.kind, static_cast<int32_t>(object.id)})) {
      if (nameClass == NameClass::Function) throwTaken(makeSqlstate("42723"), "function '{0}' already exists", newName);
      throwTaken(makeSqlstate("42P07"), "relation '{0}' already exists", newName);
   }
   scoped->stamp(schema.modify(transaction));
   scoped->name = newName;
}

void renameIndex(Transaction& transaction, Schema& schema, SchemaObjectId tableId, const std::string& oldName,
   const std::string& newName) {
   // An index has no entry of its own to lock: its name is stored in its table's entry, so the
   // table is locked and later stamped.
   auto table = schema.getLocked<Relation>(transaction, tableId);
   Relation::Index* index = nullptr;
   // The primary key's name counts only if the table really has a primary key. It is tried first,
   // and the loop below stops assigning once an index is found.
   if (table->primaryKey.name == oldName && table->hasPrimaryKey()) index = &table->primaryKey;
   for (Relation::Index& secondary : table->secondaryIndexes)
      if (!index && secondary.name == oldName) index = &secondary;
   if (!index)
      throw RuntimeException(makeSqlstate("42704"), LocalizedString(modulePath, "index '{0}' does not exist", oldName));
   NamespaceNameMap& names = schema.getNamespaces()[table->parent].indexNames;
   // The fallback entry has the kind Index but carries the id of the table, not one of the index.
   if (!moveName(transaction, schema, names, oldName, newName, {SchemaEntryKind::Index, static_cast<int32_t>(tableId)}))
      throwTaken(makeSqlstate("42P07"), "relation '{0}' already exists", newName);
   table->stamp(schema.modify(transaction));
   index->name = newName;
}

void renameColumn(Transaction& transaction, Schema& schema, SchemaObjectId tableId, const std::string& oldName,
   const std::string& newName) {
   auto table = schema.getLocked<Relation>(transaction, tableId);
   auto named = [&](const std::string& name) {
      return std::find_if(table->attributes.begin(), table->attributes.end(),
         [&](const Column& column) { return column.name == name; });
   };
   auto column = named(oldName);
   if (column == table->attributes.end())
      throw RuntimeException(makeSqlstate("42703"), LocalizedString(modulePath, "column '{0}' does not exist", oldName));
   // The new name is checked against all columns of the table, the renamed one included, so
   // renaming a to a fails with 42701. Both lookups come before the record, so a refused rename
   // leaves nothing behind.
   if (named(newName) != table->attributes.end()) throwTaken(makeSqlstate("42701"), "column '{0}' already exists", newName);
   transaction.publishDDLRecord(schema);
   table->stamp(schema.modify(transaction));
   column->name = newName;
}

}

const EnumMapper& enumMapperOf(RenameObject::Mode) { return modeMapper; }

DdlOperation RenameObject::getDdlOperation() const {
   // Indexed by the mode's number, so the order must follow the enum. Column is 5 and picks the
   // sixth entry, AlterRenameTable, the same operation as Table at 3.
   constexpr DdlOperation byMode[] = {DdlOperation::AlterRenameFunction, DdlOperation::AlterRenameRole,
      DdlOperation::AlterRenameSchema, DdlOperation::AlterRenameTable, DdlOperation::AlterRenameIndex,
      DdlOperation::AlterRenameTable, DdlOperation::AlterRenameView, DdlOperation::AlterRenameSequence};
   return byMode[static_cast<uint8_t>(mode)];
}

void RenameObject::io(json::IO& io) {
   io.field("mode", mode);
   io.field("currentUser", currentUser);
   mapTypedObjectReference(io, "object", object);
   mapObjectReference(io, "namespaceId", namespaceId);
   io.field("reverseDependencies", reverseDependencies);
   io.field("subObject", subObject);
   io.field("newName", newName);
   // A record without a target, left by an IF EXISTS that found nothing, has no visibility to
   // read.
   readVisibility(io, visibility, object.id != noSchemaObjectId);
}

void RenameObject::addLatchRequests(std::vector<LatchRequest>& requests) const {
   if (!object.schema || object.id == noSchemaObjectId || !visibility) return;
   requests.push_back({{object.kind, object.id, object.schema}, norda::LatchMode::Exclusive, *visibility});
   // Only modes whose name lives in a namespace map latch the namespace. Shared mode lets several
   // renames within one namespace go on together, as the map has its own lock.
   bool inNamespace = mode != Mode::Role && mode != Mode::Namespace && mode != Mode::Column;
   if (inNamespace && namespaceId.catalog && namespaceId.id != noSchemaObjectId)
      requests.push_back({{SchemaEntryKind::Namespace, namespaceId.id, schemaOf(namespaceId.catalog)},
         norda::LatchMode::Shared, *visibility});
   // Renaming a table with a known namespace and two dependants asks for four latches: the table,
   // the namespace and both dependants. An index asks for two at most, its table and the
   // namespace, and a role just for itself.
   if (mode == Mode::Role || mode == Mode::Index) return;
   for (const SchemaDependency& dependant : reverseDependencies)
      requests.push_back({{dependant.kind, dependant.id, object.schema}, norda::LatchMode::Exclusive, *visibility});
}

std::vector<QualifiedSchemaObjectId<2>> RenameObject::getConflictCheckTables() const {
   if (mode != Mode::Table || !object.schema || object.id == noSchemaObjectId) return {};
   return {{object.schema, object.id}};
}

std::vector<QualifiedSchemaObjectId<2>> RenameObject::getRevertibleTables() const {
   // For an index or column, object is already the owning table, so one id serves all three modes.
   if (mode != Mode::Table && mode != Mode::Index && mode != Mode::Column) return {};
   return {{object.schema, object.id}};
}

std::vector<QualifiedSchemaObjectId<7>> RenameObject::getRevertibleViews() const {
   if (mode != Mode::View) return {};
   return {{object.schema, object.id}};
}

void RenameObject::apply(Transaction& transaction) {
   // IF EXISTS found nothing.
   if (!object.schema || object.id == noSchemaObjectId) return;
   Schema& schema = *const_cast<Schema*>(object.schema);
   // A view keeps its query as text, which names the table, view and columns it reads.
   if (mode == Mode::Table || mode == Mode::View || mode == Mode::Column)
      for (const SchemaDependency& user : Schema::getReverseDependencies(transaction, schema, {object.kind, object.id}))
         if (user.kind == SchemaEntryKind::View)
            throw RuntimeException(makeSqlstate("2BP01"),
               LocalizedString(modulePath, "cannot rename '{0}' because views depend on it",
                  mode == Mode::Column ? subObject : schema.findLatchableEntry(object.kind, object.id)->name));
   // Tested before the switch, so that the refusal comes before renameColumn publishes the record.
   if (mode == Mode::Column && isSystemColumnName(newName))
      throw RuntimeException(makeSqlstate("42701"),
         LocalizedString(modulePath, "column name '{0}' conflicts with a system column name", newName));
   // Inside a block the rename of a committed table, of its index or column, or of a committed view is given
   // back at a ROLLBACK.
   bool ofTable = mode == Mode::Table || mode == Mode::Index || mode == Mode::Column;
   // Asked before the switch, because the old state has to be captured while it still exists.
   bool committed = (ofTable && schema.changesCommittedTable(transaction, object.id)) ||
      (mode == Mode::View && schema.changesCommittedView(transaction, object.id));
   Schema::CommittedTableChange change;
   if (committed) {
      // The version and the old name must be read now: the switch below stamps the entry and
      // overwrites its name.
      const LatchableDroppableSchemaEntry& entry = *schema.findLatchableEntry(object.kind, object.id);
      change.table = object.id;
      change.kind = object.kind;
      change.versionBefore = entry.version.load(std::memory_order_acquire);
      change.renamed = mode == Mode::Index ? Schema::CommittedTableChange::Renamed::Index
         : mode == Mode::Column            ? Schema::CommittedTableChange::Renamed::Column
                                           : Schema::CommittedTableChange::Renamed::Entry;
      // Index and column names come from subObject, since the entry is the table and its name does
      // not change. Renaming column a of a table to b notes the table's id, Renamed::Column, a and
      // b.
      change.renamedFrom = ofTable && mode != Mode::Table ? subObject : entry.name;
      change.renamedTo = newName;
   }
   switch (mode) {
      case Mode::Role: schema.renameRole(transaction, object.id, newName); break;
      case Mode::Namespace: schema.renameNamespace(transaction, schema.getNamespaces()[object.id], newName); break;
      case Mode::Index: renameIndex(transaction, schema, object.id, subObject, newName); break;
      case Mode::Column: renameColumn(transaction, schema, object.id, subObject, newName); break;
      case Mode::Function: renameInNamespace(transaction, schema, object, NameClass::Function, newName); break;
      case Mode::Table:
      case Mode::View:
      case Mode::Sequence: renameInNamespace(transaction, schema, object, NameClass::Relation, newName); break;
   }
   // Reached only if the rename did not throw, so a refused rename is never noted for a ROLLBACK.
   if (committed) schema.noteCommittedTableChange(transaction, std::move(change));
}

}
