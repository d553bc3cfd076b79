// The proxy of norda::EmbeddedPlan, through which a script function runs its embedded statements.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "rts/statement/EmbeddedPlan.hpp"

namespace norda::codegen::proxy {

struct EmbeddedPlan {
   NORDA_RUNTIME_FUNCTION_PROXY(Cexecute, &norda::EmbeddedPlan::execute, 0);
};

}
