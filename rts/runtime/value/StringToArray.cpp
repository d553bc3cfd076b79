// string_to_array: a text split at every occurrence of a delimiter into a one-dimensional array of texts.
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/value/ArrayRuntime.hpp"
#include "rts/runtime/query/QueryResources.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace norda {

namespace {

// Splits a text into views of its parts, marks which parts count as NULL, and packs both into one
// allocated array value. The views point into the input text, which must stay alive until
// buildTextArray has copied the bytes.
template <typename T>
void store(char* at, T value) {
   std::memcpy(at, &value, sizeof(T));
}

// The length of the UTF-8 character that starts with the byte; a stray continuation byte counts as one.
size_t characterLength(unsigned char lead) {
   if (lead >= 0xF0) return 4;
   if (lead >= 0xE0) return 3;
   if (lead >= 0xC0) return 2;
   return 1;
}

}

// The value holds three 4-byte words, one end offset per element, the NULL bitmap and then the
// texts. For "ab", NULL, "c" the bitmap is at 24, the texts start at 25, the ends are 27, 27 and
// 28, and the total is 28. Both vectors need the same length.
RuntimeString ArrayRuntime::buildTextArray(StringAllocator& allocator, const std::vector<std::string_view>& texts, const std::vector<bool>& nulls) {
   const uint64_t count = texts.size();
   if (!count) return getEmptyArrayRepresentation();
   const uint64_t header = 12;
   const uint64_t bitmap = header + 4 * count;
   uint64_t total = bitmap + (count + 7) / 8;
   for (uint64_t e = 0; e < count; ++e)
      if (!nulls[e]) total += texts[e].size();
   // The sum is kept in 64 bits so that it cannot wrap before this check, which the 32-bit casts
   // and offsets below rely on.
   if (total > std::numeric_limits<uint32_t>::max())
      throw RuntimeException(makeSqlstate("54000"), LocalizedString("rts/runtime/ArrayRuntime", "array size exceeds the maximum allowed (4 GiB)"));
   char* value = allocator.allocate(static_cast<uint32_t>(total), StringLifetime::Query);
   // The bitmap bits are or-ed in below, so their bytes must start at zero.
   std::memset(value, 0, total);
   store(value, uint32_t{1});
   store(value + 4, int32_t{1});
   store(value + 8, static_cast<uint32_t>(count));
   uint64_t offset = bitmap + (count + 7) / 8;
   for (uint64_t e = 0; e < count; ++e) {
      if (nulls[e]) {
         value[bitmap + e / 8] |= static_cast<char>(1u << (e % 8));
      } else if (!texts[e].empty()) {
         std::memcpy(value + offset, texts[e].data(), texts[e].size());
         offset += texts[e].size();
      }
      // Stored for NULL and empty elements too: they repeat the preceding end, and only the bitmap
      // tells them apart.
      store(value + header + 4 * e, static_cast<uint32_t>(offset));
   }
   RuntimeString result = RuntimeString::view(value, static_cast<uint32_t>(total));
   if (result.isInline()) allocator.deallocate(value, static_cast<uint32_t>(total));
   return result;
}

RuntimeString ArrayRuntime::stringToArray(StringAllocator& allocator, RuntimeString text, RuntimeString delimiter, RuntimeString nullText,
   const Type&) {
   const std::string_view input(text.data(), text.length());
   std::vector<std::string_view> parts;
   if (input.empty()) return getEmptyArrayRepresentation();
   if (delimiter.isNullMarker()) {
      // Without a delimiter every character is an element.
      for (size_t at = 0; at < input.size();) {
         // A character cut off at the end of the text is shortened to the bytes left, so a final
         // lone 0xE2 gives 1, not 3.
         const size_t length = std::min(characterLength(static_cast<unsigned char>(input[at])), input.size() - at);
         parts.push_back(input.substr(at, length));
         at += length;
      }
   } else if (!delimiter.length()) {
      parts.push_back(input);
   } else {
      const std::string_view separator(delimiter.data(), delimiter.length());
      size_t start = 0;
      // Neighbouring and trailing delimiters yield empty parts: "a,,b," split at "," gives "a",
      // "", "b" and "". The separator is not empty here, so start advances each time.
      for (size_t found; (found = input.find(separator, start)) != std::string_view::npos; start = found + separator.size())
         parts.push_back(input.substr(start, found - start));
      parts.push_back(input.substr(start));
   }
   std::vector<bool> nulls(parts.size(), false);
   // A part becomes NULL only when all its bytes match. An empty NULL text turns empty parts into
   // NULL, while a null marker turns none.
   if (!nullText.isNullMarker())
      for (size_t i = 0; i < parts.size(); ++i) nulls[i] = parts[i] == std::string_view(nullText.data(), nullText.length());
   return buildTextArray(allocator, parts, nulls);
}

}
