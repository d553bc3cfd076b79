// The text input of bool values and the hash of byte ranges.
#include "rts/runtime/RuntimeFunctions.hpp"

#include "infra/util/HashWords.hpp"
#include "infra/util/RuntimeException.hpp"

#include <string_view>

namespace norda {

namespace {

// Compares fixed byte values, so the locale plays no part.
bool isBlank(char c) {
   return c == ' ' || (c >= '\t' && c <= '\r');
}

// Compares ASCII letters without regard to case; the words hold lower-case letters and digits.
bool equalsWord(std::string_view text, std::string_view word) {
   // Also keeps word[i] in bounds, and stops a mere prefix such as "tr" from matching.
   if (text.size() != word.size()) return false;
   for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      // Upper and lower case differ in bit 0x20: 'T' 0x54 becomes 't' 0x74. Without the range test
      // the byte 0x11 would turn into '1'.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
      if (c != word[i]) return false;
   }
   return true;
}

}

bool RuntimeFunctions::parseBool(const char* data, unsigned length) {
   const char* begin = data;
   const char* end = data + length;
   while (begin < end && isBlank(*begin)) ++begin;
   while (end > begin && isBlank(end[-1])) --end;
   // " Yes\n" leaves "Yes". Empty or all-blank text leaves nothing, matches no word and ends in
   // the throw.
   std::string_view text(begin, static_cast<size_t>(end - begin));
   for (std::string_view word : {"1", "t", "true", "y", "yes", "on"})
      if (equalsWord(text, word)) return true;
   for (std::string_view word : {"0", "f", "false", "n", "no", "off"})
      if (equalsWord(text, word)) return false;
   // Gets both the whole text and its trimmed part.
   RuntimeException::throwInvalidInputStringWithExcerpt(data, data + length, begin, end);
}

uint64_t RuntimeFunctions::hash64(const void* bytes, uint64_t length, uint64_t seed) { return hashBytes(bytes, length, seed); }

}
