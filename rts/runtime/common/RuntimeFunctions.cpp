// The text input of bool values and the 32- and 64-bit hashes of byte ranges.
#include "rts/runtime/common/RuntimeFunctions.hpp"

#include "infra/util/HashWords.hpp"
#include "infra/util/RuntimeException.hpp"

#include <optional>
#include <string_view>

namespace norda {

namespace {

bool isBlank(char c) {
   return c == ' ' || (c >= '\t' && c <= '\r');
}

// Compares ASCII letters without regard to case; the words hold lower-case letters and digits.
bool equalsWord(std::string_view text, std::string_view word) {
   if (text.size() != word.size()) return false;
   for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
      if (c != word[i]) return false;
   }
   return true;
}

// The value of a bool literal between begin and end once the blanks at both ends are dropped; empty
// for any other text. begin and end are left at the text without blanks.
std::optional<bool> matchBoolLiteral(const char*& begin, const char*& end) {
   while (begin < end && isBlank(*begin)) ++begin;
   while (end > begin && isBlank(end[-1])) --end;
   std::string_view text(begin, static_cast<size_t>(end - begin));
   for (std::string_view word : {"1", "t", "true", "y", "yes", "on"})
      if (equalsWord(text, word)) return true;
   for (std::string_view word : {"0", "f", "false", "n", "no", "off"})
      if (equalsWord(text, word)) return false;
   return std::nullopt;
}

}

bool RuntimeFunctions::parseBool(const char* data, unsigned length) {
   const char* begin = data;
   const char* end = data + length;
   if (std::optional<bool> value = matchBoolLiteral(begin, end)) return *value;
   RuntimeException::throwInvalidInputStringWithExcerpt(data, data + length, begin, end);
}

bool RuntimeFunctions::inputBool(StringAllocator&, const Type&, RuntimeString text) { return parseBool(text.data(), text.length()); }

bool RuntimeFunctions::inputBoolMask(StringAllocator&, const Type&, RuntimeString text, bool& failed) {
   const char* begin = text.data();
   const char* end = begin + text.length();
   std::optional<bool> value = matchBoolLiteral(begin, end);
   if (!value) failed = true;
   return value.value_or(false);
}

bool RuntimeFunctions::inputBoolKnownSafe(StringAllocator&, const Type&, RuntimeString text) {
   const char* begin = text.data();
   const char* end = begin + text.length();
   while (begin < end && isBlank(*begin)) ++begin;
   if (begin == end) return false;
   char first = static_cast<char>(*begin | 0x20);
   // "on" and "off" share their first letter.
   if (first == 'o') return end - begin > 1 && static_cast<char>(begin[1] | 0x20) == 'n';
   return first == 't' || first == 'y' || first == '1';
}

uint32_t RuntimeFunctions::hash(const void* bytes, uint64_t length, uint32_t seed) {
   constexpr uint32_t m = 0x5bd1e995;
   auto mix = [](uint32_t h, uint32_t k) {
      k *= m;
      k ^= k >> 24;
      k *= m;
      return (h * m) ^ k;
   };
   const auto* data = static_cast<const unsigned char*>(bytes);
   uint32_t h = seed;
   uint64_t at = 0;
   for (; at + 4 <= length; at += 4)
      h = mix(h, uint32_t{data[at]} | uint32_t{data[at + 1]} << 8 | uint32_t{data[at + 2]} << 16 | uint32_t{data[at + 3]} << 24);
   uint32_t tail = 0;
   for (unsigned i = 0; at + i < length; ++i) tail |= uint32_t{data[at + i]} << (8 * i);
   h = mix(h, tail);
   h = mix(h, static_cast<uint32_t>(length));
   h ^= h >> 13;
   h *= m;
   return h ^ (h >> 15);
}

uint32_t RuntimeFunctions::hashString(const char* bytes, uint64_t length, uint32_t seed) { return hash(bytes, length, seed); }

uint64_t RuntimeFunctions::hash64(const void* bytes, uint64_t length, uint64_t seed) { return hashBytes(bytes, length, seed); }

uint64_t RuntimeFunctions::hash64String(RuntimeString value, uint64_t seed) { return hashBytes(value.data(), value.length(), seed); }

}
