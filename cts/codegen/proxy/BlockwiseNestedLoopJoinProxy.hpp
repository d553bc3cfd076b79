// The class type and proxies of the run-time state of the blockwise nested-loop join
// (norda::BlockwiseNestedLoopJoin) for generated code.
#pragma once

#include "cts/codegen/proxy/MemoryAllocatingOperatorProxy.hpp"
#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "ir/Type.hpp"
#include "rts/operator/BlockwiseNestedLoopJoin.hpp"

namespace norda::codegen::proxy {

struct BlockwiseNestedLoopJoin {
   // "norda::BlockwiseNestedLoopJoin", 8-byte aligned: the memory block's start and the lowest address of its
   // pointer area, the stored left tuple count, the right tuple count of the current block and the spooled
   // flag are members of their own, the rest is opaque.
   static ir::Type getType();

   using T = norda::BlockwiseNestedLoopJoin;
   NORDA_RUNTIME_FUNCTION_PROXY(Cinitialize, &T::initialize, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cdestroy, &T::destroy, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstoreLeftInputTuple, &T::storeLeftInputTuple, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CleftInputDone, &T::leftInputDone, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CstartScanSpooledLeft, &T::startScanSpooledLeft, 0);
   // The two out-parameters are the addresses of a 32-bit size and a tuple pointer.
   NORDA_RUNTIME_FUNCTION_PROXY(CnextSpooledLeft, &T::nextSpooledLeft, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CmarkLeftDirty, &T::markLeftDirty, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfinishScanSpooledLeft, &T::finishScanSpooledLeft, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CgetScratchMem, &T::getScratchMem, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CreleaseMem, &T::releaseMem, 0);
};

template <>
struct ProxyClassOf<norda::BlockwiseNestedLoopJoin> {
   using type = proxy::BlockwiseNestedLoopJoin;
};

}
