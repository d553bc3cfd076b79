/*
 * Turns the fixed header at the start of an encoded stream into its fields, and holds the
 * byte-wise number conversions the decoders share. Working byte by byte makes them independent of
 * the host's byte order and of alignment.
 */
#include "rts/rvx/data/EncodedHeader.hpp"

#include "rts/rvx/data/InvalidArgument.hpp"

#include <cstring>

namespace norda::rvx {

EncodedHeader EncodedHeader::read(DataStream& stored, int code, const char* message) {
   // Only the length is checked here; the field values are passed on as stored.
   if (stored.GetSize() < size) throw RVX_InvalidArgument(code, message);
   uint8_t bytes[size];
   stored.ReadAt(0, size, bytes);
   EncodedHeader header;
   header.decodedSize = loadLittleEndian(bytes, 8);
   header.dataOffset = loadLittleEndian(bytes + 8, 8);
   header.valuesPerPage = static_cast<uint32_t>(loadLittleEndian(bytes + 16, 4));
   header.reserved = static_cast<uint16_t>(loadLittleEndian(bytes + 20, 2));
   header.bitWidth = bytes[22];
   header.valueWidth = bytes[23];
   return header;
}

uint64_t loadLittleEndian(const uint8_t* bytes, uint32_t width) {
   uint64_t value = 0;
   // The cast must come before the shift, since a promoted int cannot be shifted by 32 or more.
   for (uint32_t i = 0; i < width; ++i) value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
   return value;
}

// Bytes of value above width are dropped, which lets decoders add modulo 2^64 and store the
// narrower result.
void storeLittleEndian(uint8_t* bytes, uint32_t width, uint64_t value) {
   for (uint32_t i = 0; i < width; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

}
