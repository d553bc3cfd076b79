// Checked foreign keys after a change of rows: the rows that a key's change could leave without their
// referenced row are looked for by a query of their own in the statement's transaction, and one that
// is found fails the statement with 23503; an ON DELETE CASCADE key deletes those rows instead. The
// existing rows of a column about to be made NOT NULL are checked the same way.
#pragma once

#include "cts/infra/Relation.hpp"
#include "cts/infra/SchemaTypes.hpp"

#include <vector>

namespace norda {

namespace algebra {
class Operator;
}
class DatabaseCatalog;
class Schema;
class Transaction;
struct QueryLatchSets;
enum class StatementKind : uint8_t;

// After a statement of the kind changed rows of the tables it writes, with no latch of its own held:
// an UPDATE checks the keys of the changed tables whose columns it sets, an INSERT or COPY their keys into themselves (other
// inserted rows are checked one by one as they go in); a DELETE or UPDATE checks every key into a changed table, and a DELETE cascades along the keys
// that ask for it. EXPLAIN ANALYZE of a change checks as an UPDATE does.
// An UPDATE checks only the keys whose columns it sets: the columns one UPDATE of a plan sets in its table.
struct UpdatedColumns {
   const DatabaseCatalog* catalog;
   SchemaObjectId table;
   std::vector<uint32_t> columns;
};
std::vector<UpdatedColumns> findUpdatedColumns(const algebra::Operator& plan);

// A checked key added to a table: 23503 for the first row that the key finds no referenced row for.
void checkExistingRowsHoldKey(Transaction& transaction, const Schema& catalog, SchemaObjectId table, const Relation::ForeignKey& key);
// The table's rows at the transaction's snapshot hold no NULL in the column about to be made NOT NULL, else
// 23502.
void checkExistingRowsHoldNoNull(Transaction& transaction, const Schema& catalog, SchemaObjectId table, uint32_t column);

// The changed tables that updated names nothing for are taken to change every column.
void checkForeignKeysAfterChange(Transaction& transaction, StatementKind kind, const QueryLatchSets& written,
   const std::vector<UpdatedColumns>& updated);

}
