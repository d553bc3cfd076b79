// The start-up binding of the proxies of norda::RuntimeFunctions.
#include "cts/codegen/RuntimeFunctionsProxy.hpp"

namespace norda::codegen::proxy {

namespace {

const RuntimeFunctionUnitBinding startupBinding{&RuntimeFunctions::CinputBool::binding, &RuntimeFunctions::CinputBoolMask::binding,
                                                &RuntimeFunctions::CinputBoolKnownSafe::binding, &RuntimeFunctions::CinsertInSummary::binding};

}

}
