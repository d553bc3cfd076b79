// The reading position of the record-columnar and sequence file scan inside an external-format input, and the
// field reads it is made of: bytes, big-endian integers, variable-length integers, byte strings and skips.
#pragma once

#include "infra/util/RegionAllocator.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace norda {

class ExternalFormatInput;

// Every read names the message of its field, raised as the scan's format error when the input
// cannot supply the field. A field is read in place when the rest of the current buffer holds it;
// otherwise it is copied, the missing bytes straight from the source's reader.
class RCFileFieldReader {
   public:
   using Bytes = std::vector<unsigned char, RegionAllocator<unsigned char>>;

   // A variable-length integer and the bytes it took.
   struct VInt {
      int32_t value;
      uint32_t size;
   };

   // scratch takes header strings and fixed-size fields that cross a buffer end.
   RCFileFieldReader(ExternalFormatInput& input, const unsigned char* position, Bytes& scratch) noexcept
      : input(input), position(position), scratch(scratch) {}

   // Moves to the next buffer when the position is at the current one's end; false when the
   // input has no further byte.
   bool atNextByte();
   // The n bytes of a field: where they lie, or copied into destination (grown to fit).
   const unsigned char* read(uint64_t n, Bytes& destination, const char* message);
   const unsigned char* read(uint64_t n, const char* message) { return read(n, scratch, message); }
   // Copies the n bytes of a field into destination.
   void readInto(unsigned char* destination, uint64_t n, const char* message);
   // Passes over n bytes; a file that ends sooner is noticed by the next read.
   void skip(uint64_t n);
   uint8_t readByte(const char* message);
   // 4 bytes, most significant first.
   int32_t readInt32(const char* message);
   // A 32-bit field that must not be negative.
   uint32_t readLength32(const char* message);
   VInt readVInt(const char* message);
   // A variable-length integer that must not be negative (a length or a count).
   VInt readVLength(const char* message);
   // A variable-length byte count followed by that many bytes.
   std::string_view readText(const char* message);
   // Makes the buffers before the current one reusable; values read in place before are void.
   void releaseEarlierBuffers();

   [[noreturn]] void fail(const char* message, std::optional<std::string_view> shown = std::nullopt) const;

   private:
   ExternalFormatInput& input;
   const unsigned char* position;
   Bytes& scratch;
};

}
