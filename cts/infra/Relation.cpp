// Table entries: construction, moves and the names of generated key indexes.
#include "cts/infra/Relation.hpp"

#include "cts/infra/Namespace.hpp"

#include <utility>

namespace norda {

// Builds table entries, moves them and picks names for generated key indexes. A table and its data
// are separate entries, and the table's constructor hands its own id, OID, owner and parent to
// both. The two name makers compose a base and let firstFreeIndexName number it; they only read
// the name map, so a name must be entered there before the next one is asked for, or both may come
// out equal.
RelationData::RelationData(SchemaObjectId id, OId oid, uint32_t owner, uint32_t parent)
   : ScopedLatchableDroppableSchemaEntry(id, oid, owner, "RelationData", parent) {}

RelationData::~RelationData() = default;

Relation::Relation() noexcept = default;

Relation::Relation(SchemaObjectId id, OId oid, uint32_t owner, std::string name, uint32_t parent)
   : ScopedLatchableDroppableSchemaEntry(id, oid, owner, std::move(name), parent),
     data(id, oid, owner, parent) {}

// Written out by hand, so a new field of Relation has to be added here or it is silently left
// behind. Plain values such as partitionKey are copied, and the source keeps them.
Relation& Relation::operator=(Relation&& other) noexcept {
   // Moves only the base part; the fields of other read below are still untouched after it.
   ScopedLatchableDroppableSchemaEntry::operator=(std::move(other));
   attributes = std::move(other.attributes);
   nullCounts = std::move(other.nullCounts);
   primaryKey = std::move(other.primaryKey);
   secondaryIndexes = std::move(other.secondaryIndexes);
   constraints = std::move(other.constraints);
   foreignKeys = std::move(other.foreignKeys);
   partitionKey = other.partitionKey;
   partitionedRelation = other.partitionedRelation;
   tableSample.takeFrom(other.tableSample);
   type = other.type;
   collationOrderedBlocks = other.collationOrderedBlocks;
   code = std::move(other.code);
   generatedCode = std::move(other.generatedCode);
   damage = std::move(other.damage);
   data = std::move(other.data);
   return *this;
}

Relation::~Relation() = default;

namespace {

// The base itself, or the base with the first number that makes it a name no index of the namespace has.
std::string firstFreeIndexName(const std::string& base, const NamespaceNameMap& indexNames) {
   std::string candidate = base;
   // The number is appended to the base, not to the last candidate: with t_pkey and t_pkey1 taken,
   // the result is t_pkey2.
   for (uint64_t attempt = 1; indexNames.lookup(candidate).found(); ++attempt) candidate = base + std::to_string(attempt);
   return candidate;
}

}

std::string Relation::makeKeyName(const std::string& tableName, const std::vector<Column>& columns,
   const std::vector<uint32_t>& keyColumns, const NamespaceNameMap& indexNames) {
   std::string base = tableName;
   for (uint32_t column : keyColumns) {
      base += '_';
      // A position beyond the columns adds no name but keeps its underscore: table t with columns
      // a, b and key columns {1, 7} gives "t_b__key".
      if (column < columns.size()) base += columns[column].name;
   }
   return firstFreeIndexName(base + "_key", indexNames);
}

std::string Relation::makePrimaryKeyName(const std::string& tableName, const NamespaceNameMap& indexNames) {
   return firstFreeIndexName(tableName + "_pkey", indexNames);
}

}
