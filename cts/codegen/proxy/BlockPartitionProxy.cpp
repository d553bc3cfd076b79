// The class types of the block partition, built once per process, and the start-up binding of its proxies.
#include "cts/codegen/proxy/BlockPartitionProxy.hpp"

#include "cts/codegen/builder/OpaqueClassType.hpp"

#include <cstddef>

namespace norda::codegen::proxy {

namespace {

using P = BlockPartition;
// Binds the block partition's functions and builds the class types through which generated code
// addresses its objects. The partition's type exposes three leading members and covers the rest
// with bytes, while the description and the scan state are opaque as a whole. The list also takes
// in functions that belong to BlockPartitionDeletes and BlockPartitionBulkInsert, since generated
// code reaches them through the same proxy struct.
const RuntimeFunctionUnitBinding startupBinding{
   &P::Cinit::binding, &P::Cdestroy::binding, &P::Cwrite::binding, &P::Cread::binding, &P::Cdrop::binding,
   &P::CprepareInsert::binding, &P::CinsertUnversioned::binding, &P::CremoveUnversioned::binding,
   &P::CundoRemoveVersioned::binding, &P::CundoBlock::binding, &P::CfinalizeVersion::binding,
   &P::CretrieveVersion::binding, &P::CretrieveTuple::binding, &P::CretrieveCmpSummary::binding,
   &P::CcheckTupleVisibility::binding, &P::CupdateAttributes::binding, &P::CvisitLiveRows::binding,
   &P::CpopulateIndex::binding, &P::Cswap::binding,
   &P::CprepareScan::binding, &P::Cscan::binding, &P::CteardownScan::binding, &P::CremoveVersioned::binding,
   &P::CbulkInsertBegin::binding, &P::CbulkInsert::binding, &P::CbulkInsertFinish::binding, &P::CbulkInsertTeardown::binding};

}

ir::Type BlockPartition::getType() {
   using B = norda::BlockPartition;
   static_assert(sizeof(B) == B::fixedSize && alignof(B) == 8);
   // These three offsets back the header's member numbers 0, 1 and 2; moving one of the fields
   // stops the build here instead of letting generated code read the wrong bytes.
   static_assert(offsetof(B, node) == 0 && offsetof(B, size) == 8 && offsetof(B, deleted) == 16);
   static const ir::ClassDescriptor descriptor = [] {
      const ir::Type i64(ir::Type::Int64), bytes(ir::Type::Int8);
      // The three named members take 8 bytes each, hence the 24 taken off: with a fixedSize of
      // 832, the opaque tail is 808 bytes.
      return ir::ClassDescriptor{"norda::BlockPartition", B::fixedSize, 3,
                                 {i64, i64, MatchCollector::getType().pointerTo(), bytes.arrayOf(B::fixedSize - 24)}};
   }();
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

ir::Type BlockPartition::Description::getType() {
   static_assert(sizeof(norda::BlockPartition::Description) == 168);
   return opaqueClassType<norda::BlockPartition::Description>("norda::BlockPartition::Description");
}

ir::Type BlockPartition::ScanState::getType() {
   // Pins the size the header states, so a change to the run-time struct has to be acknowledged
   // here.
   static_assert(sizeof(norda::BlockPartition::ScanState) == 48);
   return opaqueClassType<norda::BlockPartition::ScanState>("norda::BlockPartition::ScanState");
}

}
