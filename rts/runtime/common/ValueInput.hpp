// The calling convention of the value input functions that read a value of a type from its binary form.
#pragma once

#include "rts/types/Type.hpp"
#include "infra/util/Data128.hpp"
#include "rts/types/RuntimeString.hpp"

namespace norda {

class StringAllocator;

// Reads one non-NULL value of the type from the input bytes and returns it in the type's storage
// form: the value in the type's width from byte 0, a double's bits, or a run-time string (whose
// bytes may be those of the input or come from the allocator). Bad input raises the function's
// own error. Allocator and type by reference, as generated code passes them to the functions' proxies.
using InputFunction = data128_t (*)(StringAllocator& allocator, const Type& type, RuntimeString input);

// The input read as one big-endian number of width bytes (1 to 8); 22P03 "incorrect binary data
// format" when the input has another length.
uint64_t readBigEndianInput(RuntimeString input, unsigned width);

}
