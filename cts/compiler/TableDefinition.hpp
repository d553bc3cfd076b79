// A table definition under construction: what CREATE TABLE compiles its column definitions and
// table constraints into before it builds its statement.
#pragma once

#include "cts/codegen/types/Type.hpp"
#include "cts/infra/Column.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/infra/Schema.hpp"

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace norda {

struct TableDefinition {
   // Where the table lives: the namespace of a new table, or the table itself.
   const Schema* catalog = nullptr;
   // The columns in declaration order; the position is the column number.
   std::vector<Column> columns;
   // Column name (exact bytes) to column number.
   std::unordered_map<std::string, uint32_t> columnNumbers;
   // The column types as the key constraints see them, by column number.
   std::vector<Type> types;
   Relation::ConstraintSet constraints;
   // The columns of the primary key declared so far; non-empty once one is declared.
   std::set<uint32_t> primaryKeyColumns;
};

// 42701 "column '{0}' specified more than once".
[[noreturn]] void throwDuplicateColumn(const std::string& name);

// Ordered by columns, then ASSUMED; a key equal to the one before it in both goes.
void sortUniqueKeys(std::vector<Relation::Constraint>& keys);

}
