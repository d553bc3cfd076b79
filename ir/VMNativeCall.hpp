// The VM's native-call instructions: one typed handler per signature of the generated signature
// table, which the interpreter dispatches to by opcode.
#pragma once

#include "ir/CallSignature.hpp"
#include "ir/VMCodeObject.hpp"

#include <cstdint>

namespace norda::codegen::vm {

// call_: a native function whose address the instruction holds; lambda_call_: through the
// norda::Lambda held in slot C.
enum class VMCallFamily : uint8_t { Call, LambdaCall };

// Executes one native-call instruction of the signature Result(Arguments...) on a register file:
// loads the arguments from their slots (operands A and B, or the operand list in the globals area
// when result and arguments are three values or more), makes the one native call and stores the
// result at slot A. Exceptions of the callee pass unchanged.
template <VMCallFamily Family, CallTypeCode Result, CallTypeCode... Arguments>
struct NativeCall {
   static void execute(const VMInstruction& instruction, uint8_t* registers, const uint8_t* globals);
};

}
