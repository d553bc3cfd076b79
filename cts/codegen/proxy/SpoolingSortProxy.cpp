// The class type of the spooling sort, built once per process, and the start-up binding of its proxies.
#include "cts/codegen/proxy/SpoolingSortProxy.hpp"

namespace norda::codegen::proxy {

namespace {

using P = SpoolingSort;
const RuntimeFunctionUnitBinding startupBinding{&P::Cinitialize::binding, &P::Cdestroy::binding,
                                                &P::CproduceOutput::binding, &P::CproduceOutputWithGroups::binding,
                                                &P::Creset::binding, &P::CstoreInputTuple::binding,
                                                &P::CstoreInputTupleDone::binding, &P::CbeginSort::binding,
                                                &P::CfinishSort::binding};

}

ir::Type SpoolingSort::getType() {
   // Generated code reserves the type's bytes for the object.
   static_assert(sizeof(norda::SpoolingSort) <= 240 && alignof(norda::SpoolingSort) == 8);
   static const ir::ClassDescriptor descriptor = [] {
      ir::Type bytes(ir::Type::Int8);
      return ir::ClassDescriptor{"norda::SpoolingSort", 240, 3,
                                 {bytes.arrayOf(24), bytes.pointerTo(), bytes.arrayOf(16), bytes.pointerTo(), bytes.arrayOf(184)}};
   }();
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

}
