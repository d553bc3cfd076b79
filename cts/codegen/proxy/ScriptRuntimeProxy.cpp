// The start-up binding of the script run-time proxies.
#include "cts/codegen/proxy/ScriptRuntimeProxy.hpp"

namespace norda::codegen::proxy {

namespace {

const RuntimeFunctionUnitBinding startupBinding{&ScriptRuntime::CenterFunction::binding, &ScriptRuntime::CclearState::binding,
                                                &ScriptRuntime::Csleep::binding, &ScriptRuntime::CrollBack::binding};

}

}
