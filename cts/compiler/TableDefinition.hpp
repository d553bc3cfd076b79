// A table definition under construction: what CREATE TABLE compiles its column definitions and
// table constraints into before it builds its statement.
#pragma once

#include "rts/types/Type.hpp"
#include "cts/infra/Column.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/infra/Schema.hpp"
#include "rts/database/QualifiedSchemaObjectId.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace norda {

struct TableDefinition {
   // Where the table lives: the namespace of a new table, or the table itself.
   const Schema* catalog = nullptr;
   // The table itself when it exists already (ALTER TABLE); none for a new table.
   SchemaObjectId tableId = noSchemaObjectId;
   // The columns in declaration order; the position is the column number.
   std::vector<Column> columns;
   // Column name (exact bytes) to column number.
   std::unordered_map<std::string, uint32_t> columnNumbers;
   // The column types as the key constraints see them, by column number.
   std::vector<Type> types;
   Relation::ConstraintSet constraints;
   // The columns of the primary key declared so far; non-empty once one is declared.
   std::set<uint32_t> primaryKeyColumns;
   // A new table's name and namespace (CREATE TABLE), which its own foreign keys name.
   std::string name;
   SchemaObjectId namespaceId = noSchemaObjectId;
   // A foreign key of a new table into itself, as written: paired with the key once every element is read.
   struct OwnKey {
      std::vector<uint32_t> referencing;
      std::optional<std::vector<std::string>> referencedColumns;
      Relation::ForeignKey key;
      std::string shown;
   };
   std::vector<OwnKey> ownKeys;
};

class CreateTable;
class Transaction;
struct RelationOptions;
namespace sqlparser {
struct Node;
}

// Whether the persistence marker of a CREATE makes a temporary table (TEMP, GLOBAL TEMP).
bool isTemporaryTable(const sqlparser::Node* persistency);
// Enums, records, int2vector, oidvector and arrays go only into temporary tables unless their
// persistence is switched on (0A000 through the feature's gate). The hint names each type as
// written; a column without a type name (none, or null) as its type prints.
void checkColumnTypePersistence(const std::vector<Column>& columns, const std::vector<const sqlparser::Node*>& typeNames);
// ON COMMIT: 42P16 on a permanent table, 0A000 for DROP and DELETE ROWS.
void checkCommitOption(const sqlparser::Node* commit, bool temporary);
// The CreateTable of the definition in the namespace, at the transaction's visibility, owned by
// the session's current role.
std::unique_ptr<CreateTable> makeCreateTable(Transaction& database, QualifiedSchemaObjectId<1> target, std::string name,
   TableDefinition&& table, const RelationOptions& options, bool ifNotExists);

// The dependencies of a table in the catalog from the objects its columns and keys named. A temporary table
// keeps only those of its own catalog: the others outlive it, and its catalog cannot record them; an object of
// another database is 42P17 for a table that is not temporary.
Dependencies tableDependencies(const Schema& catalog, const SmallSet<RuntimeQualifiedSchemaObjectId, 4>& referenced);

// 42701 "column '{0}' specified more than once".
[[noreturn]] void throwDuplicateColumn(const std::string& name);

// Ordered by columns, then ASSUMED; a key equal to the one before it in both goes.
void sortUniqueKeys(std::vector<Relation::Constraint>& keys);

// The keys of a table with a partition key (a column number; none is ~0) must hold it: the rows of one key value
// then share a partition, where its index finds them all. A primary key without it is 42703, a unique key 0A000.
void requirePartitionKeyInKeys(const TableDefinition& table, uint32_t partitionKey, const std::string& tableName);

}
