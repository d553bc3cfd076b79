// The SQL lexer's scanning rules: blanks, comments, strings, identifiers, numbers, parameters and operators.
#include "cts/parser/SQLLexer.hpp"

#include <cstring>

namespace norda {

namespace {

bool isBlank(unsigned char c) {
   return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isControl(unsigned char c) {
   return c == 0 || (c >= 1 && c <= 8) || (c >= 14 && c <= 31) || c == 127;
}

bool isIdentifierStart(unsigned char c) {
   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}

bool isIdentifierPart(unsigned char c) {
   return isIdentifierStart(c) || (c >= '0' && c <= '9') || c == '$';
}

bool isDigit(unsigned char c) {
   return c >= '0' && c <= '9';
}

bool isOperatorCharacter(unsigned char c) {
   return std::strchr("+-*/<>=~!@#%^&|`?", c) != nullptr && c != 0;
}

}

SQLLexer::SQLLexer(std::string_view text, uint32_t) : position(text.data()), end(text.data() + text.size()) {}

bool SQLLexer::skipBlanksAndComments(const char*& commentStart) {
   while (position < end) {
      unsigned char c = static_cast<unsigned char>(*position);
      if (isBlank(c)) {
         ++position;
      } else if (c == '-' && position + 1 < end && position[1] == '-') {
         while (position < end && *position != '\n' && *position != '\r') ++position;
      } else if (c == '/' && position + 1 < end && position[1] == '*') {
         // Block comments nest.
         commentStart = position;
         position += 2;
         unsigned depth = 1;
         while (depth > 0) {
            if (position >= end) return false;
            if (*position == '/' && position + 1 < end && position[1] == '*') {
               ++depth;
               position += 2;
            } else if (*position == '*' && position + 1 < end && position[1] == '/') {
               --depth;
               position += 2;
            } else {
               ++position;
            }
         }
      } else {
         return true;
      }
   }
   return true;
}

SQLTokenSpan SQLLexer::quoted(const char* begin, char quote, bool backslashEscapes, SQLToken code) {
   // position is just after the opening quote.
   while (position < end) {
      char c = *position++;
      if (backslashEscapes && c == '\\') {
         if (position < end) ++position;
      } else if (c == quote) {
         // A doubled quote stands for one and goes on.
         if (position < end && *position == quote) {
            ++position;
         } else {
            return make(code, begin);
         }
      }
   }
   return make(SQLToken::Unterminated, begin);
}

SQLTokenSpan SQLLexer::dollarQuoted(const char* begin) {
   // position is at the opening '$'. A tag is an identifier without '$', or empty.
   const char* tagEnd = position + 1;
   if (tagEnd < end && isIdentifierStart(static_cast<unsigned char>(*tagEnd))) {
      while (tagEnd < end && isIdentifierPart(static_cast<unsigned char>(*tagEnd)) && *tagEnd != '$') ++tagEnd;
   }
   if (tagEnd >= end || *tagEnd != '$') {
      // Not a tag: a lone '$' is an operator character of no other class.
      ++position;
      return make(SQLToken::Operator, begin);
   }
   std::string_view tag(position, static_cast<size_t>(tagEnd + 1 - position));
   position = tagEnd + 1;
   std::string_view rest(position, static_cast<size_t>(end - position));
   size_t close = rest.find(tag);
   if (close == std::string_view::npos) {
      position = end;
      return make(SQLToken::Unterminated, begin);
   }
   position += close + tag.size();
   return make(SQLToken::String, begin);
}

SQLTokenSpan SQLLexer::next() {
   if (finished) return {SQLToken::EndOfText, end, end};
   const char* commentStart = nullptr;
   if (!skipBlanksAndComments(commentStart)) {
      finished = true;
      return {SQLToken::Unterminated, commentStart, end};
   }
   const char* begin = position;
   if (position >= end) {
      finished = true;
      return {SQLToken::EndOfText, end, end};
   }
   unsigned char c = static_cast<unsigned char>(*position);
   if (isControl(c)) {
      finished = true;
      return {SQLToken::Invalid, begin, begin + 1};
   }
   auto prefixedQuote = [&](size_t prefixLength) {
      return static_cast<size_t>(end - position) > prefixLength && position[prefixLength] == '\'';
   };
   switch (c) {
      case ';': ++position; return make(SQLToken::Semicolon, begin);
      case '{': ++position; return make(SQLToken::LeftBrace, begin);
      case '}': ++position; return make(SQLToken::RightBrace, begin);
      case ',': ++position; return make(SQLToken::Comma, begin);
      case '(': ++position; return make(SQLToken::LeftParenthesis, begin);
      case ')': ++position; return make(SQLToken::RightParenthesis, begin);
      case '\\': ++position; return make(SQLToken::Backslash, begin);
      case '\'': ++position; return quoted(begin, '\'', false, SQLToken::String);
      case '"': ++position; return quoted(begin, '"', false, SQLToken::QuotedIdentifier);
      case '$':
         if (position + 1 < end && isDigit(static_cast<unsigned char>(position[1]))) {
            ++position;
            while (position < end && isDigit(static_cast<unsigned char>(*position))) ++position;
            return make(SQLToken::Parameter, begin);
         }
         return dollarQuoted(begin);
      default: break;
   }
   // String constants with a prefix: E'..' (backslash escapes), N'..', B'..', X'..', U&'..' and U&"..".
   if ((c == 'e' || c == 'E') && prefixedQuote(1)) {
      position += 2;
      return quoted(begin, '\'', true, SQLToken::String);
   }
   if ((c == 'n' || c == 'N' || c == 'b' || c == 'B' || c == 'x' || c == 'X') && prefixedQuote(1)) {
      position += 2;
      return quoted(begin, '\'', false, SQLToken::String);
   }
   if ((c == 'u' || c == 'U') && end - position > 2 && position[1] == '&' && (position[2] == '\'' || position[2] == '"')) {
      char quote = position[2];
      position += 3;
      return quoted(begin, quote, false, quote == '\'' ? SQLToken::String : SQLToken::QuotedIdentifier);
   }
   if (isIdentifierStart(c)) {
      while (position < end && isIdentifierPart(static_cast<unsigned char>(*position))) ++position;
      return make(SQLToken::Identifier, begin);
   }
   if (isDigit(c) || (c == '.' && position + 1 < end && isDigit(static_cast<unsigned char>(position[1])))) {
      while (position < end && (isDigit(static_cast<unsigned char>(*position)) || *position == '.')) ++position;
      if (position < end && (*position == 'e' || *position == 'E')) {
         const char* exponent = position + 1;
         if (exponent < end && (*exponent == '+' || *exponent == '-')) ++exponent;
         if (exponent < end && isDigit(static_cast<unsigned char>(*exponent))) {
            position = exponent;
            while (position < end && isDigit(static_cast<unsigned char>(*position))) ++position;
         }
      }
      return make(SQLToken::Number, begin);
   }
   if (c == '.') {
      ++position;
      return make(SQLToken::Dot, begin);
   }
   if (isOperatorCharacter(c)) {
      // An operator ends where a comment starts.
      while (position < end && isOperatorCharacter(static_cast<unsigned char>(*position))) {
         if (position > begin && ((position[0] == '-' && position + 1 < end && position[1] == '-') ||
                                    (position[0] == '/' && position + 1 < end && position[1] == '*')))
            break;
         ++position;
      }
      return make(SQLToken::Operator, begin);
   }
   // '[', ']', ':' and the like.
   ++position;
   return make(SQLToken::Operator, begin);
}

}
