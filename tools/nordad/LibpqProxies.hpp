// The proxies through which the generated code of a query delivers its rows to a client connection: the
// run-time structs it reads or holds, the output callback and DataRow of LibpqRuntime and the query side of
// a query's message buffer.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "tools/nordad/LibpqRuntime.hpp"
#include "tools/nordad/WriteBuffer.hpp"

namespace server::proxy {

struct WriteBuffer {
   // "server::WriteBuffer", opaque to generated code.
   static norda::codegen::ir::Type getType();
};

struct QueryMessageBuffer {
   // "server::WriteBuffer::QueryMessageBuffer", held by value in a worker's state, opaque to generated code.
   static norda::codegen::ir::Type getType();

   using T = server::WriteBuffer::QueryMessageBuffer;
   NORDA_RUNTIME_FUNCTION_PROXY(Cinit, &T::init, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &T::destroy, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfinalFlushQueryEnd, &T::finalFlushQueryEnd, 0);
};

struct OutputDescription {
   // "server::LibpqRuntime::OutputDescription" with the fields "out", "data" and "slot".
   static norda::codegen::ir::Type getType();
};

struct LibpqRuntime {
   using T = server::LibpqRuntime;
   NORDA_RUNTIME_FUNCTION_PROXY(CserverOutput, &T::serverOutput, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CsendTuple, &T::sendTuple, 0);
};

}

namespace norda::codegen::proxy {

template <>
struct ProxyClassOf<server::WriteBuffer> {
   using type = server::proxy::WriteBuffer;
};

template <>
struct ProxyClassOf<server::WriteBuffer::QueryMessageBuffer> {
   using type = server::proxy::QueryMessageBuffer;
};

template <>
struct ProxyClassOf<server::LibpqRuntime::OutputDescription> {
   using type = server::proxy::OutputDescription;
};

}
