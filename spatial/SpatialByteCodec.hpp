// The byte codec of serialized spatial values: big-endian integers and doubles, base-128 varints, the CRC-32 of
// a body. Reads work in place on the caller's bytes and refuse to run past them.
#pragma once

#include "spatial/MemoryResource.hpp"

#include <bit>
#include <cstdint>
#include <vector>

using SpatialByteVector = std::vector<uint8_t, korvane::pmr::polymorphic_allocator<uint8_t>>;

namespace SpatialSerializer {

// The standard CRC-32 (reflected 0xEDB88320), continuable: Crc32(Crc32(0, a), b) is the CRC of a then b; a
// null pointer gives 0.
uint32_t Crc32(uint32_t previous, const uint8_t* data, uint64_t size);

}

namespace SpatialByteCodec {

// The SpatialDeserializationException of a read past the end and of a varint too wide.
[[noreturn]] void EndOfStream();
[[noreturn]] void CorruptVarint();

// A read position: each read advances the pointer and shrinks the remaining length. A read that finds no byte
// left raises SpatialDeserializationException before it moves. The reads and writes run once per byte of every
// value, so they are inline.
struct ReadPosition {
   const uint8_t* data;
   uint64_t remaining;

   uint8_t ReadUInt8() {
      if (remaining == 0) EndOfStream();
      --remaining;
      return *data++;
   }
   uint16_t ReadUInt16() {
      uint16_t high = ReadUInt8();
      return static_cast<uint16_t>(high << 8 | ReadUInt8());
   }
   uint32_t ReadUInt32() {
      uint32_t v = 0;
      for (int i = 0; i < 4; ++i) v = v << 8 | ReadUInt8();
      return v;
   }
   double ReadFloat64() {
      uint64_t v = 0;
      for (int i = 0; i < 8; ++i) v = v << 8 | ReadUInt8();
      return std::bit_cast<double>(v);
   }
   // At most ten bytes, the tenth carrying only the top bit: longer or wider varints are damage. The byte count
   // is stored when asked for.
   uint64_t ReadVarint(uint64_t* byteCount = nullptr) {
      uint64_t value = 0, k = 0;
      uint8_t b;
      do {
         b = ReadUInt8();
         if (k == 9 && b > 1) CorruptVarint();
         value |= uint64_t{b & 0x7Fu} << (7 * k);
         ++k;
      } while (b & 0x80);
      if (byteCount) *byteCount = k;
      return value;
   }
   void Skip(uint64_t count) {
      if (count > remaining) EndOfStream();
      data += count;
      remaining -= count;
   }
};

inline void WriteUInt8(SpatialByteVector& out, uint8_t value) { out.push_back(value); }
inline void WriteUInt16(SpatialByteVector& out, uint16_t value) {
   out.push_back(static_cast<uint8_t>(value >> 8));
   out.push_back(static_cast<uint8_t>(value));
}
inline void WriteUInt32(SpatialByteVector& out, uint32_t value) {
   for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}
inline void WriteUInt64(SpatialByteVector& out, uint64_t value) {
   for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}
inline void WriteFloat64(SpatialByteVector& out, double value) { WriteUInt64(out, std::bit_cast<uint64_t>(value)); }
// Stores the value big-endian at the offset, first extending a shorter vector with zero bytes.
inline void WriteUInt32At(SpatialByteVector& out, uint64_t offset, uint32_t value) {
   if (out.size() < offset + 4) out.resize(offset + 4);
   for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}
// Returns the number of bytes written.
inline uint64_t WriteVarint(SpatialByteVector& out, uint64_t value) {
   uint64_t count = 0;
   while (true) {
      out.push_back(static_cast<uint8_t>((value & 0x7F) | (value >= 128 ? 0x80 : 0)));
      ++count;
      if (value < 128) return count;
      value >>= 7;
   }
}
void AppendStream(SpatialByteVector& out, const SpatialByteVector& other);
// Raises SpatialDeserializationException when the CRC-32 of the bytes differs from the expected one.
void VerifyChecksum(const uint8_t* data, uint64_t size, uint32_t expected);

}
