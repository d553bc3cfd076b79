// The class type of the open-addressing hash index, built once per process, and the start-up binding of its
// proxies.
#include "cts/codegen/proxy/OAHashIndexProxy.hpp"

#include "cts/codegen/builder/OpaqueClassType.hpp"

namespace norda::codegen::proxy {

namespace {

using P = OAHashIndex;
const RuntimeFunctionUnitBinding startupBinding{&P::Cinsert::binding,  &P::Cerase::binding,       &P::Cupdate::binding, &P::Cinit::binding,
                                                &P::Cdestroy::binding, &P::CwrittenSize::binding, &P::Cwrite::binding,  &P::Cread::binding};

}

ir::Type OAHashIndex::getType() {
   return opaqueClassType<norda::OAHashIndex>("norda::OAHashIndex");
}

}
