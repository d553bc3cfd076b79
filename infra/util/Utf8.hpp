// UTF-8 validation and decoding of single sequences.
#pragma once

#include <cstdint>

namespace norda::utf8 {

// True when the bytes are well-formed UTF-8 without NUL bytes. On success
// hasHighCodePoint tells whether any code point is U+0300 or above (text
// below that never needs normalisation); on failure it is false.
bool isValid(const char* bytes, uint64_t length, bool& hasHighCodePoint);

// Decodes one already validated sequence of 2 to 6 bytes starting at lead;
// any other length gives 0.
uint32_t decodeSequence(const unsigned char* lead, unsigned char leadByte, unsigned length);

}
