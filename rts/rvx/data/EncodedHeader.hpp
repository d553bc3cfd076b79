// The 24 bytes with which the frame-of-reference, delta, affine and dictionary streams begin.
#pragma once

#include "rts/rvx/data/DataStream.hpp"

namespace norda::rvx {

struct EncodedHeader {
   static constexpr uint64_t size = 24;

   uint64_t decodedSize = 0;
   uint64_t dataOffset = 0;
   uint32_t valuesPerPage = 0;
   uint16_t reserved = 0;
   uint8_t bitWidth = 0;
   uint8_t valueWidth = 0;

   // Reads the header at the start of stored; a stream shorter than the header raises
   // RVX_InvalidArgument with code and message.
   static EncodedHeader read(DataStream& stored, int code, const char* message);
};

// Reads a little-endian unsigned value of width bytes (1 to 8).
uint64_t loadLittleEndian(const uint8_t* bytes, uint32_t width);
void storeLittleEndian(uint8_t* bytes, uint32_t width, uint64_t value);

}
