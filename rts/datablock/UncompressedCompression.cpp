// The uncompressed scheme: its strategies for the nine storage types, their six compressors each,
// and their registration.
#include "rts/datablock/UncompressedCompression.hpp"

#include "rts/datablock/CompressorRegistry.hpp"
#include "rts/datablock/InternalStringFormats.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace norda {

// Turning this off stops new proposals in proposeCandidates; getCompressors still returns all six
// compressors.
Setting<bool> datablockEnableUncompressed(SettingOptions(0), "datablock_enable_uncompressed", "Enable uncompressed storage in DataBlocks.", true);

namespace {

// The next candidate for the null value after the given one.
template <class T, class U>
T nextNullCandidate(T candidate) {
   // The candidates count up from 1 in the low word while the other word stays 0.
   if constexpr (std::is_same_v<T, data128_t>) {
      return data128_t{candidate.low + 1, 0};
   } else if constexpr (std::is_floating_point_v<T>) {
      // +infinity, the largest finite, the smallest positive normal value, then upwards.
      if (std::isinf(candidate)) return std::numeric_limits<U>::max();
      if (candidate == std::numeric_limits<U>::max()) return std::numeric_limits<U>::min();
      // The step is taken in the stored type U. For doubles stored as floats, a step in double
      // precision would round back to the same float and could collide with a stored value.
      return std::nextafter(static_cast<U>(candidate), std::numeric_limits<U>::infinity());
   } else {
      // Wrapping from the maximum to the minimum is spelled out because adding 1 at the maximum
      // would overflow. A 32-bit column tries 2147483647, then -2147483648, then -2147483647.
      return candidate == std::numeric_limits<T>::max() ? std::numeric_limits<T>::min() : static_cast<T>(candidate + 1);
   }
}

template <class T, class U>
T firstNullCandidate() {
   if constexpr (std::is_same_v<T, data128_t>)
      return data128_t{1, 0};
   else if constexpr (std::is_floating_point_v<T>)
      return std::numeric_limits<U>::infinity();
   else
      return std::numeric_limits<T>::max();
}

// The first candidate that no non-null value of the sorted table (after its null entry) equals.
template <class T, class U>
T chooseNullValue(const std::vector<T>& values) {
   // Entry 0 is the NULL entry and no real value, so it is skipped. The table must therefore not
   // be empty.
   auto begin = values.begin() + 1;
   auto contains = [&](const T& candidate) {
      // The binary search relies on the table being sorted by TypeInfo<T>::less.
      auto it = std::lower_bound(begin, values.end(), candidate, TypeInfo<T>::less);
      return it != values.end() && TypeInfo<T>::equal(*it, candidate);
   };
   // The loop ends once a candidate is missing from the table, so a free value has to exist;
   // nullValueExists tests for that before a nullable kind is proposed.
   T candidate = firstNullCandidate<T, U>();
   while (contains(candidate)) candidate = nextNullCandidate<T, U>(candidate);
   return candidate;
}

// The bytes of one stored row: a string format's slot, or the stored value.
template <class U>
constexpr uint64_t storedWidth() {
   if constexpr (isInternalStringFormat<U>)
      return U::slotBytes;
   else
      return sizeof(U);
}

// T is the type of the values in the table, U what a row occupies in the data area: a fixed-size
// type or a string format. The two differ for strings and for doubles stored as floats.
template <class T, class U>
class UncompressedCompressor final : public BlockCompressor<T> {
   public:
   UncompressedCompressor(CompressionKind kind, bool nullable) : BlockCompressor<T>(kind, nullable) {}

   bool supportsCodeScan() const override { return false; }
   int getScheme() const override { return static_cast<int>(CompressionScheme::Uncompressed); }

