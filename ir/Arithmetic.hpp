// The exact results of the IR's integer and conversion operations. Constant folding computes with
// these, and every backend must produce the same results at run time: no operation here has
// undefined behaviour, and the two that cannot give a value (division and remainder by zero) are
// left to the run time, which raises the SQL error "division by zero" (22012).
//
// The same contract for the conversions: trunc keeps the low bits of the value (to Int1: bit 0),
// zext and sext extend as their names say (Int1 true sign-extends to -1, and sint2fp makes it
// -1.0), fp2sint is doubleToSigned below.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

namespace norda::codegen::ir::arithmetic {

// Wrapping arithmetic modulo 2^width on the signed integer types int8_t … int64_t.
template <class T>
constexpr T wrappingAdd(T a, T b) {
   using U = std::make_unsigned_t<T>;
   return static_cast<T>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
}
template <class T>
constexpr T wrappingSub(T a, T b) {
   using U = std::make_unsigned_t<T>;
   return static_cast<T>(static_cast<U>(static_cast<U>(a) - static_cast<U>(b)));
}
template <class T>
constexpr T wrappingMul(T a, T b) {
   using U = std::make_unsigned_t<T>;
   // Narrow unsigned types promote to int, whose product could overflow: multiply in 64 bits.
   return static_cast<T>(static_cast<U>(static_cast<uint64_t>(static_cast<U>(a)) * static_cast<U>(b)));
}
template <class T>
constexpr T wrappingNeg(T a) {
   return wrappingSub<T>(0, a);
}

// Signed division truncated toward zero; the minimum value divided by -1 is the minimum value.
// Empty for a zero divisor.
template <class T>
constexpr std::optional<T> signedDivide(T a, T b) {
   if (b == 0) return std::nullopt;
   if (b == -1) return wrappingNeg(a);
   return static_cast<T>(a / b);
}
// Signed remainder with the sign of the dividend; the minimum value modulo -1 is 0. Empty for a
// zero divisor.
template <class T>
constexpr std::optional<T> signedRemainder(T a, T b) {
   if (b == 0) return std::nullopt;
   if (b == -1) return T{0};
   return static_cast<T>(a % b);
}
template <class T>
constexpr std::optional<T> unsignedDivide(T a, T b) {
   using U = std::make_unsigned_t<T>;
   if (b == 0) return std::nullopt;
   return static_cast<T>(static_cast<U>(static_cast<U>(a) / static_cast<U>(b)));
}
template <class T>
constexpr std::optional<T> unsignedRemainder(T a, T b) {
   using U = std::make_unsigned_t<T>;
   if (b == 0) return std::nullopt;
   return static_cast<T>(static_cast<U>(static_cast<U>(a) % static_cast<U>(b)));
}

// Shifts as the processor does them: 8-, 16- and 32-bit values shift a 32-bit copy (sign-extended
// for left and arithmetic shifts, zero-extended for logical ones) by the count modulo 32 and keep
// the low bits; 64-bit values shift by the count modulo 64. A count of the width or more therefore
// does not in general give 0 or the sign fill.
template <class T>
constexpr uint32_t shiftCount(T count) {
   return static_cast<uint32_t>(static_cast<uint64_t>(count) & (sizeof(T) == 8 ? 63 : 31));
}
template <class T>
constexpr T shiftLeft(T a, T count) {
   if constexpr (sizeof(T) == 8)
      return static_cast<T>(static_cast<uint64_t>(a) << shiftCount(count));
   else
      return static_cast<T>(static_cast<uint32_t>(static_cast<int32_t>(a)) << shiftCount(count));
}
template <class T>
constexpr T shiftRightArithmetic(T a, T count) {
   if constexpr (sizeof(T) == 8)
      return static_cast<T>(a >> shiftCount(count));
   else
      return static_cast<T>(static_cast<int32_t>(a) >> shiftCount(count));
}
template <class T>
constexpr T shiftRightLogical(T a, T count) {
   using U = std::make_unsigned_t<T>;
   if constexpr (sizeof(T) == 8)
      return static_cast<T>(static_cast<uint64_t>(a) >> shiftCount(count));
   else
      return static_cast<T>(static_cast<uint32_t>(static_cast<U>(a)) >> shiftCount(count));
}

namespace detail {
constexpr std::array<uint32_t, 256> makeCrc32cTable() {
   std::array<uint32_t, 256> table{};
   for (uint32_t byte = 0; byte < 256; ++byte) {
      uint32_t crc = byte;
      for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1)));
      table[byte] = crc;
   }
   return table;
}
inline constexpr std::array<uint32_t, 256> crc32cTable = makeCrc32cTable();
}

