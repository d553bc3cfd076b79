// Secondary indexes of tables: the index-type vocabulary, CREATE INDEX and DROP INDEX.
#include "cts/infra/Schema.hpp"

#include "cts/infra/SchemaChangeInfo.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/log/RelationCode.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>

namespace norda {

namespace {

constexpr const char* modulePath = "cts/infra/Schema";

// A table with code gets it anew for its changed indexes; a table without code holds no rows. The
// statement's record is written at the migration's point of no return, or here when there is no
// migration. Returns whether the code was made anew.
bool regenerateAndPublish(Transaction& transaction, Schema& schema, Relation& table, codegen::SchemaChangeInfo::Kind kind,
   int32_t droppedIndex) {
   Database* database = schema.findDatabase(transaction);
   bool migrates = table.generatedCode && database;
   if (migrates) {
      codegen::SchemaChangeInfo change;
      change.kind = kind;
      change.droppedIndex = droppedIndex;
      Schema::generateCompileCodeAndMigrate(transaction, table, *database, &change);
   }
   transaction.publishDDLRecord(schema);
   return migrates;
}

bool sameIndex(const Relation::Index& index, const std::vector<uint32_t>& columns, PhysicalIndexType type) {
   return index.attributes == columns && index.type == type;
}

}

PhysicalIndexType Schema::getIndexTypeByName(const std::string& typeName) {
   // "btree", the ordered index that dumps and scripts written for PostgreSQL name, is the radix tree that serves
   // ordered key access.
   static const std::pair<const char*, PhysicalIndexType> names[] = {{"hash", PhysicalIndexType::Hash},
      {"tree", PhysicalIndexType::Tree}, {"radixtree", PhysicalIndexType::RadixTree},
      {"oahash", PhysicalIndexType::OaHash}, {"none", PhysicalIndexType::None}, {"btree", PhysicalIndexType::RadixTree}};
   for (const auto& [name, type] : names)
      if (typeName == name) return type;
   throw RuntimeException(makeSqlstate("42602"), LocalizedString(modulePath, "`{0}` is not a valid index type.", typeName));
}

const Relation::Index& Schema::addIndex(Transaction& transaction, SchemaObjectId tableId, const std::string& indexName,
   const std::vector<std::string>& attributes, const std::map<std::string, std::string>& options, bool ifNotExists,
   bool sameColumnsAllowed) {
   auto locked = getLocked<Relation>(transaction, tableId);
   Relation& table = *locked;
   auto option = options.find("indextype");
   PhysicalIndexType type = option == options.end() ? PhysicalIndexType::RadixTree : getIndexTypeByName(option->second);
   // An index name is taken once per namespace, as a table's name is; IF NOT EXISTS keeps the index of the name
   // and tells the client so.
   Namespace& ns = namespaces[table.parent];
   if (NamespaceEntryRef named = ns.indexNames.lookup(indexName); named.found()) {
      if (!ifNotExists)
         throw RuntimeException(makeSqlstate("42P07"), LocalizedString(modulePath, "index '{0}' already exists", indexName));
      transaction.addNoteRecord(Transaction::NoteRecord::Severity::Notice, makeSqlstate("42P07"),
         LocalizedString(modulePath, "relation \"{0}\" already exists, skipping", indexName));
      Relation& owner = relations[static_cast<SchemaObjectId>(named.id)];
      if (owner.hasPrimaryKey() && owner.primaryKey.name == indexName) return owner.primaryKey;
      for (const Relation::Index& index : owner.secondaryIndexes)
         if (index.name == indexName) return index;
   }
   if (attributes.empty())
      throw RuntimeException(makeSqlstate("42601"), LocalizedString(modulePath, "no columns in index definition"));
   std::vector<uint32_t> columns;
   for (const std::string& attribute : attributes) {
      auto found = std::find_if(table.attributes.begin(), table.attributes.end(),
         [&](const Column& column) { return column.name == attribute; });
      if (found == table.attributes.end())
         throw RuntimeException(makeSqlstate("42703"), LocalizedString(modulePath, "unknown attribute '{0}'", attribute));
      auto column = static_cast<uint32_t>(found - table.attributes.begin());
      if (std::find(columns.begin(), columns.end(), column) == columns.end()) columns.push_back(column);
   }
   if (type == PhysicalIndexType::Hash || type == PhysicalIndexType::OaHash) std::sort(columns.begin(), columns.end());
   auto existing = [&](const Relation::Index& index) -> const Relation::Index& {
      if (!ifNotExists)
         throw RuntimeException(makeSqlstate("42710"), LocalizedString(modulePath, "an index on these attributes already exists"));
      return index;
   };
   if (!sameColumnsAllowed && table.hasPrimaryKey() && sameIndex(table.primaryKey, columns, type)) return existing(table.primaryKey);
   for (const Relation::Index& index : table.secondaryIndexes)
      if (!sameColumnsAllowed && sameIndex(index, columns, type)) return existing(index);
   Relation::Index index;
   index.name = indexName;
   index.type = type;
   index.constraint = -1;
   index.attributes = std::move(columns);
   return insertIndex(transaction, tableId, std::move(index));
}

const Relation::Index& Schema::insertIndex(Transaction& transaction, SchemaObjectId tableId, Relation::Index index) {
   auto locked = getLocked<Relation>(transaction, tableId);
   Relation& table = *locked;
   Namespace& ns = namespaces[table.parent];
   uint64_t versionBefore = table.version.load(std::memory_order_acquire);
   table.stamp(modify(transaction));
   index.oid = acquireOid(OidType::Index, tableId);
   std::string indexName = index.name;
   table.secondaryIndexes.push_back(std::move(index));
   ns.indexNames.insert(indexName, {SchemaEntryKind::Index, static_cast<int32_t>(tableId)});
   try {
      regenerateAndPublish(transaction, *this, table, codegen::SchemaChangeInfo::IndexAdded, -1);
   } catch (...) {
      ns.indexNames.erase(indexName);
      releaseOid(table.secondaryIndexes.back().oid);
      table.secondaryIndexes.pop_back();
      table.stamp(versionBefore);
      throw;
   }
   return table.secondaryIndexes.back();
}

void Schema::checkIndexDroppable(Transaction& transaction, SchemaObjectId tableId, const std::string& indexName) const {
   auto locked = getLocked<Relation>(transaction, tableId);
   const Relation& table = *locked;
   bool secondary = std::any_of(table.secondaryIndexes.begin(), table.secondaryIndexes.end(),
      [&](const Relation::Index& index) { return index.name == indexName; });
   if (secondary) return;
   // The primary key's index goes with its constraint only, as the key's rows rely on it.
   if (table.hasPrimaryKey() && table.primaryKey.name == indexName)
      throw RuntimeException(makeSqlstate("2BP01"), LocalizedString(modulePath,
         "cannot drop index {0} because constraint {0} on table {1} requires it", indexName, table.name));
   throw RuntimeException(makeSqlstate("42704"), LocalizedString(modulePath, "index '{0}' does not exist", indexName));
}

Relation::Index Schema::dropIndex(Transaction& transaction, SchemaObjectId tableId, const std::string& indexName) {
   checkIndexDroppable(transaction, tableId, indexName);
   auto locked = getLocked<Relation>(transaction, tableId);
   Relation& table = *locked;
   auto found = std::find_if(table.secondaryIndexes.begin(), table.secondaryIndexes.end(),
      [&](const Relation::Index& index) { return index.name == indexName; });
   // The position among all of the table's indexes, the primary key first.
   auto position = static_cast<int32_t>(found - table.secondaryIndexes.begin()) + (table.hasPrimaryKey() ? 1 : 0);
   Relation::Index dropped = std::move(*found);
   table.secondaryIndexes.erase(found);
   uint64_t versionBefore = table.version.load(std::memory_order_acquire);
   bool named = namespaces[table.parent].indexNames.erase(indexName);
   if (named) table.stamp(modify(transaction));
   bool regenerated = false;
   try {
      regenerated = regenerateAndPublish(transaction, *this, table, codegen::SchemaChangeInfo::IndexDropped, position);
   } catch (...) {
      if (named) namespaces[table.parent].indexNames.insert(indexName, {SchemaEntryKind::Index, static_cast<int32_t>(tableId)});
      table.secondaryIndexes.insert(table.secondaryIndexes.begin() + (position - (table.hasPrimaryKey() ? 1 : 0)), std::move(dropped));
      table.stamp(versionBefore);
      throw;
   }
   if (dropped.oid >= 10000) releaseOid(dropped.oid);
   // The drop is in the log and stays; a dependent table that cannot get its code anew raises its error
   // and keeps the code it had.
   if (regenerated) recompileDependents(transaction, *findDatabase(transaction), table);
   return dropped;
}

}
