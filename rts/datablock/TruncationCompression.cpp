// The truncation scheme: integer columns stored as 8-, 16- or 32-bit offsets from the SMA minimum
// (one higher, with 0 for NULL, in the nullable kinds); its strategies and their registration.
#include "rts/datablock/CompressorRegistry.hpp"

#include <emmintrin.h>

#include <cstring>
#include <type_traits>

namespace norda {

namespace {

// Whether the eight rows are rows[0], rows[0] + 1, ..., rows[0] + 7.
bool consecutiveEight(const uint32_t* rows) {
   const __m128i first = _mm_set1_epi32(static_cast<int>(rows[0]));
   const __m128i low = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows)), _mm_add_epi32(first, _mm_setr_epi32(0, 1, 2, 3)));
   const __m128i high =
      _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + 4)), _mm_add_epi32(first, _mm_setr_epi32(4, 5, 6, 7)));
   return _mm_movemask_epi8(_mm_and_si128(low, high)) == 0xFFFF;
}

// Offsets in T's arithmetic, taken modulo 2^64 (exact for values at or above the base).
template <class T>
uint64_t distance(const T& value, const T& base) {
   return static_cast<uint64_t>(value) - static_cast<uint64_t>(base);
}

template <class T, class U, bool Nullable>
class TruncCompressor final : public BlockCompressor<T> {
   public:
   explicit TruncCompressor(CompressionKind kind) : BlockCompressor<T>(kind, Nullable) {}

   bool supportsCodeScan() const override { return sizeof(U) == 1; }
   int getScheme() const override { return static_cast<int>(CompressionScheme::Truncation); }

   CompressionSizes computeSizes(const std::vector<T>&, uint32_t tupleCount, uint64_t, uint64_t, uint64_t) const override {
      return {TypeInfo<T>::smaSize, 0, uint64_t{tupleCount} * sizeof(U), 0};
   }

   // Doubles and 16-byte values are never proposed, so only integer columns reach this.
   void compress(const PackData<T>& data, uint8_t*, uint8_t*, uint8_t* dataArea, StringAreaWriter&) const override {
      if constexpr (std::is_integral_v<T>) {
         const std::vector<T>& values = data.values;
         T base = Nullable && values.size() > 1 ? values[1] : values.empty() ? T{} : values[0];
         for (size_t row = 0; row < data.codes.size(); ++row) {
            uint32_t code = data.codes[row];
            U entry = Nullable && code == 0 ? U{0} : static_cast<U>(distance(values[code], base) + (Nullable ? 1 : 0));
            std::memcpy(dataArea + row * sizeof(U), &entry, sizeof(U));
         }
      }
   }

   void decode(const DataBlock::ColumnView& column, const uint32_t* rows, uint32_t count, T* values, uint8_t* nulls) const override {
      decodeRows(column, datablock::ListedRows{rows}, count, values, nulls);
   }

   void decodeRange(const DataBlock::ColumnView& column, uint32_t first, uint32_t count, T* values, uint8_t* nulls) const override {
      decodeRows(column, datablock::RowRange{first}, count, values, nulls);
   }

   // The 8-bit offsets are the codes: 256 of them, whether or not the column holds each.
   uint32_t codeCount(const DataBlock::ColumnView&) const override { return sizeof(U) == 1 ? 256 : 0; }

   void readCodes(const DataBlock::ColumnView& column, const uint32_t* rows, uint32_t count, uint32_t* codes) const override {
      datablock::checkAreaHolds(column.data, uint64_t{column.tupleCount} * sizeof(U));
      const uint8_t* data = column.data.start;
      for (uint32_t i = 0; i < count; ++i) codes[i] = data[rows[i]];
   }

   void readCodeRange(const DataBlock::ColumnView& column, uint32_t first, uint32_t count, uint32_t* codes) const override {
      datablock::checkAreaHolds(column.data, uint64_t{column.tupleCount} * sizeof(U));
      const uint8_t* data = column.data.start + first;
      for (uint32_t i = 0; i < count; ++i) codes[i] = data[i];
   }

   void decodeCodes(const DataBlock::ColumnView& column, uint32_t first, uint32_t count, T* values, uint8_t* nulls) const override {
      datablock::checkAreaHolds(column.summary, TypeInfo<T>::smaSize);
      T base;
      std::memcpy(&base, column.summary.start, sizeof(T));
      for (uint32_t i = 0; i < count; ++i) valueOf(base, static_cast<U>(first + i), values[i], nulls[i]);
   }

