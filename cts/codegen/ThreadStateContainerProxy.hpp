// The class type and proxies of the per-worker state slots of a query (norda::ThreadStateContainer).
#pragma once

#include "cts/codegen/QueryContextProxy.hpp"
#include "cts/codegen/RuntimeFunctionProxy.hpp"
#include "ir/Type.hpp"
#include "rts/runtime/ThreadStateContainer.hpp"

namespace norda::codegen::proxy {

struct ThreadStateContainer {
   // "norda::ThreadStateContainer": the address of the first state and the stride as int64
   // members, the rest opaque.
   static ir::Type getType();

   using T = norda::ThreadStateContainer;
   NORDA_RUNTIME_FUNCTION_PROXY(CaccessStateOfCurrentThread, &T::accessStateOfCurrentThread, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CaccessThreadState, &T::accessThreadState, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Ccreate, &T::create, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &T::destroy, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CgetCurrentThreadStateSlot, &T::getCurrentThreadStateSlot, 0);
};

template <>
struct ProxyClassOf<norda::ThreadStateContainer> {
   using type = proxy::ThreadStateContainer;
};

}
