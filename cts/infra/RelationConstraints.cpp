// Adding constraints to an existing table: assumed unique keys with their generated index names,
// foreign keys (assumed or checked) with the dependency on the table they reference, and an assumed
// primary key; the table's code is made anew for them. Dropping a table's foreign keys into a table
// that a DROP ... CASCADE removes.
#include "cts/infra/Relation.hpp"

#include "cts/infra/ForeignKeyReferences.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaChangeInfo.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/transaction/Transaction.hpp"

#include <utility>
#include <vector>

namespace norda {

namespace {

constexpr const char* modulePath = "cts/infra/Schema";

void requireAssumed(bool assumed) {
   if (!assumed)
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "ADD CONSTRAINT is only supported for ASSUMED constraints."));
}

// A key naming a column the table does not have would be stored as a broken catalog.
void requireColumns(const Relation& table, const std::vector<uint32_t>& columns) {
   for (uint32_t column : columns)
      if (column >= table.attributes.size())
         throw RuntimeException(makeSqlstate("42703"), LocalizedString(modulePath, "column {0} of table '{1}' does not exist", column, table.name));
}

// What adding constraints changes in the catalog, put back when a constraint is refused, the table's code
// cannot be made anew or the statement's record cannot be written.
struct ConstraintsBefore {
   explicit ConstraintsBefore(const Relation& table)
      : version(table.version.load(std::memory_order_acquire)), primaryKey(table.primaryKey),
        secondaryIndexes(table.secondaryIndexes), constraints(table.constraints), foreignKeys(table.foreignKeys),
        dependencies(table.dependencies) {}
   void restore(Transaction& transaction, Schema& schema, Namespace& ns, Relation& table) {
      releaseAddedOids(schema, table);
      for (size_t i = secondaryIndexes.size(); i < table.secondaryIndexes.size(); ++i)
         ns.indexNames.erase(table.secondaryIndexes[i].name);
      if (primaryKey.attributes.empty() && table.hasPrimaryKey()) ns.indexNames.erase(table.primaryKey.name);
      for (const SchemaDependency& dependency : table.dependencies) {
         if (dependencies.contains(dependency)) continue;
         auto referenced = Schema::getLockedSchemaEntry(transaction, {dependency.kind, dependency.id, &schema});
         referenced->removeReverseDependency({SchemaEntryKind::Table, table.id});
      }
      table.primaryKey = std::move(primaryKey);
      table.secondaryIndexes = std::move(secondaryIndexes);
      table.constraints = std::move(constraints);
      table.foreignKeys = std::move(foreignKeys);
      table.dependencies = std::move(dependencies);
      table.stamp(version);
      for (const auto& [id, referencedVersion] : referencedVersions)
         Schema::getLockedSchemaEntry(transaction, {SchemaEntryKind::Table, id, &schema})->stamp(referencedVersion);
   }
   // A row deleted from a table that a checked key now references is checked against the key: statements over it
   // compiled before the key, which would not check it, are refused (40001) or compiled anew.
   void stampReferencedTables(Transaction& transaction, Schema& schema, const Relation& table, const Relation::ConstraintSet& added) {
      uint64_t changed = table.version.load(std::memory_order_acquire);
      for (const Relation::ForeignKey& key : added.foreignKeys) {
         if (key.assumed || key.references == table.id) continue;
         auto referenced = Schema::getLockedSchemaEntry(transaction, {SchemaEntryKind::Table, key.references, &schema});
         if (referenced->version.load(std::memory_order_acquire) == changed) continue;
         referencedVersions.emplace_back(key.references, referenced->version.load(std::memory_order_acquire));
         referenced->stamp(changed);
      }
   }
   // In the reverse order of their taking (each unique key's index, then its constraint; the foreign keys;
   // the primary key's index, then its constraint), so that the next change takes the same ones again.
   void releaseAddedOids(Schema& schema, const Relation& table) const {
      size_t uniqueCount = table.secondaryIndexes.size() - secondaryIndexes.size();
      if (table.constraints.size() > constraints.size() + uniqueCount) {
         schema.releaseOid(table.constraints.back().oid);
         schema.releaseOid(table.primaryKey.oid);
      }
      for (size_t i = table.foreignKeys.size(); i-- > foreignKeys.size();) schema.releaseOid(table.foreignKeys[i].oid);
      for (size_t i = uniqueCount; i-- > 0;) {
         schema.releaseOid(table.constraints[constraints.size() + i].oid);
         schema.releaseOid(table.secondaryIndexes[secondaryIndexes.size() + i].oid);
      }
   }

   uint64_t version;
   Relation::Index primaryKey;
   std::vector<Relation::Index> secondaryIndexes;
   std::vector<Relation::Constraint> constraints;
   std::vector<Relation::ForeignKey> foreignKeys;
   SmallSet<SchemaDependency, 4> dependencies;
   // The referenced tables stamped for the added keys, with their versions before.
   std::vector<std::pair<SchemaObjectId, uint64_t>> referencedVersions;
};

}

