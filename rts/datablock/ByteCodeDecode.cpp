// Whole 8-bit codes sixteen rows at a time. With 512-bit registers: the codes of a range by one load, those of listed
// rows within 64 bytes of the first one's by one load and a byte permute, others one by one; their entries from four
// registers by two two-register permutes and a blend. With 256-bit registers alone: listed rows within 32 bytes of
// the first one's by one load and two byte shuffles, and the entries byte by byte, each byte of the 64 entries in four
// registers of sixteen, chosen by byte shuffles and two blends; entries that all fit 16 bits take two of the bytes.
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

// Byte b of the 64 entries in four registers of sixteen, entries 16k to 16k + 15 in planes[k].
struct BytePlane {
   __m128i planes[4];
};

[[gnu::target("avx2")]] inline BytePlane bytePlane(const int32_t (&table)[64], unsigned b) {
   alignas(16) uint8_t bytes[64];
   for (unsigned code = 0; code < 64; ++code) bytes[code] = static_cast<uint8_t>(static_cast<uint32_t>(table[code]) >> (8 * b));
   BytePlane plane;
   for (unsigned k = 0; k < 4; ++k) plane.planes[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k));
   return plane;
}

// Byte b of the entries of sixteen codes below 64; bit4 and bit5 hold the codes' bits 4 and 5 as their bytes' top bits.
[[gnu::target("avx2")]] inline __m128i lookUpBytes(const BytePlane& plane, __m128i codes, __m128i bit4, __m128i bit5) {
   const __m128i low = _mm_blendv_epi8(_mm_shuffle_epi8(plane.planes[0], codes), _mm_shuffle_epi8(plane.planes[1], codes), bit4);
   const __m128i high = _mm_blendv_epi8(_mm_shuffle_epi8(plane.planes[2], codes), _mm_shuffle_epi8(plane.planes[3], codes), bit4);
   return _mm_blendv_epi8(low, high, bit5);
}

// The codes of the sixteen listed rows from rows[i] on, when they lie in the 32 bytes from the first one's and those
// in the data.
[[gnu::target("avx2")]] inline bool windowCodes32(const uint8_t* data, uint64_t byteCount, const uint32_t* rows, uint32_t i, __m128i& codes) {
   const uint32_t base = rows[i];
   if (uint64_t{base} + 32 > byteCount) return false;
   const __m256i bases = _mm256_set1_epi32(static_cast<int>(base)), last = _mm256_set1_epi32(31);
   const __m256i low = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + i)), bases);
   const __m256i high = _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + i + 8)), bases);
   // Rows before the first one give offsets beyond 31 as unsigned numbers.
   const __m256i within = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_min_epu32(low, last), low), _mm256_cmpeq_epi32(_mm256_min_epu32(high, last), high));
   if (_mm256_movemask_epi8(within) != -1) return false;
   // The sixteen offsets as bytes in row order: the packs work per 128-bit lane, the permute puts the lanes in order.
   const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(low, high), 0xD8);
   const __m128i offsets = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
   const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + base));
   const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + base + 16));
   // Offsets of 16 and more have bit 4 set: it becomes the top bit that chooses the second sixteen bytes.
   codes = _mm_blendv_epi8(_mm_shuffle_epi8(first, offsets), _mm_shuffle_epi8(second, offsets), _mm_slli_epi16(offsets, 3));
   return true;
}

