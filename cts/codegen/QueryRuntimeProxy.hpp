// The proxies of norda::QueryRuntime, the run-time functions about the execution that generated code belongs to.
#pragma once

#include "cts/codegen/RuntimeFunctionProxy.hpp"
#include "rts/runtime/QueryRuntime.hpp"

namespace norda::codegen::proxy {

struct QueryRuntime {
   NORDA_RUNTIME_FUNCTION_PROXY(CsetLastPipelineReached, &norda::QueryRuntime::setLastPipelineReached, 0);
   // (query resources): 57014 once the execution's transaction was cancelled.
   NORDA_RUNTIME_FUNCTION_PROXY(CcheckForCancelation, &norda::QueryRuntime::checkForCancelation, 0);
};

}
