// The class types of the column-array partition and of the records its functions take, built once per
// process, and the start-up binding of its proxies.
#include "cts/codegen/proxy/DataPartitionProxy.hpp"

#include "cts/codegen/builder/OpaqueClassType.hpp"
#include "rts/partition/PartitionObjectStore.hpp"

#include <cstddef>

namespace norda::codegen::proxy {

namespace {

using P = DataPartition;
// Names all proxies of the struct, in the header's order; keep the two in step when a partition
// function is added or removed.
const RuntimeFunctionUnitBinding startupBinding{
   &P::Cinit::binding, &P::Cdestroy::binding, &P::Cwrite::binding, &P::Cread::binding, &P::Cdrop::binding,
   &P::CprepareInsert::binding, &P::CinsertUnversioned::binding, &P::CremoveUnversioned::binding,
   &P::CfinalizeVersion::binding, &P::CretrieveVersion::binding, &P::CretrieveTuple::binding,
   &P::CretrieveCmpSummary::binding, &P::CupdateAttributes::binding, &P::CcheckTupleVisibility::binding, &P::CstoreString::binding,
   &P::CprepareScan::binding, &P::Cscan::binding};

}

// Describes the real C++ object to generated code, which addresses members by index. The index
// constants in the header count the entries of the descriptor's list, so inserting, splitting or
// merging an entry shifts the constants after it.
ir::Type DataPartition::getType() {
   using D = norda::DataPartition;
   // These checks tie the hand-written layout to the compiler's: moving a checked member stops the
   // build instead of letting generated code use a stale offset.
   static_assert(sizeof(D) == 336 && alignof(D) == 8);
   static_assert(offsetof(D, store) == 32 && offsetof(D, description) == 48 && offsetof(D, insertIntoIndexes) == 56);
   static_assert(offsetof(D, firstChunkCapacityInBits) == 72 && offsetof(D, chunks) == 80);
   // Function-local statics are initialized on the first call, once even with concurrent callers,
   // and later calls return the same type.
   static const ir::ClassDescriptor descriptor = [] {
      const ir::Type i64(ir::Type::Int64), bytes(ir::Type::Int8);
      // The offsets add up from the entries: four of 8 bytes end at 32, the 16 opaque bytes of
      // store at 48, the description pointer at 56, the 16 bytes of insertIntoIndexes at 72 and
      // the capacity at 80. The remaining 336 - 80 = 256 bytes hold 32 chunk pointers of 8 bytes.
      return ir::ClassDescriptor{"norda::DataPartition", 336, 3,
                                 {i64, i64, i64, MatchCollector::getType().pointerTo(), bytes.arrayOf(16),
                                  Description::getType().pointerTo(), bytes.arrayOf(16), i64,
                                  bytes.pointerTo().arrayOf(norda::DataPartition::chunkCount)}};
   }();
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

ir::Type DataPartition::Description::getType() {
   return opaqueClassType<norda::DataPartition::Description>("norda::DataPartition::Description");
}

ir::Type PartitionObjectStore::getType() {
   return opaqueClassType<norda::PartitionObjectStore>("norda::PartitionObjectStore");
}

// Not opaque, unlike its neighbours: both members can be addressed, the function pointer as a
// plain int8* at 0 and the argument at 8. The check covers the total of 16 bytes only, so the
// order of the two has to be kept in step by hand.
ir::Type PartitionIndexInfo::getType() {
   static_assert(sizeof(norda::Partition::IndexInfo) == 16);
   static const ir::ClassDescriptor descriptor{"norda::Partition::IndexInfo", 16, 3,
                                               {ir::Type(ir::Type::Int8).pointerTo(), ir::Type(ir::Type::Int64)}};
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

ir::Type PartitionScanData::getType() {
   return opaqueClassType<norda::Partition::ScanData>("norda::Partition::ScanData");
}

ir::Type PartitionScanState::getType() {
   return opaqueClassType<norda::Partition::ScanState>("norda::Partition::ScanState");
}

}
