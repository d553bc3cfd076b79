// The start-up binding of the numeric run time's proxies.
#include "cts/codegen/NumericRuntimeProxy.hpp"

namespace norda::codegen::proxy {

namespace {

const RuntimeFunctionUnitBinding startupBinding{&NumericRuntime::Cbisqrt::binding, &NumericRuntime::Cisqrt::binding,
                                                &NumericRuntime::Cnsqrt::binding, &NumericRuntime::Cfsqrt::binding};

}

}
