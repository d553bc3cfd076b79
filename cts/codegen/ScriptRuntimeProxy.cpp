// The start-up binding of the script run-time proxies and of the script text formatting's.
#include "cts/codegen/ScriptRuntimeProxy.hpp"

namespace norda::codegen::proxy {

namespace {

const RuntimeFunctionUnitBinding startupBinding{&ScriptRuntime::CenterFunction::binding, &ScriptRuntime::CclearState::binding,
                                                &ScriptRuntime::Csleep::binding, &ScriptRuntime::CrollBack::binding,
                                                &ScriptFormatting::CappendText::binding, &ScriptFormatting::CappendInteger::binding,
                                                &ScriptFormatting::CappendDouble::binding, &ScriptFormatting::Ccut::binding};

}

}
