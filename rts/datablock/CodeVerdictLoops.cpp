// Gathers of verdicts by code (eight lanes with AVX2, sixteen with AVX-512) and byte permutes over the map of an
// 8-bit dictionary (AVX-512 VBMI); the rows kept are compressed into place by a lane permute or compress.
#include "rts/datablock/CodeVerdictLoops.hpp"

#include <algorithm>
#include <array>
#include <bit>

#include <immintrin.h>

namespace norda::datablock {

namespace {

// The rows a narrower code's word is read for must lie this far from the codes' start: a listed row's code is the
// top of the word that ends with it, so that no read goes past the row's code.
template <unsigned Bits>
constexpr uint32_t firstGatheredRow = Bits == 32 ? 0 : 32 / Bits - 1;

// ---- AVX2 ----

// For each mask of eight lanes, the indexes of its set lanes in order, a nibble each from the lowest on.
constexpr auto setLaneNibbles = [] {
   std::array<uint32_t, 256> table{};
   for (uint32_t m = 0; m < 256; ++m)
      for (uint32_t lane = 0, k = 0; lane < 8; ++lane)
         if (m >> lane & 1) table[m] |= lane << (4 * k++);
   return table;
}();

template <unsigned Bits>
[[gnu::target("avx2")]] inline __m256i codesFrom8(const uint8_t* codes, uint32_t first) {
   if constexpr (Bits == 8) return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(codes + first)));
   else if constexpr (Bits == 16) return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + 2 * uint64_t{first})));
   else return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes + 4 * uint64_t{first}));
}

template <unsigned Bits>
[[gnu::target("avx2")]] inline __m256i codesOf8(const uint8_t* codes, __m256i rows) {
   constexpr int width = Bits / 8;
   const __m256i words = _mm256_i32gather_epi32(reinterpret_cast<const int*>(codes), _mm256_sub_epi32(rows, _mm256_set1_epi32(firstGatheredRow<Bits>)), width);
   return Bits == 32 ? words : _mm256_srli_epi32(words, 32 - Bits);
}

// The verdicts of eight codes, 0 for a code at or past the entries (at least one).
[[gnu::target("avx2")]] inline __m256i verdictsOf8(const VerdictCodes& c, __m256i codes) {
   const __m256i last = _mm256_set1_epi32(static_cast<int32_t>(c.entries - 1));
   const __m256i within = _mm256_cmpeq_epi32(_mm256_max_epu32(codes, last), last);
   const __m256i words = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(c.verdicts), codes, within, 1);
   return _mm256_and_si256(words, _mm256_set1_epi32(0xff));
}

// The lanes that pass, -1 where a lane has no verdict.
[[gnu::target("avx2")]] inline int32_t keptLanes8(__m256i verdict) {
   if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(verdict, _mm256_setzero_si256()))) return -1;
   return _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(verdict, _mm256_set1_epi32(2))));
}

// The lanes of rows that pass, moved to the front.
[[gnu::target("avx2")]] inline __m256i compress8(__m256i rows, uint32_t keep) {
   const __m256i shifts = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);
   const __m256i lanes = _mm256_and_si256(_mm256_srlv_epi32(_mm256_set1_epi32(static_cast<int32_t>(setLaneNibbles[keep])), shifts), _mm256_set1_epi32(15));
   return _mm256_permutevar8x32_epi32(rows, lanes);
}

template <unsigned Bits>
[[gnu::target("avx2")]] uint32_t rangeAvx2(const VerdictCodes& c, uint32_t first, uint32_t n, uint32_t*& out) {
   if (c.entries == 0) return 0;
   const __m256i eight = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
   uint32_t* at = out;
   uint32_t i = 0;
   for (; n - i >= 8; i += 8) {
      const int32_t keep = keptLanes8(verdictsOf8(c, codesFrom8<Bits>(c.codes, first + i)));
      if (keep < 0) break;
      const __m256i rows = _mm256_add_epi32(eight, _mm256_set1_epi32(static_cast<int32_t>(first + i)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), compress8(rows, static_cast<uint32_t>(keep)));
      at += std::popcount(static_cast<uint32_t>(keep));
   }
   out = at;
   return i;
}

