// Dropping a table's constraints, and giving a committed table the keys a ROLLBACK takes back: both replace
// the table's keys by others and make its code anew with every index filled from the rows.
#include "cts/infra/Relation.hpp"

#include "cts/infra/ForeignKeyReferences.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaChangeInfo.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace norda {

namespace {

constexpr const char* modulePath = "cts/infra/Schema";

Relation::Keys keysOf(const Relation& table) {
   return {table.primaryKey, table.secondaryIndexes, table.constraints, table.foreignKeys};
}

void installKeys(Relation& table, Relation::Keys keys) {
   table.primaryKey = std::move(keys.primaryKey);
   table.secondaryIndexes = std::move(keys.secondaryIndexes);
   table.constraints = std::move(keys.constraints);
   table.foreignKeys = std::move(keys.foreignKeys);
}

// The names the keys take in their namespace's index names: the primary key's and every secondary index's.
std::set<std::string> indexNamesOf(const Relation::Keys& keys) {
   std::set<std::string> names;
   if (!keys.primaryKey.attributes.empty()) names.insert(keys.primaryKey.name);
   for (const Relation::Index& index : keys.secondaryIndexes) names.insert(index.name);
   return names;
}

// Per other table the keys into it: a table whose keys changed is stamped, and the table depends on every
// table it keeps a key into.
std::vector<std::pair<SchemaObjectId, std::vector<Relation::ForeignKey>>> keysIntoOthers(const Relation::Keys& keys, SchemaObjectId self) {
   std::vector<std::pair<SchemaObjectId, std::vector<Relation::ForeignKey>>> into;
   for (const Relation::ForeignKey& key : keys.foreignKeys) {
      if (key.references == self) continue;
      auto found = std::find_if(into.begin(), into.end(), [&](const auto& entry) { return entry.first == key.references; });
      if (found == into.end()) found = into.insert(into.end(), {key.references, {}});
      found->second.push_back(key);
   }
   return into;
}

std::vector<Relation::ForeignKey> keysInto(const std::vector<std::pair<SchemaObjectId, std::vector<Relation::ForeignKey>>>& into,
   SchemaObjectId table) {
   auto found = std::find_if(into.begin(), into.end(), [&](const auto& entry) { return entry.first == table; });
   return found == into.end() ? std::vector<Relation::ForeignKey>{} : found->second;
}

// Whether the index backs one of the table's constraints of the type.
bool backsConstraintOf(const Relation& table, const Relation::Index& index, Relation::ConstraintType type) {
   return index.constraint >= 0 && static_cast<size_t>(index.constraint) < table.constraints.size() &&
      table.constraints[static_cast<size_t>(index.constraint)].type == type;
}

// The table's keys replaced by next, under the table's exclusive latch and those of the tables whose keys
// change: the index names, the dependencies on referenced tables, the stamps of the table and of those tables,
// the code. The statement's record is written at the migration's point of no return, or here without one;
// a failure, of the write too, leaves all of it as it was.
void replaceKeys(Transaction& transaction, Schema& schema, Relation& table, Relation::Keys next) {
   Relation::Keys before = keysOf(table);
   const uint64_t versionBefore = table.version.load(std::memory_order_acquire);
   NamespaceNameMap& names = schema.getNamespaces()[table.parent].indexNames;
   std::set<std::string> namesBefore = indexNamesOf(before), namesAfter = indexNamesOf(next);
   auto intoBefore = keysIntoOthers(before, table.id), intoAfter = keysIntoOthers(next, table.id);
   std::set<SchemaObjectId> referenced;
   for (const auto& [other, keys] : intoBefore) referenced.insert(other);
   for (const auto& [other, keys] : intoAfter) referenced.insert(other);

   std::vector<std::string> erased, inserted;
   std::vector<SchemaObjectId> lostDependencies, gainedDependencies;
   std::vector<std::pair<SchemaObjectId, uint64_t>> stamped;
   auto undo = [&] {
      for (const std::string& name : inserted) names.erase(name);
      for (const std::string& name : erased) names.insert(name, {SchemaEntryKind::Index, static_cast<int32_t>(table.id)});
      for (SchemaObjectId other : gainedDependencies) {
         table.dependencies.erase({SchemaEntryKind::Table, other});
         Schema::getLockedSchemaEntry(transaction, {SchemaEntryKind::Table, other, &schema})
            ->removeReverseDependency({SchemaEntryKind::Table, table.id});
      }
      for (SchemaObjectId other : lostDependencies) {
         table.dependencies.insert({SchemaEntryKind::Table, other});
         Schema::getLockedSchemaEntry(transaction, {SchemaEntryKind::Table, other, &schema})
            ->addReverseDependency({SchemaEntryKind::Table, table.id});
      }
      for (const auto& [other, version] : stamped)
         Schema::getLockedSchemaEntry(transaction, {SchemaEntryKind::Table, other, &schema})->stamp(version);
      installKeys(table, std::move(before));
      table.stamp(versionBefore);
   };
   table.stamp(schema.modify(transaction));
   try {
      for (const std::string& name : namesBefore)
         if (!namesAfter.contains(name) && names.erase(name)) erased.push_back(name);
      for (const std::string& name : namesAfter)
         if (!namesBefore.contains(name) && names.insert(name, {SchemaEntryKind::Index, static_cast<int32_t>(table.id)}))
            inserted.push_back(name);
      const uint64_t changed = table.version.load(std::memory_order_acquire);
      for (SchemaObjectId other : referenced) {
         std::vector<Relation::ForeignKey> was = keysInto(intoBefore, other), is = keysInto(intoAfter, other);
         if (was == is) continue;
         auto entry = Schema::getLockedSchemaEntry(transaction, {SchemaEntryKind::Table, other, &schema});
         if (was.empty()) {
            table.dependencies.insert({SchemaEntryKind::Table, other});
            entry->addReverseDependency({SchemaEntryKind::Table, table.id});
            gainedDependencies.push_back(other);
         } else if (is.empty()) {
            table.dependencies.erase({SchemaEntryKind::Table, other});
            entry->removeReverseDependency({SchemaEntryKind::Table, table.id});
            lostDependencies.push_back(other);
         }
         // Statements deleting its rows check the keys into it as they are now.
         stamped.emplace_back(other, entry->version.load(std::memory_order_acquire));
         entry->stamp(changed);
      }
      installKeys(table, std::move(next));
      Database* database = schema.findDatabase(transaction);
      if (table.generatedCode && database) {
         codegen::SchemaChangeInfo change;
         change.kind = codegen::SchemaChangeInfo::ConstraintsAdded;
         Schema::generateCompileCodeAndMigrate(transaction, table, *database, &change);
      }
      transaction.publishDDLRecord(schema);
   } catch (...) {
      undo();
      throw;
   }
}

std::vector<OId> oidsOf(const Relation::Keys& keys) {
   std::vector<OId> oids;
   if (!keys.primaryKey.attributes.empty()) oids.push_back(keys.primaryKey.oid);
   for (const Relation::Index& index : keys.secondaryIndexes) oids.push_back(index.oid);
   for (const Relation::Constraint& constraint : keys.constraints) oids.push_back(constraint.oid);
   for (const Relation::ForeignKey& key : keys.foreignKeys) oids.push_back(key.oid);
   return oids;
}

// The OIDs the first keys hold and the second do not.
std::vector<OId> oidsOnlyIn(const Relation::Keys& keys, const Relation::Keys& others) {
   std::vector<OId> theirs = oidsOf(others), only;
   for (OId oid : oidsOf(keys))
      if (oid != 0 && std::find(theirs.begin(), theirs.end(), oid) == theirs.end()) only.push_back(oid);
   return only;
}

// After the keys' change is in place: the tables and functions whose code may have been made against a
// dropped index get theirs anew.
void recompileAfterDrop(Transaction& transaction, Schema& schema, const Relation& table) {
   Database* database = schema.findDatabase(transaction);
   if (table.generatedCode && database) Schema::recompileDependents(transaction, *database, table);
}

}

