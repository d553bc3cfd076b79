// The values of whole 8-bit dictionary codes through a table of 64 entries of 32 bits, sixteen rows at a time in
// 512-bit registers where the machine has them, else in 256-bit ones: each row's code load, its test against the
// dictionary and the entry's load cost more than the rest of a scan's work on the row.
#pragma once

#include <cstdint>

namespace norda::datablock {

// Whether decodeByteCodes decodes any row on this machine.
bool byteCodeTablesAvailable();

// Value i (a Word at values + i * sizeof(Word), the entry sign-extended where Word has 64 bits) = table[code of row
// rows[i]], or of row first + i when rows is null, for the rows from next on in groups of sixteen; each row lies below
// byteCount, the rows whose codes data holds, one byte each. Codes of 64 and more read table[code % 64]. Advances next
// past the rows decoded and returns the largest code read, which the caller checks against its dictionary.
template <class Word>
uint32_t decodeByteCodes(const uint8_t* data, uint64_t byteCount, const uint32_t* rows, uint32_t first, uint32_t n, const int32_t (&table)[64],
                         void* values, uint32_t& next);

// The same through 256-bit registers alone, where the machine has them (else it decodes nothing), whatever else it
// has: the path of machines without the 512-bit byte permutes, open to tests on machines with them.
template <class Word>
uint32_t decodeByteCodesIn256Bits(const uint8_t* data, uint64_t byteCount, const uint32_t* rows, uint32_t first, uint32_t n,
                                  const int32_t (&table)[64], void* values, uint32_t& next);

}
