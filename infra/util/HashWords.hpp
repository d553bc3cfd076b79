// 64-bit hashes of runs of 8-byte words and of byte strings, for signatures and hash-consing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norda {

// MurmurHash64A with seed 0 over the words [begin, end), which are taken whole (there are no
// tail bytes).
uint64_t hashWords(const uint64_t* begin, const uint64_t* end) noexcept;

// The same over a contiguous container of words (std::vector, boost small_vector of any inline
// capacity); only its data pointer and element count are read.
template <class Words>
uint64_t hashWords(const Words& words) noexcept {
   return hashWords(words.data(), words.data() + words.size());
}

// MurmurHash64A with the given seed over length bytes; 8-byte blocks are read little-endian and
// the last 1 to 7 bytes are mixed in the standard way.
uint64_t hashBytes(const void* bytes, size_t length, uint64_t seed) noexcept;

}
