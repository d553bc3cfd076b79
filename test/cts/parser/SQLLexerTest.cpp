// Tests of the SQL lexer: token codes and extents of strings, identifiers, comments, parameters and invalid input.
#include "cts/parser/SQLLexer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace norda {
namespace {

std::vector<std::pair<SQLToken, std::string>> tokens(std::string_view text) {
   std::vector<std::pair<SQLToken, std::string>> result;
   SQLLexer lexer(text);
   for (;;) {
      SQLTokenSpan token = lexer.next();
      if (token.code == SQLToken::EndOfText) return result;
      result.emplace_back(token.code, std::string(token.text()));
   }
}

using T = SQLToken;

struct LexerCase {
   const char* name;
   std::string text;
   std::vector<std::pair<SQLToken, std::string>> expected;
};

void PrintTo(const LexerCase& c, std::ostream* out) { *out << c.name; }

class Lexing : public testing::TestWithParam<LexerCase> {};

TEST_P(Lexing, GivesTheTokensInOrder) {
   EXPECT_EQ(tokens(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(SQLLexer, Lexing,
   testing::Values(
      LexerCase{"Keywords", "SELECT a1_$b FROM t", {{T::Identifier, "SELECT"}, {T::Identifier, "a1_$b"},
         {T::Identifier, "FROM"}, {T::Identifier, "t"}}},
      LexerCase{"Punctuation", "f(x, y.z);{}", {{T::Identifier, "f"}, {T::LeftParenthesis, "("},
         {T::Identifier, "x"}, {T::Comma, ","}, {T::Identifier, "y"}, {T::Dot, "."}, {T::Identifier, "z"},
         {T::RightParenthesis, ")"}, {T::Semicolon, ";"}, {T::LeftBrace, "{"}, {T::RightBrace, "}"}}},
      LexerCase{"StringWithSemicolonAndDoubledQuote", "'a;''b'", {{T::String, "'a;''b'"}}},
      LexerCase{"EscapeString", R"(E'\';' x)", {{T::String, R"(E'\';')"}, {T::Identifier, "x"}}},
      LexerCase{"PrefixedStrings", "N'a' B'01' X'ff' U&'d'", {{T::String, "N'a'"}, {T::String, "B'01'"},
         {T::String, "X'ff'"}, {T::String, "U&'d'"}}},
      LexerCase{"QuotedIdentifier", "\"a;\"\"b\" U&\"c\"", {{T::QuotedIdentifier, "\"a;\"\"b\""},
         {T::QuotedIdentifier, "U&\"c\""}}},
      LexerCase{"DollarQuotes", "$$a;b$$ $tag$ $$; $tag$", {{T::String, "$$a;b$$"}, {T::String, "$tag$ $$; $tag$"}}},
      LexerCase{"Parameters", "$1+$23", {{T::Parameter, "$1"}, {T::Operator, "+"}, {T::Parameter, "$23"}}},
      LexerCase{"Numbers", "1 2.5 .5 1e10 3E-2", {{T::Number, "1"}, {T::Number, "2.5"}, {T::Number, ".5"},
         {T::Number, "1e10"}, {T::Number, "3E-2"}}},
      LexerCase{"LineComment", "a -- b; c\nd", {{T::Identifier, "a"}, {T::Identifier, "d"}}},
      LexerCase{"NestedBlockComment", "a /* b /* c; */ d; */ e", {{T::Identifier, "a"}, {T::Identifier, "e"}}},
      LexerCase{"OperatorEndsAtComment", "a <=-- c\nb", {{T::Identifier, "a"}, {T::Operator, "<="}, {T::Identifier, "b"}}},
      LexerCase{"Backslash", "\\lexererror x", {{T::Backslash, "\\"}, {T::Identifier, "lexererror"}, {T::Identifier, "x"}}},
      LexerCase{"UnterminatedString", "a 'b; c", {{T::Identifier, "a"}, {T::Unterminated, "'b; c"}}},
      LexerCase{"UnterminatedComment", "a /* b; c", {{T::Identifier, "a"}, {T::Unterminated, "/* b; c"}}},
      LexerCase{"UnterminatedDollarQuote", "$q$ b;", {{T::Unterminated, "$q$ b;"}}},
      LexerCase{"ControlCharacterIsInvalid", std::string("a \x01 b"), {{T::Identifier, "a"}, {T::Invalid, "\x01"}}},
      LexerCase{"ZeroByteIsInvalid", std::string("a\0b", 3), {{T::Identifier, "a"}, {T::Invalid, std::string(1, '\0')}}},
      LexerCase{"DelIsInvalid", std::string("\x7f"), {{T::Invalid, "\x7f"}}},
      LexerCase{"Utf8Identifier", "größe", {{T::Identifier, "größe"}}},
      LexerCase{"BlanksOnly", " \t\r\n\f\v", {}}));

TEST(SQLLexer, EndsForGoodAfterInvalidInput) {
   SQLLexer lexer(std::string_view("\x02 a"));
   EXPECT_EQ(lexer.next().code, T::Invalid);
   EXPECT_EQ(lexer.next().code, T::EndOfText);
   EXPECT_EQ(lexer.next().code, T::EndOfText);
}

}
}
