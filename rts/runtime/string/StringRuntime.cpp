// Comparison, hashing and views of string values.
#include "rts/runtime/string/StringRuntime.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/common/RuntimeFunctions.hpp"

#include <cstring>
#include <string_view>

namespace norda {

RuntimeString StringRuntime::preserveTempString(StringAllocator* allocator, RuntimeString text, bool isNull) {
   // The word of an inline string holds bytes, whose top bit is no lifetime mark.
   if (isNull || text.isInline() || !(text.words[1] & RuntimeString::temporaryBit)) return text;
   return allocator->createString(text.data(), text.length(), StringLifetime::Query);
}

RuntimeString StringRuntime::preserveString(StringAllocator* allocator, RuntimeString text, bool isNull) {
   // Unlike preserveTempString, this does not look at the temporary bit, so long strings whose
   // bytes have another owner are copied too.
   if (isNull || text.isInline()) return text;
   return allocator->createString(text.data(), text.length(), StringLifetime::Query);
}

const char* StringRuntime::preserveStringRaw(StringAllocator* allocator, const char* bytes, uint32_t length) {
   char* copy = allocator->allocate(length, StringLifetime::Query);
   // The guard allows a null pointer with length 0, which memcpy does not permit even when it
   // copies nothing.
   if (length) std::memcpy(copy, bytes, length);
   return copy;
}

uint32_t* StringRuntime::temporaryMemoryUse(StringAllocator* allocator) { return &allocator->getThreadBumpAllocator().used; }

void StringRuntime::copyBytes(char* target, RuntimeString text) { std::memcpy(target, text.data(), text.length()); }

RuntimeString StringRuntime::substr(RuntimeString base, const char* pointer, uint32_t length) {
   RuntimeString result = RuntimeString::view(pointer, length);
   // Both checks matter: the second word of an inline string is text, so a bit read from an inline
   // base or set in an inline result would be character data.
   if (!result.isInline() && !base.isInline()) result.words[1] |= base.words[1] & RuntimeString::temporaryBit;
   return result;
}

RuntimeString StringRuntime::borrowBytes(const char* bytes, uint32_t length) {
   RuntimeString result = RuntimeString::view(bytes, length);
   if (!result.isInline()) result.words[1] |= RuntimeString::temporaryBit;
   return result;
}

namespace {

// Requires length to be at most the text's own. The form depends on the length, so a short prefix
// of a long string is rebuilt inline; a longer one keeps the second word, and with it the address
// and temporary bit, and changes only the low 32 bits of the first.
RuntimeString viewOf(RuntimeString text, unsigned length) {
   if (length <= RuntimeString::maxInlineLength) return RuntimeString(text.data(), length);
   RuntimeString view = text;
   view.words[0] = (view.words[0] & ~uint64_t{0xFFFFFFFF}) | length;
   return view;
}

}

unsigned StringRuntime::limitRawString(const char* bytes, unsigned length, unsigned maxCharacters, bool trimBlanks) {
   unsigned kept = length;
   // A text never has more characters than bytes, so a limit of at least the byte length cannot
   // cut and the scan is skipped.
   if (maxCharacters != 0 && maxCharacters < length) {
      unsigned characters = 0;
      for (kept = 0; kept < length; ++kept) {
         // Continuation bytes (10xxxxxx) are not counted, and the loop stops only where the next
         // character starts, so the last one stays whole. For "aéb" (4 bytes) and limit 2 it stops
         // at "b" with kept = 3.
         if ((static_cast<unsigned char>(bytes[kept]) & 0xC0) != 0x80) {
            if (characters == maxCharacters) break;
            ++characters;
         }
      }
   }
   // Trimming follows the cut, so blanks that the cut exposes go too: "ab  cd" with limit 4 keeps
   // 2 bytes.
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

RuntimeString StringRuntime::assignString(RuntimeString text, unsigned maxCharacters, bool trimBlanks) {
   unsigned prefix = limitRawString(text.data(), text.length(), maxCharacters, false);
   // With limit 3, "abc  " passes and "abc d" raises at the "d". Limit 0 makes the prefix the
   // whole text, so nothing is checked.
   for (unsigned i = prefix; i < text.length(); ++i)
      if (text.data()[i] != ' ')
         throw RuntimeException(makeSqlstate("22001"), LocalizedString("norda/rts/runtime/StringRuntime", "value too long for type {0}({1})",
                                                                       trimBlanks ? "character" : "character varying", uint64_t{maxCharacters}));
   // Blanks within the limit survive without trimBlanks: "ab   " with limit 3 gives "ab ", or "ab"
   // with it.
   return limitString(text, maxCharacters, trimBlanks);
}



}
