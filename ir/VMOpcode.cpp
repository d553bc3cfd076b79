// The printed names of the VM's opcodes.
#include "ir/VMOpcode.hpp"

#include <iterator>
#include <ostream>

namespace norda::codegen {

namespace {
// Maps an opcode number to its printed name through one table, filled from the general opcode list
// first and the native-call signatures after it, so the position of a name has to equal its opcode
// number.
constexpr const char* opcodeNames[] = {
#define NORDA_VM_OPCODE(enumerator, name) name,
#include "ir/VMOpcodes.def"
#undef NORDA_VM_OPCODE
#define NORDA_VM_NAME_PREFIX_Call "call_"
#define NORDA_VM_NAME_PREFIX_LambdaCall "lambda_call_"
#define NORDA_VM_NATIVE_CALL(opcode, family, signature, ...) NORDA_VM_NAME_PREFIX_##family signature,
#include "ir/VMCallSignatures.inc"
#undef NORDA_VM_NATIVE_CALL
#undef NORDA_VM_NAME_PREFIX_Call
#undef NORDA_VM_NAME_PREFIX_LambdaCall
};
// Stops the build when the two lists together add or lose an entry.
static_assert(std::size(opcodeNames) == vmOpcodeCount);
}

const char* getVMOpcodeName(uint32_t opcode) noexcept { return opcode < vmOpcodeCount ? opcodeNames[opcode] : ""; }

std::ostream& operator<<(std::ostream& out, VMOpcode opcode) {
   return out << getVMOpcodeName(static_cast<uint32_t>(opcode));
}

}
