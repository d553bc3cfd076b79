// The vector policy of the kernels for CPUs with AVX-512 F, BW and VL: 64-byte vectors compared into mask registers
// and the passing rows compressed sixteen at a time. Included only by the kernel sources built with those instruction
// sets enabled (the policy has internal linkage like the loops); reached only when the CPU reports them.
#pragma once

#include "rts/datablock/BlockKernelLoops.hpp"

#include <immintrin.h>

namespace norda::datablock {
namespace {

struct Avx512 {
   static uint32_t evenBits(uint64_t x) { return static_cast<uint32_t>(_pext_u64(x, 0x5555555555555555ull)); }

   static constexpr uint32_t bytes = 64;

   static uint64_t interleave(uint32_t even, uint32_t odd) {
      return _pdep_u64(even, 0x5555555555555555ull) | _pdep_u64(odd, 0xAAAAAAAAAAAAAAAAull);
   }
   static void nibbleMasks(const uint8_t* at, const Constants& k, uint32_t& even, uint32_t& odd) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
      const __m256i low = _mm256_set1_epi8(static_cast<char>(k.low)), span = _mm256_set1_epi8(static_cast<char>(k.span)),
                    nibble = _mm256_set1_epi8(15);
      even = _mm256_cmple_epu8_mask(_mm256_and_si256(_mm256_sub_epi8(_mm256_and_si256(_mm256_srli_epi16(v, 4), nibble), low), nibble), span);
      odd = _mm256_cmple_epu8_mask(_mm256_and_si256(_mm256_sub_epi8(_mm256_and_si256(v, nibble), low), nibble), span);
   }

   template <ValueClass C>
   static constexpr bool vectorizes() {
      return storedWidth(C) <= 8;
   }

   template <unsigned Width>
   static __m512i broadcast(uint64_t v) {
      if constexpr (Width == 1) return _mm512_set1_epi8(static_cast<char>(v));
      else if constexpr (Width == 2) return _mm512_set1_epi16(static_cast<short>(v));
      else if constexpr (Width == 4) return _mm512_set1_epi32(static_cast<int>(v));
      else return _mm512_set1_epi64(static_cast<long long>(v));
   }

   template <ValueClass C>
   static __m512i keys(__m512i raw) {
      constexpr unsigned width = storedWidth(C);
      if constexpr (C == ValueClass::Bool8) return _mm512_maskz_mov_epi8(_mm512_test_epi8_mask(raw, raw), _mm512_set1_epi8(1));
      else if constexpr (C == ValueClass::Signed16 || C == ValueClass::Signed32 || C == ValueClass::Signed64)
         return _mm512_xor_si512(raw, broadcast<width>(uint64_t{1} << (8 * width - 1)));
      else if constexpr (C == ValueClass::Float32) {
         const __m512 f = _mm512_castsi512_ps(raw);
         const __m512i sign = broadcast<4>(0x80000000u);
         // Negative values invert every bit, the others set the sign bit.
         __m512i key = _mm512_mask_mov_epi32(_mm512_xor_si512(raw, sign), _mm512_cmplt_epi32_mask(raw, _mm512_setzero_si512()),
                                             _mm512_xor_si512(raw, _mm512_set1_epi32(-1)));
         key = _mm512_mask_mov_epi32(key, _mm512_cmp_ps_mask(f, f, _CMP_UNORD_Q), _mm512_set1_epi32(-1));
         return _mm512_mask_mov_epi32(key, _mm512_cmp_ps_mask(f, _mm512_setzero_ps(), _CMP_EQ_OQ), sign);
      } else if constexpr (C == ValueClass::Double64) {
         const __m512d f = _mm512_castsi512_pd(raw);
         const __m512i sign = broadcast<8>(0x8000000000000000u);
         __m512i key = _mm512_mask_mov_epi64(_mm512_xor_si512(raw, sign), _mm512_cmplt_epi64_mask(raw, _mm512_setzero_si512()),
                                             _mm512_xor_si512(raw, _mm512_set1_epi64(-1)));
         key = _mm512_mask_mov_epi64(key, _mm512_cmp_pd_mask(f, f, _CMP_UNORD_Q), _mm512_set1_epi64(-1));
         return _mm512_mask_mov_epi64(key, _mm512_cmp_pd_mask(f, _mm512_setzero_pd(), _CMP_EQ_OQ), sign);
      } else return raw;
   }

   template <ValueClass C, bool Sentinel>
   static uint64_t lanesMask(const uint8_t* at, const Constants& k) {
      constexpr unsigned width = storedWidth(C);
      const __m512i raw = _mm512_loadu_si512(at);
      const __m512i key = keys<C>(raw), low = broadcast<width>(k.low), span = broadcast<width>(k.span);
      const __m512i sentinel = broadcast<width>(k.sentinel);
      uint64_t pass;
      if constexpr (width == 1) {
         pass = _mm512_cmple_epu8_mask(_mm512_sub_epi8(key, low), span);
         if constexpr (Sentinel) pass &= _mm512_cmpneq_epu8_mask(raw, sentinel);
      } else if constexpr (width == 2) {
         pass = _mm512_cmple_epu16_mask(_mm512_sub_epi16(key, low), span);
         if constexpr (Sentinel) pass &= _mm512_cmpneq_epu16_mask(raw, sentinel);
      } else if constexpr (width == 4) {
         pass = _mm512_cmple_epu32_mask(_mm512_sub_epi32(key, low), span);
         if constexpr (Sentinel) pass &= _mm512_cmpneq_epu32_mask(raw, sentinel);
      } else {
         pass = _mm512_cmple_epu64_mask(_mm512_sub_epi64(key, low), span);
         if constexpr (Sentinel) pass &= _mm512_cmpneq_epu64_mask(raw, sentinel);
      }
      return pass;
   }

   // Sixteen rows at a time compressed into a register, only the entries of the rows that pass stored (a masked store:
   // the compressing store to memory is slow on some CPUs).
   static uint32_t* compactExactly(uint64_t mask, uint32_t base, uint32_t* out) {
      const __m512i offsets = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
      for (uint32_t group = 0; group < 64 && mask; group += 16, mask >>= 16) {
         const auto m = static_cast<__mmask16>(mask & 0xFFFF);
         const auto count = static_cast<uint32_t>(std::popcount(static_cast<uint32_t>(m)));
         const __m512i rows = _mm512_add_epi32(offsets, _mm512_set1_epi32(static_cast<int>(base + group)));
         _mm512_mask_storeu_epi32(out, static_cast<__mmask16>((1u << count) - 1), _mm512_maskz_compress_epi32(m, rows));
         out += count;
      }
      return out;
   }

   // Sixteen rows at a time compressed into a register and stored whole; the cursor advances by their count.
   static uint32_t* compact(uint64_t mask, uint32_t base, uint32_t* out) {
      const __m512i offsets = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
      for (uint32_t group = 0; group < 64; group += 16, mask >>= 16) {
         const auto m = static_cast<__mmask16>(mask & 0xFFFF);
         const __m512i rows = _mm512_add_epi32(offsets, _mm512_set1_epi32(static_cast<int>(base + group)));
         _mm512_storeu_si512(out, _mm512_maskz_compress_epi32(m, rows));
         out += std::popcount(static_cast<uint32_t>(m));
      }
      return out;
   }
};

}
}
