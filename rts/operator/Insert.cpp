// The null-count reporting of inserts into stored tables.
#include "rts/operator/Insert.hpp"

#include "rts/transaction/Transaction.hpp"

namespace norda {

void Insert::init(Insert& insert, Transaction& transaction, const DatabaseCatalog& schema, uint32_t relationId) {
   insert.transaction = &transaction;
   insert.schema = &schema;
   insert.relationId = relationId;
}

void Insert::destroy(Insert&) {}

// The count is cast to int64_t for the adjustment, so it must stay below 2^63 to arrive as an
// addition; init must have set the three members before.
void Insert::updateNullCountRaw(uint32_t column, uint64_t count) {
   transaction->adjustVisibleNullCount({schema, relationId}, column, static_cast<int64_t>(count));
}

}
