// Checked foreign keys after a change of rows: the rows that a key's change could leave without their
// referenced row are looked for by a query of their own in the statement's transaction, and one that
// is found fails the statement with 23503; an ON DELETE CASCADE key deletes those rows instead.
#pragma once

#include "cts/infra/Relation.hpp"
#include "cts/infra/SchemaTypes.hpp"

namespace norda {

class Schema;
class Transaction;
struct QueryLatchSets;
enum class StatementKind : uint8_t;

// After a statement of the kind changed rows of the tables it writes, with no latch of its own held:
// an UPDATE checks the keys of the changed tables, an INSERT or COPY their keys into themselves (other
// inserted rows are checked one by one as they go in); a DELETE or UPDATE checks every key into a changed table, and a DELETE cascades along the keys
// that ask for it. EXPLAIN ANALYZE of a change checks as an UPDATE does.
void checkForeignKeysAfterChange(Transaction& transaction, StatementKind kind, const QueryLatchSets& written);

}
