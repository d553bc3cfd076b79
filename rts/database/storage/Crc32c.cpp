// CRC-32C by the SSE4.2 instruction, eight bytes at a time, or by a byte table.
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

[[gnu::target("sse4.2")]] uint32_t crc32cByInstruction(uint32_t seed, const void* data, size_t length) noexcept {
   auto* bytes = static_cast<const uint8_t*>(data);
   uint64_t crc = seed;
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
