// The class type of the blockwise nested-loop join's run-time state, built once per process, and the start-up
// binding of its proxies.
#include "cts/codegen/proxy/BlockwiseNestedLoopJoinProxy.hpp"

namespace norda::codegen::proxy {

namespace {

using P = BlockwiseNestedLoopJoin;
// Binds the functions of the blockwise nested-loop join and describes its run-time state as a
// class type. Generated code can read the memory bounds, the tuple counts and the spooled flag
// directly as members, and calls the bound functions for the rest of the work. That works only
// while the member list in getType() matches the offsets the run-time class publishes.
const RuntimeFunctionUnitBinding startupBinding{&P::Cinitialize::binding, &P::Cdestroy::binding, &P::CstoreLeftInputTuple::binding,
                                                &P::CleftInputDone::binding, &P::CstartScanSpooledLeft::binding,
                                                &P::CnextSpooledLeft::binding, &P::CmarkLeftDirty::binding,
                                                &P::CfinishScanSpooledLeft::binding, &P::CgetScratchMem::binding,
                                                &P::CreleaseMem::binding};

}

ir::Type BlockwiseNestedLoopJoin::getType() {
   using T = norda::BlockwiseNestedLoopJoin;
   static_assert(sizeof(T) == 232 && alignof(T) == 8);
   static_assert(T::auxEndOffset == 40 && T::leftSizeOffset == 72 && T::rightSizeOffset == 80 && T::spooledOffset == 88);
   static const ir::ClassDescriptor descriptor = [] {
      ir::Type bytes(ir::Type::Int8);
      // Filler keeps the members in place: 24 + 8 + 8 puts the second pointer at 40, 8 + 24 more
      // puts the counts at 72 and 80, and the flag follows at 88. The tail starts after it at 89,
      // which leaves 143 of the 232 bytes.
      return ir::ClassDescriptor{"norda::BlockwiseNestedLoopJoin", sizeof(T), 3,
                                 {bytes.arrayOf(24), bytes.pointerTo(), bytes.arrayOf(8), bytes.pointerTo(), bytes.arrayOf(24),
                                  ir::Type(ir::Type::Int64), ir::Type(ir::Type::Int64), ir::Type(ir::Type::Int1),
                                  bytes.arrayOf(sizeof(T) - 89)}};
   }();
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

}
