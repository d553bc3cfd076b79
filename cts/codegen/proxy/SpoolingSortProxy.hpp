// The class type and proxies of the spooling sort (norda::SpoolingSort) for generated code.
#pragma once

#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "ir/Type.hpp"
#include "rts/operator/SpoolingSort.hpp"

namespace norda::codegen::proxy {

struct SpoolingSort {
   // "norda::SpoolingSort": 240 bytes, 8-byte aligned; the members at 24 and 48 are the memory
   // area's start and its free list, the rest is opaque.
   static ir::Type getType();

   using T = norda::SpoolingSort;
   NORDA_RUNTIME_FUNCTION_PROXY(Cinitialize, &T::initialize, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &T::destroy, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CproduceOutput, &T::produceOutput, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CproduceOutputWithGroups, &T::produceOutputWithGroups, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Creset, &T::reset, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstoreInputTuple, &T::storeInputTuple, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstoreInputTupleDone, &T::storeInputTupleDone, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CbeginSort, &T::beginSort, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfinishSort, &T::finishSort, 0);
};

template <>
struct ProxyClassOf<norda::SpoolingSort> {
   using type = proxy::SpoolingSort;
};

}
