// Repair of ill-formed UTF-8: every bad byte or sequence becomes U+FFFD.
#pragma once

#include <cstdint>
#include <string>

namespace norda {

// The byte count repairUtf8Into writes for the input.
uint64_t repairedUtf8Length(const char* data, uint64_t length);

// Writes the repaired input into output, which has room for repairedUtf8Length(data, length)
// bytes: well-formed sequences are copied; NUL bytes, stray continuation bytes, bad lead bytes,
// cut-off sequences, overlong forms, surrogates and code points above U+10FFFF each become
// the three bytes EF BF BD.
void repairUtf8Into(const char* data, uint64_t length, char* output);

// A copy of the input when it is well-formed UTF-8 without NUL bytes, else its repaired form.
std::string makeValidUtf8(const char* data, uint64_t length);

}
