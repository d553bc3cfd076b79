// Test support for block-layout tables: a catalog whose tables keep their rows in block partitions, which the
// undo log reaches through the partition slots.
#pragma once

#include "rts/log/RelationCode.hpp"
#include "rts/log/VersionRecord.hpp"
#include "rts/partition/BlockPartition.hpp"
#include "test/cts/codegen/partition/ColumnTableTestSupport.hpp"

#include <memory>
#include <string>

namespace norda::codegen::test {

inline BlockPartition& blockPartitionOf(norda::Partition& slot) {
   return reinterpret_cast<BlockPartition&>(slot);
}

inline const RelationCode& blockTableCode() {
   static const RelationCode code = [] {
      RelationCode c;
      c.finalizeVersion = [](norda::Partition& p, uint64_t row, VersionRecord* record) { blockPartitionOf(p).finalizeVersion(row, record); };
      c.removeUnversioned = [](norda::Partition& p, uint64_t row) { blockPartitionOf(p).removeUnversioned(row); };
      c.undoRemoveVersioned = [](norda::Partition& p, uint64_t row) { blockPartitionOf(p).undoRemoveVersioned(row); };
      return c;
   }();
   return code;
}

inline std::unique_ptr<DatabaseCatalog> makeBlockTableCatalog(DatabaseCatalog::Kind, const std::string&) {
   return std::make_unique<TableCodeCatalog>(blockTableCode());
}

}
