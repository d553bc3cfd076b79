// The start-up binding of the query run-time proxies.
#include "cts/codegen/QueryRuntimeProxy.hpp"

namespace norda::codegen::proxy {

namespace {

const RuntimeFunctionUnitBinding startupBinding{&QueryRuntime::CsetLastPipelineReached::binding, &QueryRuntime::CcheckForCancelation::binding};

}

}
