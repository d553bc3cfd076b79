// The class types and proxies of the block partition (norda::BlockPartition), the default store of table
// rows, for generated code: the partition object, its description and scan state, and its exported
// functions.
#pragma once

#include "cts/codegen/proxy/DataPartitionProxy.hpp"
#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/proxy/TransactionVersionProxy.hpp"
#include "ir/Type.hpp"
#include "rts/partition/BlockPartition.hpp"
#include "rts/transaction/BlockPartitionBulkInsert.hpp"
#include "rts/transaction/BlockPartitionDeletes.hpp"

#include <cstdint>

namespace norda::codegen::proxy {

struct BlockPartition {
   // "norda::BlockPartition", 832 bytes: the members below by index, then opaque bytes.
   static ir::Type getType();
   static constexpr uint32_t memoryNodeMember = 0, sizeMember = 1, deletedMember = 2;

   struct Description {
      // "norda::BlockPartition::Description", 168 bytes, opaque; only its address is passed.
      static ir::Type getType();
   };
   struct ScanState {
      // "norda::BlockPartition::ScanState", 48 bytes, opaque: the state of one scan of one morsel.
      static ir::Type getType();
   };

   NORDA_RUNTIME_FUNCTION_PROXY(Cinit, &norda::BlockPartition::init, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &norda::BlockPartition::destroy, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cwrite, &norda::BlockPartition::write, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cread, &norda::BlockPartition::read, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdrop, &norda::BlockPartition::drop, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CprepareInsert, &norda::BlockPartition::prepareInsert, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinsertUnversioned, &norda::BlockPartition::insertUnversioned, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CremoveUnversioned, &norda::BlockPartition::removeUnversioned, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CundoRemoveVersioned, &norda::BlockPartition::undoRemoveVersioned, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CundoBlock, &norda::BlockPartition::undoBlock, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfinalizeVersion, &norda::BlockPartition::finalizeVersion, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CretrieveVersion, &norda::BlockPartition::retrieveVersion, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CretrieveTuple, &norda::BlockPartition::retrieveTuple, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CretrieveCmpSummary, &norda::BlockPartition::retrieveCmpSummary, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CcheckTupleVisibility, &norda::BlockPartition::checkTupleVisibility, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CupdateAttributes, &norda::BlockPartition::updateAttributes, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CvisitLiveRows, &norda::BlockPartition::visitLiveRows, 0);
   // (partition, remove): hands every live tuple to the index callbacks of init, to the removing one first when
   // remove is not 0.
   NORDA_RUNTIME_FUNCTION_PROXY(CpopulateIndex, &norda::BlockPartition::populateIndex, 0);
   // (partition, other): the two partitions exchange their tuples, blocks and memory.
   NORDA_RUNTIME_FUNCTION_PROXY(Cswap, &norda::BlockPartition::swap, 0);
   // (partition, scan data, state, first row, end row, query memory): the state of the scan of the rows.
   NORDA_RUNTIME_FUNCTION_PROXY(CprepareScan, &norda::BlockPartition::prepareScan, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cscan, &norda::BlockPartition::scan, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CteardownScan, &norda::BlockPartition::teardownScan, 0);
   // (partition, transaction, database, tuple id, row, null-byte image or null): the versioned delete.
   NORDA_RUNTIME_FUNCTION_PROXY(CremoveVersioned, &norda::BlockPartitionDeletes::removeVersioned, 0);
   // The bulk insert: (partition, database, transaction) to begin and to tear down, (partition, tuple, query
   // resources) -> tuple id per tuple, (partition, unique checks) to finish.
   NORDA_RUNTIME_FUNCTION_PROXY(CbulkInsertBegin, &norda::BlockPartitionBulkInsert::begin, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CbulkInsert, &norda::BlockPartition::bulkInsert, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CbulkInsertFinish, &norda::BlockPartition::bulkInsertFinish, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CbulkInsertTeardown, &norda::BlockPartitionBulkInsert::teardown, 0);
};

template <>
struct ProxyClassOf<norda::BlockPartition> {
   using type = proxy::BlockPartition;
};
template <>
struct ProxyClassOf<norda::BlockPartition::Description> {
   using type = proxy::BlockPartition::Description;
};
template <>
struct ProxyClassOf<norda::BlockPartition::ScanState> {
   using type = proxy::BlockPartition::ScanState;
};

}
