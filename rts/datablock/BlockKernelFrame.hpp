// The frame every value kernel of compressed blocks is built from: how a kernel reads a row's value (value
// access per column layout), what it tests (one interval of order keys, or a three-way comparison for the
// classes whose order no fixed-width key gives), where it writes (a selection narrowed in place, or the rows
// of a range from a resumable position) and, for dictionary layouts, the per-code verdict cache. A kernel is
// chosen once per call from the dispatch table of the running CPU and never switches per row.
#pragma once

#include "infra/util/Data128.hpp"

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace norda::datablock {

// The vector instruction sets the kernels are built for; the best the CPU has is chosen once per process.
enum class KernelCpuLevel : uint8_t { Sse2 = 0, Avx2 = 1, Avx512 = 2 };
constexpr uint32_t kernelCpuLevelCount = 3;
// The level of the running CPU (AVX2 needs BMI2 too; AVX-512 needs F, BW and VL).
KernelCpuLevel kernelCpuLevel();

// ---- Value classes: the order of a stored value as an unsigned key ----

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

// ---- Tests ----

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

// The three-way form for the classes without a key: compare(v, bound) against the inclusive window
// [lowVerdict, highVerdict] of each side (0 less, 1 equal, 2 greater); a side with window [0, 2] is open.
struct ThreeWayTest {
   int (*compare)(data128_t value, data128_t bound);
   data128_t lower, upper;
   uint8_t lowerFrom, lowerTo, upperFrom, upperTo;
};

// The restriction a kernel runs, whatever the class: the interval in the class's key (kept in 128 bits), or the
// three-way test; with excludeSentinel the rows storing the sentinel bits (NULL) fail.
struct PlainTest {
   unsigned __int128 low = 0;
   unsigned __int128 span = 0;
   ThreeWayTest threeWay{};
   bool excludeSentinel = false;
   // The sentinel's stored bits, in the stored width.
   alignas(16) uint8_t sentinel[16] = {};
};

// ---- Value access ----

// Plain values: one stored value of Width bytes per row in data, read through memcpy (the area need not be
// aligned for the stored type).
struct PlainAccess {
   const uint8_t* data;
   // Rows the area holds; the caller has checked every row it passes against it.
   uint64_t rows;
};

// ---- Output forms ----

// A selection narrowed in place: rows[0 .. n) in any order, all below the access's row count. The kept rows
// stay in input order from rows on; a kernel returns their number.
struct RefineForm {
   uint32_t* rows;
   uint32_t n;
};

// The rows of [first, first + n) that pass, written ascending from out on; out has room for n entries and a kernel
// may write any entry of that room. A kernel returns the end of the rows written.
struct RangeForm {
   uint32_t* out;
   uint32_t first;
   uint32_t n;
};

// ---- Per-code verdict cache ----

// One byte per dictionary code of the current block: 0 not yet evaluated, 1 fails, 2 passes; zeroed by the
// preparation for every block. A cached kernel reads the code of each row, evaluates a code's entry once and
// decides every other row of the code by its byte. highestCode < entries is checked before the cache is indexed.
struct CodeVerdicts {
   uint8_t* verdicts;
   uint32_t entries;

   // Whether the rows of a code (below entries) pass: its byte, or evaluate(code) once and kept in the byte.
   template <class Evaluate>
   bool passes(uint32_t code, Evaluate&& evaluate) const {
      uint8_t& verdict = verdicts[code];
      if (!verdict) verdict = evaluate(code) ? 2 : 1;
      return verdict == 2;
   }
};

// ---- Dispatch table ----

// The kernels of one class and one CPU level for the two output forms, with and without the sentinel test.
struct PlainKernels {
   uint32_t (*refine[2])(const PlainAccess&, const PlainTest&, const RefineForm&);
   uint32_t* (*range[2])(const PlainAccess&, const PlainTest&, const RangeForm&);
};

// The table of every class at one CPU level; levels the build lacks fall back to the one below.
const PlainKernels* plainKernelTable(KernelCpuLevel level);

// Range kernels of packed codes of 1, 2 and 4 bits (index 0 to 2), the most significant bits of each byte first:
// the access's data holds the codes, the test their interval (the codes are their own keys).
struct PackedCodeKernels {
   uint32_t* (*range[3])(const PlainAccess&, const PlainTest&, const RangeForm&);
};
const PackedCodeKernels& packedCodeKernels(KernelCpuLevel level);
inline const PackedCodeKernels& packedCodeKernels() { return packedCodeKernels(kernelCpuLevel()); }

// The kernels of a class at the running CPU's level: looked up once per call.
inline const PlainKernels& plainKernels(ValueClass c) { return plainKernelTable(kernelCpuLevel())[static_cast<uint32_t>(c)]; }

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
