// The class types of tuple versions, snapshots and databases, built once per process, and the start-up
// binding of the insert-version and partition-slot proxies.
#include "cts/codegen/proxy/TransactionVersionProxy.hpp"

#include "cts/codegen/builder/OpaqueClassType.hpp"
#include "rts/database/Database.hpp"
#include "rts/log/VersionRecord.hpp"

namespace norda::codegen::proxy {

namespace {

const RuntimeFunctionUnitBinding startupBinding{&TransactionVersions::CcreateInsertVersion::binding,
                                                &TransactionVersions::CcreateDeleteVersion::binding,
                                                &TransactionVersions::CcreateUpdateVersion::binding,
                                                &TransactionVersions::CgetCommitInfoByDatabaseOut::binding,
                                                &Database::CgetPartitionSlot::binding};

}

ir::Type VersionRecord::getType() {
   return opaqueClassType<norda::VersionRecord>("norda::VersionRecord");
}

ir::Type CommitInfo::getType() {
   return opaqueClassType<norda::CommitInfo>("norda::CommitInfo");
}

ir::Type Database::getType() {
   return opaqueClassType<norda::Database>("norda::Database");
}

}
