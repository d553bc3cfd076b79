// Whole 16-bit dictionary codes of a range of rows widened to the 32-bit codes scans test, eight at a time where the
// machine has eight-lane vectors: a code filter reads a date column's codes for every stretch it thins.
#pragma once

#include <cstdint>

namespace norda::datablock {

// codes[i] = the 16-bit code stored at data + 2 * i, for the n codes; returns the largest.
uint32_t widenCodes16(const uint8_t* data, uint32_t n, uint32_t* codes);

}
