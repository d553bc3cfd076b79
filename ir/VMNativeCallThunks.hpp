// The entry thunks through which native code calls VM functions, one per Lambda signature.
#pragma once

#include <span>

namespace norda::codegen::vm {

// The thunk addresses in the order of the lambda_call opcodes: entry i serves the signature of
// opcode 1202 + i.
std::span<const void* const> getEntryThunks() noexcept;

}
