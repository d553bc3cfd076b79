// The class type of the budgeted memory block, built once per process, and the start-up binding of its proxies.
#include "cts/codegen/proxy/MemoryAllocatingOperatorProxy.hpp"

#include "cts/codegen/builder/OpaqueClassType.hpp"

namespace norda::codegen::proxy {

namespace {

using P = MemoryAllocatingOperator;
const RuntimeFunctionUnitBinding startupBinding{&P::CinitMem::binding, &P::CcleanupMem::binding, &P::CreleaseAllMem::binding,
                                                &P::CallocMem::binding};

}

ir::Type MemoryAllocatingOperator::getType() {
   return opaqueClassType<norda::MemoryAllocatingOperator>("norda::MemoryAllocatingOperator");
}

}