bool Relation::holdsConstraint(const std::string& name) const {
   if (hasPrimaryKey() && primaryKey.name == name) return true;
   for (const Index& index : secondaryIndexes)
      if (index.name == name && backsConstraintOf(*this, index, ConstraintType::Unique)) return true;
   for (size_t i = 0; i < foreignKeys.size(); ++i)
      if (foreignKeyName(this->name, i) == name) return true;
   return false;
}

std::vector<std::string> Relation::ownForeignKeyNames() const {
   std::vector<std::string> names;
   for (size_t i = 0; i < foreignKeys.size(); ++i)
      if (foreignKeys[i].references == id) names.push_back(foreignKeyName(name, i));
   return names;
}

Relation::Keys Relation::dropConstraints(Transaction& transaction, Schema& schema, SchemaObjectId id, const std::vector<std::string>& names) {
   auto locked = schema.getLocked<Relation>(transaction, id);
   Relation& table = *locked;
   for (const std::string& name : names)
      if (!table.holdsConstraint(name))
         throw RuntimeException(makeSqlstate("42704"),
            LocalizedString(modulePath, "constraint \"{0}\" of relation \"{1}\" does not exist", name, table.name));
   auto named = [&](const std::string& name) { return std::find(names.begin(), names.end(), name) != names.end(); };
   Keys before = keysOf(table);
   Keys next;
   std::vector<bool> droppedConstraint(table.constraints.size(), false);
   auto dropBacked = [&](const Index& index) {
      if (index.constraint >= 0 && static_cast<size_t>(index.constraint) < droppedConstraint.size())
         droppedConstraint[static_cast<size_t>(index.constraint)] = true;
   };
   if (table.hasPrimaryKey() && named(table.primaryKey.name))
      dropBacked(table.primaryKey);
   else
      next.primaryKey = table.primaryKey;
   for (const Index& index : table.secondaryIndexes) {
      if (named(index.name) && backsConstraintOf(table, index, ConstraintType::Unique))
         dropBacked(index);
      else
         next.secondaryIndexes.push_back(index);
   }
   for (size_t i = 0; i < table.foreignKeys.size(); ++i)
      if (!named(foreignKeyName(table.name, i))) next.foreignKeys.push_back(table.foreignKeys[i]);
   // A key into the table itself looks its rows up in the primary key's index.
   if (next.primaryKey.attributes.empty() &&
       std::any_of(next.foreignKeys.begin(), next.foreignKeys.end(), [&](const ForeignKey& key) { return key.references == id; }))
      throw RuntimeException(makeSqlstate("2BP01"), LocalizedString(modulePath,
         "cannot drop constraint {0} on table {1} because other objects depend on it", table.primaryKey.name, table.name));
   // The kept constraints move up over the dropped ones; the indexes follow their constraints.
   std::vector<int32_t> position(table.constraints.size(), -1);
   for (size_t i = 0; i < table.constraints.size(); ++i) {
      if (droppedConstraint[i]) continue;
      position[i] = static_cast<int32_t>(next.constraints.size());
      next.constraints.push_back(table.constraints[i]);
   }
   auto follow = [&](Index& index) {
      if (index.constraint >= 0 && static_cast<size_t>(index.constraint) < position.size())
         index.constraint = position[static_cast<size_t>(index.constraint)];
   };
   follow(next.primaryKey);
   for (Index& index : next.secondaryIndexes) follow(index);
   std::vector<OId> released = oidsOnlyIn(before, next);
   replaceKeys(transaction, schema, table, std::move(next));
   for (OId oid : released) schema.releaseOid(oid);
   recompileAfterDrop(transaction, schema, table);
   return before;
}

