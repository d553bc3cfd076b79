/*
 * Computes the CRC-32 eight bytes per step and holds the codec's out-of-line parts: the two
 * throwing helpers that the inline reads call, the append, and the checksum comparison.
 * VerifyChecksum starts Crc32 from 0 and returns normally just when the result matches.
 */
#include "spatial/SpatialByteCodec.hpp"

#include "spatial/SpatialExceptions.hpp"

#include <array>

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
      // Table j is derived from table j - 1 and t[0], so t[0] must be complete and j must rise.
      for (int j = 1; j < 8; ++j)
         for (uint32_t i = 0; i < 256; ++i) t[j][i] = (t[j - 1][i] >> 8) ^ t[0][t[j - 1][i] & 0xFF];
      return t;
   }();
   if (!data) return 0;
   // The running CRC is held inverted and inverted back on return, so a returned value can be
   // passed in as previous.
   uint32_t crc = ~previous;
   for (; size >= 8; size -= 8, data += 8) {
      // The four bytes are joined low byte first, whatever the host's byte order. data[0] has
      // seven bytes after it in the step and so uses tables[7]; data[7] has none and uses
      // tables[0].
      uint32_t low = crc ^ (uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24);
      crc = tables[7][low & 0xFF] ^ tables[6][(low >> 8) & 0xFF] ^ tables[5][(low >> 16) & 0xFF] ^ tables[4][low >> 24] ^ tables[3][data[4]] ^
            tables[2][data[5]] ^ tables[1][data[6]] ^ tables[0][data[7]];
   }
   for (; size > 0; --size, ++data) crc = tables[0][(crc ^ *data) & 0xFF] ^ (crc >> 8);
   return ~crc;
}

}

namespace SpatialByteCodec {

void EndOfStream() { throw SpatialDeserializationException("Unexpected end of Spatial serialized stream"); }

void CorruptVarint() { throw SpatialDeserializationException("Corrupt varint in Spatial serialized stream"); }

void AppendStream(SpatialByteVector& out, const SpatialByteVector& other) {
   out.reserve(out.size() + other.size());
   out.insert(out.end(), other.begin(), other.end());
}

void VerifyChecksum(const uint8_t* data, uint64_t size, uint32_t expected) {
   if (SpatialSerializer::Crc32(0, data, size) != expected)
      throw SpatialDeserializationException("Checksum embedded in stream does not match calculated checksum");
}

}
