// The class type and proxies of the per-worker state slots of a query (norda::ThreadStateContainer).
#pragma once

#include "cts/codegen/builder/NamedField.hpp"
#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "ir/Type.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"

namespace norda::codegen::proxy {

struct ThreadStateContainer {
   // "norda::ThreadStateContainer": the 64-byte header in front of the slots, whose first two
   // members generated code reads.
   static ir::Type getType();
   // The number of slots, and the distance in bytes between two slots (both int64).
   static constexpr NamedField workerThreads{0, "workerThreads"};
   static constexpr NamedField threadStateSize{1, "threadStateSize"};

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
