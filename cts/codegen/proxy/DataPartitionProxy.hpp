// The class types and proxies of the column-array table partition (norda::DataPartition) for generated code,
// and the types of the run-time records its functions take.
#pragma once

#include "cts/codegen/proxy/MatchCollectorProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/proxy/TransactionVersionProxy.hpp"
#include "ir/Type.hpp"
#include "rts/partition/DataPartition.hpp"

#include <cstdint>

namespace norda {
class PartitionObjectStore;
}

namespace norda::codegen::proxy {

struct DataPartition {
   // "norda::DataPartition", 336 bytes: the members below by index, opaque bytes between them.
   static ir::Type getType();
   static constexpr uint32_t memoryNodeMember = 0, sizeMember = 1, capacityMember = 2, deletedMember = 3,
                             descriptionMember = 5, firstChunkCapacityInBitsMember = 7, chunksMember = 8;

   struct Description {
      // "norda::DataPartition::Description": the 120-byte fixed header, opaque; only its address is passed.
      static ir::Type getType();
   };

   using T = norda::DataPartition;
   NORDA_RUNTIME_FUNCTION_PROXY(Cinit, &T::init, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &T::destroy, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cwrite, &T::write, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cread, &T::read, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdrop, &T::drop, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CprepareInsert, &T::prepareInsert, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinsertUnversioned, &T::insertUnversioned, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CremoveUnversioned, &T::removeUnversioned, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfinalizeVersion, &T::finalizeVersion, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CretrieveVersion, &T::retrieveVersion, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CretrieveTuple, &T::retrieveTuple, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CretrieveCmpSummary, &T::retrieveCmpSummary, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CupdateAttributes, &T::updateAttributes, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CcheckTupleVisibility, &T::checkTupleVisibility, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstoreString, &T::storeString, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CprepareScan, &T::prepareScan, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cscan, &T::scan, 0);
};

// The run-time records the partition functions take, opaque to generated code but for the index information.
struct PartitionObjectStore {
   static ir::Type getType();
};
struct PartitionIndexInfo {
   // "norda::Partition::IndexInfo": member 0 "funcPtr" (int8*), member 1 "arg" (int64).
   static ir::Type getType();
};
struct PartitionScanData {
   static ir::Type getType();
};
struct PartitionScanState {
   static ir::Type getType();
};

template <>
struct ProxyClassOf<norda::DataPartition> {
   using type = proxy::DataPartition;
};
template <>
struct ProxyClassOf<norda::DataPartition::Description> {
   using type = proxy::DataPartition::Description;
};
template <>
struct ProxyClassOf<norda::PartitionObjectStore> {
   using type = proxy::PartitionObjectStore;
};
template <>
struct ProxyClassOf<norda::Partition::IndexInfo> {
   using type = proxy::PartitionIndexInfo;
};
template <>
struct ProxyClassOf<norda::Partition::ScanData> {
   using type = proxy::PartitionScanData;
};
template <>
struct ProxyClassOf<norda::Partition::ScanState> {
   using type = proxy::PartitionScanState;
};

}
