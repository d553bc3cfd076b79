// A 64-bit hash of a run of 8-byte words, for signatures built from a few fixed-width fields.
#pragma once

#include <cstdint>

namespace norda {

// MurmurHash64A with seed 0 over the words [begin, end), which are taken whole (there are no
// tail bytes).
uint64_t hashWords(const uint64_t* begin, const uint64_t* end) noexcept;

}
