// Decoding a token's bytes into its text by its text form: quotes, continuation segments, backslash
// and Unicode escapes, dollar-quote tags and the lowering of words.
#include "cts/parser/SQLLexer.hpp"

#include "cts/parser/SQLScanning.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <cstring>

namespace norda {

using namespace sqlscan;

namespace {

[[noreturn]] void throwInvalidEscape() {
   throw RuntimeException(makeSqlstate("42601"), LocalizedString("cts/parser/sql/SQLLexer", "invalid string escape"));
}

// Reads exactly count hexadecimal digits at p.
uint32_t readHexDigits(const char* p, const char* end, unsigned count) {
   if (end - p < static_cast<ptrdiff_t>(count)) throwInvalidEscape();
   uint32_t value = 0;
   for (unsigned i = 0; i < count; ++i) {
      if (!isHexDigit(p[i])) throwInvalidEscape();
      value = value << 4 | hexValue(p[i]);
   }
   return value;
}

void appendCodePoint(std::string& out, uint32_t codePoint) {
   char buffer[8];
   unsigned length = StringRuntime::charToUtf8(buffer, buffer + sizeof(buffer), codePoint);
   out.append(buffer, length);
}

// After a backslash of an escape string: appends the escaped text and returns the position after it.
const char* decodeBackslashEscape(const char* p, const char* end, std::string& out) {
   if (p == end) throwInvalidEscape();
   char c = *p++;
   switch (c) {
      case 'b': out += '\b'; return p;
      case 'f': out += '\f'; return p;
      case 'n': out += '\n'; return p;
      case 'r': out += '\r'; return p;
      case 't': out += '\t'; return p;
      case 'x': {
         if (p == end || !isHexDigit(*p)) throwInvalidEscape();
         unsigned value = hexValue(*p++);
         if (p < end && isHexDigit(*p)) value = value << 4 | hexValue(*p++);
         out += static_cast<char>(value);
         return p;
      }
      case 'u': appendCodePoint(out, readHexDigits(p, end, 4)); return p + 4;
      case 'U': appendCodePoint(out, readHexDigits(p, end, 8)); return p + 8;
      default: break;
   }
   if (c >= '0' && c <= '7') {
      unsigned value = static_cast<unsigned>(c - '0');
      for (int digits = 1; digits < 3 && p < end && *p >= '0' && *p <= '7'; ++digits)
         value = value * 8 + static_cast<unsigned>(*p++ - '0');
      out += static_cast<char>(value & 0xFF);
      return p;
   }
   out += c;
   return p;
}

// After the escape character of a Unicode string or identifier.
const char* decodeUnicodeEscape(const char* p, const char* end, char escape, std::string& out) {
   if (p < end && *p == escape) {
      out += escape;
      return p + 1;
   }
   if (p < end && *p == '+') {
      appendCodePoint(out, readHexDigits(p + 1, end, 6));
      return p + 7;
   }
   appendCodePoint(out, readHexDigits(p, end, 4));
   return p + 4;
}

enum class Escapes { None, Backslash, Unicode };

// The text of a quoted string or identifier from after its opening quote to the token's end. Doubled
// quotes stand for one; after the closing quote of a string, continuation segments follow.
std::string decodeQuoted(const char* p, const char* end, char quote, Escapes escapes, char escape) {
   std::string out;
   while (p < end) {
      char c = *p;
      if (c == quote) {
         if (end - p >= 2 && p[1] == quote) {
            out += quote;
            p += 2;
            continue;
         }
         const char* next = quote == '\'' ? findContinuationQuote(p + 1, end) : nullptr;
         if (!next) break;
         p = next + 1;
      } else if (escapes == Escapes::Backslash && c == '\\') {
         p = decodeBackslashEscape(p + 1, end, out);
      } else if (escapes == Escapes::Unicode && c == escape) {
         p = decodeUnicodeEscape(p + 1, end, escape, out);
      } else {
         out += c;
         ++p;
      }
   }
   return out;
}

// The escape character of a Unicode token whose quoted part ends at quotedEnd: the one of its UESCAPE
// clause, else the backslash.
char unicodeEscape(const char* quotedEnd, const char* end) {
   return quotedEnd && quotedEnd < end && end[-1] == '\'' ? end[-2] : '\\';
}

std::string decodeDollarQuoted(const char* begin, const char* end) {
   auto* tagEnd = static_cast<const char*>(std::memchr(begin + 1, '$', static_cast<size_t>(end - begin - 1)));
   if (!tagEnd) return {};
   size_t tagLength = static_cast<size_t>(tagEnd + 1 - begin);
   const char* contentEnd = static_cast<size_t>(end - tagEnd - 1) >= tagLength ? end - tagLength : end;
   return {tagEnd + 1, contentEnd};
}

}

std::string SQLLexer::Token::text() const {
   if (begin == end) return {};
   switch (form) {
      case TextForm::Word: {
         std::string out(begin, end);
         for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
         return out;
      }
      case TextForm::Parameter: return {begin + 1, end};
      case TextForm::QuotedIdentifier: return decodeQuoted(begin + 1, end, '"', Escapes::None, 0);
      case TextForm::UnicodeIdentifier: {
         if (end - begin < 3) return {};
         char escape = unicodeEscape(findIdentifierEnd(begin + 3, end), end);
         return decodeQuoted(begin + 3, end, '"', Escapes::Unicode, escape);
      }
      case TextForm::DollarQuoted: return decodeDollarQuoted(begin, end);
      case TextForm::Quoted: return decodeQuoted(begin + 1, end, '\'', Escapes::None, 0);
      case TextForm::Prefixed: return end - begin < 2 ? std::string() : decodeQuoted(begin + 2, end, '\'', Escapes::None, 0);
      case TextForm::Escaped:
         return end - begin < 2 ? std::string() : decodeQuoted(begin + 2, end, '\'', Escapes::Backslash, 0);
      case TextForm::UnicodeQuoted: {
         if (end - begin < 3) return {};
         char escape = unicodeEscape(findStringEnd(begin + 3, end, false), end);
         return decodeQuoted(begin + 3, end, '\'', Escapes::Unicode, escape);
      }
      default: return {begin, end};
   }
}

}