// Sixteen listed rows a step as two groups of eight, so that the steps match the other levels'.
template <unsigned Bits>
[[gnu::target("avx2")]] uint32_t listedAvx2(const VerdictCodes& c, uint32_t* rows, uint32_t i, uint32_t n, uint32_t& kept) {
   if (c.entries == 0) return i;
   uint32_t k = kept;
   for (; n - i >= 16; i += 16) {
      const __m256i row0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + i));
      const __m256i row1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + i + 8));
      if constexpr (firstGatheredRow<Bits> > 0) {
         const __m256i least = _mm256_set1_epi32(firstGatheredRow<Bits>);
         const __m256i low = _mm256_min_epu32(row0, row1);
         if (!_mm256_testc_si256(_mm256_cmpeq_epi32(_mm256_max_epu32(low, least), low), _mm256_set1_epi32(-1))) break;
      }
      const int32_t keep0 = keptLanes8(verdictsOf8(c, codesOf8<Bits>(c.codes, row0)));
      const int32_t keep1 = keptLanes8(verdictsOf8(c, codesOf8<Bits>(c.codes, row1)));
      if (keep0 < 0 || keep1 < 0) break;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows + k), compress8(row0, static_cast<uint32_t>(keep0)));
      k += std::popcount(static_cast<uint32_t>(keep0));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows + k), compress8(row1, static_cast<uint32_t>(keep1)));
      k += std::popcount(static_cast<uint32_t>(keep1));
   }
   kept = k;
   return i;
}

// ---- AVX-512 ----

// The zero-masked forms of the intrinsics: the plain ones pass an undefined register, which GCC 12 takes for a read
// of an uninitialised value.
constexpr __mmask16 allLanes = 0xffff;

template <unsigned Bits>
[[gnu::target("avx512f")]] inline __m512i codesFrom16(const uint8_t* codes, uint32_t first) {
   if constexpr (Bits == 8) return _mm512_maskz_cvtepu8_epi32(allLanes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes + first)));
   else if constexpr (Bits == 16)
      return _mm512_maskz_cvtepu16_epi32(allLanes, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes + 2 * uint64_t{first})));
   else return _mm512_loadu_si512(codes + 4 * uint64_t{first});
}

template <unsigned Bits>
[[gnu::target("avx512f")]] inline __m512i codesOf16(const uint8_t* codes, __m512i rows) {
   constexpr int width = Bits / 8;
   const __m512i words = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), allLanes, _mm512_sub_epi32(rows, _mm512_set1_epi32(firstGatheredRow<Bits>)), codes, width);
   return Bits == 32 ? words : _mm512_maskz_srli_epi32(allLanes, words, 32 - Bits);
}

// The verdicts of sixteen codes, 0 for a code at or past the entries.
[[gnu::target("avx512f")]] inline __m512i verdictsOf16(const VerdictCodes& c, __m512i codes) {
   const __mmask16 within = _mm512_cmplt_epu32_mask(codes, _mm512_set1_epi32(static_cast<int32_t>(c.entries)));
   const __m512i words = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), within, codes, c.verdicts, 1);
   return _mm512_and_si512(words, _mm512_set1_epi32(0xff));
}

template <unsigned Bits>
[[gnu::target("avx512f")]] uint32_t rangeAvx512(const VerdictCodes& c, uint32_t first, uint32_t n, uint32_t*& out) {
   const __m512i sixteen = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
   const __m512i passes = _mm512_set1_epi32(2);
   uint32_t* at = out;
   uint32_t i = 0;
   for (; n - i >= 16; i += 16) {
      const __m512i verdict = verdictsOf16(c, codesFrom16<Bits>(c.codes, first + i));
      if (_mm512_testn_epi32_mask(verdict, verdict)) break;
      const __mmask16 keep = _mm512_cmpeq_epi32_mask(verdict, passes);
      const __m512i rows = _mm512_add_epi32(sixteen, _mm512_set1_epi32(static_cast<int32_t>(first + i)));
      _mm512_storeu_si512(at, _mm512_maskz_compress_epi32(keep, rows));
      at += std::popcount(static_cast<uint32_t>(keep));
   }
   out = at;
   return i;
}

