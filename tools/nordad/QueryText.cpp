// Reading a Query message's text and splitting it into statements with the SQL lexer.
#include "tools/nordad/QueryText.hpp"

#include "cts/compiler/Compiler.hpp"
#include "cts/parser/StatementTokens.hpp"

#include <cstring>

namespace server {

std::optional<std::string_view> readQueryText(const unsigned char* body, size_t length) {
   const void* zero = length ? std::memchr(body, 0, length) : nullptr;
   const char* text = reinterpret_cast<const char*>(body);
   if (!zero) return std::string_view(text, length);
   size_t textLength = static_cast<size_t>(static_cast<const unsigned char*>(zero) - body);
   if (textLength + 1 != length) return std::nullopt;
   return std::string_view(text, textLength);
}

std::vector<std::shared_ptr<const std::string>> splitQueryText(std::string_view text) {
   std::vector<std::shared_ptr<const std::string>> parts;
   const char* textEnd = text.data() + text.size();
   const char* segmentStart = text.data();
   int64_t depth = 0;
   bool hasToken = false;
   auto addPart = [&](const char* begin, const char* end) {
      parts.push_back(std::make_shared<const std::string>(begin, static_cast<size_t>(end - begin)));
   };
   norda::SQLLexer lexer(text);
   for (;;) {
      norda::SQLLexer::Token token;
      uint32_t code = lexer.next(token);
      if (code == norda::sqltoken::EndOfText) break;
      if (code == norda::sqltoken::Semicolon && depth == 0) {
         if (hasToken) addPart(segmentStart, token.begin);
         segmentStart = token.end;
         hasToken = false;
         continue;
      }
      if (code == norda::sqltoken::Invalid) {
         parts.push_back(std::make_shared<const std::string>(lexerErrorMarker));
         hasToken = true;
         break;
      }
      hasToken = true;
      if (code == norda::sqltoken::LeftBrace) ++depth;
      if (code == norda::sqltoken::RightBrace) --depth;
   }
   if (hasToken && segmentStart != textEnd) addPart(segmentStart, textEnd);
   return parts;
}

std::string maskPasswordLiterals(std::string_view text) {
   std::string masked;
   size_t copied = 0;
   norda::sqlparser::StatementNode statement;
   auto maskStatement = [&]() {
      for (auto [offset, length] : norda::Compiler::findPasswordLiterals(statement, text)) {
         masked.append(text.substr(copied, offset - copied));
         masked += "****";
         copied = offset + length;
      }
      statement.tokens.clear();
   };
   // Reading goes on after input the lexer cannot read, so that no literal behind it escapes.
   for (size_t from = 0; from < text.size();) {
      norda::SQLLexer lexer(text.substr(from));
      from = text.size();
      norda::sqlparser::StatementToken token;
      while ((token.code = lexer.next(token.token)) != norda::sqltoken::EndOfText) {
         if (token.code == norda::sqltoken::Invalid) {
            // Past the invalid input; a NUL byte or an unterminated comment is read as empty input.
            from = static_cast<size_t>(token.token.end - text.data());
            if (token.token.begin == token.token.end && from < text.size()) ++from;
            break;
         }
         if (token.code == norda::sqltoken::Semicolon)
            maskStatement();
         else
            statement.tokens.push_back(token);
      }
      maskStatement();
   }
   masked.append(text.substr(copied));
   return masked;
}

}