   private:
   template <class Rows>
   void decodeRows(const DataBlock::ColumnView& column, Rows rows, uint32_t count, T* values, uint8_t* nulls) const {
      datablock::checkAreaHolds(column.summary, TypeInfo<T>::smaSize);
      datablock::checkAreaHolds(column.data, uint64_t{column.tupleCount} * sizeof(U));
      T base;
      std::memcpy(&base, column.summary.start, sizeof(T));
      // The area in a local: the stores to values and nulls could otherwise alias the column's fields.
      const uint8_t* data = column.data.start;
      uint32_t i = 0;
      if constexpr (!Nullable && std::is_integral_v<T> && std::is_same_v<Rows, datablock::ListedRows>) {
         // A list a restriction thinned is mostly groups of eight consecutive rows, whose offsets are read and
         // widened in vectors.
         std::memset(nulls, 0, count);
         for (; i + 8 <= count; i += 8) {
            const uint32_t* group = rows.rows + i;
            if (!consecutiveEight(group)) {
               for (uint32_t k = 0; k < 8; ++k) values[i + k] = offsetValue(base, data + uint64_t{group[k]} * sizeof(U));
               continue;
            }
            const uint8_t* at = data + uint64_t{group[0]} * sizeof(U);
            if constexpr (sizeof(T) == 8 && sizeof(U) == 4)
               widenEight(at, base, values + i);
            else
               for (uint32_t k = 0; k < 8; ++k) values[i + k] = offsetValue(base, at + k * sizeof(U));
         }
         for (; i < count; ++i) values[i] = offsetValue(base, data + uint64_t{rows[i]} * sizeof(U));
         return;
      }
      for (; i < count; ++i) {
         U entry;
         std::memcpy(&entry, data + uint64_t{rows[i]} * sizeof(U), sizeof(U));
         valueOf(base, entry, values[i], nulls[i]);
      }
   }

   // The eight 32-bit offsets from at as 64-bit values.
   static void widenEight(const uint8_t* at, const T& base, T* values) {
      const __m128i zero = _mm_setzero_si128(), bases = _mm_set1_epi64x(static_cast<int64_t>(base));
      auto* out = reinterpret_cast<uint8_t*>(values);
      for (int half = 0; half < 2; ++half) {
         const __m128i offsets = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * half));
         _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * half), _mm_add_epi64(bases, _mm_unpacklo_epi32(offsets, zero)));
         _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * half + 16), _mm_add_epi64(bases, _mm_unpackhi_epi32(offsets, zero)));
      }
   }

   // The value of a column without NULL whose offset is stored at entry.
   static T offsetValue(const T& base, const uint8_t* entry) {
      U offset;
      std::memcpy(&offset, entry, sizeof(U));
      return static_cast<T>(static_cast<uint64_t>(base) + offset);
   }

   static void valueOf(const T& base, U entry, T& value, uint8_t& null) {
      null = Nullable && entry == 0;
      if constexpr (std::is_integral_v<T>)
         value = null ? T{} : static_cast<T>(static_cast<uint64_t>(base) + entry - (Nullable ? 1 : 0));
      else
         value = T{};
   }
};

template <class T>
class TruncStrategy final : public CompressionStrategy<T> {
   public:
   std::vector<const DataBlock::CompressorBase*> getCompressors() const override {
      return {&to8, &to16, &to32, &nullableTo8, &nullableTo16, &nullableTo32};
   }

   void proposeCandidates(const CompressionRequest<T>& request, std::vector<const DataBlock::CompressorBase*>& candidates) const override {
      if constexpr (std::is_integral_v<T>) {
         uint64_t range = distance(request.max, request.min);
         // With NULLs offset 0 is taken; a range of 2^64 - 1 then fits no offset type.
         if (request.hasNull && range == ~uint64_t{0}) return;
         uint64_t needed = range + (request.hasNull ? 1 : 0);
         const DataBlock::CompressorBase* fitting[] = {request.hasNull ? static_cast<const DataBlock::CompressorBase*>(&nullableTo8) : &to8,
                                                       request.hasNull ? static_cast<const DataBlock::CompressorBase*>(&nullableTo16) : &to16,
                                                       request.hasNull ? static_cast<const DataBlock::CompressorBase*>(&nullableTo32) : &to32};
         const uint64_t limits[] = {0xFF, 0xFFFF, 0xFFFFFFFF};
         for (int i = 0; i < 3; ++i)
            if (needed <= limits[i]) candidates.push_back(fitting[i]);
      }
   }

   private:
   TruncCompressor<T, uint8_t, false> to8{7};
   TruncCompressor<T, uint16_t, false> to16{8};
   TruncCompressor<T, uint32_t, false> to32{9};
   TruncCompressor<T, uint8_t, true> nullableTo8{19};
   TruncCompressor<T, uint16_t, true> nullableTo16{20};
   TruncCompressor<T, uint32_t, true> nullableTo32{21};
};

const StrategiesOfEveryType<TruncStrategy, false> strategies;

}
}
