// The nine storage types of data-block columns: per type its SMA layout, the order and equality
// of its values, and the dispatch from a column's basic type to the code written for its type.
#pragma once

#include "rts/types/Type.hpp"
#include "infra/util/Data128.hpp"
#include "rts/types/RuntimeString.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace norda {

struct Collator;

namespace datablock {

// The registry row of a basic type: Bool shares the row of Void.
constexpr unsigned registryRow(BasicType basic) {
   return basic == BasicType::Bool ? 0u : static_cast<unsigned>(basic);
}
constexpr unsigned registryRowCount = 10;

// Binary order of strings: unsigned bytes, a prefix before its extensions.
int compareStrings(const RuntimeString& left, const RuntimeString& right);
// Same length and same bytes.
bool stringsEqual(const RuntimeString& left, const RuntimeString& right);

}

// Per storage type: the SMA at the start of a column's meta area (minimum at 0, maximum after it,
// the PSMA table of bucketCount + 1 entries of two u32, the value count), and the value order.
template <class T>
struct TypeInfo {
   static constexpr uint32_t width = sizeof(T);
   static constexpr uint32_t bucketCount = 256 * width;
   static constexpr uint64_t psmaOffset = 2 * width < 4 ? 4 : 2 * width;
   static constexpr uint64_t valueCountOffset = psmaOffset + 8 * (bucketCount + 1);
   // The value count is followed by zeros up to the alignment of T (at least 4).
   static constexpr uint64_t smaAlignment = width < 4 ? 4 : width;
   static constexpr uint64_t smaSize = (valueCountOffset + 4 + smaAlignment - 1) / smaAlignment * smaAlignment;

   static bool less(const T& left, const T& right) { return left < right; }
   static bool equal(const T& left, const T& right) { return left == right; }
};

// Numeric order with every NaN after all numbers; +0.0 and -0.0 are one value, all NaNs another.
template <>
struct TypeInfo<double> {
   static constexpr uint32_t width = 8;
   static constexpr uint32_t bucketCount = 2048;
   static constexpr uint64_t psmaOffset = 16;
   static constexpr uint64_t valueCountOffset = 16408;
   static constexpr uint64_t smaSize = 16416;

   static bool less(double left, double right) {
      if (std::isnan(left)) return false;
      return std::isnan(right) || left < right;
   }
   static bool equal(double left, double right) {
      return std::isnan(left) ? std::isnan(right) : (!std::isnan(right) && left == right);
   }
};

// Ordered by the first word (lower address), then the second, both unsigned.
template <>
struct TypeInfo<data128_t> {
   static constexpr uint32_t width = 16;
   static constexpr uint32_t bucketCount = 4096;
   static constexpr uint64_t psmaOffset = 32;
   static constexpr uint64_t valueCountOffset = 32808;
   static constexpr uint64_t smaSize = 32816;

   static bool less(const data128_t& left, const data128_t& right) {
      return left.low != right.low ? left.low < right.low : left.high < right.high;
   }
   static bool equal(const data128_t& left, const data128_t& right) { return left == right; }
};

template <class Slot, unsigned LengthBytes>
struct VariableSizeInternalFormat;
struct InternalFormatHuge;

// Buckets by the first byte; minimum and maximum are 16-byte records in the huge string format.
template <>
struct TypeInfo<RuntimeString> {
   static constexpr uint32_t width = 16;
   static constexpr uint32_t bucketCount = 256;
   static constexpr uint64_t psmaOffset = 32;
   static constexpr uint64_t valueCountOffset = 2088;
   static constexpr uint64_t smaSize = 2096;

   using SmallFormat = VariableSizeInternalFormat<unsigned int, 1>;
   using StandardFormat = VariableSizeInternalFormat<unsigned long long, 4>;
   using HugeFormat = InternalFormatHuge;

   static bool less(const RuntimeString& left, const RuntimeString& right) { return datablock::compareStrings(left, right) < 0; }
   static bool equal(const RuntimeString& left, const RuntimeString& right) { return datablock::stringsEqual(left, right); }
};

static_assert(TypeInfo<uint8_t>::valueCountOffset == 2060 && TypeInfo<uint8_t>::smaSize == 2064);
static_assert(TypeInfo<int16_t>::valueCountOffset == 4108 && TypeInfo<int16_t>::smaSize == 4112);
static_assert(TypeInfo<uint32_t>::valueCountOffset == 8208 && TypeInfo<uint32_t>::smaSize == 8212);
static_assert(TypeInfo<int32_t>::psmaOffset == 8 && TypeInfo<int32_t>::smaSize == 8212);
static_assert(TypeInfo<uint64_t>::valueCountOffset == 16408 && TypeInfo<uint64_t>::smaSize == 16416);
static_assert(TypeInfo<int64_t>::psmaOffset == 16 && TypeInfo<int64_t>::smaSize == 16416);

namespace datablock {

template <class T>
struct StorageTag {
   using Type = T;
};

// Calls f with the StorageTag of the storage type of a basic type (Bool and Void share uchar).
template <class F>
decltype(auto) dispatchStorageType(BasicType basic, F&& f) {
   switch (basic) {
      case BasicType::Void:
      case BasicType::Bool: return f(StorageTag<uint8_t>{});
      case BasicType::Int16: return f(StorageTag<int16_t>{});
      case BasicType::UInt32: return f(StorageTag<uint32_t>{});
      case BasicType::Int32: return f(StorageTag<int32_t>{});
      case BasicType::UInt64: return f(StorageTag<uint64_t>{});
      case BasicType::Int64: return f(StorageTag<int64_t>{});
      case BasicType::Double: return f(StorageTag<double>{});
      case BasicType::Varlen: return f(StorageTag<RuntimeString>{});
      case BasicType::Fixed128: break;
   }
   return f(StorageTag<data128_t>{});
}

}
}
