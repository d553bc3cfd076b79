// The proxy of parallel LIMIT counting (norda::Limit) for generated code.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/ThreadStateContainerProxy.hpp"
#include "rts/runtime/query/Limit.hpp"

namespace norda::codegen::proxy {

// Gives generated code one proxy for each of four norda::Limit functions. All pass 0 as flags, so
// none is declared read-only. Their bindings are listed by name in LimitProxy.cpp, so a proxy
// added here needs an entry there too.
struct Limit {
   NORDA_RUNTIME_FUNCTION_PROXY(CreduceLimit, &norda::Limit::reduceLimit, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CisUsedUp, &norda::Limit::isUsedUp, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CwatchRowErrors, &norda::Limit::watchRowErrors, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CwatchRowErrorsAbove, &norda::Limit::watchRowErrorsAbove, 0);
};

}
