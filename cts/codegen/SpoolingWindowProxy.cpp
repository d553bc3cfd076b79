// The class type of the spooling window, built once per process, and the start-up binding of its proxies.
#include "cts/codegen/SpoolingWindowProxy.hpp"

namespace norda::codegen::proxy {

namespace {

using P = SpoolingWindow;
const RuntimeFunctionUnitBinding startupBinding{&P::Cinitialize::binding, &P::Cdestroy::binding,
                                                &P::CproduceOutput::binding, &P::CreleaseMem::binding,
                                                &P::Creset::binding, &P::CstoreInputTuple::binding,
                                                &P::CstoreInputTupleDone::binding, &P::CaddOrderedSetAggregate::binding};

}

ir::Type SpoolingWindow::getType() {
   // Generated code reserves the type's bytes for the object.
   static_assert(sizeof(norda::SpoolingWindow) <= 336 && alignof(norda::SpoolingWindow) == 8);
   static const ir::ClassDescriptor descriptor = [] {
      ir::Type bytes(ir::Type::Int8);
      return ir::ClassDescriptor{"norda::SpoolingWindow", 336, 3,
                                 {bytes.arrayOf(24), bytes.pointerTo(), bytes.arrayOf(16), bytes.pointerTo(), bytes.arrayOf(280)}};
   }();
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

}
