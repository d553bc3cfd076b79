// The plain-value kernels for CPUs with AVX2 and BMI2: lanes of every width up to 64 bits in 32-byte vectors.
// Built with those instruction sets enabled; reached only when the CPU reports them.
#include "rts/datablock/BlockKernelLoops.hpp"

#include <immintrin.h>

namespace norda::datablock {
namespace {

// Tests 32 bytes of stored values or 4-bit codes per call against one range and turns pass masks
// into row numbers. For plain values, lanesMask loads the raw lanes, keys maps them to integers
// whose unsigned order is the order of the values, and one compare of key - low with span yields a
// bit per lane, lane 0 lowest. The compaction methods then write base plus the position of each
// set bit to out and return the advanced cursor. The struct holds no state; levelTable and
// packedTable take it as their template argument.
struct Avx2 {
   static uint32_t evenBits(uint64_t x) { return static_cast<uint32_t>(_pext_u64(x, 0x5555555555555555ull)); }

   static constexpr uint32_t bytes = 32;

   // Bit i of even lands at bit 2i and bit i of odd at 2i + 1: even 0b11 with odd 0b01 gives
   // 0b0111.
   static uint64_t interleave(uint32_t even, uint32_t odd) {
      return _pdep_u64(even, 0x5555555555555555ull) | _pdep_u64(odd, 0xAAAAAAAAAAAAAAAAull);
   }
   static void nibbleMasks(const uint8_t* at, const Constants& k, uint32_t& even, uint32_t& odd) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
      const __m256i low = _mm256_set1_epi8(static_cast<char>(k.low)), span = _mm256_set1_epi8(static_cast<char>(k.span)),
                    nibble = _mm256_set1_epi8(15);
      auto pass = [&](__m256i codes) {
         // Masked to four bits the difference wraps modulo 16, so one compare covers both ends of
         // the range: with low 3 and span 4, code 5 gives 2 and passes, code 1 gives 14 and fails.
         // The compare is signed, which is exact while span stays below 128.
         const __m256i d = _mm256_and_si256(_mm256_sub_epi8(codes, low), nibble);
         return ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(d, span)));
      };
      // The shift works on 16-bit lanes and drags in bits of the neighbouring byte; the mask drops
      // them.
      even = pass(_mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
      odd = pass(_mm256_and_si256(v, nibble));
   }

   template <ValueClass C>
   static constexpr bool vectorizes() {
      return storedWidth(C) <= 8;
   }

