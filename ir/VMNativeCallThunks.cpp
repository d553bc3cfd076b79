// The entry thunks of all Lambda signatures, instantiated from the signature table.
#include "ir/VMNativeCallThunks.hpp"

#include "ir/VMNativeCallMarshalling.hpp"
#include "ir/VMOpcode.hpp"

#include <iterator>

namespace norda::codegen::vm {

namespace {
using enum CallTypeCode;

#define NORDA_VM_THUNK_Call(...)
#define NORDA_VM_THUNK_LambdaCall(...) reinterpret_cast<const void*>(&EntryThunk<__VA_ARGS__>::enter),
#define NORDA_VM_NATIVE_CALL(opcode, family, signature, ...) NORDA_VM_THUNK_##family(__VA_ARGS__)
const void* const entryThunks[] = {
#include "ir/VMCallSignatures.inc"
};
#undef NORDA_VM_NATIVE_CALL
#undef NORDA_VM_THUNK_LambdaCall
#undef NORDA_VM_THUNK_Call
static_assert(std::size(entryThunks) == vmOpcodeCount - vmFirstLambdaCallOpcode);
}

std::span<const void* const> getEntryThunks() noexcept { return entryThunks; }

}
