// The VM's opcode catalogue: the numbers of all 1307 opcodes and their printed names.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace norda::codegen {

enum class VMOpcode : uint32_t {
#define NORDA_VM_OPCODE(enumerator, name) enumerator,
#include "ir/VMOpcodes.def"
#undef NORDA_VM_OPCODE
};

// Opcodes 327 to 1201 call a native function whose address the instruction holds, 1202 to 1306
// call through a norda::Lambda; their names are "call_" or "lambda_call_" and the signature.
inline constexpr uint32_t vmFirstNativeCallOpcode = 327;
inline constexpr uint32_t vmFirstLambdaCallOpcode = 1202;
inline constexpr uint32_t vmOpcodeCount = 1307;
static_assert(static_cast<uint32_t>(VMOpcode::AtomicCmpXchg64StrongSeqSeq) + 1 == vmFirstNativeCallOpcode);

// The printed name; empty for a number above 1306.
const char* getVMOpcodeName(uint32_t opcode) noexcept;
std::ostream& operator<<(std::ostream& out, VMOpcode opcode);

// The member of an opcode family of consecutive widths: family(VMOpcode::Add8, 2) is Add32.
constexpr VMOpcode familyMember(VMOpcode first, uint32_t offset) {
   return static_cast<VMOpcode>(static_cast<uint32_t>(first) + offset);
}

}
