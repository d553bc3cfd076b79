// Parsing a statement text into its tokens and telling its statement kind from the leading keywords.
#include "cts/parser/StatementScanner.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <string>

namespace norda::sqlparser {

namespace {

// Turns one statement text into a token list and a statement kind. The scan pulls tokens from the
// lexer until the text ends and raises 42601, with the position of the offending token, at the
// first one it cannot accept. Only a complete list is classified, by its first one to three words,
// and moved into the result. The tokens keep pointers into the text, so the text has to stay alive
// as long as the result.
constexpr const char* modulePath = "cts/parser/SQLParser";

// The position carries both the whole text and the token's bounds, all as pointers into the same
// buffer, so token must come from lexing this very text.
[[noreturn]] void throwSyntaxError(std::string_view text, const SQLLexer::Token& token, LocalizedString&& message) {
   RuntimeException::ErrorPosition position{text.data(), text.data() + text.size(), token.begin, token.end};
   throw RuntimeException(makeSqlstate("42601"), std::move(message), position);
}

// An unterminated token still carries the form it was opened with, and that form picks the
// message.
const char* unterminatedMessage(const SQLLexer::Token& token) {
   switch (token.form) {
      case SQLLexer::TextForm::DollarQuoted: return "unterminated dollar-quoted string";
      case SQLLexer::TextForm::QuotedIdentifier:
      case SQLLexer::TextForm::UnicodeIdentifier: return "unterminated quoted identifier";
      default: return "unterminated quoted string";
   }
}

// The lexer reads an unterminated block comment as invalid input at the text end.
const char* invalidInputMessage(std::string_view text, const SQLLexer::Token& token) {
   // An empty token exactly at the text end is the mark of the open comment; an invalid character
   // elsewhere fails one of the two tests.
   bool atEnd = token.begin == token.end && token.begin == text.data() + text.size();
   return atEnd ? "unterminated /* comment" : "invalid characters in input";
}

StatementNodeKind classify(const std::vector<StatementToken>& tokens) {
   // The bounds check lets short statements through: a lone SET fails at(1, ...) and falls to
   // Other instead of reading past the list.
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

bool isKeyword(const StatementToken& token, std::string_view keyword) {
   // A quoted identifier spelt like a keyword has another form and so never matches.
   if (token.token.form != SQLLexer::TextForm::Word) return false;
   std::string_view text = token.bytes();
   // Equal lengths also keep keyword[i] in range below.
   if (text.size() != keyword.size()) return false;
   for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      // Only ASCII letters are folded, independent of the locale; the keyword itself is not
      // folded, so it must be passed in upper case.
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != keyword[i]) return false;
   }
   return true;
}

void StatementScanner::scan(std::string_view text, ScannedStatement& result) {
   // Cleared first, so that neither an empty text nor an exception leaves an earlier statement in
   // a reused result.
   result.statement.reset();
   std::vector<StatementToken> tokens;
   SQLLexer lexer(text);
   StatementToken token;
   while ((token.code = lexer.next(token.token)) != sqltoken::EndOfText) {
      switch (token.code) {
         case sqltoken::Invalid:
            throwSyntaxError(text, token.token, LocalizedString(modulePath, invalidInputMessage(text, token.token)));
         case sqltoken::Unterminated:
            throwSyntaxError(text, token.token, LocalizedString(modulePath, unterminatedMessage(token.token)));
         case sqltoken::BackslashWord:
            // A client-side command; the one the server makes itself stands for unreadable input.
            if (token.bytes() == "\\lexererror")
               throwSyntaxError(text, token.token, LocalizedString(modulePath, "invalid characters in input"));
            throwSyntaxError(text, token.token,
               LocalizedString(modulePath, "syntax error at or near \"{0}\": client commands are not SQL", std::string("\\")));
         default: tokens.push_back(token); break;
      }
   }
   if (tokens.empty()) return;
   if (tokens.front().token.form != SQLLexer::TextForm::Word)
      throwSyntaxError(text, tokens.front().token,
         LocalizedString(modulePath, "syntax error at or near \"{0}\"", std::string(tokens.front().bytes())));
   StatementNode node;
   // Must precede the move, which takes the tokens away.
   node.kind = classify(tokens);
   node.tokens = std::move(tokens);
   result.statement = std::move(node);
}

}