void Relation::restoreKeys(Transaction& transaction, Schema& schema, SchemaObjectId id, Keys keys) {
   auto locked = schema.getLocked<Relation>(transaction, id);
   Relation& table = *locked;
   Keys current = keysOf(table);
   // The OIDs of the keys the block dropped went back to the catalog: those keys take new ones.
   std::vector<OId> taken;
   std::vector<OId> held = oidsOf(current);
   auto renew = [&](OId& oid, OidType type, SchemaObjectId owner) {
      if (std::find(held.begin(), held.end(), oid) != held.end()) return;
      oid = schema.acquireOid(type, owner);
      taken.push_back(oid);
   };
   try {
      if (!keys.primaryKey.attributes.empty()) renew(keys.primaryKey.oid, OidType::Index, id);
      for (Index& index : keys.secondaryIndexes) renew(index.oid, OidType::Index, id);
      for (Constraint& constraint : keys.constraints) renew(constraint.oid, OidType::Other, 0);
      for (ForeignKey& key : keys.foreignKeys) renew(key.oid, OidType::Other, 0);
      std::vector<OId> released = oidsOnlyIn(current, keys);
      // The table's dependents keep their code: an index the block added is ASSUMED, without a structure other
      // code could look rows up in, and code made without an index the block dropped stays right with it.
      replaceKeys(transaction, schema, table, std::move(keys));
      taken.clear();
      for (OId oid : released) schema.releaseOid(oid);
   } catch (...) {
      for (auto oid = taken.rbegin(); oid != taken.rend(); ++oid) schema.releaseOid(*oid);
      throw;
   }
}

}
