// The class type of the thread-state container, built once per process, and the start-up binding of its proxies.
#include "cts/codegen/builder/ThreadStateContainerProxy.hpp"

namespace norda::codegen::proxy {

namespace {

using P = ThreadStateContainer;
const RuntimeFunctionUnitBinding startupBinding{&P::CaccessStateOfCurrentThread::binding, &P::CaccessThreadState::binding,
                                                &P::Ccreate::binding, &P::Cdestroy::binding,
                                                &P::CgetCurrentThreadStateSlot::binding};

}

ir::Type ThreadStateContainer::getType() {
   static_assert(sizeof(norda::ThreadStateContainer) == 64 && alignof(norda::ThreadStateContainer) == 8);
   static const ir::ClassDescriptor descriptor{
      "norda::ThreadStateContainer", 64, 3,
      {ir::Type(ir::Type::Int64), ir::Type(ir::Type::Int64), ir::Type(ir::Type::Int8).arrayOf(48)}};
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

}
