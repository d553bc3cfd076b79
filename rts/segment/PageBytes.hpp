// Reading and writing the unsigned 32-bit big-endian integers that pages of spooling partitions store.
#pragma once

#include <cstdint>

namespace norda::page {

inline uint32_t read32(const uint8_t* at) noexcept {
   return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | uint32_t{at[3]};
}

inline void write32(uint8_t* at, uint32_t value) noexcept {
   at[0] = static_cast<uint8_t>(value >> 24);
   at[1] = static_cast<uint8_t>(value >> 16);
   at[2] = static_cast<uint8_t>(value >> 8);
   at[3] = static_cast<uint8_t>(value);
}

// Byte 8 of a page that chains to another: a free run, a released page, a page of a segment.
constexpr uint32_t nextOffset = 8;

}
