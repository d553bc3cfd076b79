// The byte codec of serialized spatial values: big-endian integers and doubles, base-128 varints, the CRC-32 of
// a body. Reads work in place on the caller's bytes and refuse to run past them.
#pragma once

#include "spatial/MemoryResource.hpp"

#include <cstdint>
#include <vector>

using SpatialByteVector = std::vector<uint8_t, korvane::pmr::polymorphic_allocator<uint8_t>>;

namespace SpatialSerializer {

// The standard CRC-32 (reflected 0xEDB88320), continuable: Crc32(Crc32(0, a), b) is the CRC of a then b; a
// null pointer gives 0.
uint32_t Crc32(uint32_t previous, const uint8_t* data, uint64_t size);

}

namespace SpatialByteCodec {

// A read position: each read advances the pointer and shrinks the remaining length. A read that finds no byte
// left raises SpatialDeserializationException before it moves.
struct ReadPosition {
   const uint8_t* data;
   uint64_t remaining;

   uint8_t ReadUInt8();
   uint16_t ReadUInt16();
   uint32_t ReadUInt32();
   double ReadFloat64();
   // At most ten bytes, the tenth carrying only the top bit: longer or wider varints are damage. The byte count
   // is stored when asked for.
   uint64_t ReadVarint(uint64_t* byteCount = nullptr);
   void Skip(uint64_t count);
};

void WriteUInt8(SpatialByteVector& out, uint8_t value);
void WriteUInt16(SpatialByteVector& out, uint16_t value);
void WriteUInt32(SpatialByteVector& out, uint32_t value);
void WriteUInt64(SpatialByteVector& out, uint64_t value);
void WriteFloat64(SpatialByteVector& out, double value);
// Stores the value big-endian at the offset, first extending a shorter vector with zero bytes.
void WriteUInt32At(SpatialByteVector& out, uint64_t offset, uint32_t value);
// Returns the number of bytes written.
uint64_t WriteVarint(SpatialByteVector& out, uint64_t value);
void AppendStream(SpatialByteVector& out, const SpatialByteVector& other);
// Raises SpatialDeserializationException when the CRC-32 of the bytes differs from the expected one.
void VerifyChecksum(const uint8_t* data, uint64_t size, uint32_t expected);

}
