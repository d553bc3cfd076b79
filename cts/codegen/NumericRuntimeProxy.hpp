// The proxies of the numeric run-time functions (norda::NumericRuntime) that generated code calls.
#pragma once

#include "cts/codegen/RuntimeFunctionProxy.hpp"
#include "rts/runtime/NumericRuntime.hpp"

namespace norda::codegen::proxy {

struct NumericRuntime {
   using T = norda::NumericRuntime;
   // The square roots by the type of the value: bigint, integer, numeric (value, ten to the power of its
   // scale) and double precision.
   NORDA_RUNTIME_FUNCTION_PROXY(Cbisqrt, &T::bisqrt, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cisqrt, &T::isqrt, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cnsqrt, &T::nsqrt, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cfsqrt, &T::fsqrt, 0);
};

}
