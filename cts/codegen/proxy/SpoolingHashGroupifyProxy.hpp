// The class type and proxies of the spooling hash group-by (norda::SpoolingHashGroupify) for generated code, which
// keeps the object in its query state, feeds it group tuples and reads the final groups back through a consumer.
#pragma once

#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "ir/Type.hpp"
#include "rts/operator/SpoolingHashGroupify.hpp"

namespace norda::codegen::proxy {

struct SpoolingHashGroupify {
   // "norda::SpoolingHashGroupify": the run-time object's size and alignment, opaque to generated code.
   static ir::Type getType();

   using T = norda::SpoolingHashGroupify;
   NORDA_RUNTIME_FUNCTION_PROXY(Creset, &T::reset, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstoreInputTuple, &T::storeInputTuple, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstoreInputTupleDone, &T::storeInputTupleDone, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cinitialize, &T::initialize, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &T::destroy, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstartAcceptingData, &T::startAcceptingData, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfinishAcceptingData, &T::finishAcceptingData, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CproduceSpooledResults, &T::produceSpooledResults, 0);
};

template <>
struct ProxyClassOf<norda::SpoolingHashGroupify> {
   using type = proxy::SpoolingHashGroupify;
};

}
