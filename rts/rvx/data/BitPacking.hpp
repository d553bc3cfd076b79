// The packed layout of the encoded streams: fields of 1 to 24 bits, least significant bit first, in
// little-endian 32-bit words.
#pragma once

#include <cstdint>

namespace norda::rvx {

// Bytes that count fields of bits bits take, rounded up to whole words.
uint64_t packedBytes(uint32_t bits, uint64_t count);
// Writes the low bits of each of count codes; words must hold packedBytes(bits, count) bytes.
void packFields(uint32_t bits, uint64_t count, const uint32_t* codes, uint8_t* words);
// Reads count fields; words must hold packedBytes(bits, count) bytes.
void unpackFields(uint32_t bits, uint64_t count, const uint8_t* words, uint32_t* fields);
// Refuses a bit width outside 1 to 24 with the pack kernels' error.
void checkPackWidth(uint32_t bits);

}
