// The run time of byte strings (bytea): text forms in the hex and escape formats, the binary forms, order
// and sort key, encode and decode, bit and byte access, substring, trimming and MD5 digests.
#pragma once

#include "rts/runtime/common/OutputCallback.hpp"
#include "rts/types/RuntimeString.hpp"

#include <cstdint>
#include <string>

namespace norda {

class StringAllocator;
class Type;

// Results that are a piece of an argument share its bytes (inline up to 12 bytes, otherwise with the
// argument's temporary flag); new bytes come from the allocator's query memory.
class [[gnu::visibility("default")]] ByteaRuntime {
   public:
   // "\x" and pairs of hexadecimal digits (white space between pairs skipped; 22023 "invalid bytes
   // format" otherwise), or the escape format (a backslash doubled, or followed by three octal digits up
   // to 377; 22P02 "invalid bytes format" otherwise).
   static RuntimeString inputBytea(StringAllocator& allocator, const Type& type, RuntimeString text);
   // As inputBytea, but a text that does not read sets invalid and gives the empty value.
   static RuntimeString inputByteaMask(StringAllocator& allocator, const Type& type, RuntimeString text, bool& invalid);
   // For texts known to be valid: reads them without checking.
   static RuntimeString inputByteaKnownSafe(StringAllocator& allocator, const Type& type, RuntimeString text);
   static RuntimeString inputByteaRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   // The hex format, or the escape format (every byte that is no printable ASCII character as a backslash
   // and three octal digits) when the current session's bytea_output says so.
   static void outputBytea(StringAllocator& allocator, OutputCallback sink, void* state, const Type& type, RuntimeString value);

   // The binary forms are the bytes themselves. A Raw input of more than 12 bytes points into the
   // (reused) wire buffer, flagged temporary.
   static RuntimeString inputPGBinaryBytea(StringAllocator& allocator, const Type& type, RuntimeString input);
   static RuntimeString inputPGBinaryByteaRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   static void outputPGBinaryBytea(StringAllocator& allocator, OutputCallback sink, void* state, const Type& type, RuntimeString value);
   static RuntimeString inputBinaryBytea(StringAllocator& allocator, const Type& type, RuntimeString input);
   static RuntimeString inputBinaryByteaRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   static void outputBinaryBytea(StringAllocator& allocator, OutputCallback sink, void* state, const Type& type, RuntimeString value);
   static RuntimeString inputHiveBinaryBytea(StringAllocator& allocator, const Type& type, RuntimeString input);
   static RuntimeString inputHiveBinaryByteaRaw(StringAllocator& allocator, const Type& type, const char* bytes, unsigned length);
   static void outputHiveBinaryBytea(StringAllocator& allocator, OutputCallback sink, void* state, const Type& type, RuntimeString value);

   // The unsigned bytes, then a value before the longer values it begins: -1, 0 or 1.
   static int compareByteBlocks(RuntimeString left, RuntimeString right);
   // The three-way comparison of length bytes as unsigned numbers, answered as the C library's memcmp answers it:
   // the program's own entry point for generated code, which may not bind a library's.
   static int compareMemory(const void* left, const void* right, uint64_t length);
   // Writes the big-endian 32-bit length and the bytes (room for 4 + length) and returns 4 + length:
   // equal keys for equal values, ordering shorter values first (not the order of compareByteBlocks).
   static unsigned foldStringLike(unsigned char* out, RuntimeString value);

   // The format "hex", "base64" (lines of 76 characters) or "escape", named in any ASCII case;
   // 22023 for another name.
   static RuntimeString encode(StringAllocator& allocator, RuntimeString data, RuntimeString format);
   static RuntimeString decode(StringAllocator& allocator, RuntimeString text, RuntimeString format);

   // Bit k is bit k mod 8 (0 the least significant) of byte k / 8; 2202E for a position outside
   // the value, 22023 for a new bit other than 0 or 1. The setters return the value itself when
   // nothing changes.
   static int getBit(RuntimeString value, int position);
   static int getByte(RuntimeString value, int position);
   static RuntimeString setBit(StringAllocator& allocator, RuntimeString value, int position, int bit);
   static RuntimeString setByte(StringAllocator& allocator, RuntimeString value, int position, int byte);
   // The bytes start to start + count - 1 (counted from 1) that the value has; 22011 for a negative count.
   static RuntimeString substring(RuntimeString value, int start, int count);
   // Without the leading and trailing bytes that occur in the set.
   static RuntimeString trimBoth(RuntimeString value, RuntimeString set);
   // The MD5 digest as 32 lower-case hexadecimal digits.
   static RuntimeString md5(StringAllocator& allocator, RuntimeString value);
   static std::string md5String(const std::string& bytes);
};

}