   template <unsigned Width>
   static __m256i broadcast(uint64_t v) {
      if constexpr (Width == 1) return _mm256_set1_epi8(static_cast<char>(v));
      else if constexpr (Width == 2) return _mm256_set1_epi16(static_cast<short>(v));
      else if constexpr (Width == 4) return _mm256_set1_epi32(static_cast<int>(v));
      else return _mm256_set1_epi64x(static_cast<long long>(v));
   }
   template <unsigned Width>
   static __m256i sub(__m256i a, __m256i b) {
      if constexpr (Width == 1) return _mm256_sub_epi8(a, b);
      else if constexpr (Width == 2) return _mm256_sub_epi16(a, b);
      else if constexpr (Width == 4) return _mm256_sub_epi32(a, b);
      else return _mm256_sub_epi64(a, b);
   }
   // These compares are signed; for an unsigned order the caller must flip the top bit of both
   // operands first.
   template <unsigned Width>
   static __m256i greater(__m256i a, __m256i b) {
      if constexpr (Width == 1) return _mm256_cmpgt_epi8(a, b);
      else if constexpr (Width == 2) return _mm256_cmpgt_epi16(a, b);
      else if constexpr (Width == 4) return _mm256_cmpgt_epi32(a, b);
      else return _mm256_cmpgt_epi64(a, b);
   }
   template <unsigned Width>
   static __m256i equal(__m256i a, __m256i b) {
      if constexpr (Width == 1) return _mm256_cmpeq_epi8(a, b);
      else if constexpr (Width == 2) return _mm256_cmpeq_epi16(a, b);
      else if constexpr (Width == 4) return _mm256_cmpeq_epi32(a, b);
      else return _mm256_cmpeq_epi64(a, b);
   }
   // One bit per lane.
   template <unsigned Width>
   static uint32_t laneBits(__m256i v) {
      if constexpr (Width == 1) return static_cast<uint32_t>(_mm256_movemask_epi8(v));
      else if constexpr (Width == 2) return _pext_u32(static_cast<uint32_t>(_mm256_movemask_epi8(v)), 0x55555555u);
      else if constexpr (Width == 4) return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(v)));
      else return static_cast<uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(v)));
   }

   // The result must order as unsigned integers the way the values order. Bool8 folds every
   // nonzero byte to 1, and signed integers flip the sign bit, so that -1 (0xFFFF in 16 bits)
   // becomes 0x7FFF, just below the 0x8000 of zero.
   template <ValueClass C>
   static __m256i keys(__m256i raw) {
      constexpr unsigned width = storedWidth(C);
      if constexpr (C == ValueClass::Bool8) return _mm256_add_epi8(_mm256_set1_epi8(1), _mm256_cmpeq_epi8(raw, _mm256_setzero_si256()));
      else if constexpr (C == ValueClass::Signed16 || C == ValueClass::Signed32 || C == ValueClass::Signed64)
         return _mm256_xor_si256(raw, broadcast<width>(uint64_t{1} << (8 * width - 1)));
      else if constexpr (C == ValueClass::Float32) {
         const __m256 f = _mm256_castsi256_ps(raw);
         const __m256i sign = broadcast<4>(0x80000000u);
         // Negative floats have all bits inverted, since a larger magnitude means a smaller value;
         // the others only gain the sign bit. So -1.0 (0xBF800000) becomes 0x407FFFFF and 1.0
         // becomes 0xBF800000.
         __m256i key = _mm256_xor_si256(raw, _mm256_or_si256(_mm256_srai_epi32(raw, 31), sign));
         // Every NaN, whatever its sign or payload, gets the all-ones key, above that of infinity.
         key = _mm256_or_si256(key, _mm256_castps_si256(_mm256_cmp_ps(f, f, _CMP_UNORD_Q)));
         // Both zeros get one key; without this -0.0 would map to 0x7FFFFFFF and sort below 0.0.
         return _mm256_blendv_epi8(key, sign, _mm256_castps_si256(_mm256_cmp_ps(f, _mm256_setzero_ps(), _CMP_EQ_OQ)));
      } else if constexpr (C == ValueClass::Double64) {
         const __m256d f = _mm256_castsi256_pd(raw);
         const __m256i sign = broadcast<8>(0x8000000000000000u);
         // AVX2 has no arithmetic shift of 64-bit lanes, so comparing zero with raw supplies the
         // all-ones pattern for negative values.
         __m256i key = _mm256_xor_si256(raw, _mm256_or_si256(_mm256_cmpgt_epi64(_mm256_setzero_si256(), raw), sign));
         key = _mm256_or_si256(key, _mm256_castpd_si256(_mm256_cmp_pd(f, f, _CMP_UNORD_Q)));
         return _mm256_blendv_epi8(key, sign, _mm256_castpd_si256(_mm256_cmp_pd(f, _mm256_setzero_pd(), _CMP_EQ_OQ)));
      } else return raw;
   }

   template <ValueClass C, bool Sentinel>
   static uint64_t lanesMask(const uint8_t* at, const Constants& k) {
      constexpr unsigned width = storedWidth(C);
      constexpr uint64_t flip = uint64_t{1} << (8 * width - 1);
      const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
      // Keys below low wrap round to large offsets and fail like those above the range. With 8-bit
      // lanes, low 10 and span 5, key 12 gives 2 and passes, key 9 gives 255 and fails; the flip
      // on both sides makes the signed compare order them that way.
      const __m256i d = _mm256_xor_si256(sub<width>(keys<C>(raw), broadcast<width>(k.low)), broadcast<width>(flip));
      __m256i fail = greater<width>(d, broadcast<width>(k.span ^ flip));
      // The sentinel is compared with the stored bits, not with the key.
      if constexpr (Sentinel) fail = _mm256_or_si256(fail, equal<width>(raw, broadcast<width>(k.sentinel)));
      constexpr uint32_t lanes = 32 / width;
      // The complement also sets the bits above the last lane, so they are cut off; the shift must
      // be 64 bits wide because byte lanes make it 32.
      return ~uint64_t{laneBits<width>(fail)} & ((uint64_t{1} << lanes) - 1);
   }

   static uint32_t* compactExactly(uint64_t mask, uint32_t base, uint32_t* out) { return compactExactlyPortable(mask, base, out); }

   // Eight entries per group of eight rows from the offsets table, each group stored where the rows before it in the
   // step end (counted from the mask, so that no store waits for the one before it).
   static uint32_t* compact(uint64_t mask, uint32_t base, uint32_t* out) {
      const __m256i b = _mm256_set1_epi32(static_cast<int>(base));
#pragma GCC unroll 8
      // Groups must run upwards: each store writes eight entries even if fewer rows pass, and the
      // next group overwrites the surplus. The last store ends at most 64 entries past out, so
      // that much room is needed whatever the mask.
      for (uint32_t group = 0; group < 64; group += 8) {
         const auto m = static_cast<uint32_t>((mask >> group) & 0xFF);
         // The aligned load requires each row of the table to start on a 32-byte boundary.
         const __m256i offsets = _mm256_load_si256(reinterpret_cast<const __m256i*>(eightRowOffsets.offsets[m]));
         uint32_t* at = out + std::popcount(mask & ((uint64_t{1} << group) - 1));
         const __m256i rows = _mm256_add_epi32(offsets, _mm256_add_epi32(b, _mm256_set1_epi32(static_cast<int>(group))));
         _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), rows);
      }
      return out + std::popcount(mask);
   }
};

}

const PlainKernels* plainKernelTableAvx2() { return levelTable<Avx2>; }
const PackedCodeKernels& packedCodeKernelsAvx2() { return packedTable<Avx2>; }

}
