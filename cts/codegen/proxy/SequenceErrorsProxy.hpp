// The proxy of the errors sequences raise (norda::SequenceErrors) for generated code.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "rts/runtime/datetime/SequenceErrors.hpp"

namespace norda::codegen::proxy {

// Gives generated code the calls that raise the interval and timestamp errors of sequences.
struct SequenceErrors {
   // Like the two below, flagged NoReturn because it leaves by raising: the calling path ends
   // here, and no result value has to be supplied after it.
   NORDA_RUNTIME_FUNCTION_PROXY(CthrowInvalidInterval, &norda::SequenceErrors::throwInvalidInterval, ir::FunctionFlags::NoReturn);
   NORDA_RUNTIME_FUNCTION_PROXY(CthrowInconclusiveIntervalDirection, &norda::SequenceErrors::throwInconclusiveIntervalDirection, ir::FunctionFlags::NoReturn);
   NORDA_RUNTIME_FUNCTION_PROXY(CthrowTimestampOutOfRange, &norda::SequenceErrors::throwTimestampOutOfRange, ir::FunctionFlags::NoReturn);
};

}