// One CRC-32C (Castagnoli) step over the 8 bytes of data, little-endian, from the running crc,
// without inversions: what the processor's CRC32 instruction with a 64-bit source computes.
constexpr uint32_t crc32Step(uint32_t crc, uint64_t data) {
   for (int byte = 0; byte < 8; ++byte) {
      crc = detail::crc32cTable[(crc ^ static_cast<uint32_t>(data)) & 0xFF] ^ (crc >> 8);
      data >>= 8;
   }
   return crc;
}

// The crc32 opcode on a kind: the running CRC is the left value zero-extended to 32 bits (the low
// 32 bits for 64-bit values), the data the right value zero-extended to 64 bits, and the 32-bit
// result is cut to the width (kept zero-extended for 64-bit values).
template <class T>
constexpr T crc32(T crc, T data) {
   using U = std::make_unsigned_t<T>;
   uint32_t running = static_cast<uint32_t>(static_cast<U>(crc));
   return static_cast<T>(static_cast<U>(crc32Step(running, static_cast<U>(data))));
}

// A double converted toward zero and reduced modulo 2^64: exact for every finite value, so the
// in-range conversions give the plain result and larger magnitudes wrap; NaN and the infinities
// give 0.
inline uint64_t truncateModulo64(double value) {
   if (!std::isfinite(value)) return 0;
   double truncated = std::fmod(std::trunc(value), 18446744073709551616.0);
   // fmod is exact and keeps the sign; negating a negative remainder keeps it below 2^64.
   if (truncated >= 0) return static_cast<uint64_t>(truncated);
   return 0 - static_cast<uint64_t>(-truncated);
}
// fp2sint to a signed integer type: the low bits of truncateModulo64.
template <class T>
T doubleToSigned(double value) {
   return static_cast<T>(truncateModulo64(value));
}

// (a × b) ÷ c with a 128-bit intermediate, the quotient truncated toward zero; the low 64 bits of
// the quotient, and whether it fits in 64 signed bits. Empty for a zero divisor.
struct LongMulDivResult {
   int64_t value;
   bool fits;
};
constexpr std::optional<LongMulDivResult> longMulDiv(int64_t a, int64_t b, int64_t c) {
   if (c == 0) return std::nullopt;
   // |a × b| ≤ 2^126, so neither the product nor the quotient overflows 128 bits.
   __int128 quotient = static_cast<__int128>(a) * b / c;
   bool fits = quotient >= std::numeric_limits<int64_t>::min() && quotient <= std::numeric_limits<int64_t>::max();
   return LongMulDivResult{static_cast<int64_t>(static_cast<unsigned __int128>(quotient)), fits};
}

// Count of leading zero bits, the width for zero.
template <class T>
constexpr T countLeadingZeros(T a) {
   using U = std::make_unsigned_t<T>;
   return static_cast<T>(std::countl_zero(static_cast<U>(a)));
}

template <class T>
constexpr T byteSwap(T a) {
   using U = std::make_unsigned_t<T>;
   U value = static_cast<U>(a);
   U result = 0;
   for (unsigned i = 0; i < sizeof(T); ++i) {
      result = static_cast<U>((result << 8) | (value & 0xFF));
      value = static_cast<U>(value >> 8);
   }
   return static_cast<T>(result);
}

}
