// Tests of the lexer's syntax-error report: its messages and the character position of the token.
#include "cts/parser/SQLLexer.hpp"
#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace norda {
namespace {

// The token of the given index (0-based) in the text.
SQLLexer::Token tokenAt(SQLLexer& lexer, int index) {
   SQLLexer::Token token;
   for (int i = 0; i <= index; ++i) lexer.next(token);
   return token;
}

RuntimeException reported(const SQLLexer& lexer, const SQLLexer::Token& token, std::optional<std::string_view> unexpected,
                          std::span<const std::string_view> expected) {
   try {
      lexer.reportSyntaxError(token, unexpected, expected);
   } catch (const RuntimeException& e) {
      return e;
   }
   ADD_FAILURE() << "no error";
   return {};
}

TEST(SQLSyntaxErrorReport, NamesTheUnexpectedAndTheExpectedTokens) {
   std::string text = "SELECT 1 +";
   SQLLexer lexer(text);
   SQLLexer::Token end = tokenAt(lexer, 3);
   std::array<std::string_view, 3> expected = {"end-of-file", "identifier", "'('"};
   struct Case {
      std::optional<std::string_view> unexpected;
      std::span<const std::string_view> expected;
      const char* message;
   } cases[] = {
      {"end-of-file", expected, "syntax error: got end-of-file, expected end-of-file, identifier, '('"},
      {"\"select\"", std::span(expected).first(1), "syntax error: got \"select\", expected end-of-file"},
      {"Error", {}, "syntax error: got Error, expected "},
      {std::nullopt, expected, "syntax error: expected end-of-file, identifier, '('"},
      {std::nullopt, {}, "syntax error: expected "},
   };
   for (const Case& c : cases) {
      RuntimeException e = reported(lexer, end, c.unexpected, c.expected);
      EXPECT_EQ(toString(e.state), "42601");
      EXPECT_STREQ(e.message.original(), c.message);
      EXPECT_EQ(e.position, 11u);
   }
}

TEST(SQLSyntaxErrorReport, CountsThePositionInCharacters) {
   std::string text = "SELECT 'ä' FROM FROM";
   SQLLexer lexer(text);
   SQLLexer::Token secondFrom = tokenAt(lexer, 3);
   ASSERT_EQ(secondFrom.begin - text.data(), 17);
   RuntimeException e = reported(lexer, secondFrom, "\"from\"", {});
   EXPECT_EQ(e.position, 17u);
   EXPECT_NE(std::string(e.detail.original()).find("line 1, column 17"), std::string::npos) << e.detail.original();
}

TEST(SQLSyntaxErrorReport, PositionsAtTheEndOfAnUnterminatedRange) {
   // The text is a prefix of the buffer; the report reads nothing past it, so the continuation byte
   // after the text does not make its end look like the inside of a character.
   std::string buffer = "SELECT (\xa4\xa4";
   SQLLexer lexer(buffer.data(), buffer.data() + 8);
   SQLLexer::Token end = tokenAt(lexer, 2);
   ASSERT_EQ(end.begin, buffer.data() + 8);
   RuntimeException e = reported(lexer, end, "end-of-file", {});
   EXPECT_EQ(e.position, 9u);
}

TEST(SQLSyntaxErrorReport, GivesNoPositionForTextThatIsNoUtf8) {
   std::string text = "SELECT '\xff' x";
   SQLLexer lexer(text);
   RuntimeException e = reported(lexer, tokenAt(lexer, 2), "identifier", {});
   EXPECT_EQ(e.position, 0u);
}

}
}
