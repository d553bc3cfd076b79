// The class type and proxies of the k-means clustering state (norda::KMeans) for generated code, which keeps the
// object in its query state or a worker's state, stores every input row in it, has it cluster them and scans the
// clustered rows through their published range.
#pragma once

#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/ThreadStateContainerProxy.hpp"
#include "ir/Type.hpp"
#include "rts/operator/KMeans.hpp"

#include <cstdint>

namespace norda::codegen::proxy {

struct KMeans {
   // "norda::KMeans", opaque but for the clustered row range at this offset: the address of the first row
   // pointer.
   static ir::Type getType();
   static const uint64_t clusteredBeginOffset;

   using T = norda::KMeans;
   NORDA_RUNTIME_FUNCTION_PROXY(Cinit, &T::init, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &T::destroy, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Creset, &T::reset, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstoreInputTuple, &T::storeInputTuple, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Ccluster, &T::cluster, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CclusterMT, &T::clusterMT, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CreleaseMem, &T::releaseMem, 0);
   // A pipeline launch: the launcher generates the callback with the callback signature's types.
   struct Cenumerate final : RuntimeFunctionProxy<Cenumerate, &T::enumerate, 0> {
      static constexpr const char* functionName = "&T::enumerate";
      // int1 (int8*, int8*, int8*, int64, int64): query state, thread state, the object, the first row and the
      // end of the range.
      static values::ProxySignature getCallbackSignature();
   };
};

template <>
struct ProxyClassOf<norda::KMeans> {
   using type = proxy::KMeans;
};

}