// Wide: the entries need more than their low 16 bits (as a signed number).
template <class Word, bool Wide>
[[gnu::target("avx2")]] uint32_t decodeSixteensAvx2(const uint8_t* data, uint64_t byteCount, const uint32_t* rows, uint32_t first, uint32_t n,
                                                 const int32_t (&table)[64], uint8_t* out, uint32_t& next) {
   const BytePlane byte0 = bytePlane(table, 0), byte1 = bytePlane(table, 1);
   BytePlane byte2{}, byte3{};
   if constexpr (Wide) {
      byte2 = bytePlane(table, 2);
      byte3 = bytePlane(table, 3);
   }
   const __m128i sixBits = _mm_set1_epi8(63);
   __m128i highest = _mm_setzero_si128();
   uint32_t i = next;
   for (; i + 16 <= n; i += 16) {
      __m128i codeBytes;
      if (!rows) {
         if (uint64_t{first} + i + 16 > byteCount) break;
         codeBytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + first + i));
      } else if (!windowCodes32(data, byteCount, rows, i, codeBytes)) {
         alignas(16) uint8_t listed[16];
         for (uint32_t k = 0; k < 16; ++k) listed[k] = data[rows[i + k]];
         codeBytes = _mm_load_si128(reinterpret_cast<const __m128i*>(listed));
      }
      highest = _mm_max_epu8(highest, codeBytes);
      // Codes of 64 and more read the entry of their low six bits; the shuffles use bits 0-3 (bit 7 is clear).
      const __m128i codes = _mm_and_si128(codeBytes, sixBits);
      const __m128i bit4 = _mm_slli_epi16(codes, 3), bit5 = _mm_slli_epi16(codes, 2);
      const __m128i b0 = lookUpBytes(byte0, codes, bit4, bit5), b1 = lookUpBytes(byte1, codes, bit4, bit5);
      const __m128i lowHalves[2] = {_mm_unpacklo_epi8(b0, b1), _mm_unpackhi_epi8(b0, b1)};
      uint8_t* at = out + uint64_t{i} * sizeof(Word);
      if constexpr (Wide) {
         const __m128i b2 = lookUpBytes(byte2, codes, bit4, bit5), b3 = lookUpBytes(byte3, codes, bit4, bit5);
         const __m128i highHalves[2] = {_mm_unpacklo_epi8(b2, b3), _mm_unpackhi_epi8(b2, b3)};
         for (int h = 0; h < 2; ++h) {
            const __m128i quarters[2] = {_mm_unpacklo_epi16(lowHalves[h], highHalves[h]), _mm_unpackhi_epi16(lowHalves[h], highHalves[h])};
            for (int q = 0; q < 2; ++q) {
               uint8_t* to = at + (4 * (2 * h + q)) * sizeof(Word);
               if constexpr (sizeof(Word) == 4)
                  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), quarters[q]);
               else
                  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_cvtepi32_epi64(quarters[q]));
            }
         }
      } else {
         for (int h = 0; h < 2; ++h) {
            uint8_t* to = at + 8 * h * sizeof(Word);
            if constexpr (sizeof(Word) == 4) {
               _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_cvtepi16_epi32(lowHalves[h]));
            } else {
               _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_cvtepi16_epi64(lowHalves[h]));
               _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32), _mm256_cvtepi16_epi64(_mm_srli_si128(lowHalves[h], 8)));
            }
         }
      }
   }
   next = i;
   // The largest byte: each step keeps the larger of the lanes and the lanes shifted down.
   highest = _mm_max_epu8(highest, _mm_srli_si128(highest, 8));
   highest = _mm_max_epu8(highest, _mm_srli_si128(highest, 4));
   highest = _mm_max_epu8(highest, _mm_srli_si128(highest, 2));
   highest = _mm_max_epu8(highest, _mm_srli_si128(highest, 1));
   return static_cast<uint32_t>(_mm_cvtsi128_si32(highest) & 0xFF);
}

// Whether every entry is its low 16 bits sign-extended.
bool entriesFitSixteenBits(const int32_t (&table)[64]) {
   return std::all_of(std::begin(table), std::end(table), [](int32_t entry) { return entry >= -32768 && entry <= 32767; });
}

}

bool byteCodeTablesAvailable() { return CpuInfo::hasAvx512BytePermutes() || CpuInfo::hasAvx2(); }

template <class Word>
uint32_t decodeByteCodes(const uint8_t* data, uint64_t byteCount, const uint32_t* rows, uint32_t first, uint32_t n, const int32_t (&table)[64],
                         void* values, uint32_t& next) {
   if (CpuInfo::hasAvx512BytePermutes()) return decodeSixteens<Word>(data, byteCount, rows, first, n, table, static_cast<uint8_t*>(values), next);
   return decodeByteCodesIn256Bits<Word>(data, byteCount, rows, first, n, table, values, next);
}

template <class Word>
uint32_t decodeByteCodesIn256Bits(const uint8_t* data, uint64_t byteCount, const uint32_t* rows, uint32_t first, uint32_t n,
                                  const int32_t (&table)[64], void* values, uint32_t& next) {
   if (!CpuInfo::hasAvx2()) return 0;
   auto* out = static_cast<uint8_t*>(values);
   if (entriesFitSixteenBits(table)) return decodeSixteensAvx2<Word, false>(data, byteCount, rows, first, n, table, out, next);
   return decodeSixteensAvx2<Word, true>(data, byteCount, rows, first, n, table, out, next);
}

template uint32_t decodeByteCodes<uint32_t>(const uint8_t*, uint64_t, const uint32_t*, uint32_t, uint32_t, const int32_t (&)[64], void*, uint32_t&);
template uint32_t decodeByteCodes<uint64_t>(const uint8_t*, uint64_t, const uint32_t*, uint32_t, uint32_t, const int32_t (&)[64], void*, uint32_t&);
template uint32_t decodeByteCodesIn256Bits<uint32_t>(const uint8_t*, uint64_t, const uint32_t*, uint32_t, uint32_t, const int32_t (&)[64], void*, uint32_t&);
template uint32_t decodeByteCodesIn256Bits<uint64_t>(const uint8_t*, uint64_t, const uint32_t*, uint32_t, uint32_t, const int32_t (&)[64], void*, uint32_t&);

}

#pragma GCC diagnostic pop