   CompressionSizes computeSizes(const std::vector<T>&, uint32_t tupleCount, uint64_t smallStringBytes,
                                 uint64_t standardStringBytes, uint64_t hugeStringBytes) const override {
      CompressionSizes sizes;
      sizes.metaBytes = TypeInfo<T>::smaSize;
      if constexpr (isInternalStringFormat<U>) {
         sizes.dataBytes = uint64_t{tupleCount} * U::slotBytes;
         sizes.stringBytes = std::is_same_v<U, TypeInfo<RuntimeString>::SmallFormat>      ? smallStringBytes
                             : std::is_same_v<U, TypeInfo<RuntimeString>::StandardFormat> ? standardStringBytes
                                                                                        : hugeStringBytes;
      } else {
         // Nullable kinds keep the value chosen for NULL behind the SMA. It takes the width of T
         // even where the rows are narrower, so 8 bytes for doubles stored as floats.
         if (this->nullable) sizes.metaBytes += sizeof(T);
         sizes.dataBytes = uint64_t{tupleCount} * sizeof(U);
         sizes.stringBytes = standardStringBytes;
      }
      return sizes;
   }

   void compress(const PackData<T>& data, uint8_t* meta, uint8_t*, uint8_t* dataArea, StringAreaWriter& strings) const override {
      if constexpr (isInternalStringFormat<U>)
         compressStrings(data, meta, dataArea, strings);
      else
         compressFixed(data, meta, dataArea);
   }

   private:
   void compressFixed(const PackData<T>& data, uint8_t* meta, uint8_t* dataArea) const {
      T nullValue{};
      // The value is written at the offset computeSizes reserved for it, directly after the SMA,
      // so that a reader can tell which stored value means NULL.
      if (this->nullable) {
         nullValue = chooseNullValue<T, U>(data.values);
         std::memcpy(meta + TypeInfo<T>::smaSize, &nullValue, sizeof(T));
      }
      for (size_t row = 0; row < data.codes.size(); ++row) {
         uint32_t code = data.codes[row];
         // Code 0 means NULL only if the data has NULLs; otherwise it is the smallest value and is
         // stored like the rest.
         U entry = static_cast<U>(data.hasNull && code == 0 ? nullValue : data.values[code]);
         std::memcpy(dataArea + row * sizeof(U), &entry, sizeof(U));
      }
   }

