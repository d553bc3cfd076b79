// The proxies of the run-time string functions (norda::StringRuntime) that generated code calls.
#pragma once

#include "cts/codegen/CollatorProxy.hpp"
#include "cts/codegen/RuntimeFunctionProxy.hpp"
#include "rts/runtime/StringRuntime.hpp"

namespace norda::codegen::proxy {

struct StringRuntime {
   using T = norda::StringRuntime;
   // The hash of a string's bytes, or of its collation key under a collator, with a seed.
   NORDA_RUNTIME_FUNCTION_PROXY(ChashStringWithCollation, &T::hashStringWithCollation, ir::FunctionFlags::ReadOnly);
};

}
