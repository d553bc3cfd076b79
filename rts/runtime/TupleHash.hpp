// The mixing of a key tuple's packed 64-bit words into its hash: the one C++ form of what generated code emits
// for join, grouping and index keys (codegen::Hash::hashValues), used by the compile-time hash of constant tuples
// and by the run-time probes of generated hash tables.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norda {

struct TupleHash {
   static constexpr uint64_t multiplier = 0xC6A4A7935BD1E995ull;

   // The words mixed one after the other and finished; 0 for no words. Strings are hashed afterwards, each
   // seeded with this value.
   static uint64_t mixWords(const uint64_t* words, size_t count) noexcept {
      if (!count) return 0;
      uint64_t h = 0;
      for (size_t i = 0; i < count; ++i) {
         uint64_t k = words[i] * multiplier;
         k ^= k >> 47;
         k *= multiplier;
         h ^= k;
         h *= multiplier;
      }
      h ^= h >> 47;
      h *= multiplier;
      h ^= h >> 47;
      return h;
   }
};

}
