// The proxies of a work-record buffer (norda::LambdaProgressTracking::WorkRecord::Buffer): the reusable
// memory in which a pipeline's launch records the progress of its worker for the adaptive backend.
#pragma once

#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "ir/Type.hpp"
#include "rts/runtime/query/LambdaProgressTracking.hpp"

namespace norda::codegen::proxy {

struct WorkRecordBuffer {
   // An opaque structure of the buffer's 32 bytes, aligned to 8.
   static ir::Type getType();

   // (buffer, memory region): an empty buffer over the region.
   NORDA_RUNTIME_FUNCTION_PROXY(Cinit, &norda::LambdaProgressTracking::WorkRecord::Buffer::init, 0);
   // (buffer): gives the memory back to the region.
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &norda::LambdaProgressTracking::WorkRecord::Buffer::destroy, 0);
};

template <>
struct ProxyClassOf<norda::LambdaProgressTracking::WorkRecord::Buffer> {
   using type = proxy::WorkRecordBuffer;
};

}
