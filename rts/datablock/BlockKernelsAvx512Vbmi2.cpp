// The plain-value kernels for CPUs with AVX-512 VBMI2 beside F, BW and VL: the tests of the AVX-512 policy, and the
// passing rows of each step of 64 compressed as byte offsets in one instruction, then widened to rows sixteen at a
// time. Sixteen 32-bit compressions per 64 rows, each store waiting for the count before it, held the narrow classes
// far below the memory's speed; here the four stores of a step depend on nothing but the step's one compression.
// Built with those instruction sets enabled; reached only when the CPU reports them.
#include "rts/datablock/BlockKernelsAvx512.hpp"

namespace norda::datablock {
namespace {

struct Avx512Vbmi2 : Avx512 {
   // The offsets 0 to 63 of the rows whose bit is set, in the low bytes of the result.
   static __m512i passingOffsets(uint64_t mask) {
      const __m512i offsets = _mm512_setr_epi64(0x0706050403020100, 0x0F0E0D0C0B0A0908, 0x1716151413121110, 0x1F1E1D1C1B1A1918,
                                                0x2726252423222120, 0x2F2E2D2C2B2A2928, 0x3736353433323130, 0x3F3E3D3C3B3A3938);
      return _mm512_maskz_compress_epi8(mask, offsets);
   }
   // Rows 16 * Quarter to 16 * Quarter + 15 of the compressed offsets, as rows from base. (The zero-masking forms with
   // every lane set: the plain ones and the cast start from an undefined vector, which GCC 12 reports as uninitialized.)
   template <int Quarter>
   static __m512i rowsOf(__m512i offsets, __m512i base) {
      return _mm512_add_epi32(_mm512_maskz_cvtepu8_epi32(0xFFFF, _mm512_maskz_extracti32x4_epi32(0xF, offsets, Quarter)), base);
   }

   // All 64 entries stored whole; the cursor advances by the rows that pass.
   static uint32_t* compact(uint64_t mask, uint32_t base, uint32_t* out) {
      const __m512i offsets = passingOffsets(mask), b = _mm512_set1_epi32(static_cast<int>(base));
      _mm512_storeu_si512(out, rowsOf<0>(offsets, b));
      _mm512_storeu_si512(out + 16, rowsOf<1>(offsets, b));
      _mm512_storeu_si512(out + 32, rowsOf<2>(offsets, b));
      _mm512_storeu_si512(out + 48, rowsOf<3>(offsets, b));
      return out + std::popcount(mask);
   }

   // Only the entries of the rows that pass, through masked stores.
   static uint32_t* compactExactly(uint64_t mask, uint32_t base, uint32_t* out) {
      const __m512i offsets = passingOffsets(mask), b = _mm512_set1_epi32(static_cast<int>(base));
      const auto count = static_cast<uint32_t>(std::popcount(mask));
      // The lanes that hold rows: the first count of the 64, sixteen per quarter.
      const uint64_t held = _bzhi_u64(~uint64_t{0}, count);
      auto lanes = [held](uint32_t q) { return static_cast<__mmask16>(held >> (16 * q)); };
      _mm512_mask_storeu_epi32(out, lanes(0), rowsOf<0>(offsets, b));
      _mm512_mask_storeu_epi32(out + 16, lanes(1), rowsOf<1>(offsets, b));
      _mm512_mask_storeu_epi32(out + 32, lanes(2), rowsOf<2>(offsets, b));
      _mm512_mask_storeu_epi32(out + 48, lanes(3), rowsOf<3>(offsets, b));
      return out + count;
   }
};

}

const PlainKernels* plainKernelTableAvx512Vbmi2() { return levelTable<Avx512Vbmi2>; }
const PackedCodeKernels& packedCodeKernelsAvx512Vbmi2() { return packedTable<Avx512Vbmi2>; }

}
