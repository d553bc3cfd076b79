#include "spatial/SpatialByteCodec.hpp"

#include "spatial/SpatialExceptions.hpp"

#include <array>
#include <bit>

namespace {

[[noreturn]] void endOfStream() { throw SpatialDeserializationException("Unexpected end of Spatial serialized stream"); }

}

namespace SpatialSerializer {

uint32_t Crc32(uint32_t previous, const uint8_t* data, uint64_t size) {
   // Eight tables: entry k of table j is the CRC of byte k followed by j zero bytes, so eight bytes take one step.
   static const std::array<std::array<uint32_t, 256>, 8> tables = [] {
      std::array<std::array<uint32_t, 256>, 8> t{};
      for (uint32_t i = 0; i < 256; ++i) {
         uint32_t c = i;
         for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
         t[0][i] = c;
      }
      for (int j = 1; j < 8; ++j)
         for (uint32_t i = 0; i < 256; ++i) t[j][i] = (t[j - 1][i] >> 8) ^ t[0][t[j - 1][i] & 0xFF];
      return t;
   }();
   if (!data) return 0;
   uint32_t crc = ~previous;
   for (; size >= 8; size -= 8, data += 8) {
      uint32_t low = crc ^ (uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24);
      crc = tables[7][low & 0xFF] ^ tables[6][(low >> 8) & 0xFF] ^ tables[5][(low >> 16) & 0xFF] ^ tables[4][low >> 24] ^ tables[3][data[4]] ^
            tables[2][data[5]] ^ tables[1][data[6]] ^ tables[0][data[7]];
   }
   for (; size > 0; --size, ++data) crc = tables[0][(crc ^ *data) & 0xFF] ^ (crc >> 8);
   return ~crc;
}

}

namespace SpatialByteCodec {

uint8_t ReadPosition::ReadUInt8() {
   if (remaining == 0) endOfStream();
   --remaining;
   return *data++;
}

uint16_t ReadPosition::ReadUInt16() {
   uint16_t high = ReadUInt8();
   return static_cast<uint16_t>(high << 8 | ReadUInt8());
}

uint32_t ReadPosition::ReadUInt32() {
   uint32_t v = 0;
   for (int i = 0; i < 4; ++i) v = v << 8 | ReadUInt8();
   return v;
}

double ReadPosition::ReadFloat64() {
   uint64_t v = 0;
   for (int i = 0; i < 8; ++i) v = v << 8 | ReadUInt8();
   return std::bit_cast<double>(v);
}

uint64_t ReadPosition::ReadVarint(uint64_t* byteCount) {
   uint64_t value = 0, k = 0;
   uint8_t b;
   do {
      b = ReadUInt8();
      if (k == 9 && b > 1) throw SpatialDeserializationException("Corrupt varint in Spatial serialized stream");
      value |= uint64_t{b & 0x7Fu} << (7 * k);
      ++k;
   } while (b & 0x80);
   if (byteCount) *byteCount = k;
   return value;
}

void ReadPosition::Skip(uint64_t count) {
   if (count > remaining) endOfStream();
   data += count;
   remaining -= count;
}

void WriteUInt8(SpatialByteVector& out, uint8_t value) { out.push_back(value); }

void WriteUInt16(SpatialByteVector& out, uint16_t value) {
   out.push_back(static_cast<uint8_t>(value >> 8));
   out.push_back(static_cast<uint8_t>(value));
}

void WriteUInt32(SpatialByteVector& out, uint32_t value) {
   for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void WriteUInt64(SpatialByteVector& out, uint64_t value) {
   for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void WriteFloat64(SpatialByteVector& out, double value) { WriteUInt64(out, std::bit_cast<uint64_t>(value)); }

void WriteUInt32At(SpatialByteVector& out, uint64_t offset, uint32_t value) {
   if (out.size() < offset + 4) out.resize(offset + 4);
   for (int i = 0; i < 4; ++i) out[offset + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

uint64_t WriteVarint(SpatialByteVector& out, uint64_t value) {
   uint64_t count = 0;
   while (true) {
      out.push_back(static_cast<uint8_t>((value & 0x7F) | (value >= 128 ? 0x80 : 0)));
      ++count;
      if (value < 128) return count;
      value >>= 7;
   }
}

void AppendStream(SpatialByteVector& out, const SpatialByteVector& other) {
   out.reserve(out.size() + other.size());
   out.insert(out.end(), other.begin(), other.end());
}

void VerifyChecksum(const uint8_t* data, uint64_t size, uint32_t expected) {
   if (SpatialSerializer::Crc32(0, data, size) != expected)
      throw SpatialDeserializationException("Checksum embedded in stream does not match calculated checksum");
}

}