template <unsigned Bits>
[[gnu::target("avx512f")]] uint32_t listedAvx512(const VerdictCodes& c, uint32_t* rows, uint32_t i, uint32_t n, uint32_t& kept) {
   const __m512i passes = _mm512_set1_epi32(2);
   uint32_t k = kept;
   for (; n - i >= 16; i += 16) {
      const __m512i row = _mm512_loadu_si512(rows + i);
      if constexpr (firstGatheredRow<Bits> > 0)
         if (_mm512_cmplt_epu32_mask(row, _mm512_set1_epi32(firstGatheredRow<Bits>))) break;
      const __m512i verdict = verdictsOf16(c, codesOf16<Bits>(c.codes, row));
      if (_mm512_testn_epi32_mask(verdict, verdict)) break;
      const __mmask16 keep = _mm512_cmpeq_epi32_mask(verdict, passes);
      _mm512_storeu_si512(rows + k, _mm512_maskz_compress_epi32(keep, row));
      k += std::popcount(static_cast<uint32_t>(keep));
   }
   kept = k;
   return i;
}

// 8-bit codes 64 a step: the map's bytes, as far as its entries (1 to 256) go, loaded once as four tables of 64,
// each step's verdicts looked up in them by byte permutes and its passing rows compressed into place. A code past
// the entries finds the table's 0, no verdict.
[[gnu::target("avx512f,avx512bw,avx512vbmi")]] uint32_t rangeBytePermutes(const VerdictCodes& c, uint32_t first, uint32_t n, uint32_t*& out) {
   if (c.entries == 0 || c.entries > 256) return 0;
   // The bytes of the map within its entries, by masked loads that read nothing past them.
   __mmask64 within[4];
   for (uint32_t t = 0; t < 4; ++t) {
      const uint32_t count = c.entries > 64 * t ? std::min(c.entries - 64 * t, 64u) : 0;
      within[t] = count == 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
   }
   const uint8_t* verdicts = c.verdicts;
   const __m512i t0 = _mm512_maskz_loadu_epi8(within[0], verdicts), t1 = _mm512_maskz_loadu_epi8(within[1], verdicts + 64),
                 t2 = _mm512_maskz_loadu_epi8(within[2], verdicts + 128), t3 = _mm512_maskz_loadu_epi8(within[3], verdicts + 192);
   const __m512i passes = _mm512_set1_epi8(2);
   const __m512i sixteen = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
   uint32_t* at = out;
   uint32_t i = 0;
   for (; n - i >= 64; i += 64) {
      const __m512i code = _mm512_loadu_si512(c.codes + first + i);
      // The low seven bits pick from a pair of tables, the top bit the pair.
      const __m512i verdict = _mm512_mask_blend_epi8(_mm512_movepi8_mask(code), _mm512_permutex2var_epi8(t0, code, t1),
                                                     _mm512_permutex2var_epi8(t2, code, t3));
      if (_mm512_testn_epi8_mask(verdict, verdict)) break;
      const __mmask64 keep = _mm512_cmpeq_epi8_mask(verdict, passes);
      for (uint32_t q = 0; q < 4; ++q) {
         const auto m = static_cast<__mmask16>(keep >> (16 * q));
         const __m512i rows = _mm512_add_epi32(sixteen, _mm512_set1_epi32(static_cast<int32_t>(first + i + 16 * q)));
         _mm512_storeu_si512(at, _mm512_maskz_compress_epi32(m, rows));
         at += std::popcount(static_cast<uint32_t>(m));
      }
   }
   out = at;
   return i;
}

bool permutesBytes() {
   static const bool has = [] {
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
   }();
   return has;
}

constexpr CodeVerdictLoops avx2Loops[3] = {{&rangeAvx2<8>, &listedAvx2<8>, 8}, {&rangeAvx2<16>, &listedAvx2<16>, 8}, {&rangeAvx2<32>, &listedAvx2<32>, 8}};
constexpr CodeVerdictLoops avx512Loops[3] = {
   {&rangeAvx512<8>, &listedAvx512<8>, 16}, {&rangeAvx512<16>, &listedAvx512<16>, 16}, {&rangeAvx512<32>, &listedAvx512<32>, 16}};
constexpr CodeVerdictLoops bytePermuteLoops = {&rangeBytePermutes, &listedAvx512<8>, 64};

}

const CodeVerdictLoops* codeVerdictLoops(KernelCpuLevel level, unsigned bits) {
   const uint32_t width = bits == 8 ? 0 : bits == 16 ? 1 : 2;
   if (level == KernelCpuLevel::Avx512Vbmi2 && bits == 8 && permutesBytes()) return &bytePermuteLoops;
   if (level >= KernelCpuLevel::Avx512) return &avx512Loops[width];
   if (level >= KernelCpuLevel::Avx2) return &avx2Loops[width];
   return nullptr;
}

}
