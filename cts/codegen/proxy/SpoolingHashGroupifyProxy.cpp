// The class type of the spooling hash group-by, built once per process, and the start-up binding of its proxies.
#include "cts/codegen/proxy/SpoolingHashGroupifyProxy.hpp"

#include "cts/codegen/builder/OpaqueClassType.hpp"

namespace norda::codegen::proxy {

namespace {

using P = SpoolingHashGroupify;
const RuntimeFunctionUnitBinding startupBinding{&P::Creset::binding,           &P::CstoreInputTuple::binding,    &P::CstoreInputTupleDone::binding,
                                                &P::Cinitialize::binding,      &P::Cdestroy::binding,            &P::CstartAcceptingData::binding,
                                                &P::CfinishAcceptingData::binding, &P::CproduceSpooledResults::binding};

}

ir::Type SpoolingHashGroupify::getType() { return opaqueClassType<norda::SpoolingHashGroupify>("norda::SpoolingHashGroupify"); }

}
