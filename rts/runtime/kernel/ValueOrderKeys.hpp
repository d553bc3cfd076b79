// The classes of stored fixed-width values by the order their column types give the stored bits, and the unsigned
// key of each whose order and equality are the type's: the scan kernels of partitions and of compressed blocks test
// a restriction on such values as one interval of keys.
#pragma once

#include "infra/util/Data128.hpp"

#include <cstdint>
#include <cstring>
#include <limits>

namespace norda {

// The classes of stored fixed-width values, one per order the column types give their stored bits. Every class
// but the three-way ones maps a stored value to an unsigned key whose order is the type's order and whose equality
// is the type's equality: signed integers with the sign bit flipped, Bool as 0 or 1, doubles in NaN-last order with
// both zeros one key and every NaN one key.
enum class ValueClass : uint8_t {
   Bool8,       // Bool: any non-zero byte is true
   Unsigned8,   // the 8-bit storage of other types
   Signed16,    // SmallInt
   Unsigned32,  // Date, Oid and the object-identifier types, Enum, Char1 without a collation (code points)
   Signed32,    // Integer
   Unsigned64,  // Time, Timestamp, TimestampTZ
   Signed64,    // BigInt, Numeric (same scale)
   Double64,    // Double stored as f64
   Float32,     // Double stored as f32 (the small uncompressed kinds)
   Bytes128,    // UUID and AclItem: memcmp order of the 16 bytes
   Compare128,  // Interval: the type's three-way comparison (by length), never the bits
   Unsigned16,  // dictionary codes and truncation offsets of 16 bits
};
constexpr uint32_t valueClassCount = 12;

// Per class: the stored type, the key type and the key of a stored value.
template <ValueClass C>
struct ValueKey;

template <>
struct ValueKey<ValueClass::Bool8> {
   using Stored = uint8_t;
   using Key = uint8_t;
   static Key key(Stored v) { return v != 0; }
};
template <>
struct ValueKey<ValueClass::Unsigned8> {
   using Stored = uint8_t;
   using Key = uint8_t;
   static Key key(Stored v) { return v; }
};
template <>
struct ValueKey<ValueClass::Signed16> {
   using Stored = int16_t;
   using Key = uint16_t;
   static Key key(Stored v) { return static_cast<Key>(static_cast<Key>(v) ^ 0x8000u); }
};
template <>
struct ValueKey<ValueClass::Unsigned16> {
   using Stored = uint16_t;
   using Key = uint16_t;
   static Key key(Stored v) { return v; }
};
template <>
struct ValueKey<ValueClass::Unsigned32> {
   using Stored = uint32_t;
   using Key = uint32_t;
   static Key key(Stored v) { return v; }
};
template <>
struct ValueKey<ValueClass::Signed32> {
   using Stored = int32_t;
   using Key = uint32_t;
   static Key key(Stored v) { return static_cast<Key>(v) ^ 0x80000000u; }
};
template <>
struct ValueKey<ValueClass::Unsigned64> {
   using Stored = uint64_t;
   using Key = uint64_t;
   static Key key(Stored v) { return v; }
};
template <>
struct ValueKey<ValueClass::Signed64> {
   using Stored = int64_t;
   using Key = uint64_t;
   static Key key(Stored v) { return static_cast<Key>(v) ^ 0x8000000000000000u; }
};

// The NaN-last key of the bits of a binary floating-point value of Bits bits.
template <class Bits, class Float>
Bits floatOrderKey(Float v) {
   constexpr Bits sign = Bits{1} << (8 * sizeof(Bits) - 1);
   Bits bits;
   if (v != v) {
      // Every NaN is one value, above +infinity.
      return std::numeric_limits<Bits>::max();
   }
   if (v == 0) return sign;  // -0 = +0
   std::memcpy(&bits, &v, sizeof bits);
   return (bits & sign) ? static_cast<Bits>(~bits) : static_cast<Bits>(bits | sign);
}

template <>
struct ValueKey<ValueClass::Double64> {
   using Stored = double;
   using Key = uint64_t;
   static Key key(Stored v) { return floatOrderKey<uint64_t>(v); }
};
template <>
struct ValueKey<ValueClass::Float32> {
   using Stored = float;
   using Key = uint32_t;
   static Key key(Stored v) { return floatOrderKey<uint32_t>(v); }
};

// The 16 bytes in memcmp order, as an unsigned 128-bit key.
template <>
struct ValueKey<ValueClass::Bytes128> {
   using Stored = data128_t;
   using Key = unsigned __int128;
   static Key key(const Stored& v) {
      return static_cast<Key>(__builtin_bswap64(v.low)) << 64 | __builtin_bswap64(v.high);
   }
};

// Whether a class has a key (all but the three-way class).
constexpr bool hasOrderKey(ValueClass c) { return c != ValueClass::Compare128; }

// The test of a restriction on plain values: the rows whose key k satisfies (k - low) mod 2^N <= span (one
// unsigned comparison per row), and, where the layout stores NULL as a sentinel value, whose stored bits are not
// the sentinel's. Every restriction kind is such an interval: equality has span 0, an open side ends at the
// class's first or last key, IS NULL tests the sentinel's own key without excluding it, NOT NULL every key
// but the sentinel. A restriction whose interval is empty never reaches a kernel (the caller decides it).
template <class Key>
struct KeyInterval {
   Key low;
   Key span;
};

// The stored width of a class's values.
constexpr uint32_t storedWidth(ValueClass c) {
   switch (c) {
      case ValueClass::Bool8:
      case ValueClass::Unsigned8: return 1;
      case ValueClass::Signed16:
      case ValueClass::Unsigned16: return 2;
      case ValueClass::Unsigned32:
      case ValueClass::Signed32:
      case ValueClass::Float32: return 4;
      case ValueClass::Unsigned64:
      case ValueClass::Signed64:
      case ValueClass::Double64: return 8;
      case ValueClass::Bytes128:
      case ValueClass::Compare128: return 16;
   }
   return 0;
}

}
