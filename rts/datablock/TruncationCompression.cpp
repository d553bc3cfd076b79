// The truncation scheme: integer columns stored as 8-, 16- or 32-bit offsets from the SMA minimum
// (one higher, with 0 for NULL, in the nullable kinds); its strategies and their registration.
#include "rts/datablock/CompressorRegistry.hpp"

#include <cstring>
#include <type_traits>

namespace norda {

namespace {

// Offsets in T's arithmetic, taken modulo 2^64 (exact for values at or above the base).
template <class T>
uint64_t distance(const T& value, const T& base) {
   // Both operands are widened to unsigned before the subtraction, so no signed overflow can
   // occur: from -100 to 100 the distance is 200, and the full 64-bit signed range gives 2^64 - 1.
   return static_cast<uint64_t>(value) - static_cast<uint64_t>(base);
}

template <class T, class U, bool Nullable>
class TruncCompressor final : public BlockCompressor<T> {
   public:
   explicit TruncCompressor(CompressionKind kind) : BlockCompressor<T>(kind, Nullable) {}

   // One-byte offsets can serve as codes directly; readCodes and readCodeRange read one byte per
   // row, which would be wrong for the wider offsets.
   bool supportsCodeScan() const override { return sizeof(U) == 1; }
   bool supportsDistinctScan() const override { return sizeof(U) == 1; }
   int getScheme() const override { return static_cast<int>(CompressionScheme::Truncation); }

   // The base is the minimum the SMA already holds, so the meta area needs nothing beyond it. 1000
   // rows of 16-bit offsets take 2000 data bytes.
   CompressionSizes computeSizes(const std::vector<T>&, uint32_t tupleCount, uint64_t, uint64_t, uint64_t) const override {
      return {TypeInfo<T>::smaSize, 0, uint64_t{tupleCount} * sizeof(U), 0};
   }

   // Doubles and 16-byte values are never proposed, so only integer columns reach this.
   void compress(const PackData<T>& data, uint8_t*, uint8_t*, uint8_t* dataArea, StringAreaWriter&) const override {
      if constexpr (std::is_integral_v<T>) {
         const std::vector<T>& values = data.values;
         // With NULLs, entry 0 of the sorted table stands for NULL and the minimum is entry 1.
         // This has to be the value at the start of the summary, because decodeCodes adds the
         // offsets to that one. A table holding just the NULL entry never uses the base.
         T base = Nullable && values.size() > 1 ? values[1] : values.empty() ? T{} : values[0];
         for (size_t row = 0; row < data.codes.size(); ++row) {
            uint32_t code = data.codes[row];
            // With base 100, the value 107 is stored as 7, or as 8 in a nullable kind. The
            // narrowing cast loses nothing as long as the range passed the limits in
            // proposeCandidates.
            U entry = Nullable && code == 0 ? U{0} : static_cast<U>(distance(values[code], base) + (Nullable ? 1 : 0));
            std::memcpy(dataArea + row * sizeof(U), &entry, sizeof(U));
         }
      }
   }

   // The 8-bit offsets are the codes: 256 of them, whether or not the column holds each.
   uint32_t codeCount(const DataBlock::ColumnView&) const override { return sizeof(U) == 1 ? 256 : 0; }

   void readCodes(const DataBlock::ColumnView& column, const uint32_t* rows, uint32_t count, uint32_t* codes) const override {
      // The extent checked is that of tupleCount rows, so the row numbers passed in must lie below
      // tupleCount.
      datablock::checkAreaHolds(column.data, uint64_t{column.tupleCount} * sizeof(U));
      const uint8_t* data = column.data.start;
      for (uint32_t i = 0; i < count; ++i) codes[i] = data[rows[i]];
   }

   void readCodeRange(const DataBlock::ColumnView& column, uint32_t first, uint32_t count, uint32_t* codes) const override {
      datablock::checkAreaHolds(column.data, uint64_t{column.tupleCount} * sizeof(U));
      const uint8_t* data = column.data.start + first;
      for (uint32_t i = 0; i < count; ++i) codes[i] = data[i];
   }

   // Here first and count run over codes, not rows, so the data area is not read. In a nullable
   // kind with base 100, code 0 gives NULL, code 1 gives 100 and code 8 gives 107. Codes that no
   // row uses are decoded as well.
   void decodeCodes(const DataBlock::ColumnView& column, uint32_t first, uint32_t count, T* values, uint8_t* nulls) const override {
      datablock::checkAreaHolds(column.summary, TypeInfo<T>::smaSize);
      T base;
      std::memcpy(&base, column.summary.start, sizeof(T));
      for (uint32_t i = 0; i < count; ++i) valueOf(base, static_cast<U>(first + i), values[i], nulls[i]);
   }

   private:
   // The sum is formed in unsigned arithmetic and then cast back, which also restores negative
   // values: base -5 with nullable entry 3 gives -3.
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
         // This is the largest offset that will be stored. A range of 255 fits 8 bits without
         // NULLs; with NULLs it becomes 256 and needs 16.
         uint64_t needed = range + (request.hasNull ? 1 : 0);
         const DataBlock::CompressorBase* fitting[] = {request.hasNull ? static_cast<const DataBlock::CompressorBase*>(&nullableTo8) : &to8,
                                                       request.hasNull ? static_cast<const DataBlock::CompressorBase*>(&nullableTo16) : &to16,
                                                       request.hasNull ? static_cast<const DataBlock::CompressorBase*>(&nullableTo32) : &to32};
         // Every width that fits is proposed, not just the narrowest: a range of 300 yields the
         // 16-bit and the 32-bit kind.
         const uint64_t limits[] = {0xFF, 0xFFFF, 0xFFFFFFFF};
         for (int i = 0; i < 3; ++i)
            if (needed <= limits[i]) candidates.push_back(fitting[i]);
      }
   }

   private:
   // getCompressors and proposeCandidates hand out pointers to these members, so the strategy
   // object must outlive every use of them.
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
