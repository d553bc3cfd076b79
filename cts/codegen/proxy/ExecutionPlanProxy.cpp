// The class type of the execution plan, built once per process, and the start-up binding of its proxy.
#include "cts/codegen/proxy/ExecutionPlanProxy.hpp"

#include "cts/codegen/builder/OpaqueClassType.hpp"

namespace norda::codegen::proxy {

namespace {

const RuntimeFunctionUnitBinding startupBinding{&ExecutionPlan::Cexecute::binding};

}

ir::Type ExecutionPlan::getType() { return opaqueClassType<norda::codegen::ExecutionPlan>("norda::codegen::ExecutionPlan"); }

}
