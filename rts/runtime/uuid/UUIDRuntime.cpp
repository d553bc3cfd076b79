// Text and binary input and output of uuid values, and their order.
#include "rts/runtime/uuid/UUIDRuntime.hpp"

#include "infra/osdep/ProcessEnvironment.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/query/QueryResources.hpp"

#include <cstring>
#include <optional>

namespace norda {

namespace {

// Converts uuids between text, raw bytes and data128_t, and orders them. Text inputs share
// readUUID, which reports bad text as an empty optional; parseUUID turns that into an error, while
// the mask variant sets a flag. Binary inputs share readSixteen, and the outputs get the address
// of the value rather than the value. It all rests on the 16 bytes lying in memory in text order,
// so conversions are plain copies and only the comparison has to swap bytes.
constexpr const char* modulePath = "rts/runtime/UUIDRuntime";
// 32 digits and four hyphens, without a terminator.
constexpr unsigned textLength = 36;

[[noreturn]] void throwSyntax() { throw RuntimeException(makeSqlstate("22P02"), LocalizedString(modulePath, "invalid input syntax for uuid")); }

// The range from tab to carriage return also takes in line feed, vertical tab and form feed,
// independent of the locale.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int hexValue(char c) {
   if (c >= '0' && c <= '9') return c - '0';
   if (c >= 'a' && c <= 'f') return c - 'a' + 10;
   if (c >= 'A' && c <= 'F') return c - 'A' + 10;
   return -1;
}

// Copying instead of dereferencing puts no alignment demand on the address.
data128_t valueAt(uint64_t address) {
   data128_t value;
   std::memcpy(&value, reinterpret_cast<const void*>(address), sizeof value);
   return value;
}

// Only the length is checked: any 16 bytes make a value, whatever version or variant bits they
// hold.
data128_t readSixteen(const char* bytes, unsigned length) {
   if (length != 16) throw RuntimeException(makeSqlstate("22P03"), LocalizedString(modulePath, "invalid binary input for uuid"));
   data128_t value;
   std::memcpy(&value, bytes, sizeof value);
   return value;
}

void formatText(data128_t value, char* out) {
   UUID uuid;
   std::memcpy(uuid.bytes, &value, sizeof uuid.bytes);
   formatUUID(uuid, out);
}

[[noreturn]] void noLazyBinaryForm() {
   throw RuntimeException(makeSqlstate("42883"), LocalizedString(modulePath, "LazyBinaryColumnarSerDe does not recognize uuid data type"));
}

// The uuid of a text, none for a text that is none: 32 hex digits, a hyphen allowed after each group of four but the
// last, optionally in braces, white space around.
std::optional<data128_t> readUUID(const char* bytes, unsigned length) {
   const char* p = bytes;
   const char* end = bytes + length;
   while (p != end && isSpace(*p)) ++p;
   while (end != p && isSpace(end[-1])) --end;
   // Empty or all-blank text ends here, which also makes the read of *p below valid.
   if (p == end) return std::nullopt;
   bool braced = *p == '{';
   if (braced) ++p;
   uint8_t value[16];
   for (unsigned i = 0; i < 16; ++i) {
      // Both digits must be present before p[0] and p[1] are read. A hyphen between them fails in
      // hexValue, as does a blank after the brace.
      if (end - p < 2) return std::nullopt;
      int high = hexValue(p[0]), low = hexValue(p[1]);
      if (high < 0 || low < 0) return std::nullopt;
      // The pair "3f" gives 3 << 4 | 15, which is 63.
      value[i] = static_cast<uint8_t>(high << 4 | low);
      p += 2;
      // One hyphen may end each group of four digits but the last.
      if (i % 2 == 1 && i < 15 && p != end && *p == '-') ++p;
   }
   // The end test comes first so that *p is read only inside the text; the increment then steps
   // over the closing brace.
   if (braced && (p == end || *p++ != '}')) return std::nullopt;
   // Catches whatever follows the 32 digits, such as a 33rd digit, a last hyphen or a closing
   // brace that was never opened.
   if (p != end) return std::nullopt;
   data128_t result;
   std::memcpy(&result, value, sizeof value);
   return result;
}

}

