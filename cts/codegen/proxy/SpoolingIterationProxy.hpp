// The class type and proxies of the spooling iteration (norda::SpoolingIteration) for generated code.
#pragma once

#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "ir/Type.hpp"
#include "rts/operator/SpoolingIteration.hpp"

namespace norda::codegen::proxy {

// Gives generated code the class type of the iteration object and one proxy for each run-time
// method listed. Each proxy names its method by member pointer, so renaming or removing that
// method stops the build here. The source file lists the same proxies in its start-up binding, so
// the two lists have to change together.
struct SpoolingIteration {
   // "norda::SpoolingIteration": 56 bytes, 8-byte aligned, opaque to generated code.
   static ir::Type getType();

   using T = norda::SpoolingIteration;
   NORDA_RUNTIME_FUNCTION_PROXY(Cinitialize, &T::initialize, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &T::destroy, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Creset, &T::reset, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CproduceSpooledResult, &T::produceSpooledResult, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cbegin, &T::begin, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfinishLeft, &T::finishLeft, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfinishRight, &T::finishRight, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstoreInputTuple, &T::storeInputTuple, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CproduceIncrement, &T::produceIncrement, 0);
};

// Leads from the run-time class to its proxy struct, so a template that knows only the C++ type
// can reach getType().
template <>
struct ProxyClassOf<norda::SpoolingIteration> {
   using type = proxy::SpoolingIteration;
};

}
