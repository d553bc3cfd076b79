// Packed codes eight rows at a time: each code's byte is brought to the low byte of a lane, shifted to its bits, and
// its value taken from the table held in registers by lane permutes (a 64-bit table as its low and high halves).
#include "rts/datablock/PackedCodeDecode.hpp"

#include "infra/osdep/CpuInfo.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace norda::datablock {

namespace {

template <unsigned Bits>
uint32_t codeOf(const uint8_t* data, uint64_t row) {
   constexpr unsigned perByte = 8 / Bits;
   return (data[row / perByte] >> (8 - Bits - Bits * (row % perByte))) & ((1u << Bits) - 1);
}

// The eight codes' entries of a table of up to 16 words of 32 bits, entries 0-7 in low and 8-15 in high.
template <unsigned Bits>
[[gnu::target("avx2")]] inline __m256i lookUp(__m256i codes, __m256i low, __m256i high) {
   const __m256i fromLow = _mm256_permutevar8x32_epi32(low, codes);
   if constexpr (Bits < 4) return fromLow;
   const __m256i fromHigh = _mm256_permutevar8x32_epi32(high, codes);
   return _mm256_blendv_epi8(fromLow, fromHigh, _mm256_cmpgt_epi32(codes, _mm256_set1_epi32(7)));
}

// The groups of eight rows from i on while every row's word lies in the data; advances i past them and returns the
// largest code read. Eight rows whose codes lie in the 16 bytes from the first one's, as in a range or a list a
// restriction thinned, take their bytes from one load by a byte shuffle; others are gathered.
// Narrow: every 64-bit word of the table is its low half sign-extended, so that the low halves alone are looked up.
template <unsigned Bits, class Word, bool Narrow>
[[gnu::target("avx2")]] uint32_t decodeEights(const uint8_t* data, uint64_t byteCount, const uint32_t* rows, uint32_t first, uint32_t n,
                                              const Word* table, uint8_t* out, uint32_t& next) {
   constexpr unsigned perByte = 8 / Bits, entries = 1u << Bits;
   constexpr int byteShift = Bits == 1 ? 3 : Bits == 2 ? 2 : 1, bitShift = Bits == 1 ? 0 : Bits == 2 ? 1 : 2;
   // A gather reads four bytes from a code's byte: the rows whose byte is among the last three go one by one.
   if (byteCount < 4) return 0;
   const auto safeRows = static_cast<uint32_t>(std::min<uint64_t>((byteCount - 3) * perByte, 0x7FFFFFFF));
   uint32_t halves[2][16] = {};
   for (unsigned code = 0; code < entries; ++code) {
      uint64_t word = table[code];
      halves[0][code] = static_cast<uint32_t>(word);
      halves[1][code] = static_cast<uint32_t>(word >> 32);
   }
   const __m256i lowWords = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(halves[0]));
   const __m256i lowWordsHigh = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(halves[0] + 8));
   const __m256i highWords = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(halves[1]));
   const __m256i highWordsHigh = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(halves[1] + 8));
   const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
   const __m256i limit = _mm256_set1_epi32(static_cast<int>(safeRows));
   const __m256i mask = _mm256_set1_epi32(static_cast<int>(entries - 1));
   const __m256i top = _mm256_set1_epi32(static_cast<int>(8 - Bits));
   const __m256i within = _mm256_set1_epi32(static_cast<int>(perByte - 1));
   const __m256i fifteen = _mm256_set1_epi32(15);
   // A shuffle control byte with its top bit set clears its byte: each lane keeps only its code's byte, lowest.
   const __m256i lowByteOnly = _mm256_set1_epi32(static_cast<int>(0x80808000u));
   __m256i highest = _mm256_setzero_si256();
   uint32_t i = next;
   for (; i + 8 <= n; i += 8) {
      const __m256i row = rows ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + i))
                               : _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(first + i)), lanes);
      const __m256i bytes = _mm256_srli_epi32(row, byteShift);
      const __m256i shift = _mm256_sub_epi32(top, _mm256_slli_epi32(_mm256_and_si256(row, within), bitShift));
      const uint32_t firstByte = (rows ? rows[i] : first + i) >> byteShift;
      const __m256i offsets = _mm256_sub_epi32(bytes, _mm256_set1_epi32(static_cast<int>(firstByte)));
      __m256i words;
      if (uint64_t{firstByte} + 16 <= byteCount &&
          _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_max_epu32(offsets, fifteen), fifteen)) == -1) {
         const __m256i window = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + firstByte)));
         words = _mm256_shuffle_epi8(window, _mm256_or_si256(offsets, lowByteOnly));
      } else {
         // Rows below safeRows < 2^31 compare as signed numbers; a larger one fails the test and ends the groups.
         // The window above needs no such test: its sixteen bytes lie in the data, and so does every row's byte.
         if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(limit, row)) != -1 || _mm256_movemask_ps(_mm256_castsi256_ps(row)) != 0) break;
         words = _mm256_i32gather_epi32(reinterpret_cast<const int*>(data), bytes, 1);
      }
      const __m256i codes = _mm256_and_si256(_mm256_srlv_epi32(words, shift), mask);
      highest = _mm256_max_epu32(highest, codes);
      const __m256i low = lookUp<Bits>(codes, lowWords, lowWordsHigh);
      if constexpr (sizeof(Word) == 4) {
         _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + uint64_t{i} * 4), low);
      } else if constexpr (Narrow) {
         _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + uint64_t{i} * 8), _mm256_cvtepi32_epi64(_mm256_castsi256_si128(low)));
         _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + uint64_t{i} * 8 + 32), _mm256_cvtepi32_epi64(_mm256_extracti128_si256(low, 1)));
      } else {
         const __m256i high = lookUp<Bits>(codes, highWords, highWordsHigh);
         // Rows 0, 1, 4, 5 and 2, 3, 6, 7 as pairs of halves, then in order.
         const __m256i even = _mm256_unpacklo_epi32(low, high), odd = _mm256_unpackhi_epi32(low, high);
         _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + uint64_t{i} * 8), _mm256_permute2x128_si256(even, odd, 0x20));
         _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + uint64_t{i} * 8 + 32), _mm256_permute2x128_si256(even, odd, 0x31));
      }
   }
   next = i;
   uint32_t lanesHighest[8];
   _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanesHighest), highest);
   return *std::max_element(lanesHighest, lanesHighest + 8);
}

}

