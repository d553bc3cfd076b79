// The start-up binding of the embedded plan proxy.
#include "cts/codegen/proxy/EmbeddedPlanProxy.hpp"

namespace norda::codegen::proxy {

namespace {

const RuntimeFunctionUnitBinding startupBinding{&EmbeddedPlan::Cexecute::binding};

}

}
