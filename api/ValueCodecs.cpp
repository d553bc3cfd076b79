// The value writers of the binary COPY format and the readers of binary result fields.
#include "api/include/norda/nordaapi.h"

#include <cstring>

namespace {

// Little-endian on the only targets the library is built for, so memory order is wire order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

// Encodes values for a binary COPY stream and decodes fields of binary results. The exported
// writers are thin wrappers over writeFixed and writeBytes, which return the size needed and write
// nothing when the space is too small. A result larger than the space passed in therefore tells
// the caller to make room and repeat the call. The caller advances its own position by the
// returned size, since no state is kept here.
template <class T>
uint64_t writeFixed(uint8_t* target, uint64_t space, T value, bool marker) {
   uint64_t needed = sizeof(T) + (marker ? 1 : 0);
   if (space < needed) return needed;
   // A 0 byte says that a value follows; norda_write_null puts a 1 in the same place.
   if (marker) *target++ = 0;
   // Copied bytewise because the target can have any alignment after earlier values of odd size.
   std::memcpy(target, &value, sizeof(T));
   return needed;
}

uint64_t writeBytes(uint8_t* target, uint64_t space, const uint8_t* value, uint64_t length, bool marker) {
   // A 4-byte length precedes the bytes: a 3-byte value needs 7, or 8 with the marker.
   uint64_t needed = length + 4 + (marker ? 1 : 0);
   if (space < needed) return needed;
   if (marker) *target++ = 0;
   auto length32 = static_cast<uint32_t>(length);
   std::memcpy(target, &length32, 4);
   // An empty value may come with a null pointer, which memcpy must not be given even for zero
   // bytes.
   if (length) std::memcpy(target + 4, value, length);
   return needed;
}

// Copies instead of casting the pointer, since fields need not be aligned for T. The source must
// hold at least sizeof(T) bytes; nothing here checks that.
template <class T>
T readFixed(const uint8_t* source) {
   T value;
   std::memcpy(&value, source, sizeof(T));
   return value;
}

}

extern "C" {

uint64_t norda_write_header(uint8_t* target, uint64_t space) {
   if (space < NORDA_COPY_HEADER_SIZE) return NORDA_COPY_HEADER_SIZE;
   // Clearing the whole header first leaves the 13 bytes after the signature zero.
   std::memset(target, 0, NORDA_COPY_HEADER_SIZE);
   std::memcpy(target, "NRDCPY", 6);
   return NORDA_COPY_HEADER_SIZE;
}

// A NULL is the marker alone, with no value bytes after it. It fits only nullable columns, because
// the others have no marker.
uint64_t norda_write_null(uint8_t* target, uint64_t space) {
   if (space >= 1) *target = 1;
   return 1;
}

uint64_t norda_write_int8(uint8_t* target, uint64_t space, int8_t value) { return writeFixed(target, space, value, true); }
uint64_t norda_write_int8_not_null(uint8_t* target, uint64_t space, int8_t value) {
   return writeFixed(target, space, value, false);
}
uint64_t norda_write_int16(uint8_t* target, uint64_t space, int16_t value) { return writeFixed(target, space, value, true); }
uint64_t norda_write_int16_not_null(uint8_t* target, uint64_t space, int16_t value) {
   return writeFixed(target, space, value, false);
}
uint64_t norda_write_int32(uint8_t* target, uint64_t space, int32_t value) { return writeFixed(target, space, value, true); }
uint64_t norda_write_int32_not_null(uint8_t* target, uint64_t space, int32_t value) {
   return writeFixed(target, space, value, false);
}
uint64_t norda_write_int64(uint8_t* target, uint64_t space, int64_t value) { return writeFixed(target, space, value, true); }
uint64_t norda_write_int64_not_null(uint8_t* target, uint64_t space, int64_t value) {
   return writeFixed(target, space, value, false);
}
// The value is read before the space is checked, so the pointer must be valid even when the call
// only asks for the size.
uint64_t norda_write_data128(uint8_t* target, uint64_t space, const norda_data128_t* value) {
   return writeFixed(target, space, *value, true);
}
uint64_t norda_write_data128_not_null(uint8_t* target, uint64_t space, const norda_data128_t* value) {
   return writeFixed(target, space, *value, false);
}
uint64_t norda_write_varbinary(uint8_t* target, uint64_t space, const uint8_t* value, uint64_t length) {
   return writeBytes(target, space, value, length, true);
}
uint64_t norda_write_varbinary_not_null(uint8_t* target, uint64_t space, const uint8_t* value, uint64_t length) {
   return writeBytes(target, space, value, length, false);
}

int8_t norda_read_int8(const uint8_t* source) { return readFixed<int8_t>(source); }
int16_t norda_read_int16(const uint8_t* source) { return readFixed<int16_t>(source); }
int32_t norda_read_int32(const uint8_t* source) { return readFixed<int32_t>(source); }
int64_t norda_read_int64(const uint8_t* source) { return readFixed<int64_t>(source); }
norda_data128_t norda_read_data128(const uint8_t* source) { return readFixed<norda_data128_t>(source); }
// Returns the field's own bytes without skipping a length prefix; the length comes from the
// field's size. The result lives only as long as the source.
const uint8_t* norda_read_varbinary(const uint8_t* source) { return source; }

}
