// The class types of tuple versions, snapshots and databases for generated code, the proxy through which
// generated inserts create their insert versions, and the lookup of a table's partition slot.
#pragma once

#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "ir/Type.hpp"
#include "rts/database/Database.hpp"
#include "rts/transaction/Transaction.hpp"

namespace norda {
struct CommitInfo;
struct VersionRecord;
}

namespace norda::codegen::proxy {

struct VersionRecord {
   // "norda::VersionRecord", opaque to generated code.
   static ir::Type getType();
};

struct CommitInfo {
   // "norda::CommitInfo", opaque to generated code.
   static ir::Type getType();
};

struct Database {
   // "norda::Database", opaque to generated code.
   static ir::Type getType();
   // (database, partition, table slot): the address of the slot that holds the table's partition object.
   NORDA_RUNTIME_FUNCTION_PROXY(CgetPartitionSlot, &norda::Database::getPartitionSlot, 0);
};

template <>
struct ProxyClassOf<norda::VersionRecord> {
   using type = proxy::VersionRecord;
};
template <>
struct ProxyClassOf<norda::CommitInfo> {
   using type = proxy::CommitInfo;
};
template <>
struct ProxyClassOf<norda::Database> {
   using type = proxy::Database;
};

struct TransactionVersions {
   // (transaction, database, tuple id): the insert version of the new tuple.
   NORDA_RUNTIME_FUNCTION_PROXY(CcreateInsertVersion, &norda::Transaction::createInsertVersion, 0);
   // (transaction, tuple id, the row's newest version or null, database, table id): the delete version; 40001 when
   // the newest version is not visible to the transaction.
   NORDA_RUNTIME_FUNCTION_PROXY(CcreateDeleteVersion, &norda::Transaction::createDeleteVersion, 0);
   // (transaction, tuple id, the row's newest version or null, previous values' bytes, new values' bytes, updated
   // columns ending with the column count, their number, database, table id, redo entry out): the update version,
   // its previous values to be written after the record's column-list pointer; the redo entry receives the address
   // for the new values, null when the table's changes are not logged. 40001 as for a delete, 54S01 for sizes
   // beyond 32 bits.
   NORDA_RUNTIME_FUNCTION_PROXY(CcreateUpdateVersion, &norda::Transaction::createUpdateVersion, 0);
   // (transaction, database, snapshot out): what the transaction sees of the database, for the visibility tests of scans.
   NORDA_RUNTIME_FUNCTION_PROXY(CgetCommitInfoByDatabaseOut, &norda::Transaction::getCommitInfoByDatabaseOut, 0);
};

}
