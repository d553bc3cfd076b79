// How a cast from text treats text that is not a valid literal.
#pragma once

#include <cstdint>

namespace norda::codegen {

// Any other value counts as Raise.
enum class InputErrorMode : uint32_t {
   // The call raises the invalid-input error at run time.
   Raise = 0,
   // The call sets a failure flag that the caller receives as a value.
   Mask = 1,
   // The text is known to be valid: no check is made.
   KnownSafe = 2
};

}
