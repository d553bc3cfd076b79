// The proxies of the korvane date readings (norda::KorvaneDates) for generated code.
#pragma once

#include "cts/codegen/proxy/LocaleProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/StringAllocatorProxy.hpp"
#include "rts/runtime/datetime/DateParse.hpp"
#include "rts/runtime/datetime/KorvaneDates.hpp"

namespace norda::codegen::proxy {

struct KorvaneDates {
   using T = norda::KorvaneDates;
   // The settings choose the reading at every call, and the flags are written through their pointers, so none of
   // them is pure or read-only.
   NORDA_RUNTIME_FUNCTION_PROXY(CkvIsDate, &T::kvIsDate, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CkvDate, &T::kvDate, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CkvDateTime, &T::kvDateTime, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CkvMakeDate, &T::kvMakeDate, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CkvMakeTime, &T::kvMakeTime, 0);
   // Raises for a unit it does not count.
   NORDA_RUNTIME_FUNCTION_PROXY(CdateDiff, &T::dateDiff, 0);
   // The session's locale is read when the call names none.
   NORDA_RUNTIME_FUNCTION_PROXY(CdateParse, &norda::DateParse::dateParse, 0);
};

}
