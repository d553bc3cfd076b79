// Output and hashing of string values.
#pragma once

#include "rts/runtime/RuntimeString.hpp"
#include "rts/runtime/ValueInput.hpp"
#include "rts/runtime/ValueOutput.hpp"

#include <string_view>

namespace norda {

struct Collator;

class StringRuntime {
   public:
   // The string's bytes; the value is a pointer to its RuntimeString view. Serves text and the
   // PostgreSQL binary form alike.
   static void outputString(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value);
   // A seeded hash consistent with equality under the collation: byte-wise without collator or
   // for a byte-wise one. Linguistic collations are not available yet and raise 0A000.
   static uint64_t hashStringWithCollation(RuntimeString text, uint64_t seed, const Collator* collator);
   // The byte length of the prefix of at most maxCharacters UTF-8 characters (all bytes when
   // maxCharacters is 0 or not smaller than the length), less trailing blanks when trimBlanks is set.
   static unsigned limitRawString(const char* bytes, unsigned length, unsigned maxCharacters, bool trimBlanks);
   // The same rule on a run-time string, as a view of the kept prefix.
   static RuntimeString limitString(RuntimeString text, unsigned maxCharacters, bool trimBlanks);
   // The string without trailing blanks.
   static RuntimeString trimString(RuntimeString text);
   // Whether the needle occurs in the haystack (an empty needle always does), and equality; byte-wise
   // without collator or for a byte-wise one, 0A000 for others.
   static bool containsSubstringWithCollation(RuntimeString haystack, RuntimeString needle, const Collator* collator);
   static bool eqStringWithCollation(RuntimeString left, RuntimeString right, const Collator* collator);
   // Negative, zero or positive; byte-wise without collator or for a byte-wise one, 0A000 for others.
   static int cmpStringWithCollation(RuntimeString left, RuntimeString right, const Collator* collator);
   // Whether the value begins or ends with the pattern under the collation (byte-wise as above; 0A000 for others).
   static bool beginsWithWithCollation(RuntimeString value, RuntimeString pattern, const Collator* collator);
   static bool endsWithWithCollation(RuntimeString value, RuntimeString pattern, const Collator* collator);
   // A string against a character(1) value (its 32-bit code), and two character(1) values.
   static int cmpStringChar1WithCollation(RuntimeString left, uint32_t right, const Collator* collator);
   static int cmpChar1WithCollation(uint32_t left, uint32_t right, const Collator* collator);
   // Writes the UTF-8 form of the code point (1 to 4 bytes up to U+10FFFF, the long forms of 5 and 6
   // bytes above) and returns its length, or 0 when the output has no room for it. Code point 0 and
   // values beyond 31 bits have no form and raise 22021.
   static unsigned charToUtf8(char* output, char* outputEnd, uint32_t codePoint);
   // Returns when the bytes are well-formed UTF-8 without NUL bytes; otherwise raises 22021 naming
   // the first sequence that is not.
   static void validateUtf8String(std::string_view text);
   // The same for a field of a scanned file: 22021 names the file, the line and the field's bytes.
   static void validateUtf8RawInFileLine(const char* bytes, unsigned length, const char* fileName, unsigned long long line);
   // The length bytes at data when they are valid UTF-8 without NUL bytes; otherwise a copy in the
   // allocator's query memory in which every byte that begins no valid sequence became U+FFFD, its
   // length written back. A set flag is cleared atomically by the first repair, which is logged
   // ("correct-invalid-utf8", a warning), so that a flag yields one record at most.
   [[gnu::visibility("default")]] static const char* correctUtf8(StringAllocator& allocator, const char* data, uint32_t& length, bool* logFlag);
   // The bytes as the string, which must be valid UTF-8 (22021).
   static data128_t inputPGBinaryString(StringAllocator* allocator, Type type, RuntimeString input);
   // A string whose bytes live in a bump allocator, copied into the allocator's query memory so that
   // it outlives the allocator's reset; any other string, and a NULL one, as it is.
   static RuntimeString preserveTempString(StringAllocator* allocator, RuntimeString text, bool isNull);
   // The string of the length bytes at pointer inside base's bytes, living as long as base's bytes do
   // (temporary when base's are).
   static RuntimeString substr(RuntimeString base, const char* pointer, uint32_t length);
   // The bytes of a caller's buffer as a string without copying them, marked temporary when not
   // inline, since they live only as long as that buffer: the engine binary inputs' results.
   static RuntimeString borrowBytes(const char* bytes, uint32_t length);
   // Copies the string's bytes to the target, which has room for its length; a row written for storage
   // keeps them after its fixed part.
   static void copyBytes(char* target, RuntimeString text);
};

}
