// The single-value scheme: its strategies for the nine storage types, their four compressors
// each, and their registration.
#include "rts/datablock/SingleValueCompression.hpp"

#include "rts/datablock/CompressorRegistry.hpp"
#include "rts/datablock/InternalStringFormats.hpp"

#include <algorithm>
#include <type_traits>

namespace norda {

// Handles columns with exactly one distinct entry, NULL included, in four variants: with or
// without SMA, for a value or for NULL. computeSizes announces the bytes, compress fills those the
// packer has not written, and decodeCodes reads the value back and repeats it for the requested
// rows. Each row has code 0, so no codes are stored. This setting only governs what
// proposeCandidates offers; getCompressors lists the four kinds whatever its state.
Setting<bool> datablockEnableSingleWithoutSma(SettingOptions::Mutable, "datablock_enable_single_without_sma",
                                              "Enable single value compression without storing the sma", true);

namespace {

// The out-of-line bytes of a single string value.
template <class T>
uint64_t longStringBytes(const std::vector<T>& values) {
   // A string up to inlineCapacity fits in its record and needs no string-area bytes. An empty
   // vector counts as length 0.
   if constexpr (std::is_same_v<T, RuntimeString>) {
      uint32_t length = values.empty() ? 0 : values.front().length();
      return length > InternalFormatHuge::inlineCapacity ? length : 0;
   } else {
      return 0;
   }
}

template <class T, bool WithSma>
class SingleCompressor final : public BlockCompressor<T> {
   public:
   SingleCompressor(CompressionKind kind, bool nullable) : BlockCompressor<T>(kind, nullable) {}

   bool hasSma() const override { return WithSma; }
   bool supportsCodeScan() const override { return true; }
   bool supportsDistinctScan() const override { return true; }
   int getScheme() const override { return static_cast<int>(CompressionScheme::SingleValue); }

   CompressionSizes computeSizes(const std::vector<T>& values, uint32_t, uint64_t, uint64_t, uint64_t) const override {
      CompressionSizes sizes;
      // NULL needs no value bytes: the result is the bare SMA, or zero bytes in each area without
      // one.
      if (this->nullable) {
         if (WithSma) sizes.metaBytes = TypeInfo<T>::smaSize;
         return sizes;
      }
      // For int32_t this is 8212 meta bytes with the SMA against 4 data bytes without it.
      if (WithSma)
         sizes.metaBytes = TypeInfo<T>::smaSize;
      else
         sizes.dataBytes = sizeof(T);
      // Counted in both variants, because the SMA's minimum is also a record that refers to the
      // string area when the string is long.
      sizes.stringBytes = longStringBytes(values);
      return sizes;
   }

   // With the SMA the packer has written everything; without it a value is stored in the data area.
   void compress(const PackData<T>& data, uint8_t*, uint8_t*, uint8_t* dataArea, StringAreaWriter& strings) const override {
      if (WithSma || this->nullable) return;
      if constexpr (std::is_same_v<T, RuntimeString>) {
         // With one distinct entry computeSma sets min and max to values[0], so min is the value
         // itself.
         const RuntimeString& value = data.min;
         // The only bytes of the string area: the position stays.
         if (value.length() > InternalFormatHuge::inlineCapacity) std::memcpy(strings.position, value.data(), value.length());
         // The record gets an offset into the string area, not an address; decodeCodes resolves it
         // against column.stringData.start.
         InternalFormatHuge::write(value, dataArea, static_cast<uint64_t>(strings.position - strings.start));
      } else {
         std::memcpy(dataArea, &data.min, sizeof(T));
      }
   }

   // One code, 0, for every row.
   uint32_t codeCount(const DataBlock::ColumnView&) const override { return 1; }
   void readCodes(const DataBlock::ColumnView&, const uint32_t*, uint32_t count, uint32_t* codes) const override {
      std::fill(codes, codes + count, 0u);
   }
   void readCodeRange(const DataBlock::ColumnView&, uint32_t, uint32_t count, uint32_t* codes) const override {
      std::fill(codes, codes + count, 0u);
   }
   void decodeCodes(const DataBlock::ColumnView& column, uint32_t, uint32_t count, T* values, uint8_t* nulls) const override {
      if (this->nullable) {
         std::fill(values, values + count, T{});
         std::fill(nulls, nulls + count, uint8_t{1});
         return;
      }
      // The value lies at the start of the SMA, or alone in the data area.
      const DataBlock::Area& area = WithSma ? column.summary : column.data;
      // The check comes before the read, and the SMA variant asks for the whole SMA although only
      // the minimum is read.
      datablock::checkAreaHolds(area, WithSma ? TypeInfo<T>::smaSize : sizeof(T));
      T value;
      if constexpr (std::is_same_v<T, RuntimeString>)
         value = datablock::stringOf(InternalFormatHuge::decode(area.start, column.stringData.start, column.stringData.size, column.validate));
      else
         std::memcpy(&value, area.start, sizeof(T));
      std::fill(values, values + count, value);
      std::fill(nulls, nulls + count, uint8_t{0});
   }
};

template <class T>
class SingleStrategy final : public CompressionStrategy<T> {
   public:
   // Hands out pointers to this object's own members, so the strategy must outlive their users.
   std::vector<const DataBlock::CompressorBase*> getCompressors() const override {
      return {&allNullWithSma, &valueWithSma, &allNull, &value};
   }

   void proposeCandidates(const CompressionRequest<T>& request, std::vector<const DataBlock::CompressorBase*>& candidates) const override {
      // NULL counts as an entry: a column of NULL and 5 has two and is refused, while one entry
      // together with hasNull means that every row is NULL.
      if (request.values->size() != 1) return;
      candidates.push_back(request.hasNull ? static_cast<const DataBlock::CompressorBase*>(&allNullWithSma) : &valueWithSma);
      if (datablockEnableSingleWithoutSma.get())
         candidates.push_back(request.hasNull ? static_cast<const DataBlock::CompressorBase*>(&allNull) : &value);
   }

   private:
   // The numbers are the stored kinds. makeKindTable for strings uses the same 0, 12, 50 and 51,
   // so the two places must agree.
   SingleCompressor<T, true> allNullWithSma{12, true};
   SingleCompressor<T, true> valueWithSma{0, false};
   SingleCompressor<T, false> allNull{51, true};
   SingleCompressor<T, false> value{50, false};
};

const StrategiesOfEveryType<SingleStrategy> strategies;

}
}
