// Widening 16-bit codes to 32 bits: eight lanes at a time where the processor has AVX2, one by one otherwise.
#include "rts/datablock/CodeWidening.hpp"

#include "infra/osdep/CpuInfo.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace norda::datablock {

namespace {

// The groups of eight codes from i on; advances i past them and returns their largest.
[[gnu::target("avx2")]] uint32_t widenEights(const uint8_t* data, uint32_t n, uint32_t* codes, uint32_t& next) {
   __m256i highest = _mm256_setzero_si256();
   uint32_t i = next;
   for (; i + 8 <= n; i += 8) {
      const __m256i wide = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + uint64_t{i} * 2)));
      highest = _mm256_max_epu32(highest, wide);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(codes + i), wide);
   }
   next = i;
   uint32_t lanes[8];
   _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), highest);
   return *std::max_element(lanes, lanes + 8);
}

}

uint32_t widenCodes16(const uint8_t* data, uint32_t n, uint32_t* codes) {
   uint32_t i = 0, highest = 0;
   if (n >= 8 && CpuInfo::hasAvx2()) highest = widenEights(data, n, codes, i);
   for (; i < n; ++i) {
      uint16_t code;
      std::memcpy(&code, data + uint64_t{i} * 2, 2);
      codes[i] = code;
      highest = std::max<uint32_t>(highest, code);
   }
   return highest;
}

}
