// The start-up binding of the month-step sequence proxies.
#include "cts/codegen/proxy/MonthSequenceProxy.hpp"

namespace norda::codegen::proxy {

namespace {

const RuntimeFunctionUnitBinding startupBinding{&MonthSequence::CvalueAt::binding, &MonthSequence::Ccount::binding};

}

}
