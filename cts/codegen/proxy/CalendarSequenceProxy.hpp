// The proxy of the calendar-step timestamp sequences' run time (norda::CalendarSequence) for generated code.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "rts/runtime/datetime/CalendarSequence.hpp"

namespace norda::codegen::proxy {

struct CalendarSequence {
   NORDA_RUNTIME_FUNCTION_PROXY(Ccount, &norda::CalendarSequence::count, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CchunkStart, &norda::CalendarSequence::chunkStart, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Crelease, &norda::CalendarSequence::release, 0);
};

}
