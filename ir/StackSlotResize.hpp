// The final size of a stack slot whose size is known only once the code that uses it exists: a function's state
// block, addressed by the code emitted before its last member was declared.
#pragma once

#include "ir/IRCodegen.hpp"

#include <cstdint>

namespace norda::codegen::ir {

// Gives a stack slot made with an element count its final count and alignment; before the function is compiled.
// XX000 for any other value, and for no elements.
void resizeStackSlot(IRCodegen& codegen, IRValue slot, uint32_t elementCount, uint8_t alignment);

}
