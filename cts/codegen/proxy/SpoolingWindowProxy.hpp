// The class type and proxies of the spooling window (norda::SpoolingWindow) for generated code.
#pragma once

#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "ir/Type.hpp"
#include "rts/operator/SpoolingWindow.hpp"

namespace norda::codegen::proxy {

struct SpoolingWindow {
   // "norda::SpoolingWindow": 336 bytes, 8-byte aligned; its first 56 bytes have the members of
   // the spooling sort's, the rest is opaque.
   static ir::Type getType();

   using T = norda::SpoolingWindow;
   NORDA_RUNTIME_FUNCTION_PROXY(Cinitialize, &T::initialize, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &T::destroy, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CproduceOutput, &T::produceOutput, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CreleaseMem, &T::releaseMem, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Creset, &T::reset, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstoreInputTuple, &T::storeInputTuple, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstoreInputTupleDone, &T::storeInputTupleDone, 0);
   // The window type is passed as int1.
   NORDA_RUNTIME_FUNCTION_PROXY(CaddOrderedSetAggregate, &T::addOrderedSetAggregate, 0);
};

template <>
struct ProxyClassOf<norda::SpoolingWindow> {
   using type = proxy::SpoolingWindow;
};

}
