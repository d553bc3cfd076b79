// The checked foreign keys that reference a table, found through the tables that depend on it, and the
// names under which the catalog shows foreign keys.
#pragma once

#include "cts/infra/Relation.hpp"
#include "cts/infra/SchemaTypes.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace norda {

class Schema;
class Transaction;

// One foreign key of a table, by its position in the table's list.
struct ForeignKeyReference {
   SchemaObjectId table;
   size_t position;
   Relation::ForeignKey key;
};

// The name of the table's foreign key at that position in its list.
std::string foreignKeyName(const std::string& tableName, size_t position);

// Every key that is not ASSUMED and references the table, the table's own keys into itself among them,
// ordered by referencing table and position.
std::vector<ForeignKeyReference> findReferencingKeys(Transaction& transaction, const Schema& catalog, SchemaObjectId table);

enum class RowChange { Insert, Update, Delete };
// Whether a change of rows of the table needs checks of foreign keys after its statement: an insert when the
// table has a checked key into itself, an update when it has a checked key or a checked key references it, a
// delete when a checked key references it.
bool changeNeedsForeignKeyChecks(Transaction& transaction, const Schema& catalog, SchemaObjectId table, RowChange change);

// 0A000 when a checked key of another table references the table: TRUNCATE takes its rows without
// looking at the rows that reference them.
void refuseTruncateOfReferencedTable(Transaction& transaction, const Schema& catalog, SchemaObjectId table);

}
