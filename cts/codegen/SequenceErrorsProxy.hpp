// The proxy of the errors sequences raise (norda::SequenceErrors) for generated code.
#pragma once

#include "cts/codegen/RuntimeFunctionProxy.hpp"
#include "rts/runtime/SequenceErrors.hpp"

namespace norda::codegen::proxy {

struct SequenceErrors {
   NORDA_RUNTIME_FUNCTION_PROXY(CthrowZeroStep, &norda::SequenceErrors::throwZeroStep, ir::FunctionFlags::NoReturn);
   NORDA_RUNTIME_FUNCTION_PROXY(CthrowTimestampOutOfRange, &norda::SequenceErrors::throwTimestampOutOfRange, ir::FunctionFlags::NoReturn);
};

}
