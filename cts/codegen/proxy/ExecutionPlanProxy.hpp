// The class type and the proxy of the execution plan (norda::codegen::ExecutionPlan), through which generated code
// runs a compiled plan of its own.
#pragma once

#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "ir/Type.hpp"
#include "rts/statement/ExecutionGraph.hpp"

namespace norda::codegen::proxy {

struct ExecutionPlan {
   // "norda::codegen::ExecutionPlan", opaque to generated code, which only passes plans by pointer.
   static ir::Type getType();

   using T = norda::codegen::ExecutionPlan;
   NORDA_RUNTIME_FUNCTION_PROXY(Cexecute, &T::execute, 0);
};

template <>
struct ProxyClassOf<norda::codegen::ExecutionPlan> {
   using type = proxy::ExecutionPlan;
};

}
