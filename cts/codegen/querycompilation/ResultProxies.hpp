// The proxies of the run-time objects that the generated code of query compilation calls: the callback
// target's row assembly (norda::codegen::ResultConsumer), the debug target's per-worker text and the errors of
// constants raised when they are reached.
#pragma once

#include "cts/algebra/result/ResultConsumer.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/TypeProxy.hpp"
#include "rts/runtime/common/DebugStringStream.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"
#include "cts/codegen/querycompilation/DeferredError.hpp"
#include "ir/Type.hpp"

namespace norda::codegen::proxy {

struct ResultConsumer {
   // "norda::codegen::ResultConsumer", opaque to generated code.
   static ir::Type getType();

   using T = norda::codegen::ResultConsumer;
   NORDA_RUNTIME_FUNCTION_PROXY(CconsumeBigInt, &T::consumeBigInt, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CconsumeJson, &T::consumeJson, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CconsumeTuple, &T::consumeTuple, 0);
};

struct DebugStringStream {
   // "norda::DebugStringStream", opaque to generated code.
   static ir::Type getType();

   using T = norda::DebugStringStream;
   NORDA_RUNTIME_FUNCTION_PROXY(Ccreate, &T::create, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &T::destroy, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cprint, &T::print, 0);
   // Never called by generated code: its bound address is the writer of the text output functions.
   NORDA_RUNTIME_FUNCTION_PROXY(CdebugOutput, &T::debugOutput, 0);
   // The separators and NULL's text written into the stream (norda::RuntimeFunctions, as they take the stream).
   NORDA_RUNTIME_FUNCTION_PROXY(CprintSpaceSs, &norda::RuntimeFunctions::printSpaceSs, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CprintNlSs, &norda::RuntimeFunctions::printNlSs, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CprintNullSs, &norda::RuntimeFunctions::printNullSs, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CprintLine, &T::printLine, 0);
};

struct DeferredError {
   NORDA_RUNTIME_FUNCTION_PROXY(Craise, &norda::codegen::DeferredError::raise, 0);
};

template <>
struct ProxyClassOf<norda::codegen::ResultConsumer> {
   using type = proxy::ResultConsumer;
};

template <>
struct ProxyClassOf<norda::DebugStringStream> {
   using type = proxy::DebugStringStream;
};

}