data128_t UUIDRuntime::parseUUID(const char* bytes, unsigned length) {
   std::optional<data128_t> value = readUUID(bytes, length);
   if (!value) throwSyntax();
   return *value;
}

data128_t UUIDRuntime::inputUUID(StringAllocator&, const Type&, RuntimeString text) { return parseUUID(text.data(), text.length()); }

data128_t UUIDRuntime::inputUUIDMask(StringAllocator&, const Type&, RuntimeString text, bool& invalid) {
   // Read without raising: a masked cast throws nothing.
   std::optional<data128_t> value = readUUID(text.data(), text.length());
   // The flag is only ever set, so the caller must clear it beforehand. It alone tells a failure
   // from a valid all-zero uuid.
   if (!value) invalid = true;
   return value ? *value : zero;
}

// The text is still checked in full, and a bad one raises the same error as inputUUID.
data128_t UUIDRuntime::inputUUIDKnownSafe(StringAllocator&, const Type&, RuntimeString text) { return parseUUID(text.data(), text.length()); }

data128_t UUIDRuntime::inputUUIDRaw(StringAllocator&, const Type&, const char* bytes, unsigned length) { return parseUUID(bytes, length); }

// The value argument is the address of the 16 bytes. The text lives on this stack frame, so the
// writer must be done with it on return.
void UUIDRuntime::outputUUID(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   char text[textLength];
   formatText(valueAt(value), text);
   writeValueOutput(allocator, writer, context, text, textLength);
}

RuntimeString UUIDRuntime::castUUIDToText(StringAllocator& allocator, data128_t value) {
   char text[textLength];
   formatText(value, text);
   return allocator.createString(text, textLength, StringLifetime::Query);
}

data128_t UUIDRuntime::inputBinaryUUID(StringAllocator&, const Type&, RuntimeString input) { return readSixteen(input.data(), input.length()); }

data128_t UUIDRuntime::inputBinaryUUIDRaw(StringAllocator&, const Type&, const char* bytes, unsigned length) { return readSixteen(bytes, length); }

// The stored bytes already are the binary form, so they go out straight from the value's address.
void UUIDRuntime::outputBinaryUUID(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   writeValueOutput(allocator, writer, context, reinterpret_cast<const char*>(value), 16);
}

// PostgreSQL sends a uuid's bytes in the order of its text, as the engine's own form holds them.
data128_t UUIDRuntime::inputPGBinaryUUID(StringAllocator&, const Type&, RuntimeString input) { return readSixteen(input.data(), input.length()); }

data128_t UUIDRuntime::inputPGBinaryUUIDRaw(StringAllocator&, const Type&, const char* bytes, unsigned length) { return readSixteen(bytes, length); }

void UUIDRuntime::outputPGBinaryUUID(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   writeValueOutput(allocator, writer, context, reinterpret_cast<const char*>(value), 16);
}

data128_t UUIDRuntime::inputHiveBinaryUUID(StringAllocator&, const Type&, RuntimeString) { noLazyBinaryForm(); }

data128_t UUIDRuntime::inputHiveBinaryUUIDRaw(StringAllocator&, const Type&, const char*, unsigned) { noLazyBinaryForm(); }

void UUIDRuntime::outputHiveBinaryUUID(StringAllocator&, OutputCallback, void*, const Type&, data128_t) { noLazyBinaryForm(); }

int UUIDRuntime::compareUUID(data128_t left, data128_t right) {
   // Byte 0 is the most significant: the words read big-endian.
   uint64_t a = __builtin_bswap64(left.low), b = __builtin_bswap64(right.low);
   // The second eight bytes count only when the first eight are equal. Without the swap a
   // little-endian host would rank byte 7 highest: a uuid starting 01 00 would sort below one
   // starting 00 ff.
   if (a == b) a = __builtin_bswap64(left.high), b = __builtin_bswap64(right.high);
   return a < b ? -1 : a > b ? 1 : 0;
}

}
