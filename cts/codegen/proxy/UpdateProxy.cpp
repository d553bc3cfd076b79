// The class type of the update proxy and the start-up binding of its run-time functions.
#include "cts/codegen/proxy/UpdateProxy.hpp"

#include "cts/codegen/builder/OpaqueClassType.hpp"

namespace norda::codegen::proxy {

namespace {

const RuntimeFunctionUnitBinding startupBinding{&Update::Cinit::binding, &Update::Cdestroy::binding, &Update::Cstore::binding,
                                                &Update::Creset::binding, &Update::Csort::binding, &Update::Cbegin::binding,
                                                &Update::Cend::binding, &Update::CupdateNullCountRaw::binding};

}

ir::Type Update::getType() { return opaqueClassType<norda::Update>("norda::Update"); }

}
