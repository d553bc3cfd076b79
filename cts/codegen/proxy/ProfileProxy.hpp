// The proxies of the profile trace (norda::Profile) that generated code calls at the ends of its regions.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "rts/runtime/query/Profile.hpp"

namespace norda::codegen::proxy {

struct Profile {
   using T = norda::Profile;
   NORDA_RUNTIME_FUNCTION_PROXY(CenterTraceScope, &T::enterTraceScope, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CleaveTraceScope, &T::leaveTraceScope, 0);
};

}
