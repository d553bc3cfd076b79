// The class type of the run-time ordered selector, built once per process, and the start-up binding of its proxies.
#include "cts/codegen/proxy/OrderedSelectorProxy.hpp"

#include <bit>

namespace norda::codegen::proxy {

namespace {

const RuntimeFunctionUnitBinding startupBinding{&OrderedSelector::CselectNth::binding, &OrderedSelector::CselectPercentileDisc::binding, &OrderedSelector::CselectPercentileCont::binding};

}

ir::Type OrderedSelector::getType() {
   static const ir::ClassDescriptor descriptor{"norda::OrderedSelector", sizeof(norda::OrderedSelector),
                                               static_cast<uint32_t>(std::countr_zero(alignof(norda::OrderedSelector))),
                                               {ir::Type(ir::Type::Int8).arrayOf(sizeof(norda::OrderedSelector))}};
   static const ir::Type type = ir::Type::classOf(descriptor);
   return type;
}

}
