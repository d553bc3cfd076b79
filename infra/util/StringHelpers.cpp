// Small text helpers: quoting with an escape character, C-locale upper and lower case, wrapping at separators.
#include "infra/util/StringHelpers.hpp"

namespace norda {

std::string quoteString(std::string_view text, char quote, char escape) {
   std::string result;
   result.reserve(text.size() + 2);
   result += quote;
   for (char c : text) {
      if (c == quote) result += escape;
      result += c;
   }
   result += quote;
   return result;
}

std::string toUpper(std::string text) {
   // Byte-wise and locale-independent, so that multi-byte characters pass through unchanged.
   for (char& c : text)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
   return text;
}

std::string toLower(std::string text) {
   for (char& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
   return text;
}

std::vector<std::string> wrapText(std::string_view text, char separator, size_t width) {
   std::vector<std::string> pieces;
   size_t start = 0;
   for (;;) {
      size_t from = start + width + 1;
      size_t cut = from < text.size() ? text.find(separator, from) : std::string_view::npos;
      if (cut == std::string_view::npos) break;
      pieces.emplace_back(text.substr(start, cut - start));
      start = cut + 1;
   }
   pieces.emplace_back(text.substr(start));
   return pieces;
}

}
