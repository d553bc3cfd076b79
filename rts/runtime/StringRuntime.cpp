// Input, output and hashing of string values.
#include "rts/runtime/StringRuntime.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/Collator.hpp"
#include "rts/runtime/QueryResources.hpp"
#include "rts/runtime/RuntimeFunctions.hpp"

#include <string_view>

namespace norda {

// Handles strings as two-word values that either hold their bytes inline or point to them, with a
// mark on pointed-to bytes that live only for a short time. Prefixes and substrings are cut as
// views that carry the mark along, and preserveTempString copies marked strings into query memory
// when they must live longer. Comparing, searching and hashing work on the raw bytes, after
// refusing a collator that is not byte-wise. Binary input checks the UTF-8 and hands back the same
// two words.
data128_t StringRuntime::inputPGBinaryString(StringAllocator*, Type, RuntimeString input) {
   validateUtf8String({input.data(), input.length()});
   return data128_t{input.words[0], input.words[1]};
}

RuntimeString StringRuntime::preserveTempString(StringAllocator* allocator, RuntimeString text, bool isNull) {
   // The word of an inline string holds bytes, whose top bit is no lifetime mark.
   if (isNull || text.isInline() || !(text.words[1] & RuntimeString::temporaryBit)) return text;
   return allocator->createString(text.data(), text.length(), StringLifetime::Query);
}

void StringRuntime::copyBytes(char* target, RuntimeString text) { std::memcpy(target, text.data(), text.length()); }

RuntimeString StringRuntime::substr(RuntimeString base, const char* pointer, uint32_t length) {
   RuntimeString result = RuntimeString::view(pointer, length);
   // An inline result holds its own bytes and needs no mark, and the second word of an inline base
   // is text, whose top bit must not be read as one.
   if (!result.isInline() && !base.isInline()) result.words[1] |= base.words[1] & RuntimeString::temporaryBit;
   return result;
}

RuntimeString StringRuntime::borrowBytes(const char* bytes, uint32_t length) {
   RuntimeString result = RuntimeString::view(bytes, length);
   // The mark is what makes preserveTempString copy the bytes instead of returning the string as
   // it is.
   if (!result.isInline()) result.words[1] |= RuntimeString::temporaryBit;
   return result;
}

void StringRuntime::outputString(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   auto* text = reinterpret_cast<const RuntimeString*>(value);
   writeValueOutput(allocator, writer, context, text->data(), text->length());
}

namespace {

void requireByteWise(const Collator* collator) { StringRuntime::requireByteWiseCollation(collator); }

// Bytes compare as unsigned values and a proper prefix sorts first, so "ab" against "abc" gives -1
// and a UTF-8 lead byte sorts after the ASCII letters.
int compareBytes(std::string_view left, std::string_view right) {
   int cmp = left.compare(right);
   return cmp < 0 ? -1 : cmp > 0 ? 1 : 0;
}

// A character(1) value holds the UTF-8 bytes of its character in its low bytes.
std::string_view char1Bytes(const uint32_t& value) {
   // The view points into the caller's variable, which is why the value comes by reference. 0x41
   // gives one byte, 0xA9C3 the two bytes C3 A9, and 0 an empty view.
   const char* bytes = reinterpret_cast<const char*>(&value);
   unsigned length = 0;
   while (length < 4 && bytes[length]) ++length;
   return {bytes, length};
}

RuntimeString viewOf(RuntimeString text, unsigned length) {
   // A length that fits inline is stored inline again. A longer one can only come from a string
   // that was not inline, so its pointer and mark stay and just the length in the low 32 bits
   // changes.
   if (length <= RuntimeString::maxInlineLength) return RuntimeString(text.data(), length);
   RuntimeString view = text;
   view.words[0] = (view.words[0] & ~uint64_t{0xFFFFFFFF}) | length;
   return view;
}

}

void StringRuntime::requireByteWiseCollation(const Collator* collator) {
   if (collator && collator->strength != Collator::byteWiseStrength)
      throw RuntimeException(makeSqlstate("0A000"),
                             LocalizedString("norda/rts/runtime/StringRuntime", "comparing under the collation {0} is not supported", collator->name));
}

unsigned StringRuntime::limitRawString(const char* bytes, unsigned length, unsigned maxCharacters, bool trimBlanks) {
   unsigned kept = length;
   // A character takes at least one byte, so a limit not below the byte length cannot cut
   // anything.
   if (maxCharacters != 0 && maxCharacters < length) {
      unsigned characters = 0;
      for (kept = 0; kept < length; ++kept) {
         // Bytes of the form 10xxxxxx continue a character and are not counted: for C3 A4 62 63
         // and a limit of 2, the loop stops at 63 and keeps 3 bytes.
         if ((static_cast<unsigned char>(bytes[kept]) & 0xC0) != 0x80) {
            if (characters == maxCharacters) break;
            ++characters;
         }
      }
   }
   // Trimming follows the cut, so blanks the cut exposes go too: "ab cd" limited to 3 characters
   // gives "ab " and then 2 bytes.
   if (trimBlanks)
      while (kept > 0 && bytes[kept - 1] == ' ') --kept;
   return kept;
}

RuntimeString StringRuntime::limitString(RuntimeString text, unsigned maxCharacters, bool trimBlanks) {
   unsigned kept = limitRawString(text.data(), text.length(), maxCharacters, trimBlanks);
   if (kept == 0) return RuntimeString();
   return viewOf(text, kept);
}

RuntimeString StringRuntime::trimString(RuntimeString text) { return limitString(text, 0, true); }

bool StringRuntime::containsSubstringWithCollation(RuntimeString haystack, RuntimeString needle, const Collator* collator) {
   requireByteWise(collator);
   return std::string_view(haystack.data(), haystack.length()).find(std::string_view(needle.data(), needle.length())) != std::string_view::npos;
}

bool StringRuntime::eqStringWithCollation(RuntimeString left, RuntimeString right, const Collator* collator) {
   requireByteWise(collator);
   return std::string_view(left.data(), left.length()) == std::string_view(right.data(), right.length());
}

int StringRuntime::cmpStringWithCollation(RuntimeString left, RuntimeString right, const Collator* collator) {
   requireByteWise(collator);
   return compareBytes({left.data(), left.length()}, {right.data(), right.length()});
}

bool StringRuntime::beginsWithWithCollation(RuntimeString value, RuntimeString pattern, const Collator* collator) {
   requireByteWise(collator);
   return std::string_view(value.data(), value.length()).starts_with(std::string_view(pattern.data(), pattern.length()));
}

bool StringRuntime::endsWithWithCollation(RuntimeString value, RuntimeString pattern, const Collator* collator) {
   requireByteWise(collator);
   return std::string_view(value.data(), value.length()).ends_with(std::string_view(pattern.data(), pattern.length()));
}

// Neither side is padded or trimmed, so "a " against the character a gives 1.
int StringRuntime::cmpStringChar1WithCollation(RuntimeString left, uint32_t right, const Collator* collator) {
   requireByteWise(collator);
   return compareBytes({left.data(), left.length()}, char1Bytes(right));
}

int StringRuntime::cmpChar1WithCollation(uint32_t left, uint32_t right, const Collator* collator) {
   requireByteWise(collator);
   return compareBytes(char1Bytes(left), char1Bytes(right));
}

uint64_t StringRuntime::hashStringWithCollation(RuntimeString text, uint64_t seed, const Collator* collator) {
   if (collator && collator->strength != Collator::byteWiseStrength)
      throw RuntimeException(makeSqlstate("0A000"),
                             LocalizedString("norda/rts/runtime/StringRuntime", "hashing under the collation {0} is not supported", collator->name));
   // The hash reads the bytes and not the two words, so equal texts hash alike under one seed
   // wherever their bytes are stored.
   return RuntimeFunctions::hash64(text.data(), text.length(), seed);
}

}
