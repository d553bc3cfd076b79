// The proxies of the korvane date readings (norda::KorvaneDates) for generated code.
#pragma once

#include "cts/codegen/RuntimeFunctionProxy.hpp"
#include "cts/codegen/StringAllocatorProxy.hpp"
#include "rts/runtime/KorvaneDates.hpp"

namespace norda::codegen::proxy {

struct KorvaneDates {
   using T = norda::KorvaneDates;
   // The settings choose the reading at every call, so none of them is pure.
   NORDA_RUNTIME_FUNCTION_PROXY(CkvIsDate, &T::kvIsDate, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CkvDate, &T::kvDate, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CkvDateTime, &T::kvDateTime, 0);
};

}
