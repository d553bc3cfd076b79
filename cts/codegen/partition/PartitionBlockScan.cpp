// The sequential scan of a block-layout partition.
#include "cts/codegen/partition/PartitionBlock.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda::codegen {

void PartitionBlock::generateTableScan(CodeGen&, ScanAccess&, std::span<const ScanRestrictionEntry>, ScanConsumer&, values::RawValue,
                                       values::RawValue, values::RawValue, values::RawValue, ir::BlockId, values::RawValue,
                                       values::RawValue, values::RawValue, values::RawValue) {
   throw RuntimeException(makeSqlstate("0A000"), LocalizedString("norda/cts/codegen/partition/PartitionBlockScan",
                                                                 "Scans of tables in the `block` layout cannot be compiled yet."));
}

}
