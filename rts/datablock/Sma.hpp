// A column's SMA: minimum, maximum, the PSMA table of row ranges per value bucket, and the value
// count, computed from its pack data and written at the start of its meta area.
#pragma once

#include "rts/datablock/Compressor.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace norda::datablock {

// A key monotonic in the numeric order of doubles, NaN above +infinity; both zeros share one key.
inline uint64_t doubleKey(double value) {
   uint64_t bits = std::bit_cast<uint64_t>(value);
   uint64_t magnitude = bits & ~(uint64_t{1} << 63);
   bool negative = bits >> 63;
   if ((magnitude >> 52) == 2047) {
      if (magnitude & ((uint64_t{1} << 52) - 1)) return ~uint64_t{0};
      return negative ? 1 : ~uint64_t{0} - 1;
   }
   constexpr uint64_t zeroKey = 0x7FF0000000000001u;
   return negative ? zeroKey - magnitude : zeroKey + magnitude;
}

// 0 for no distance; else 256 times the index of the top non-zero byte plus that byte.
inline uint32_t bucketOfDistance(uint64_t distance) {
   if (!distance) return 0;
   unsigned topByte = (63 - static_cast<unsigned>(std::countl_zero(distance))) / 8;
   return topByte * 256 + static_cast<uint32_t>(distance >> (8 * topByte));
}

// The bucket of a non-null value of a column with the given minimum. Strings go by their first
// byte, or all into bucket 0 when their column keeps a collation order.
template <class T>
uint32_t bucketOf(const T& value, const T& min, bool collationOrdered) {
   if constexpr (std::is_same_v<T, RuntimeString>) {
      if (collationOrdered || !value.length()) return 0;
      return static_cast<unsigned char>(value.data()[0]);
   } else if constexpr (std::is_same_v<T, data128_t>) {
      return bucketOfDistance(value.low - min.low);
   } else if constexpr (std::is_same_v<T, double>) {
      return bucketOfDistance(doubleKey(value) - doubleKey(min));
   } else {
      using Unsigned = std::make_unsigned_t<T>;
      return bucketOfDistance(static_cast<Unsigned>(static_cast<Unsigned>(value) - static_cast<Unsigned>(min)));
   }
}

// Fills minimum, maximum, value count and PSMA table of the pack data from its values and codes
// (rows in their final order).
template <class T>
void computeSma(PackData<T>& data, bool collationOrdered) {
   const std::vector<T>& values = data.values;
   data.min = data.max = T{};
   if (!values.empty()) {
      size_t first = data.hasNull && values.size() > 1 ? 1 : 0;
      data.min = values[first];
      data.max = values.back();
   }
   data.valueCount = static_cast<uint32_t>(values.size());
   constexpr uint32_t nullBucket = TypeInfo<T>::bucketCount;
   data.psma.assign(nullBucket + 1, {0, 0});
   for (uint32_t row = 0; row < data.codes.size(); ++row) {
      uint32_t code = data.codes[row];
      uint32_t bucket = data.hasNull && code == 0 ? nullBucket : bucketOf(values[code], data.min, collationOrdered);
      auto& entry = data.psma[bucket];
      if (entry[1] == 0) entry[0] = row;
      entry[1] = row + 1;
   }
}

// Writes the SMA of a non-string column at the start of its meta area (which is zero).
template <class T>
void writeSma(const PackData<T>& data, uint8_t* meta) {
   std::memcpy(meta, &data.min, sizeof(T));
   std::memcpy(meta + sizeof(T), &data.max, sizeof(T));
   std::memcpy(meta + TypeInfo<T>::psmaOffset, data.psma.data(), data.psma.size() * 8);
   std::memcpy(meta + TypeInfo<T>::valueCountOffset, &data.valueCount, 4);
}

}
