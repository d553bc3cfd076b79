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

// Eight rows at a time, in lanes of eight: their codes from the words that hold each one's byte lowest, looked up
// and stored. Narrow: every 64-bit word of the table is its low half sign-extended, so that the low halves alone are
// looked up.
template <unsigned Bits, class Word, bool Narrow>
class EightRows {
   public:
   static constexpr unsigned perByte = 8 / Bits, entries = 1u << Bits;
   static constexpr int byteShift = Bits == 1 ? 3 : Bits == 2 ? 2 : 1, bitShift = Bits == 1 ? 0 : Bits == 2 ? 1 : 2;

   [[gnu::target("avx2")]] EightRows(const uint8_t* data, uint64_t byteCount, const uint32_t* rows, uint32_t first, const Word* table, uint8_t* out)
      : data(data), byteCount(byteCount), rows(rows), first(first), out(out) {
      // A gather reads four bytes from a code's byte: the rows whose byte is among the last three go one by one.
      const auto safeRows = static_cast<uint32_t>(std::min<uint64_t>((byteCount - 3) * perByte, 0x7FFFFFFF));
      uint32_t halves[2][16] = {};
      for (unsigned code = 0; code < entries; ++code) {
         uint64_t word = table[code];
         halves[0][code] = static_cast<uint32_t>(word);
         halves[1][code] = static_cast<uint32_t>(word >> 32);
      }
      lowWords = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(halves[0]));
      lowWordsHigh = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(halves[0] + 8));
      highWords = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(halves[1]));
      highWordsHigh = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(halves[1] + 8));
      limit = _mm256_set1_epi32(static_cast<int>(safeRows));
   }

   // The row numbers of the eight rows from i.
   [[gnu::target("avx2")]] __m256i rowsAt(uint32_t i) const {
      return rows ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + i))
                  : _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(first + i)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
   }

   // The byte of row number i's code.
   uint32_t byteOf(uint32_t i) const { return (rows ? rows[i] : first + i) >> byteShift; }

   // Each row's code byte from the sixteen bytes from firstByte, given the bytes' offsets from it (each below 16).
   [[gnu::target("avx2")]] static __m256i fromWindow(__m256i window, __m256i offsets) {
      // A shuffle control byte with its top bit set clears its byte: each lane keeps only its code's byte, lowest.
      return _mm256_shuffle_epi8(window, _mm256_or_si256(offsets, _mm256_set1_epi32(static_cast<int>(0x80808000u))));
   }

   // The offsets of the eight rows' code bytes from firstByte.
   [[gnu::target("avx2")]] static __m256i offsetsOf(__m256i row, uint32_t firstByte) {
      return _mm256_sub_epi32(_mm256_srli_epi32(row, byteShift), _mm256_set1_epi32(static_cast<int>(firstByte)));
   }

   // Whether every offset is below 16.
   [[gnu::target("avx2")]] static bool withinSixteen(__m256i offsets) {
      const __m256i fifteen = _mm256_set1_epi32(15);
      return _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_max_epu32(offsets, fifteen), fifteen)) == -1;
   }

   // The eight rows from i whose code bytes are lowest in words, decoded.
   [[gnu::target("avx2")]] void finish(__m256i words, __m256i row, uint32_t i) {
      const __m256i shift = _mm256_sub_epi32(_mm256_set1_epi32(static_cast<int>(8 - Bits)),
                                             _mm256_slli_epi32(_mm256_and_si256(row, _mm256_set1_epi32(static_cast<int>(perByte - 1))), bitShift));
      const __m256i codes = _mm256_and_si256(_mm256_srlv_epi32(words, shift), _mm256_set1_epi32(static_cast<int>(entries - 1)));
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

   // The groups of eight rows one window of sixteen bytes decodes: in a range or a list a restriction thinned little,
   // sixteen rows' codes lie in the sixteen bytes from the first one's at every width (four groups at one or two bits
   // took no less time).
   static constexpr uint32_t windowGroups = 2;

   // The windowGroups groups of eight rows from i when all their code bytes lie in the sixteen bytes from the first
   // one's, from one load; false, with nothing decoded, for others.
   [[gnu::target("avx2")]] bool fromOneWindow(uint32_t i) {
      const uint32_t firstByte = byteOf(i);
      if (uint64_t{firstByte} + 16 > byteCount) return false;
      __m256i row[windowGroups], offsets[windowGroups];
      __m256i widest = _mm256_setzero_si256();
      for (uint32_t group = 0; group < windowGroups; ++group) {
         row[group] = rowsAt(i + 8 * group);
         offsets[group] = offsetsOf(row[group], firstByte);
         widest = _mm256_max_epu32(widest, offsets[group]);
      }
      if (!withinSixteen(widest)) return false;
      const __m256i window = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + firstByte)));
      for (uint32_t group = 0; group < windowGroups; ++group) finish(fromWindow(window, offsets[group]), row[group], i + 8 * group);
      return true;
   }

   // The eight rows from i, from a window of their bytes or gathered; false, with nothing decoded, where a row's word
   // would not lie in the data.
   [[gnu::target("avx2")]] bool eight(uint32_t i) {
      const __m256i row = rowsAt(i);
      const uint32_t firstByte = byteOf(i);
      const __m256i offsets = offsetsOf(row, firstByte);
      if (uint64_t{firstByte} + 16 <= byteCount && withinSixteen(offsets)) {
         finish(fromWindow(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + firstByte))), offsets), row, i);
         return true;
      }
      // Rows below safeRows < 2^31 compare as signed numbers; a larger one fails the test and ends the groups.
      // The window above needs no such test: its sixteen bytes lie in the data, and so does every row's byte.
      if (_mm256_movemask_epi8(_mm256_cmpgt_epi32(limit, row)) != -1 || _mm256_movemask_ps(_mm256_castsi256_ps(row)) != 0) return false;
      finish(_mm256_i32gather_epi32(reinterpret_cast<const int*>(data), _mm256_srli_epi32(row, byteShift), 1), row, i);
      return true;
   }

   // The largest code decoded.
   [[gnu::target("avx2")]] uint32_t highestCode() const {
      uint32_t lanesHighest[8];
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanesHighest), highest);
      return *std::max_element(lanesHighest, lanesHighest + 8);
   }

   private:
   const uint8_t* data;
   uint64_t byteCount;
   const uint32_t* rows;
   uint32_t first;
   uint8_t* out;
   __m256i lowWords, lowWordsHigh, highWords, highWordsHigh, limit;
   __m256i highest = _mm256_setzero_si256();
};

// The groups of eight rows from i on while every row's word lies in the data; advances i past them and returns the
// largest code read. Rows whose codes lie in the 16 bytes from the first one's take their bytes from one load by byte
// shuffles, several groups of eight at a time where they can; others are gathered.
template <unsigned Bits, class Word, bool Narrow>
[[gnu::target("avx2")]] uint32_t decodeEights(const uint8_t* data, uint64_t byteCount, const uint32_t* rows, uint32_t first, uint32_t n,
                                              const Word* table, uint8_t* out, uint32_t& next) {
   if (byteCount < 4) return 0;
   EightRows<Bits, Word, Narrow> decoder(data, byteCount, rows, first, table, out);
   uint32_t i = next;
   constexpr uint32_t windowRows = 8 * EightRows<Bits, Word, Narrow>::windowGroups;
   while (i + 8 <= n) {
      if (i + windowRows <= n && decoder.fromOneWindow(i)) {
         i += windowRows;
         continue;
      }
      if (!decoder.eight(i)) break;
      i += 8;
   }
   next = i;
   return decoder.highestCode();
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