   void compressStrings(const PackData<T>& data, uint8_t* meta, uint8_t* dataArea, StringAreaWriter& strings) const {
      const std::vector<RuntimeString>& values = data.values;
      // Each distinct string is encoded once into this table and the rows then copy their slot, so
      // 1000 rows over 10 strings cause 10 encodings and share their string bytes.
      std::vector<uint8_t> slots(values.size() * U::slotBytes);
      size_t first = data.hasNull ? 1 : 0;
      // A table holding only the NULL entry has no minimum or maximum, and no records are written
      // to the meta area.
      if (first < values.size()) {
         // The minimum and the maximum come first in the string area, so their records can
         // refer to the copies their slots refer to.
         size_t last = values.size() - 1;
         auto encode = [&](size_t entry) {
            // The offset is taken before encoding, while the position is still where this string's
            // bytes would begin.
            uint64_t offset = static_cast<uint64_t>(strings.position - strings.start);
            U::encode(values[entry], slots.data() + entry * U::slotBytes, strings);
            return offset;
         };
         uint64_t minOffset = encode(first);
         // With a single distinct string, minimum and maximum are the same entry, so it is not
         // encoded a second time and both records share one offset.
         uint64_t maxOffset = last != first ? encode(last) : minOffset;
         for (size_t entry = first + 1; entry < last; ++entry) encode(entry);
         // The bounds are written in the huge format whatever U is, the minimum at byte 0 and the
         // maximum at byte 16, so their layout does not depend on the row slots.
         InternalFormatHuge::write(values[first], meta, minOffset);
         InternalFormatHuge::write(values[last], meta + 16, maxOffset);
      }
      // Slot 0 belongs to the NULL entry, which the encoding above left out; rows with code 0 copy
      // it.
      if (data.hasNull) U::writeNull(slots.data());
      for (size_t row = 0; row < data.codes.size(); ++row)
         std::memcpy(dataArea + row * U::slotBytes, slots.data() + data.codes[row] * U::slotBytes, U::slotBytes);
   }
};

// The compressor classes of the small, standard and huge variant of a storage type.
template <class T>
struct Variants {
   using Small = UncompressedCompressor<T, T>;
   using Standard = UncompressedCompressor<T, T>;
   using Huge = UncompressedCompressor<T, T>;
};
// The small variant of doubles stores floats, 4 bytes a row instead of 8. The cast in
// compressFixed does not check for lost precision, so it depends on allowSmall being set only
// where floats suffice.
template <>
struct Variants<double> {
   using Small = UncompressedCompressor<double, float>;
   using Standard = UncompressedCompressor<double, double>;
   using Huge = UncompressedCompressor<double, double>;
};
template <>
struct Variants<RuntimeString> {
   using Small = UncompressedCompressor<RuntimeString, TypeInfo<RuntimeString>::SmallFormat>;
   using Standard = UncompressedCompressor<RuntimeString, TypeInfo<RuntimeString>::StandardFormat>;
   using Huge = UncompressedCompressor<RuntimeString, InternalFormatHuge>;
};

// The stored width of a fixed-size type, whose nullable kinds need a free value for NULL.
template <class C>
struct StoredWidth;
// Width 0 marks the string formats, which write NULL through writeNull and need no value set
// aside.
template <class T, class U>
struct StoredWidth<UncompressedCompressor<T, U>> {
   static constexpr unsigned value = isInternalStringFormat<U> ? 0 : sizeof(U);
};

template <class C>
bool nullValueExists(size_t entries) {
   // The entries include the one for NULL. At a width of 2 bytes up to 65535 entries pass, which
   // is 65534 values out of 65536 and leaves an integer type a free one. At 8 bytes or more, a
   // block with a 32-bit row count cannot use up the values.
   constexpr unsigned width = StoredWidth<C>::value;
   if constexpr (width == 0 || width >= 8)
      return true;
   else
      return entries <= (uint64_t{1} << (8 * width)) - 1;
}

template <class T>
class UncompressedStrategy final : public CompressionStrategy<T> {
   using Small = typename Variants<T>::Small;
   using Standard = typename Variants<T>::Standard;
   using Huge = typename Variants<T>::Huge;

   public:
   std::vector<const DataBlock::CompressorBase*> getCompressors() const override {
      return {&small, &standard, &huge, &smallNullable, &standardNullable, &hugeNullable};
   }

   void proposeCandidates(const CompressionRequest<T>& request, std::vector<const DataBlock::CompressorBase*>& candidates) const override {
      if (!datablockEnableUncompressed.get()) return;
      if (!request.hasNull) {
         if (request.allowStandard) candidates.push_back(&standard);
         if (request.allowSmall) candidates.push_back(&small);
         if (request.allowHuge) candidates.push_back(&huge);
         return;
      }
      // Each variant is tested at its own stored width, so a double column may be refused the
      // float kind and still get the 8-byte one.
      size_t entries = request.values->size();
      if (request.allowStandard && nullValueExists<Standard>(entries)) candidates.push_back(&standardNullable);
      if (request.allowSmall && nullValueExists<Small>(entries)) candidates.push_back(&smallNullable);
      if (request.allowHuge && nullValueExists<Huge>(entries)) candidates.push_back(&hugeNullable);
   }

   private:
   // Where a type has one class for all three variants, only the kind number tells these members
   // apart. The flag makes computeSizes reserve the NULL value and compressFixed write it, so it
   // must agree with the kind.
   Small small{39, false};
   Standard standard{10, false};
   Huge huge{11, false};
   Small smallNullable{43, true};
   Standard standardNullable{22, true};
   Huge hugeNullable{23, true};
};

const StrategiesOfEveryType<UncompressedStrategy> strategies;

}
}
