// The proxies of norda::QueryRuntime, the run-time functions about the execution that generated code belongs to.
#pragma once

#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/ThreadStateContainerProxy.hpp"
#include "cts/codegen/builder/WorkRecordBufferProxy.hpp"
#include "rts/runtime/query/QueryRuntime.hpp"

namespace norda::codegen::proxy {

struct QueryRuntime {
   NORDA_RUNTIME_FUNCTION_PROXY(CsetLastPipelineReached, &norda::QueryRuntime::setLastPipelineReached, 0);
   // (query resources): 57014 once the execution's transaction was cancelled.
   NORDA_RUNTIME_FUNCTION_PROXY(CcheckForCancelation, &norda::QueryRuntime::checkForCancelation, 0);
   // (query resources, int64* slot): returns once the slot word's bit 0 is clear; 57014 as above while it waits.
   NORDA_RUNTIME_FUNCTION_PROXY(CwaitForLockBit, &norda::QueryRuntime::waitForLockBit, 0);
   // (int8* slot) -> int8*: takes the spin lock of the slot word and returns the word it held before; 57014 while
   // it waits, as above.
   NORDA_RUNTIME_FUNCTION_PROXY(CspinlockPointer, &norda::QueryRuntime::spinlockPointer, 0);
   // (state, message, detail, hint): raises; the null marker stands for an absent detail or hint.
   NORDA_RUNTIME_FUNCTION_PROXY(CthrowException, &norda::QueryRuntime::throwException, ir::FunctionFlags::NoReturn);
   // (query resources, int8* state, thread-state container, int8* name, worker): runs the worker
   // void (int8* state, int8* thread state) once for every worker state.
   NORDA_RUNTIME_FUNCTION_PROXY(CexecutePerContext, &norda::QueryRuntime::executePerContext, 0);
   // A table scan's launch: its worker is int1 (int8* state, int8* thread state, int64 first row, int64 end row).
   struct CexecuteScan final : RuntimeFunctionProxy<CexecuteScan, &norda::QueryRuntime::executeScan, 0> {
      static constexpr const char* functionName = "&norda::QueryRuntime::executeScan";
      static values::ProxySignature getCallbackSignature();
   };
   // A sequence's launch: its worker is int1 (int8* state, int8* thread state, int8* payload, int64 first
   // position, int64 end position).
   struct CexecuteSequence final : RuntimeFunctionProxy<CexecuteSequence, &norda::QueryRuntime::executeSequence, 0> {
      static constexpr const char* functionName = "&norda::QueryRuntime::executeSequence";
      static values::ProxySignature getCallbackSignature();
   };
};

}
