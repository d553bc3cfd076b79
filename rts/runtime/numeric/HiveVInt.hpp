// The variable-length integers of the lazy-binary columnar forms: a first byte from -112 to 127 is the value
// itself; a lower one gives the sign and the count of big-endian payload bytes that follow (a negative value's
// payload is its bitwise complement).
#pragma once

#include <cstdint>

namespace norda::hivevint {

// Room for the longest encoding: a marker byte and eight payload bytes.
constexpr unsigned maxSize = 9;

// Reads the integer at the start of the bytes, at most limit bytes in all; false when the bytes are empty, the
// marker asks for more bytes than limit allows or the payload runs past length. size receives the encoding's length.
bool read(const char* bytes, unsigned length, unsigned limit, int64_t& value, unsigned& size);

// Writes the shortest encoding of the value into out (at least maxSize bytes); returns its length.
unsigned write(int64_t value, char* out);

}
