// Reading a Query message's text and splitting it into statements with the SQL lexer.
#include "tools/nordad/QueryText.hpp"

#include "cts/compiler/Compiler.hpp"
#include "cts/parser/StatementSplitting.hpp"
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
   norda::sqlparser::StatementSplit split = norda::sqlparser::splitStatements(text);
   std::vector<std::shared_ptr<const std::string>> parts;
   for (std::string_view statement : split.statements) parts.push_back(std::make_shared<const std::string>(statement));
   if (split.unreadable) {
      parts.push_back(std::make_shared<const std::string>(lexerErrorMarker));
      parts.push_back(std::make_shared<const std::string>(*split.unreadable));
   }
   return parts;
}

namespace {

// The byte ranges of the secrets of every statement of the text, in text order.
std::vector<std::pair<size_t, size_t>> secretRanges(std::string_view text) {
   std::vector<std::pair<size_t, size_t>> ranges;
   norda::sqlparser::StatementNode statement;
   auto collect = [&]() {
      for (auto range : norda::Compiler::findSecretLiterals(statement, text)) ranges.push_back(range);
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
            collect();
         else
            statement.tokens.push_back(token);
      }
      collect();
   }
   return ranges;
}

void replaceAll(std::string& text, std::string_view part) {
   for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 4)) text.replace(at, part.size(), "****");
}

}

std::string maskPasswordLiterals(std::string_view text) {
   std::string masked;
   size_t copied = 0;
   for (auto [offset, length] : secretRanges(text)) {
      masked.append(text.substr(copied, offset - copied));
      masked += "****";
      copied = offset + length;
   }
   masked.append(text.substr(copied));
   return masked;
}

std::string maskSecretsInMessage(std::string_view statementText, std::string_view message) {
   std::string masked(message);
   for (auto [offset, length] : secretRanges(statementText)) {
      std::string_view secret = statementText.substr(offset, length);
      replaceAll(masked, secret);
      // An excerpt cut off inside the secret shows its beginning before "..." or its end after it.
      for (size_t part = secret.size() - 1; part >= minimumExcerptPart && part < secret.size(); --part) {
         replaceAll(masked, std::string(secret.substr(0, part)) + "...");
         replaceAll(masked, "..." + std::string(secret.substr(secret.size() - part)));
      }
   }
   return masked;
}

}
