// The start-up binding of the query run-time proxies and the signature of a table scan's worker.
#include "cts/codegen/QueryRuntimeProxy.hpp"

#include "ir/Type.hpp"

#include <array>

namespace norda::codegen::proxy {

namespace {

const RuntimeFunctionUnitBinding startupBinding{&QueryRuntime::CsetLastPipelineReached::binding, &QueryRuntime::CcheckForCancelation::binding,
                                                &QueryRuntime::CexecuteScan::binding};

}

values::ProxySignature QueryRuntime::CexecuteScan::getCallbackSignature() {
   static const ir::Type result(ir::Type::Int1);
   static const std::array<ir::Type, 4> arguments{ir::Type(ir::Type::Int8).pointerTo(), ir::Type(ir::Type::Int8).pointerTo(),
                                                   ir::Type(ir::Type::Int64), ir::Type(ir::Type::Int64)};
   return {result, arguments.data(), arguments.size()};
}

}