void Relation::addConstraints(Transaction& transaction, SchemaObjectId namespaceId, Schema& schema, SchemaObjectId id,
   ConstraintSet& constraintSet) {
   auto locked = schema.getLocked<Relation>(transaction, id);
   Relation& table = *locked;
   Namespace& ns = schema.getNamespaces()[namespaceId];
   if (ns.isSystem)
      throw RuntimeException(makeSqlstate("3F000"), LocalizedString(modulePath, "cannot modify system schema '{0}'", namespaceId));
   ConstraintsBefore before(table);
   table.stamp(schema.modify(transaction));
   // A table without code holds no rows, so nothing is migrated.
   Database* database = schema.findDatabase(transaction);
   codegen::SchemaChangeInfo change;
   change.kind = codegen::SchemaChangeInfo::ConstraintsAdded;
   try {
      addToDefinition(transaction, schema, ns, table, constraintSet);
      before.stampReferencedTables(transaction, schema, table, constraintSet);
      if (table.generatedCode && database) Schema::generateCompileCodeAndMigrate(transaction, table, *database, &change);
      // Written by the migration when there was one; without, the change is complete here.
      transaction.publishDDLRecord(schema);
   } catch (...) {
      before.restore(transaction, schema, ns, table);
      throw;
   }
}

std::vector<std::string> Relation::dropForeignKeysInto(Transaction& transaction, Schema& schema, SchemaObjectId id,
   SchemaObjectId referenced) {
   auto locked = schema.getLocked<Relation>(transaction, id);
   Relation& table = *locked;
   std::vector<std::string> names;
   std::vector<ForeignKey> kept;
   for (size_t i = 0; i < table.foreignKeys.size(); ++i) {
      if (table.foreignKeys[i].references != referenced) {
         kept.push_back(table.foreignKeys[i]);
         continue;
      }
      names.push_back(foreignKeyName(table.name, i));
      schema.releaseOid(table.foreignKeys[i].oid);
   }
   table.foreignKeys = std::move(kept);
   table.dependencies.erase({SchemaEntryKind::Table, referenced});
   Schema::getLockedSchemaEntry(transaction, {SchemaEntryKind::Table, referenced, &schema})
      ->removeReverseDependency({SchemaEntryKind::Table, id});
   // Statements compiled against the keys check them no more.
   table.stamp(schema.modify(transaction));
   Database* database = schema.findDatabase(transaction);
   if (table.generatedCode && database) {
      codegen::SchemaChangeInfo change;
      Schema::generateCompileCodeAndMigrate(transaction, table, *database, &change);
   }
   return names;
}

void Relation::addToDefinition(Transaction& transaction, Schema& schema, Namespace& ns, Relation& table,
   ConstraintSet& constraintSet) {

   for (Constraint& unique : constraintSet.unique) {
      requireAssumed(unique.assumed);
      requireColumns(table, unique.attributes);
      std::string indexName = makeKeyName(table.name, table.attributes, unique.attributes, ns.indexNames);
      Index index;
      index.oid = schema.acquireOid(OidType::Index, table.id);
      index.name = indexName;
      index.type = PhysicalIndexType::None;
      index.constraint = static_cast<int32_t>(table.constraints.size());
      index.attributes = unique.attributes;
      table.secondaryIndexes.push_back(std::move(index));
      ns.indexNames.insert(indexName, {SchemaEntryKind::Index, static_cast<int32_t>(table.id)});
      unique.oid = schema.acquireOid(OidType::Other, 0);
      unique.name = indexName;
      unique.type = ConstraintType::Unique;
      table.constraints.push_back(unique);
   }
   // A checked key is validated over the rows already there by the statement that adds it.
   for (ForeignKey& key : constraintSet.foreignKeys) {
      requireColumns(table, key.attributes);
      // A key into the table itself adds no dependency, as one made with the table.
      if (key.references != table.id) {
         // The referenced table is found before anything is taken for the key.
         auto referenced = Schema::getLockedSchemaEntry(transaction, {SchemaEntryKind::Table, key.references, &schema});
         table.dependencies.insert({SchemaEntryKind::Table, key.references});
         referenced->addReverseDependency({SchemaEntryKind::Table, table.id});
      }
      key.oid = schema.acquireOid(OidType::Other, 0);
      table.foreignKeys.push_back(key);
   }
   Constraint& primary = constraintSet.primaryKey;
   if (primary.attributes.empty()) return;
   requireAssumed(primary.assumed);
   if (table.hasPrimaryKey())
      throw RuntimeException(makeSqlstate("42P07"), LocalizedString(modulePath, "table '{0}' already has a primary key", table.name));
   requireColumns(table, primary.attributes);
   for (uint32_t column : primary.attributes) {
      const Column& keyColumn = table.attributes[column];
      if (keyColumn.type.isNullable())
         throw RuntimeException(makeSqlstate("23502"), LocalizedString(modulePath, "primary key column '{0}' has to be NOT NULL", keyColumn.name));
   }
   const std::string keyName = makePrimaryKeyName(table.name, ns.indexNames);
   table.primaryKey.oid = schema.acquireOid(OidType::Index, table.id);
   table.primaryKey.name = keyName;
   ns.indexNames.insert(keyName, {SchemaEntryKind::Index, static_cast<int32_t>(table.id)});
   primary.name = keyName;
   table.primaryKey.attributes = primary.attributes;
   table.primaryKey.type = PhysicalIndexType::None;
   table.primaryKey.constraint = static_cast<int32_t>(table.constraints.size());
   primary.oid = schema.acquireOid(OidType::Other, 0);
   primary.type = ConstraintType::PrimaryKey;
   table.constraints.push_back(primary);
}

}
