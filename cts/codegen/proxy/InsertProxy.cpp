// The class types of the insert and delete proxies and the start-up binding of their run-time functions.
#include "cts/codegen/proxy/InsertProxy.hpp"

#include "cts/codegen/builder/OpaqueClassType.hpp"

namespace norda::codegen::proxy {

namespace {

// Four proxy structs share this list, and some of their members have the same names, such as Cinit
// and Cdestroy in both Insert and Delete. The entries are therefore qualified in full, without a
// shared alias.
const RuntimeFunctionUnitBinding startupBinding{&Insert::Cinit::binding, &Insert::Cdestroy::binding, &Insert::CupdateNullCountRaw::binding,
                                                &Delete::Cinit::binding, &Delete::Cdestroy::binding, &Delete::Cconsume::binding,
                                                &Delete::Creset::binding, &Delete::Csort::binding, &Delete::Cbegin::binding,
                                                &Delete::Cend::binding, &Delete::CupdateNullCountRaw::binding,
                                                &TransactionWrites::CprepareUndoLogging::binding, &TransactionWrites::CprepareInsert::binding,
                                                &BulkInsert::CinitBulk::binding, &BulkInsert::CdestroyBulk::binding,
                                                &BulkInsert::CstoreInputTuple::binding};

}

ir::Type DatabaseCatalog::getType() { return opaqueClassType<norda::DatabaseCatalog>("norda::DatabaseCatalog"); }

ir::Type Insert::getType() { return opaqueClassType<norda::Insert>("norda::Insert"); }

// The norda::Insert at the start of this object is not exposed as a member of the opaque type.
// Because it comes first, the bulk insert's address is also the address of that part.
ir::Type BulkInsert::getType() { return opaqueClassType<norda::BulkInsert>("norda::BulkInsert"); }

ir::Type Delete::getType() { return opaqueClassType<norda::Delete>("norda::Delete"); }

}
