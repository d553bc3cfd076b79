// Writing a native-call instruction: the operand forms that the VM's call handlers read.
#pragma once

#include "ir/VMCodeObject.hpp"

#include <cstdint>
#include <span>

namespace norda::codegen {

// Appends a call_ instruction (opcode from requireExternalCallOpcode) of the function at callee.
// resultSlot is ignored for a v result; argumentSlots holds the slots of the declared arguments in
// order, for an msret signature without the result pointer's position. Result and arguments
// together up to two values go into A and B, more into an operand list in the globals area. A
// slot count that does not fit the opcode's signature is an internal error (XX000).
uint32_t appendExternalCall(VMCodeObject& code, VMOpcode opcode, uint32_t resultSlot, std::span<const uint32_t> argumentSlots,
                            const void* callee);
// Appends a lambda_call_ instruction (opcode from requireLambdaCallOpcode) through the Lambda held
// at lambdaSlot.
uint32_t appendLambdaCall(VMCodeObject& code, VMOpcode opcode, uint32_t resultSlot, std::span<const uint32_t> argumentSlots,
                          uint32_t lambdaSlot);

}
