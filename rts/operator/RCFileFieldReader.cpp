// The field reads of the record-columnar and sequence file scan over the buffers of an external-format input.
#include "rts/operator/RCFileFieldReader.hpp"

#include "rts/external/ExternalFormatInput.hpp"
#include "rts/external/ExternalFormatSource.hpp"
#include "rts/operator/RCFileScan.hpp"

#include <cstring>

namespace norda {

// Turns the bytes of the input's buffers into fields, one after the other. The position is the
// state that all reads share: each read continues where the last one ended, and atNextByte moves
// it to the next buffer once the current one is used up. The integer and text reads are built on
// read. Input that ends too early or holds a bad length never yields a value, because fail throws.
bool RCFileFieldReader::atNextByte() {
   if (position != input.end) return true;
   if (!input.readNextBuffer()) return false;
   position = input.begin;
   return true;
}

const unsigned char* RCFileFieldReader::read(uint64_t n, Bytes& destination, const char* message) {
   // An empty field needs no byte, also at the very end of the input.
   if (n == 0) return position;
   // Comes before the size check below, so that a field starting at a buffer's end is measured
   // against the next buffer and not against the 0 bytes left in this one.
   if (!atNextByte()) fail(message);
   // Room for a copy only when the field crosses the buffer end.
   if (static_cast<uint64_t>(input.end - position) < n && destination.size() < n) destination.resize(n);
   const unsigned char* field = input.take(position, n, destination.data());
   if (!field) fail(message);
   return field;
}

void RCFileFieldReader::readInto(unsigned char* destination, uint64_t n, const char* message) {
   if (n == 0) return;
   const unsigned char* field = input.take(position, n, destination);
   if (!field) fail(message);
   if (field != destination) std::memcpy(destination, field, n);
}

void RCFileFieldReader::skip(uint64_t n) {
   input.skip(position, n);
}

uint8_t RCFileFieldReader::readByte(const char* message) {
   return *read(1, message);
}

int32_t RCFileFieldReader::readInt32(const char* message) {
   const unsigned char* bytes = read(4, message);
   uint32_t value = uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
   return static_cast<int32_t>(value);
}

uint32_t RCFileFieldReader::readLength32(const char* message) {
   int32_t value = readInt32(message);
   if (value < 0) fail(message);
   return static_cast<uint32_t>(value);
}

RCFileFieldReader::VInt RCFileFieldReader::readVInt(const char* message) {
   int8_t first = static_cast<int8_t>(readByte(message));
   if (first >= -112) return {first, 1};
   bool negative = first < -120;
   // From -113 to -120 the first byte announces 1 to 8 bytes of a non-negative value, from -121 to
   // -128 as many of a negative one. Thus 0x8F 0xC8 has first = -113, size 2 and value 200.
   uint32_t size = negative ? static_cast<uint32_t>(-119 - first) : static_cast<uint32_t>(-111 - first);
   if (size > 5) fail(message);
   const unsigned char* bytes = read(size - 1, message);
   uint64_t value = 0;
   for (uint32_t i = 0; i + 1 < size; ++i) value = value << 8 | bytes[i];
   // Negative values are stored as their complement: 0x87 0xC7 gives ~199 = -200.
   if (negative) value = ~value;
   return {static_cast<int32_t>(static_cast<uint32_t>(value)), size};
}

RCFileFieldReader::VInt RCFileFieldReader::readVLength(const char* message) {
   VInt length = readVInt(message);
   if (length.value < 0) fail(message);
   return length;
}

std::string_view RCFileFieldReader::readText(const char* message) {
   uint32_t length = static_cast<uint32_t>(readVLength(message).value);
   // The bytes may lie in scratch, where a later read can overwrite them; use or copy the text
   // before that.
   return {reinterpret_cast<const char*>(read(length, message)), length};
}

void RCFileFieldReader::releaseEarlierBuffers() {
   input.releaseEarlierBuffers();
}

void RCFileFieldReader::fail(const char* message, std::optional<std::string_view> shown) const {
   RCFileScan::throwFormatError(message, shown, input.source.getName());
}

}
