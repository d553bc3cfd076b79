// The plain-value kernels at the SSE2 baseline every x86-64 CPU has: 8-, 16- and 32-bit lanes in sixteen-byte
// vectors; 64-bit lanes, which SSE2 cannot compare, run the branch-free scalar loop.
#include "rts/datablock/BlockKernelLoops.hpp"

#include <emmintrin.h>

namespace norda::datablock {
namespace {

// Does the range tests and row compaction with sixteen-byte vectors and no instruction beyond
// SSE2, replacing what is absent there by portable helpers, sign flips and and/or blends.
// lanesMask turns raw lanes into keys of unsigned order, subtracts low, compares with span and
// returns a pass bit per lane; nibbleMasks does the like for packed 4-bit codes. compact turns a
// 64-bit mask of such bits into row numbers. There is no state, and the constants come in with
// each call.
struct Sse2 {
   // Bit extraction in one instruction belongs to BMI2, which the baseline lacks.
   static uint32_t evenBits(uint64_t x) { return evenBitsPortable(x); }

   static constexpr uint32_t bytes = 16;

   static uint64_t interleave(uint32_t even, uint32_t odd) { return spreadBitsPortable(even) | spreadBitsPortable(odd) << 1; }
   // The pass bits of the 32 codes of each half of 32 bytes of 4-bit codes: the high halves (even rows) and the low.
   static void nibbleMasks(const uint8_t* at, const Constants& k, uint32_t& even, uint32_t& odd) {
      const __m128i low = _mm_set1_epi8(static_cast<char>(k.low)), span = _mm_set1_epi8(static_cast<char>(k.span)),
                    nibble = _mm_set1_epi8(15);
      auto pass = [&](__m128i codes) {
         const __m128i d = _mm_and_si128(_mm_sub_epi8(codes, low), nibble);
         // The complement sets the upper sixteen bits too; left in, they would mark rows of the
         // second half as passing when the first half is merged.
         return ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(d, span))) & 0xFFFFu;
      };
      // Both results are gathered with or below, so they must start at zero.
      even = odd = 0;
      for (uint32_t half = 0; half < 2; ++half) {
         const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * half));
         even |= pass(_mm_and_si128(_mm_srli_epi16(v, 4), nibble)) << (16 * half);
         odd |= pass(_mm_and_si128(v, nibble)) << (16 * half);
      }
   }

   // Widths above four must stay excluded: keys has no case for 64-bit classes, and the last
   // branch of lanesMask would treat their halves as separate 32-bit lanes.
   template <ValueClass C>
   static constexpr bool vectorizes() {
      return storedWidth(C) <= 4;
   }

   // The pass bits of the lanes of 8 * Width bits: the keys' offset from low, compared unsigned with span through
   // the sign flip, and the sentinel test.
   template <unsigned Width>
   static uint32_t laneBits(__m128i v) {
      // Expects lanes of all ones or all zeros, as the compares leave them. For 16-bit lanes the
      // signed pack narrows each to one byte with its value kept, and the zero operand leaves bits
      // 8 to 15 clear.
      if constexpr (Width == 1) return static_cast<uint32_t>(_mm_movemask_epi8(v));
      else if constexpr (Width == 2) return static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(v, _mm_setzero_si128())));
      else return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(v)));
   }

   template <ValueClass C>
   static __m128i keys(__m128i raw) {
      // The compare gives -1 for a zero byte, so zero becomes 0 and any other byte 1.
      if constexpr (C == ValueClass::Bool8) return _mm_add_epi8(_mm_set1_epi8(1), _mm_cmpeq_epi8(raw, _mm_setzero_si128()));
      else if constexpr (C == ValueClass::Signed16) return _mm_xor_si128(raw, _mm_set1_epi16(static_cast<short>(0x8000)));
      else if constexpr (C == ValueClass::Signed32) return _mm_xor_si128(raw, _mm_set1_epi32(static_cast<int>(0x80000000u)));
      else if constexpr (C == ValueClass::Float32) {
         const __m128 f = _mm_castsi128_ps(raw);
         const __m128i sign = _mm_set1_epi32(static_cast<int>(0x80000000u));
         // The shift spreads the sign over the lane: negative values have every bit inverted,
         // reversing their order, and the others only get the sign bit set, which puts them above.
         __m128i key = _mm_xor_si128(raw, _mm_or_si128(_mm_srai_epi32(raw, 31), sign));
         // A NaN is unordered with itself, and its key becomes all ones, the highest there is.
         key = _mm_or_si128(key, _mm_castps_si128(_mm_cmpunord_ps(f, f)));
         const __m128i zero = _mm_castps_si128(_mm_cmpeq_ps(f, _mm_setzero_ps()));
         // A blend by hand, as SSE2 has no blend instruction: lanes equal to zero, -0.0 included,
         // take the key 0x80000000, the others keep theirs.
         return _mm_or_si128(_mm_andnot_si128(zero, key), _mm_and_si128(zero, sign));
      } else return raw;
   }

   // One compare tests both ends, because a key below low wraps to a large offset. For Signed16
   // values from -5 to 10, low is the key 0x7FFB and span 15: value 3 has key 0x8003, offset 8,
   // and passes; value -6 has key 0x7FFA, offset 0xFFFF, and fails.
   template <ValueClass C, bool Sentinel>
   static uint64_t lanesMask(const uint8_t* at, const Constants& k) {
      constexpr unsigned width = storedWidth(C);
      const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      __m128i low, spanFlipped, flip, sentinel;
      if constexpr (width == 1) {
         low = _mm_set1_epi8(static_cast<char>(k.low));
         flip = _mm_set1_epi8(static_cast<char>(0x80));
         // SSE2 compares bytes only as signed numbers, so span gets the same top-bit flip as the
         // offsets.
         spanFlipped = _mm_set1_epi8(static_cast<char>(k.span ^ 0x80));
         sentinel = _mm_set1_epi8(static_cast<char>(k.sentinel));
         const __m128i d = _mm_xor_si128(_mm_sub_epi8(keys<C>(raw), low), flip);
         __m128i fail = _mm_cmpgt_epi8(d, spanFlipped);
         // The test uses raw, since keys may already have changed the stored bits.
         if constexpr (Sentinel) fail = _mm_or_si128(fail, _mm_cmpeq_epi8(raw, sentinel));
         // Sixteen lanes here, eight and four in the wider branches; the mask clears the bits that
         // the complement sets beyond them.
         return ~laneBits<1>(fail) & 0xFFFFu;
      } else if constexpr (width == 2) {
         low = _mm_set1_epi16(static_cast<short>(k.low));
         flip = _mm_set1_epi16(static_cast<short>(0x8000));
         spanFlipped = _mm_set1_epi16(static_cast<short>(k.span ^ 0x8000));
         sentinel = _mm_set1_epi16(static_cast<short>(k.sentinel));
         const __m128i d = _mm_xor_si128(_mm_sub_epi16(keys<C>(raw), low), flip);
         __m128i fail = _mm_cmpgt_epi16(d, spanFlipped);
         if constexpr (Sentinel) fail = _mm_or_si128(fail, _mm_cmpeq_epi16(raw, sentinel));
         return ~laneBits<2>(fail) & 0xFFu;
      } else {
         low = _mm_set1_epi32(static_cast<int>(k.low));
         flip = _mm_set1_epi32(static_cast<int>(0x80000000u));
         spanFlipped = _mm_set1_epi32(static_cast<int>(k.span ^ 0x80000000u));
         sentinel = _mm_set1_epi32(static_cast<int>(k.sentinel));
         const __m128i d = _mm_xor_si128(_mm_sub_epi32(keys<C>(raw), low), flip);
         __m128i fail = _mm_cmpgt_epi32(d, spanFlipped);
         if constexpr (Sentinel) fail = _mm_or_si128(fail, _mm_cmpeq_epi32(raw, sentinel));
         return ~laneBits<4>(fail) & 0xFu;
      }
   }

   static uint32_t* compactExactly(uint64_t mask, uint32_t base, uint32_t* out) { return compactExactlyPortable(mask, base, out); }

   // Eight entries per group of eight rows, each group stored where the rows before it in the step end (counted from
   // the mask, so that no store waits for the one before it).
   static uint32_t* compact(uint64_t mask, uint32_t base, uint32_t* out) {
#pragma GCC unroll 8
      // The order of the groups matters: each writes eight entries, and those beyond its passing
      // rows are overwritten by the next. With mask 0x0102, group 0 puts base + 1 at out and group
      // 8 puts base + 8 at out + 1. Up to 64 entries from out may be written, more than the
      // returned cursor shows.
      for (uint32_t group = 0; group < 64; group += 8) {
         const auto m = static_cast<uint32_t>((mask >> group) & 0xFF);
         const __m128i b = _mm_set1_epi32(static_cast<int>(base + group));
         const int32_t* entry = eightRowOffsets.offsets[m];
         uint32_t* at = out + std::popcount(mask & ((uint64_t{1} << group) - 1));
         // The eight offsets take two vectors; the aligned loads need the table on 16-byte
         // boundaries.
         _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(entry)), b));
         _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 4), _mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(entry + 4)), b));
      }
      return out + std::popcount(mask);
   }
};

}

// Instantiates the loops with this file's policy; as Sse2 has internal linkage, the instantiation
// cannot be merged with one built for another instruction set.
const PlainKernels* plainKernelTableSse2() { return levelTable<Sse2>; }
const PackedCodeKernels& packedCodeKernelsSse2() { return packedTable<Sse2>; }

}
