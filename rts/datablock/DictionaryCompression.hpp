// Dictionary storage: the column's sorted distinct values and one code per row, in packed 1-, 2-
// or 4-bit codes or whole 8-, 16- or 32-bit ones; and the zeroed per-entry tables of scans.
#pragma once

#include "infra/util/Setting.hpp"

#include <cstdint>

namespace norda {

class MemoryRegion;

// datablock_enable_bit_dict: whether packed codes of 1, 2 and 4 bits are proposed.
extern Setting<bool> datablockEnableBitDict;

// Makes *buffer a zeroed block of at least needed bytes from the region, keeping a large enough
// one; returns the buffer's capacity.
uint64_t prepareZeroedBuffer(void** buffer, uint64_t capacity, uint64_t needed, MemoryRegion& region);

// Packed codes of Bits bits (1, 2 or 4) in bytes, filled from the most significant bit down.
template <unsigned Bits, class Byte>
struct UintBitPtrImpl {
   static constexpr unsigned bits = Bits;
   static void write(uint8_t* data, uint64_t row, uint32_t code) {
      constexpr unsigned perByte = 8 / Bits;
      constexpr Byte mask = static_cast<Byte>((1u << Bits) - 1);
      unsigned shift = 8 - Bits - Bits * static_cast<unsigned>(row % perByte);
      Byte& byte = reinterpret_cast<Byte*>(data)[row / perByte];
      byte = static_cast<Byte>((byte & ~(mask << shift)) | ((code & mask) << shift));
   }
   static uint32_t read(const uint8_t* data, uint64_t row) {
      constexpr unsigned perByte = 8 / Bits;
      unsigned shift = 8 - Bits - Bits * static_cast<unsigned>(row % perByte);
      return (reinterpret_cast<const Byte*>(data)[row / perByte] >> shift) & ((1u << Bits) - 1);
   }
};

}
