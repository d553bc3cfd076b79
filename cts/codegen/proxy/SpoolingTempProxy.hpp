// The class type and proxies of the spooling temporary result (norda::SpoolingTemp) for generated code.
#pragma once

#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/ThreadStateContainerProxy.hpp"
#include "ir/Type.hpp"
#include "rts/operator/SpoolingTemp.hpp"

namespace norda::codegen::proxy {

struct SpoolingTemp {
   // "norda::SpoolingTemp": 32 bytes, 8-byte aligned, opaque to generated code.
   static ir::Type getType();

   using T = norda::SpoolingTemp;
   NORDA_RUNTIME_FUNCTION_PROXY(Cinitialize, &T::initialize, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &T::destroy, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstoreInputTuple, &T::storeInputTuple, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstartAcceptingData, &T::startAcceptingData, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfinishAcceptingData, &T::finishAcceptingData, 0);
   // A pipeline launch: the launcher generates the callback with the callback signature's types.
   struct CproduceSpooledResults final : RuntimeFunctionProxy<CproduceSpooledResults, &T::produceSpooledResults, 0> {
      static constexpr const char* functionName = "&T::produceSpooledResults";
      // int1 (int8*, int8*, int8*): query state, thread state, tuple.
      static values::ProxySignature getCallbackSignature();
   };
   NORDA_RUNTIME_FUNCTION_PROXY(Creset, &T::reset, 0);
};

template <>
struct ProxyClassOf<norda::SpoolingTemp> {
   using type = proxy::SpoolingTemp;
};

}
