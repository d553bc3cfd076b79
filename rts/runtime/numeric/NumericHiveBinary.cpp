// The lazy-binary columnar field forms of smallint, integer, bigint, numeric and double precision: fixed
// big-endian bytes and variable-length integers.
#include "rts/runtime/numeric/NumericRuntime.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/numeric/HiveVInt.hpp"
#include "rts/runtime/numeric/NumberText.hpp"

#include <bit>
#include <cstring>

namespace norda {

namespace {

// Converts between the engine's values and the bytes of a Hive lazy-binary field, in both
// directions. Smallint and double are fixed big-endian bytes; integer and bigint are one
// variable-length integer that must fill the field; a numeric is its scale, a byte count and that
// many big-endian bytes of the unscaled value. The readers raise an error for a field whose length
// does not match its content. The writers take the value as a 64-bit word, build the field in a
// local buffer and pass it to the output writer in one call.
constexpr const char* modulePath = "rts/runtime/NumericRuntime";

[[noreturn]] void throwInvalid(const char* message) { throw RuntimeException(makeSqlstate("22P04"), LocalizedString(modulePath, message)); }

// Leaves the sign to the caller: fewer than eight bytes come back zero-extended. The caller must
// have checked that count bytes are there and that count is at most 8, since earlier bytes would
// be shifted out; a count of 0 gives 0.
uint64_t readBigEndian(const char* bytes, unsigned count) {
   uint64_t value = 0;
   for (unsigned i = 0; i < count; ++i) value = value << 8 | static_cast<unsigned char>(bytes[i]);
   return value;
}

// One variable-length integer at the start of the bytes, of at most limit bytes; its size goes to size.
// Every malformed form raises message.
int64_t readVInt(const char* bytes, unsigned length, unsigned limit, unsigned& size, const char* message) {
   int64_t value = 0;
   if (!hivevint::read(bytes, length, limit, value, size)) throwInvalid(message);
   return value;
}

// An integer that is one variable-length integer and nothing more.
int64_t readWholeVInt(const char* bytes, unsigned length, unsigned limit) {
   constexpr const char* message = "invalid Hive binary integer format";
   unsigned size = 0;
   const int64_t value = readVInt(bytes, length, limit, size, message);
   // Bytes left over after the integer make the field malformed, so they are refused rather than
   // ignored.
   if (size != length) throwInvalid(message);
   return value;
}

// The count is at most 8, the size of the buffer. Only the low count bytes are written, so for a
// smallint it makes no difference how the word was extended: -2 gives FF FE either way.
void writeBigEndian(StringAllocator* allocator, OutputWriter writer, void* context, uint64_t value, unsigned count) {
   char bytes[8];
   for (unsigned i = 0; i < count; ++i) bytes[i] = static_cast<char>(value >> (8 * (count - 1 - i)));
   writeValueOutput(allocator, writer, context, bytes, count);
}

void writeOneVInt(StringAllocator* allocator, OutputWriter writer, void* context, int64_t value) {
   char bytes[hivevint::maxSize];
   // The integer is encoded while the arguments are evaluated, so the buffer is filled before the
   // writer is called.
   writeValueOutput(allocator, writer, context, bytes, hivevint::write(value, bytes));
}

}

int16_t NumericRuntime::inputHiveBinarySmallInt(StringAllocator& allocator, const Type& type, RuntimeString input) {
   return inputHiveBinarySmallIntRaw(allocator, type, input.data(), input.length());
}

int16_t NumericRuntime::inputHiveBinarySmallIntRaw(StringAllocator&, const Type&, const char* bytes, unsigned length) {
   if (length != 2) throwInvalid("invalid Hive binary smallint format");
   // The cast restores the sign: FF FE is read as 65534 and becomes -2.
   return static_cast<int16_t>(readBigEndian(bytes, 2));
}

int32_t NumericRuntime::inputHiveBinaryInteger(StringAllocator& allocator, const Type& type, RuntimeString input) {
   return inputHiveBinaryIntegerRaw(allocator, type, input.data(), input.length());
}

int32_t NumericRuntime::inputHiveBinaryIntegerRaw(StringAllocator&, const Type&, const char* bytes, unsigned length) {
   // At most four payload bytes, read into 32 bits.
   return static_cast<int32_t>(readWholeVInt(bytes, length, 5));
}

int64_t NumericRuntime::inputHiveBinaryBigInt(StringAllocator& allocator, const Type& type, RuntimeString input) {
   return inputHiveBinaryBigIntRaw(allocator, type, input.data(), input.length());
}

int64_t NumericRuntime::inputHiveBinaryBigIntRaw(StringAllocator&, const Type&, const char* bytes, unsigned length) {
   // Nine bytes are the longest form, one in front of up to eight of payload.
   return readWholeVInt(bytes, length, 9);
}

int64_t NumericRuntime::inputHiveBinaryNumeric(StringAllocator& allocator, const Type& type, RuntimeString input) {
   return inputHiveBinaryNumericRaw(allocator, type, input.data(), input.length());
}

// Brings the stored value to the type's scale. With a type of scale 4, a stored scale of 2 and the
// two bytes 30 39, the unscaled value 12345 is multiplied by 10^2 to 1234500, which is 123.45 at
// scale 4.
int64_t NumericRuntime::inputHiveBinaryNumericRaw(StringAllocator&, const Type& type, const char* bytes, unsigned length) {
   constexpr const char* message = "invalid Hive binary numeric format";
   unsigned scaleSize = 0, countSize = 0;
   // Both counts are read into 32 bits and compared unsigned, so negative ones fail.
   const auto storedScale = static_cast<uint32_t>(readVInt(bytes, length, 5, scaleSize, message));
   // The second count starts where the first ended, so the order of the two reads is fixed.
   const auto count = static_cast<uint32_t>(readVInt(bytes + scaleSize, length - scaleSize, 5, countSize, message));
   const unsigned rest = length - scaleSize - countSize;
   const uint32_t scale = type.getSecondModifier();
   // These checks must precede the steps below: the count must match the remaining bytes exactly
   // and fit a word, and a stored scale above the type's would index before the start of the power
   // table. The type's scale itself must be at most 18, the table's last power.
   if (count != rest || count > 8 || storedScale > scale) throwInvalid(message);
   // The bytes at the top of the word, shifted down with their sign.
   const int64_t unscaled = count ? static_cast<int64_t>(readBigEndian(bytes + scaleSize + countSize, count) << (64 - 8 * count)) >> (64 - 8 * count) : 0;
   // A value beyond 64 bits wraps, unchecked as the form's readers elsewhere leave it.
   return static_cast<int64_t>(static_cast<uint64_t>(unscaled) * static_cast<uint64_t>(numbertext::powersOfTen[scale - storedScale]));
}

double NumericRuntime::inputHiveBinaryDouble(StringAllocator& allocator, const Type& type, RuntimeString input) {
   return inputHiveBinaryDoubleRaw(allocator, type, input.data(), input.length());
}

double NumericRuntime::inputHiveBinaryDoubleRaw(StringAllocator&, const Type&, const char* bytes, unsigned length) {
   if (length != 8) throwInvalid("invalid Hive binary double format");
   // The eight bytes are the bits of the double, most significant first, so they are reinterpreted
   // and not converted.
   return std::bit_cast<double>(readBigEndian(bytes, 8));
}

void NumericRuntime::outputHiveBinarySmallInt(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   writeBigEndian(allocator, writer, context, value, 2);
}

void NumericRuntime::outputHiveBinaryInteger(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   // The value comes zero-extended from its 32 bits.
   writeOneVInt(allocator, writer, context, static_cast<int32_t>(static_cast<uint32_t>(value)));
}

void NumericRuntime::outputHiveBinaryBigInt(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   writeOneVInt(allocator, writer, context, static_cast<int64_t>(value));
}

// Writes the shortest form of the value. At scale 4, 1234500 loses two zeros and becomes 12345 at
// scale 2, whose 14 bits and sign bit take two bytes.
void NumericRuntime::outputHiveBinaryNumeric(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   auto unscaled = static_cast<int64_t>(value);
   int64_t scale = type.getSecondModifier();
   // Stops at scale 0, so the zeros of a whole number such as 1200 at scale 0 stay. A zero value
   // divides evenly each time and ends at scale 0.
   while (scale > 0 && unscaled % 10 == 0) {
      unscaled /= 10;
      --scale;
   }
   // The fewest bytes whose sign extension gives the value back: the bits beyond the sign bit, rounded up.
   const uint64_t magnitude = unscaled < 0 ? ~static_cast<uint64_t>(unscaled) : static_cast<uint64_t>(unscaled);
   // Complementing a negative value makes its leading ones count as zeros. Thus 0 and -1 take one
   // byte, and so does -128, but 128 takes two because its top bit would read as a sign. The count
   // is between 1 and 8.
   const auto count = static_cast<unsigned>((64 - std::countl_zero(magnitude) + 1 + 7) / 8);
   // Room for the two variable-length integers at their longest and eight value bytes.
   char bytes[2 * hivevint::maxSize + 8];
   unsigned size = hivevint::write(scale, bytes);
   size += hivevint::write(count, bytes + size);
   for (unsigned i = 0; i < count; ++i) bytes[size + i] = static_cast<char>(static_cast<uint64_t>(unscaled) >> (8 * (count - 1 - i)));
   writeValueOutput(allocator, writer, context, bytes, size + count);
}

void NumericRuntime::outputHiveBinaryDouble(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   // The word already holds the double's bits, so they are written unchanged in big-endian order.
   writeBigEndian(allocator, writer, context, value, 8);
}

}
