// MurmurHash64A over whole 8-byte words and over byte strings.
#include "infra/util/HashWords.hpp"

#include "infra/util/TranslationTable.hpp"

#include <string_view>

namespace norda {

// Hashes whole words in its own loop and leaves byte strings to the shared murmurHash64A.
uint64_t hashWords(const uint64_t* begin, const uint64_t* end) noexcept {
   constexpr uint64_t m = 0xc6a4a7935bd1e995ull;
   constexpr int r = 47;
   // The length in bytes enters the start value: three words give 24 * m, so runs of different
   // lengths start apart.
   uint64_t h = static_cast<uint64_t>(end - begin) * 8 * m;
   for (auto word = begin; word != end; ++word) {
      uint64_t k = *word * m;
      k ^= k >> r;
      k *= m;
      h = (h ^ k) * m;
   }
   h ^= h >> r;
   h *= m;
   h ^= h >> r;
   return h;
}

uint64_t hashBytes(const void* bytes, size_t length, uint64_t seed) noexcept {
   return i18n::murmurHash64A(std::string_view(static_cast<const char*>(bytes), length), seed);
}

}
