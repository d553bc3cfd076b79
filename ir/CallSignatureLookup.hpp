// The native call signatures of IR functions and Lambda calls, and the registry lookups of the VM
// translation, which report a missing signature and fail the compilation.
#pragma once

#include "ir/CallSignature.hpp"
#include "ir/IRContainer.hpp"
#include "ir/VMOpcode.hpp"

namespace norda::codegen {

// From a declaration or definition: signed 8- and 16-bit kinds give s8 and s16, and a member
// function returning a 16-byte value through its result pointer gives msret, p, msret and then its
// further parameters.
CallSignature getFunctionSignature(const ir::FunctionInfo& function);
// What native callers of a VM function use: its kinds without signedness, as Lambda calls have them.
CallSignature getLambdaEntrySignature(const ir::FunctionInfo& function);
// From a calllambda instruction: its result kind and its arguments' kinds, without signedness.
CallSignature getLambdaCallSignature(const ir::IRContainer& container, ir::IRValue instruction);

// Each either yields its value or logs the missing signature ("vm-backend-lambda-signature-missing",
// "vm-backend-ext-call-signature-missing", "vm-backend-lambda-call-signature-missing") and raises
// XX000, which fails the compilation of that query and nothing else.
const void* requireLambdaEntryThunk(CallSignature functionSignature);
VMOpcode requireExternalCallOpcode(const ir::FunctionInfo& callee);
VMOpcode requireLambdaCallOpcode(CallSignature callSignature);

}
