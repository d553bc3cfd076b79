// CRC-32C by the SSE4.2 instruction, eight bytes at a time in three interleaved stretches, or by a byte table.
#include "rts/database/storage/Crc32c.hpp"

#include "infra/osdep/CpuInfo.hpp"

#include <nmmintrin.h>

#include <array>
#include <cstring>

namespace norda {

namespace detail {

namespace {

// The reflected Castagnoli polynomial.
constexpr uint32_t polynomial = 0x82F63B78u;

constexpr std::array<uint32_t, 256> makeTable() {
   std::array<uint32_t, 256> table{};
   for (uint32_t i = 0; i < 256; ++i) {
      uint32_t value = i;
      for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ polynomial : value >> 1;
      table[i] = value;
   }
   return table;
}

constexpr std::array<uint32_t, 256> table = makeTable();

// SSE4.2 is bit 20 of leaf 1's ECX.
constexpr uint64_t sse42Bit = uint64_t{1} << 20;

}

uint32_t crc32cByTable(uint32_t seed, const void* data, size_t length) noexcept {
   auto* bytes = static_cast<const uint8_t*>(data);
   uint32_t crc = seed;
   for (size_t i = 0; i < length; ++i) crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
   return crc;
}

namespace {

// The product of two polynomials modulo the polynomial, both reflected: x^0 is the top bit.
uint32_t multiplyModulo(uint32_t a, uint32_t b) noexcept {
   uint32_t product = 0;
   for (uint32_t bit = uint32_t{1} << 31; bit; bit >>= 1) {
      if (a & bit) product ^= b;
      b = (b & 1) ? (b >> 1) ^ polynomial : b >> 1;
   }
   return product;
}

// x^(8 n) modulo the polynomial: what feeding n zero bytes multiplies the register by.
uint32_t zeroBytesOperator(uint64_t n) noexcept {
   uint32_t result = uint32_t{1} << 31, power = uint32_t{1} << 30;
   for (uint64_t exponent = 8 * n; exponent; exponent >>= 1) {
      if (exponent & 1) result = multiplyModulo(result, power);
      power = multiplyModulo(power, power);
   }
   return result;
}

// One instruction's result is ready three cycles after it starts, and one can start every cycle: three
// stretches of this size go through three registers at once, which are joined by the register's linearity,
// R(s, A B) = R(s, A) x^(8 |B|) + R(0, B).
constexpr size_t stretchBytes = 4096;

}

[[gnu::target("sse4.2")]] uint32_t crc32cByInstruction(uint32_t seed, const void* data, size_t length) noexcept {
   auto* bytes = static_cast<const uint8_t*>(data);
   uint64_t crc = seed;
   if (length >= 3 * stretchBytes) {
      static const uint32_t stretchOperator = zeroBytesOperator(stretchBytes);
      do {
         uint64_t second = 0, third = 0;
         for (size_t i = 0; i < stretchBytes; i += 8) {
            uint64_t words[3];
            std::memcpy(&words[0], bytes + i, 8);
            std::memcpy(&words[1], bytes + stretchBytes + i, 8);
            std::memcpy(&words[2], bytes + 2 * stretchBytes + i, 8);
            crc = _mm_crc32_u64(crc, words[0]);
            second = _mm_crc32_u64(second, words[1]);
            third = _mm_crc32_u64(third, words[2]);
         }
         uint32_t joined = multiplyModulo(stretchOperator, static_cast<uint32_t>(crc)) ^ static_cast<uint32_t>(second);
         crc = multiplyModulo(stretchOperator, joined) ^ static_cast<uint32_t>(third);
         bytes += 3 * stretchBytes;
         length -= 3 * stretchBytes;
      } while (length >= 3 * stretchBytes);
   }
   while (length >= 8) {
      uint64_t word;
      std::memcpy(&word, bytes, 8);
      crc = _mm_crc32_u64(crc, word);
      bytes += 8;
      length -= 8;
   }
   auto crc32 = static_cast<uint32_t>(crc);
   while (length--) crc32 = _mm_crc32_u8(crc32, *bytes++);
   return crc32;
}

bool hasCrc32cInstruction() noexcept {
   static const bool present = (CpuInfo().featureWords[2] & sse42Bit) != 0;
   return present;
}

}

uint32_t crc32c(uint32_t seed, const void* data, size_t length) noexcept {
   if (detail::hasCrc32cInstruction()) return detail::crc32cByInstruction(seed, data, length);
   return detail::crc32cByTable(seed, data, length);
}

}
