// Whole 8-bit codes sixteen rows at a time: the codes of a range by one load, those of listed rows within 64 bytes of
// the first one's by one load and a byte permute, others one by one; their entries from four registers by two
// two-register permutes and a blend.
#include "rts/datablock/ByteCodeDecode.hpp"

#include "infra/osdep/CpuInfo.hpp"

#include <immintrin.h>

#include <algorithm>

// The 512-bit intrinsics pass an undefined register as the lanes their masks would keep, which GCC 12 takes, once
// they are inlined, for a read of an uninitialised value.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace norda::datablock {

namespace {

// The sixteen rows' codes from rows[i] on, when they lie in the 64 bytes from the first one's and those in the data.
[[gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi")]] inline bool windowCodes(const uint8_t* data, uint64_t byteCount, const uint32_t* rows, uint32_t i, __m128i& codes) {
   const uint32_t base = rows[i];
   if (uint64_t{base} + 64 > byteCount) return false;
   const __m512i offsets = _mm512_sub_epi32(_mm512_loadu_si512(rows + i), _mm512_set1_epi32(static_cast<int>(base)));
   if (_mm512_cmpgt_epu32_mask(offsets, _mm512_set1_epi32(63)) != 0) return false;
   const __m512i window = _mm512_loadu_si512(data + base);
   codes = _mm512_castsi512_si128(_mm512_permutexvar_epi8(_mm512_castsi128_si512(_mm512_cvtepi32_epi8(offsets)), window));
   return true;
}

template <class Word>
[[gnu::target("avx512f,avx512bw,avx512vl,avx512vbmi")]] uint32_t decodeSixteens(const uint8_t* data, uint64_t byteCount, const uint32_t* rows, uint32_t first, uint32_t n,
                                               const int32_t (&table)[64], uint8_t* out, uint32_t& next) {
   const __m512i entries0 = _mm512_loadu_si512(table), entries1 = _mm512_loadu_si512(table + 16);
   const __m512i entries2 = _mm512_loadu_si512(table + 32), entries3 = _mm512_loadu_si512(table + 48);
   __m512i highest = _mm512_setzero_si512();
   uint32_t i = next;
   for (; i + 16 <= n; i += 16) {
      __m128i codeBytes;
      if (!rows) {
         if (uint64_t{first} + i + 16 > byteCount) break;
         codeBytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + first + i));
      } else if (!windowCodes(data, byteCount, rows, i, codeBytes)) {
         alignas(16) uint8_t listed[16];
         for (uint32_t k = 0; k < 16; ++k) listed[k] = data[rows[i + k]];
         codeBytes = _mm_load_si128(reinterpret_cast<const __m128i*>(listed));
      }
      const __m512i codes = _mm512_cvtepu8_epi32(codeBytes);
      highest = _mm512_max_epu32(highest, codes);
      // Bits 0-4 of a code choose among the 32 entries of a pair of registers, bit 5 the pair.
      const __m512i low = _mm512_permutex2var_epi32(entries0, codes, entries1);
      const __m512i high = _mm512_permutex2var_epi32(entries2, codes, entries3);
      const __m512i words = _mm512_mask_blend_epi32(_mm512_test_epi32_mask(codes, _mm512_set1_epi32(32)), low, high);
      if constexpr (sizeof(Word) == 4) {
         _mm512_storeu_si512(out + uint64_t{i} * 4, words);
      } else {
         _mm512_storeu_si512(out + uint64_t{i} * 8, _mm512_cvtepi32_epi64(_mm512_castsi512_si256(words)));
         _mm512_storeu_si512(out + uint64_t{i} * 8 + 64, _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(words, 1)));
      }
   }
   next = i;
   return _mm512_reduce_max_epu32(highest);
}

}

bool byteCodeTablesAvailable() { return CpuInfo::hasAvx512BytePermutes(); }

template <class Word>
uint32_t decodeByteCodes(const uint8_t* data, uint64_t byteCount, const uint32_t* rows, uint32_t first, uint32_t n, const int32_t (&table)[64],
                         void* values, uint32_t& next) {
   if (!byteCodeTablesAvailable()) return 0;
   return decodeSixteens<Word>(data, byteCount, rows, first, n, table, static_cast<uint8_t*>(values), next);
}

template uint32_t decodeByteCodes<uint32_t>(const uint8_t*, uint64_t, const uint32_t*, uint32_t, uint32_t, const int32_t (&)[64], void*, uint32_t&);
template uint32_t decodeByteCodes<uint64_t>(const uint8_t*, uint64_t, const uint32_t*, uint32_t, uint32_t, const int32_t (&)[64], void*, uint32_t&);

}

#pragma GCC diagnostic pop
