// The inputs of the binary forms of the numeric types from bytes and their length: the engine's own (the value's
// bytes in the processor's little-endian order) and PostgreSQL's (big-endian, narrower forms sign-extended).
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"

#include <bit>
#include <cstring>

namespace norda {

namespace {

// Turns the bytes of one received field into a smallint, integer, bigint, numeric or double. The
// engine's own form must have exactly the size of its type and is copied as it stands, while the
// PostgreSQL integer forms are assembled byte by byte and may be shorter than their type. The
// string variants unpack their data and length and hand them to the raw variants, which do the
// checking; the PostgreSQL numeric goes the other way, from raw bytes to a string view. A length
// that fits no form is raised as an error before a byte is read.
constexpr const char* modulePath = "norda/rts/runtime/NumericRuntime";

// 22P03 is the state for an invalid binary representation; the message names the type and the
// form.
[[noreturn]] void refuseBinary(const char* message) { throw RuntimeException(makeSqlstate("22P03"), LocalizedString(modulePath, message)); }

// The exact length check comes first because the copy reads sizeof(Value) bytes whatever the
// length says; an empty input fails it too. The copy goes through memcpy since the bytes may lie
// at any alignment.
template <class Value>
Value readNative(const char* bytes, unsigned length, const char* message) {
   static_assert(std::endian::native == std::endian::little);
   if (length != sizeof(Value)) refuseBinary(message);
   Value value;
   std::memcpy(&value, bytes, sizeof value);
   return value;
}

// Big-endian two's complement of 1, 2, 4 or 8 bytes, at most widest of them.
int64_t readBigEndianSigned(const char* bytes, unsigned length, unsigned widest, const char* message) {
   // A length of 0, 3 or 5 is refused even below widest. The accepted lengths also keep the shift
   // further down between 0 and 56.
   if (length > widest || (length != 1 && length != 2 && length != 4 && length != 8)) refuseBinary(message);
   uint64_t bits = 0;
   for (unsigned i = 0; i < length; ++i) bits = bits << 8 | static_cast<unsigned char>(bytes[i]);
   // Moves the value's sign bit to bit 63, so that the signed shift back fills the top with it:
   // the bytes FF FE give 0xFFFE, are shifted left by 48 and come back as -2.
   const unsigned unused = 64 - 8 * length;
   return static_cast<int64_t>(bits << unused) >> unused;
}

}

int16_t NumericRuntime::inputBinarySmallIntRaw(StringAllocator&, const Type&, const char* bytes, unsigned length) {
   return readNative<int16_t>(bytes, length, "invalid binary smallint format");
}

int32_t NumericRuntime::inputBinaryIntegerRaw(StringAllocator&, const Type&, const char* bytes, unsigned length) {
   return readNative<int32_t>(bytes, length, "invalid binary integer format");
}

int64_t NumericRuntime::inputBinaryBigIntRaw(StringAllocator&, const Type&, const char* bytes, unsigned length) {
   return readNative<int64_t>(bytes, length, "invalid binary bigint format");
}

// The unscaled value alone: the scale is the type's.
int64_t NumericRuntime::inputBinaryNumericRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length) {
   // A wrong length is therefore reported with the bigint message. At scale 2 the value 12345
   // stands for 123.45.
   return inputBinaryBigIntRaw(allocator, type, bytes, length);
}

double NumericRuntime::inputBinaryDoubleRaw(StringAllocator&, const Type&, const char* bytes, unsigned length) {
   return readNative<double>(bytes, length, "invalid binary double format");
}

int16_t NumericRuntime::inputBinarySmallInt(StringAllocator& allocator, const Type& type, RuntimeString input) {
   return inputBinarySmallIntRaw(allocator, type, input.data(), input.length());
}

int32_t NumericRuntime::inputBinaryInteger(StringAllocator& allocator, const Type& type, RuntimeString input) {
   return inputBinaryIntegerRaw(allocator, type, input.data(), input.length());
}

int64_t NumericRuntime::inputBinaryBigInt(StringAllocator& allocator, const Type& type, RuntimeString input) {
   return inputBinaryBigIntRaw(allocator, type, input.data(), input.length());
}

int64_t NumericRuntime::inputBinaryNumeric(StringAllocator& allocator, const Type& type, RuntimeString input) {
   return inputBinaryNumericRaw(allocator, type, input.data(), input.length());
}

double NumericRuntime::inputBinaryDouble(StringAllocator& allocator, const Type& type, RuntimeString input) {
   return inputBinaryDoubleRaw(allocator, type, input.data(), input.length());
}

int16_t NumericRuntime::inputPGBinarySmallIntRaw(StringAllocator&, const Type&, const char* bytes, unsigned length) {
   // The cast loses nothing: at most two bytes were read and sign-extended, so the value is within
   // 16 bits.
   return static_cast<int16_t>(readBigEndianSigned(bytes, length, 2, "invalid Postgres binary smallint format"));
}

int32_t NumericRuntime::inputPGBinaryIntegerRaw(StringAllocator&, const Type&, const char* bytes, unsigned length) {
   // Takes one, two or four bytes; the single byte FF gives -1, just as FF FF FF FF does.
   return static_cast<int32_t>(readBigEndianSigned(bytes, length, 4, "invalid Postgres binary integer format"));
}

int64_t NumericRuntime::inputPGBinaryBigIntRaw(StringAllocator&, const Type&, const char* bytes, unsigned length) {
   return readBigEndianSigned(bytes, length, 8, "invalid Postgres binary bigint format");
}

// Read as a bigint: the eight bytes are the double's bits.
double NumericRuntime::inputPGBinaryDoubleRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length) {
   return std::bit_cast<double>(inputPGBinaryBigIntRaw(allocator, type, bytes, length));
}

int64_t NumericRuntime::inputPGBinaryNumericRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length) {
   // Only the low word of the wider result is returned, the part that holds a 64-bit unscaled
   // value.
   return static_cast<int64_t>(inputPGBinaryNumeric(allocator, type, RuntimeString::view(bytes, length)).low);
}

}
