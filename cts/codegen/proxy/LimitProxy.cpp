// The start-up binding of the LIMIT counting proxy.
#include "cts/codegen/proxy/LimitProxy.hpp"

namespace norda::codegen::proxy {

namespace {

const RuntimeFunctionUnitBinding startupBinding{&Limit::CreduceLimit::binding, &Limit::CisUsedUp::binding, &Limit::CwatchRowErrors::binding,
                                                 &Limit::CwatchRowErrorsAbove::binding};

}

}
