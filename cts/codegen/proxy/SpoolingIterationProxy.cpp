// The class type of the spooling iteration, built once per process, and the start-up binding of its proxies.
#include "cts/codegen/proxy/SpoolingIterationProxy.hpp"

#include "cts/codegen/builder/OpaqueClassType.hpp"

namespace norda::codegen::proxy {

namespace {

using P = SpoolingIteration;
const RuntimeFunctionUnitBinding startupBinding{&P::Cinitialize::binding, &P::Cdestroy::binding, &P::Creset::binding,
                                                &P::CproduceSpooledResult::binding, &P::Cbegin::binding,
                                                &P::CfinishLeft::binding, &P::CfinishRight::binding,
                                                &P::CstoreInputTuple::binding, &P::CproduceIncrement::binding};

}

ir::Type SpoolingIteration::getType() {
   static_assert(sizeof(norda::SpoolingIteration) == 56 && alignof(norda::SpoolingIteration) == 8);
   return opaqueClassType<norda::SpoolingIteration>("norda::SpoolingIteration");
}

}
