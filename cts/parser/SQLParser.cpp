// Parsing a statement text into its tokens and telling its statement kind from the leading keywords.
#include "cts/parser/SQLParser.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <string>

namespace norda::sqlparser {

namespace {

// Splits a statement text into tokens and tells its kind from up to three leading keywords.
// SQLParser::parse pulls tokens until the end of the text, throws a syntax error with sqlstate
// 42601 at the first bad one, and passes the rest to classify. The result lands in
// arena.statement, which stays empty for a text without tokens. Beyond the demand that the first
// token be an identifier, no grammar is checked here.
constexpr const char* modulePath = "cts/parser/SQLParser";

[[noreturn]] void throwSyntaxError(std::string_view text, const SQLTokenSpan& token, LocalizedString&& message) {
   RuntimeException::ErrorPosition position{text.data(), text.data() + text.size(), token.begin, token.end};
   throw RuntimeException(makeSqlstate("42601"), std::move(message), position);
}

const char* unterminatedMessage(const SQLTokenSpan& token) {
   std::string_view text = token.text();
   if (text.starts_with("/*")) return "unterminated /* comment";
   if (text.starts_with("$")) return "unterminated dollar-quoted string";
   // The quote that comes first opened the token, so E'a"b counts as a string and "it's as an
   // identifier.
   if (text.find('\'') != std::string_view::npos && (text.find('"') == std::string_view::npos || text.find('\'') < text.find('"')))
      return "unterminated quoted string";
   return "unterminated quoted identifier";
}

StatementNodeKind classify(const std::vector<SQLTokenSpan>& tokens) {
   // An index past the last token gives false, so a lone SET falls through to Other.
   auto at = [&](size_t i, std::string_view keyword) { return i < tokens.size() && isKeyword(tokens[i], keyword); };
   if (at(0, "BEGIN") || at(0, "START") || at(0, "COMMIT") || at(0, "END") || at(0, "ROLLBACK") || at(0, "ABORT") ||
      at(0, "SAVEPOINT") || at(0, "RELEASE") || (at(0, "PREPARE") && at(1, "TRANSACTION")) ||
      (at(0, "SET") && at(1, "TRANSACTION")) || (at(0, "SET") && at(1, "SESSION") && at(2, "CHARACTERISTICS")) ||
      (at(0, "RESET") && at(1, "TRANSACTION")))
      return StatementNodeKind::Transaction;
   if (at(0, "UNLOAD") && at(1, "DATABASE")) return StatementNodeKind::UnloadDatabase;
   if (at(0, "UNLOAD") && at(1, "RELEASE")) return StatementNodeKind::UnloadRelease;
   if (at(0, "ATTACH")) return StatementNodeKind::AttachDatabase;
   if (at(0, "CLOSE") && at(1, "EXTERNAL") && at(2, "STREAM")) return StatementNodeKind::CloseExternalStream;
   return StatementNodeKind::Other;
}

}

// The keyword must be given in upper case, because only the token's letters are raised: begin
// matches "BEGIN", but no word matches "begin".
bool isKeyword(const SQLTokenSpan& token, std::string_view keyword) {
   if (token.code != SQLToken::Identifier) return false;
   std::string_view text = token.text();
   if (text.size() != keyword.size()) return false;
   for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != keyword[i]) return false;
   }
   return true;
}

void SQLParser::parse(std::string_view text, ParserArena& arena) {
   // Cleared before lexing, so that neither an error nor an empty text leaves the previous
   // statement in the arena.
   arena.statement.reset();
   std::vector<SQLTokenSpan> tokens;
   SQLLexer lexer(text);
   for (SQLTokenSpan token = lexer.next(); token.code != SQLToken::EndOfText; token = lexer.next()) {
      switch (token.code) {
         case SQLToken::Invalid:
            throwSyntaxError(text, token, LocalizedString(modulePath, "invalid characters in input"));
         case SQLToken::Unterminated: throwSyntaxError(text, token, LocalizedString(modulePath, unterminatedMessage(token)));
         case SQLToken::Backslash: {
            // A client-side command; the one the server makes itself stands for unreadable input.
            SQLTokenSpan next = lexer.next();
            // Both outcomes throw at the backslash; the word after it only picks the message. The
            // comparison is case-sensitive, unlike isKeyword.
            if (next.code == SQLToken::Identifier && next.text() == "lexererror")
               throwSyntaxError(text, token, LocalizedString(modulePath, "invalid characters in input"));
            throwSyntaxError(text, token,
               LocalizedString(modulePath, "syntax error at or near \"{0}\": client commands are not SQL", std::string("\\")));
         }
         default: tokens.push_back(token); break;
      }
   }
   if (tokens.empty()) return;
   if (tokens.front().code != SQLToken::Identifier)
      throwSyntaxError(text, tokens.front(),
         LocalizedString(modulePath, "syntax error at or near \"{0}\"", std::string(tokens.front().text())));
   StatementNode node;
   // Must come before the move below, which takes the tokens away.
   node.kind = classify(tokens);
   node.tokens = std::move(tokens);
   arena.statement = std::move(node);
}

}
