// The class type and proxies of the memory block of budgeted run-time operators (norda::MemoryAllocatingOperator)
// for generated code, which calls them on the operator objects derived from it.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "ir/Type.hpp"
#include "rts/operator/MemoryAllocatingOperator.hpp"

namespace norda::codegen::proxy {

struct MemoryAllocatingOperator {
   // "norda::MemoryAllocatingOperator": 64 bytes, 8-byte aligned, opaque to generated code.
   static ir::Type getType();

   using T = norda::MemoryAllocatingOperator;
   NORDA_RUNTIME_FUNCTION_PROXY(CinitMem, &T::initMem, 0);
   // Bound, asked by nobody: the operators' destroy gives their block back.
   NORDA_RUNTIME_FUNCTION_PROXY(CcleanupMem, &T::cleanupMem, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CreleaseAllMem, &T::releaseAllMem, 0);
   // Null when the block is used up, which generated code handles.
   NORDA_RUNTIME_FUNCTION_PROXY(CallocMem, &T::allocMem, 0);
};

template <>
struct ProxyClassOf<norda::MemoryAllocatingOperator> {
   using type = proxy::MemoryAllocatingOperator;
};

}
