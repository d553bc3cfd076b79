// The proxy of the month-step timestamp sequences' run time (norda::MonthSequence) for generated code.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "rts/runtime/datetime/MonthSequence.hpp"

namespace norda::codegen::proxy {

struct MonthSequence {
   NORDA_RUNTIME_FUNCTION_PROXY(CvalueAt, &norda::MonthSequence::valueAt, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Ccount, &norda::MonthSequence::count, 0);
};

}
