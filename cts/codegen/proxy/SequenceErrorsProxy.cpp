// The start-up binding of the sequence error proxy.
#include "cts/codegen/proxy/SequenceErrorsProxy.hpp"

namespace norda::codegen::proxy {

namespace {

const RuntimeFunctionUnitBinding startupBinding{&SequenceErrors::CthrowInvalidInterval::binding, &SequenceErrors::CthrowInconclusiveIntervalDirection::binding, &SequenceErrors::CthrowTimestampOutOfRange::binding};

}

}
