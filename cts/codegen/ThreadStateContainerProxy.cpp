// The class type of the thread-state container, built once per process, and the start-up binding of its proxies.
#include "cts/codegen/ThreadStateContainerProxy.hpp"

#include <bit>

namespace norda::codegen::proxy {

namespace {

using P = ThreadStateContainer;
// Passes the bindings of five proxies to one object constructed during static initialization,
// while getType describes the container to generated code and builds that description on its first
// call.
const RuntimeFunctionUnitBinding startupBinding{&P::CaccessStateOfCurrentThread::binding, &P::CaccessThreadState::binding,
                                                &P::Ccreate::binding, &P::Cdestroy::binding,
                                                &P::CgetCurrentThreadStateSlot::binding};

}

ir::Type ThreadStateContainer::getType() {
   constexpr uint32_t size = sizeof(norda::ThreadStateContainer);
   // The members take 8 + 8 + (size - 16) bytes, exactly size. The assertion keeps that unsigned
   // subtraction above zero, and the descriptor's 3 is the base-2 logarithm of the alignment 8.
   static_assert(alignof(norda::ThreadStateContainer) == 8 && size > 16);
   static const ir::ClassDescriptor descriptor{
      "norda::ThreadStateContainer", size, 3,
      {ir::Type(ir::Type::Int64), ir::Type(ir::Type::Int64), ir::Type(ir::Type::Int8).arrayOf(size - 16)}};
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

}
