// The values of packed 1-, 2- and 4-bit dictionary codes through a table of every code of the width, eight rows at a
// time in vector registers where the machine has them: taking each code out of its byte and looking it up row by row
// costs more than the rest of a scan's work on the row.
#pragma once

#include <cstdint>

namespace norda::datablock {

// Value i (a Word at values + i * sizeof(Word)) = table[code of row rows[i]], or of row first + i when rows is null,
// for the n rows, each below the rows whose codes data's byteCount bytes hold (filled from the most significant bit
// down); table holds 1 << Bits words. Returns the largest code read, which the caller checks against its dictionary.
template <unsigned Bits, class Word>
uint32_t decodePackedCodes(const uint8_t* data, uint64_t byteCount, const uint32_t* rows, uint32_t first, uint32_t n, const Word* table,
                           void* values);

}
