// Input and output of the character types: text, character varying(n) and character(n) as run-time
// strings (character(n) without its trailing blanks, padded back on output), character(1) as one
// code point in which 0 stands for the empty value and for a blank.
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Utf8.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <cstring>

namespace norda {

namespace {

// Turns the bytes of character values into run-time values and back. The string inputs all end in
// inputStringRaw, which trims and checks the length, and the binary ones check the UTF-8 before
// it. A character(1) value travels as a code point: text input decodes the first UTF-8 sequence,
// binary input takes four bytes, and both store a blank as 0, which outputChar1 writes as a blank
// again.
constexpr const char* modulePath = "rts/runtime/StringRuntime";
// The size is the step of the padding loop in outputString; the two must change together.
const char blanks[64] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                         ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                         ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

void validate(const char* bytes, uint32_t length) {
   bool high = false;
   if (!utf8::isValid(bytes, length, high)) RuntimeException::throwInvalidUTF8SequenceException(bytes, length);
}

}

RuntimeString StringRuntime::inputStringRaw(StringAllocator*, const Type& type, const char* bytes, uint32_t length) {
   // Trimming comes before the length check, so "ab" with three blanks fits character(2). Only
   // blanks go, and a value of nothing else becomes empty.
   if (type.getTag() == TypeTag::Char)
      while (length > 0 && bytes[length - 1] == ' ') --length;
   // A modifier of 0 means no limit.
   uint32_t limit = type.getFirstModifier();
   // Text of at most limit bytes cannot hold more than limit characters.
   if (limit != 0 && length > limit && characterLength(RuntimeString::view(bytes, length)) > static_cast<int64_t>(limit))
      throw RuntimeException(makeSqlstate("22P02"), LocalizedString(modulePath, "string too large for target string type"));
   return borrowBytes(bytes, length);
}

RuntimeString StringRuntime::inputString(StringAllocator* allocator, const Type& type, RuntimeString text) {
   // Only the position and length of the raw result are used, to cut the same piece out of text.
   RuntimeString result = inputStringRaw(allocator, type, text.data(), text.length());
   // A view of a value that lives as long as the value does.
   return substr(text, result.data(), result.length());
}

RuntimeString StringRuntime::inputBinaryStringRaw(StringAllocator* allocator, const Type& type, const char* bytes, uint32_t length) {
   // The whole input is checked, including blanks that are trimmed afterwards; inputStringRaw
   // itself does not check the encoding.
   validate(bytes, length);
   return inputStringRaw(allocator, type, bytes, length);
}

RuntimeString StringRuntime::inputBinaryString(StringAllocator* allocator, const Type& type, RuntimeString input) {
   validate(input.data(), input.length());
   return inputString(allocator, type, input);
}

data128_t StringRuntime::inputPGBinaryString(StringAllocator& allocator, const Type& type, RuntimeString input) {
   validateUtf8String({input.data(), input.length()});
   RuntimeString result = inputString(&allocator, type, input);
   // The two words of the string are passed on as they are.
   return data128_t{result.words[0], result.words[1]};
}

void StringRuntime::outputString(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   auto* text = reinterpret_cast<const RuntimeString*>(value);
   uint32_t declared = type.getTag() == TypeTag::Char ? type.getFirstModifier() : 0;
   // The modifier counts characters, not bytes: for character(5), a text of two characters in
   // three bytes gets 3 blanks and 6 bytes in all. Signed arithmetic lets a longer text come out
   // negative and take the plain path.
   int64_t padding = declared ? int64_t{declared} - characterLength(*text) : 0;
   if (padding <= 0) {
      writeValueOutput(allocator, writer, context, text->data(), text->length());
      return;
   }
   // The first call hands over no bytes, only the total size; each later call goes on at the
   // position the one before returned. A blank is one byte, so the padding can be added to the
   // byte length.
   char* position = writer(allocator, context, nullptr, nullptr, text->length() + static_cast<uint64_t>(padding));
   position = writer(allocator, context, position, text->data(), text->length());
   // A padding of 150 is written as 64, 64 and 22 blanks.
   for (; padding > 0; padding -= 64) position = writer(allocator, context, position, blanks, std::min<int64_t>(padding, 64));
}

// Only the first character counts; the rest is checked as UTF-8 and then dropped.
uint32_t StringRuntime::inputChar1Raw(StringAllocator*, const Type&, const char* bytes, uint32_t length) {
   validate(bytes, length);
   if (length == 0) return 0;
   auto lead = static_cast<unsigned char>(bytes[0]);
   if (lead < 0x80) return lead == ' ' ? 0 : lead;
   // Counts the leading one bits of the lead byte, which is the length of the sequence: 0xE2 is
   // 11100010 and gives 3. The shift leaves zeros below that the inversion turns to ones, so
   // __builtin_clz never gets 0, for which it is undefined.
   unsigned sequence = static_cast<unsigned>(__builtin_clz(~(static_cast<unsigned>(lead) << 24)));
   // Keeps decodeSequence from reading past the end.
   if (length < sequence) return 0;
   return utf8::decodeSequence(reinterpret_cast<const unsigned char*>(bytes), lead, sequence);
}

uint32_t StringRuntime::inputChar1(StringAllocator* allocator, const Type& type, RuntimeString text) {
   return inputChar1Raw(allocator, type, text.data(), text.length());
}

data128_t StringRuntime::inputPGBinaryChar1(StringAllocator& allocator, const Type& type, RuntimeString input) {
   // The code point fills the first word and the second stays 0.
   return data128_t{inputChar1(&allocator, type, input), 0};
}

// A wrong length throws while a bad code point returns false, so after this call a caller may copy
// four bytes. Surrogates (0xD800 to 0xDFFF) and values from 0x110000 up are refused.
bool StringRuntime::isValidUTF32Char(const char* bytes, uint32_t length) {
   if (length != 4) throw RuntimeException(makeSqlstate("22P03"), LocalizedString(modulePath, "invalid binary char1 format"));
   uint32_t c;
   std::memcpy(&c, bytes, 4);
   return c < 0x110000 && (c < 0xD800 || c > 0xDFFF);
}

uint32_t StringRuntime::inputBinaryChar1Raw(StringAllocator*, const Type&, const char* bytes, uint32_t length) {
   if (!isValidUTF32Char(bytes, length)) {
      uint32_t c;
      std::memcpy(&c, bytes, 4);
      throw RuntimeException(makeSqlstate("22P03"), LocalizedString(modulePath, "input contains invalid UTF-8 codepoint ({0})", std::to_string(c)));
   }
   uint32_t c;
   std::memcpy(&c, bytes, 4);
   // The same mapping as in inputChar1Raw, so a blank has one form whichever way it came in.
   return c == ' ' ? 0 : c;
}

uint32_t StringRuntime::inputBinaryChar1(StringAllocator* allocator, const Type& type, RuntimeString input) {
   return inputBinaryChar1Raw(allocator, type, input.data(), input.length());
}

void StringRuntime::outputChar1(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   auto codePoint = static_cast<uint32_t>(value);
   // The buffer begins with a blank, so the value 0 needs no encoding and is written as that one
   // byte.
   char bytes[6] = {' '};
   unsigned length = codePoint == 0 ? 1 : charToUtf8(bytes, bytes + 6, codePoint);
   writeValueOutput(allocator, writer, context, bytes, length);
}

void StringRuntime::outputBinaryChar1(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   const auto codePoint = static_cast<uint32_t>(value);
   // The lowest byte goes first, as memcpy reads it back on a little-endian machine. The value 0
   // is sent as four zero bytes, not as a blank, and inputBinaryChar1Raw returns it as 0.
   const char bytes[4] = {static_cast<char>(codePoint), static_cast<char>(codePoint >> 8), static_cast<char>(codePoint >> 16),
                          static_cast<char>(codePoint >> 24)};
   writeValueOutput(allocator, writer, context, bytes, 4);
}

}
