// The start-up binding of the query run-time proxies and the signatures of the workers of table scans and sequences.
#include "cts/codegen/builder/QueryRuntimeProxy.hpp"

#include "ir/Type.hpp"

#include <array>

namespace norda::codegen::proxy {

namespace {

// Binds the proxies of the query run-time functions before any query is compiled, and describes
// the workers that the scan and sequence launches call back. A proxied signature shows a pointer
// to a function merely as int8*, so the worker's own parameters are stated separately here.
const RuntimeFunctionUnitBinding startupBinding{&QueryRuntime::CsetLastPipelineReached::binding, &QueryRuntime::CcheckForCancelation::binding,
                                                &QueryRuntime::CwaitForLockBit::binding, &QueryRuntime::CspinlockPointer::binding,
                                                &QueryRuntime::CthrowException::binding, &QueryRuntime::CexecutePerContext::binding,
                                                &QueryRuntime::CexecuteScan::binding, &QueryRuntime::CexecuteSequence::binding};

}

values::ProxySignature QueryRuntime::CexecuteScan::getCallbackSignature() {
   static const ir::Type result(ir::Type::Int1);
   // Static because the returned signature holds a pointer into this array, which must outlive the
   // call.
   static const std::array<ir::Type, 4> arguments{ir::Type(ir::Type::Int8).pointerTo(), ir::Type(ir::Type::Int8).pointerTo(),
                                                   ir::Type(ir::Type::Int64), ir::Type(ir::Type::Int64)};
   return {result, arguments.data(), arguments.size()};
}

values::ProxySignature QueryRuntime::CexecuteSequence::getCallbackSignature() {
   static const ir::Type result(ir::Type::Int1);
   // The payload takes the third place, so the position bounds are arguments 3 and 4 counted from
   // zero, against 2 and 3 for a scan worker.
   static const std::array<ir::Type, 5> arguments{ir::Type(ir::Type::Int8).pointerTo(), ir::Type(ir::Type::Int8).pointerTo(),
                                                   ir::Type(ir::Type::Int8).pointerTo(), ir::Type(ir::Type::Int64), ir::Type(ir::Type::Int64)};
   return {result, arguments.data(), arguments.size()};
}

}
