// The proxies of norda::ScriptRuntime, the run-time functions of script functions.
#pragma once

#include "cts/codegen/builder/QueryContextProxy.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/StringAllocatorProxy.hpp"
#include "rts/runtime/script/ScriptRuntime.hpp"

namespace norda::codegen::proxy {

// Declares the proxies through which generated code enters a script function, clears its state,
// sleeps and rolls back.
struct ScriptRuntime {
   NORDA_RUNTIME_FUNCTION_PROXY(CenterFunction, &norda::ScriptRuntime::enterFunction, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CclearState, &norda::ScriptRuntime::clearState, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Csleep, &norda::ScriptRuntime::sleep, 0);
   // NoReturn tells the code generator that control does not come back, so nothing placed after
   // this call in the same path may be relied on to run.
   NORDA_RUNTIME_FUNCTION_PROXY(CrollBack, &norda::ScriptRuntime::rollBack, ir::FunctionFlags::NoReturn);
};


}