template <unsigned Bits, class Word>
uint32_t decodePackedCodes(const uint8_t* data, uint64_t byteCount, const uint32_t* rows, uint32_t first, uint32_t n, const Word* table,
                           void* values) {
   auto* out = static_cast<uint8_t*>(values);
   uint32_t i = 0, highest = 0;
   if (n >= 8 && CpuInfo::hasAvx2()) {
      bool narrow = true;
      for (unsigned code = 0; code < (1u << Bits); ++code)
         narrow = narrow && static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(table[code]))) == uint64_t{table[code]};
      highest = narrow ? decodeEights<Bits, Word, true>(data, byteCount, rows, first, n, table, out, i)
                       : decodeEights<Bits, Word, false>(data, byteCount, rows, first, n, table, out, i);
   }
   for (; i < n; ++i) {
      const uint32_t code = codeOf<Bits>(data, rows ? uint64_t{rows[i]} : uint64_t{first} + i);
      highest = std::max(highest, code);
      std::memcpy(out + uint64_t{i} * sizeof(Word), &table[code], sizeof(Word));
   }
   return highest;
}

template uint32_t decodePackedCodes<1, uint32_t>(const uint8_t*, uint64_t, const uint32_t*, uint32_t, uint32_t, const uint32_t*, void*);
template uint32_t decodePackedCodes<2, uint32_t>(const uint8_t*, uint64_t, const uint32_t*, uint32_t, uint32_t, const uint32_t*, void*);
template uint32_t decodePackedCodes<4, uint32_t>(const uint8_t*, uint64_t, const uint32_t*, uint32_t, uint32_t, const uint32_t*, void*);
template uint32_t decodePackedCodes<1, uint64_t>(const uint8_t*, uint64_t, const uint32_t*, uint32_t, uint32_t, const uint64_t*, void*);
template uint32_t decodePackedCodes<2, uint64_t>(const uint8_t*, uint64_t, const uint32_t*, uint32_t, uint32_t, const uint64_t*, void*);
template uint32_t decodePackedCodes<4, uint64_t>(const uint8_t*, uint64_t, const uint32_t*, uint32_t, uint32_t, const uint64_t*, void*);

}
