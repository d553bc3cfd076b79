// The class types of the query's resources, transaction, schema, execution input, external source and partitions,
// built once per process from the run-time classes' own size and alignment.
#include "cts/codegen/QueryContextProxy.hpp"

#include "cts/codegen/OpaqueClassType.hpp"
#include "cts/infra/Schema.hpp"
#include "rts/external/ExternalFormatSource.hpp"
#include "rts/partition/Partition.hpp"
#include "rts/runtime/QueryResources.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"
#include "rts/transaction/Transaction.hpp"

namespace norda::codegen::proxy {

ir::Type QueryResources::getType() { return opaqueClassType<norda::QueryResources>("norda::QueryResources"); }

ir::Type Transaction::getType() { return opaqueClassType<norda::Transaction>("norda::Transaction"); }

ir::Type Schema::getType() { return opaqueClassType<norda::Schema>("norda::Schema"); }

ir::Type ExecutionInputInfo::getType() { return opaqueClassType<norda::ExecutionInputInfo>("norda::ExecutionInputInfo"); }

ir::Type ExternalFormatSource::getType() { return opaqueClassType<norda::ExternalFormatSource>("norda::ExternalFormatSource"); }

ir::Type Partition::getType() { return opaqueClassType<norda::Partition>("norda::Partition"); }

}
