// The limits the code container puts on compiled modules: the stack size of their functions.
#pragma once

#include "infra/util/Setting.hpp"

#include <cstdint>
#include <optional>

namespace norda::codegen {

extern Setting<unsigned long long> maxFunctionStackSize; // max_function_stack_size

// Refuses a compiled module whose largest stack frame (none when the backend does not know it)
// exceeds max_function_stack_size: norda::RuntimeException 53400.
void checkFunctionStackSize(std::optional<uint64_t> largestStackSize);

}
