// Quoting of identifiers and string literals into SQL texts.
#include "infra/util/SqlQuoting.hpp"

namespace norda {

// Builds quoted SQL text in one pass over the bytes, for identifiers and for string literals. An
// identifier's form is fixed before the loop, because a backslash needs doubling only in the
// Unicode-escape form; a literal's prefix is settled after it.
std::string quoteSqlIdentifier(std::string_view text) {
   bool lineEnds = text.find_first_of("\n\r") != std::string_view::npos;
   std::string result = lineEnds ? "U&\"" : "\"";
   for (char c : text) {
      switch (c) {
         case '"': result += "\"\""; break;
         case '\\': result += lineEnds ? "\\\\" : "\\"; break;
         case '\n': result += "\\000A"; break;
         case '\r': result += "\\000D"; break;
         default: result += c;
      }
   }
   result += '"';
   return result;
}

std::string quoteSqlStringLiteral(std::string_view text) {
   std::string result = "E'";
   bool escaped = false;
   for (char c : text) {
      // Unsigned, so bytes from 0x80 up are not negative and don't pass the control byte test
      // below.
      auto byte = static_cast<unsigned char>(c);
      const char* escape = nullptr;
      switch (byte) {
         case 0x08: escape = "\\b"; break;
         case 0x09: escape = "\\t"; break;
         case 0x0A: escape = "\\n"; break;
         case 0x0C: escape = "\\f"; break;
         case 0x0D: escape = "\\r"; break;
         case '\\': escape = "\\\\"; break;
         default: break;
      }
      if (escape) {
         result += escape;
         escaped = true;
      } else if (byte < 0x20) {
         char octal[4];
         int length = 0;
         // Digits come out lowest first, so they are emitted backwards: 0x1F yields 7, then 3, and
         // is written \37.
         for (unsigned value = byte; value; value /= 8) octal[length++] = static_cast<char>('0' + value % 8);
         if (length == 0) octal[length++] = '0';
         result += '\\';
         while (length) result += octal[--length];
         escaped = true;
      } else if (c == '\'') {
         result += "''";
      } else {
         result += c;
      }
   }
   // Without escapes the E is dropped: it's becomes 'it''s'.
   if (!escaped) result.erase(0, 1);
   result += '\'';
   return result;
}

}
