// Byte-wise text helpers: case mapping, splitting, joining, unquoting, trimming, tokens.
#include "infra/net/StringUtilities.hpp"

#include <stdexcept>

namespace norda {

namespace {
char lowerByte(char c) {
   // The explicit range test is defined for negative char values too, which std::tolower is not.
   return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
}

std::string asciiToLower(std::string_view text) {
   std::string result(text);
   asciiToLowerInPlace(result);
   return result;
}

void asciiToLowerInPlace(std::string& text) {
   for (char& c : text) c = lowerByte(c);
}

std::vector<std::string> splitString(std::string_view text, char separator, bool keepEmpty) {
   std::vector<std::string> pieces;
   std::string current;
   for (char c : text) {
      if (c == separator || (separator == ' ' && c == '\t')) {
         if (!current.empty() || keepEmpty) pieces.push_back(std::move(current));
         // A moved-from string has unspecified contents, so it must be cleared before it collects
         // the next piece.
         current.clear();
      } else {
         current.push_back(c);
      }
   }
   // Not governed by keepEmpty: "a,,b," split at ',' with keepEmpty gives "a", "", "b" and nothing
   // for the end.
   if (!current.empty()) pieces.push_back(std::move(current));
   return pieces;
}

std::string joinStrings(const std::vector<std::string>& pieces, std::string_view separator) {
   std::string result;
   for (size_t i = 0; i < pieces.size(); ++i) {
      if (i) result += separator;
      result += pieces[i];
   }
   return result;
}

std::string unquoteString(std::string_view text) {
   // The length check comes first because front() needs a non-empty text, and it keeps a lone
   // quote from matching itself as both ends.
   if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front())
      return std::string(text.substr(1, text.size() - 2));
   return std::string(text);
}

std::string_view trimView(std::string_view text, std::string_view set) {
   auto first = text.find_first_not_of(set);
   // Empty text or nothing but set bytes; going on with npos would make substr throw.
   if (first == std::string_view::npos) return text.substr(0, 0);
   auto last = text.find_last_not_of(set);
   return text.substr(first, last - first + 1);
}

std::string trimCopy(std::string_view text, std::string_view set) {
   return std::string(trimView(text, set));
}

void trimInPlace(std::string& text, std::string_view set) {
   // trimCopy builds a separate string first, so the view into text is not overwritten while it is
   // being read.
   text = trimCopy(text, set);
}

std::string nextToken(std::string_view text, std::size_t& pos, char separator, std::string_view trimSet) {
   // pos equal to the size is accepted and yields an empty token; npos fails this check, so
   // callers must stop once pos becomes npos.
   if (pos > text.size()) throw std::out_of_range("nextToken: pos > str.size()");
   auto end = text.find(separator, pos);
   std::string token(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
   // For "a, b" and ',' pos goes from 0 to 2, then to npos; for "a," it stops at 2, the size,
   // leaving one more empty token.
   pos = end == std::string_view::npos ? std::string::npos : end + 1;
   trimInPlace(token, trimSet);
   return token;
}

}
