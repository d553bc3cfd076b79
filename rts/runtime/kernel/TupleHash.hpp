// The default tuple hash in C++: the form of what generated code emits for join, grouping and index keys
// (codegen::Hash::hashValues with the default method), used by the compile-time hash of constant tuples and by
// the run-time probes of generated hash tables. The indexes of tables keep these values in their files, so they are bit-exact.
#pragma once

#include "rts/runtime/common/RuntimeFunctions.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace norda {

struct TupleHash {
   static_assert(std::endian::native == std::endian::little, "the tuple hash reads its words little-endian");

   // Two CRC-32C lanes run over the key's packed words: the low one from 0, the high one from this seed's
   // high half; the strings continue them (RuntimeFunctions::hash64crcString).
   static constexpr uint64_t seed = uint64_t{0x04C11DB7} << 32;
   // The lanes' result is spread over every bit by this product at the end.
   static constexpr uint64_t finalMultiplier = 0x2545F4914F6CDD1Dull;

   // The lanes after the words, high lane in the high half; the seed for no words.
   static uint64_t ofWords(const uint64_t* words, size_t count) noexcept {
      return RuntimeFunctions::hash64crc(words, count * sizeof(uint64_t), seed);
   }
   static constexpr uint64_t finish(uint64_t lanes) noexcept { return lanes * finalMultiplier; }
};

}
