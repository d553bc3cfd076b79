// Tests of the SQL lexer's scanning: the code and extent of every kind of token, comments, continued
// strings, invalid input, the start tokens of the modes and the look-ahead of NOT, NULLS and WITH.
#include "cts/parser/SQLLexer.hpp"

#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace norda {
namespace {

using namespace sqltoken;
using Form = SQLLexer::TextForm;

// The bytes are copied out of the text, so a result remains usable after the lexer and its input
// are gone. Comparing code and bytes together checks both the classification and the extent of a
// token.
struct Lexed {
   uint32_t code;
   std::string bytes;
   bool operator==(const Lexed&) const = default;
};

void PrintTo(const Lexed& token, std::ostream* out) { *out << "{" << token.code << ", \"" << token.bytes << "\"}"; }

// The tokens up to the end of the text; a NUL byte repeats its token forever, so at most one per byte
// and a few more are read.
std::vector<Lexed> lex(std::string_view text, SQLLexer::Mode mode = SQLLexer::Mode::Statement) {
   std::vector<Lexed> result;
   SQLLexer lexer(text, mode);
   // The end token is not added to the result, whereas Invalid and Unterminated tokens are. An
   // expected list that ends early therefore means that the lexer reported the end of the text at
   // that point.
   for (size_t i = 0; i < text.size() + 4; ++i) {
      SQLLexer::Token token;
      uint32_t code = lexer.next(token);
      if (code == EndOfText) break;
      result.push_back({code, std::string(token.begin, token.end)});
   }
   return result;
}

// The name becomes part of the test's name, so it may contain only letters, digits and underscores
// and must be unique within its suite.
struct LexCase {
   const char* name;
   std::string text;
   std::vector<Lexed> expected;
};

// The test framework finds this overload by the argument's type and prints the short name instead
// of the raw bytes of the structure.
void PrintTo(const LexCase& c, std::ostream* out) { *out << c.name; }

class Lexing : public testing::TestWithParam<LexCase> {};

TEST_P(Lexing, GivesTheTokensInOrder) { EXPECT_EQ(lex(GetParam().text), GetParam().expected); }

// The longest token is taken from the left. Three colons give :: and then :, and three dots give
// .. and then a single dot.
INSTANTIATE_TEST_SUITE_P(Punctuation, Lexing, testing::Values(
   LexCase{"Statement", "SELECT 1;", {{KeywordSelect, "SELECT"}, {IntegerLiteral, "1"}, {Semicolon, ";"}}},
   LexCase{"Brackets", "()[]{},;", {{LeftParenthesis, "("}, {RightParenthesis, ")"}, {LeftBracket, "["},
      {RightBracket, "]"}, {LeftBrace, "{"}, {RightBrace, "}"}, {Comma, ","}, {Semicolon, ";"}}},
   LexCase{"Colons", ": := :: :::", {{Colon, ":"}, {ColonEquals, ":="}, {DoubleColon, "::"}, {DoubleColon, "::"},
      {Colon, ":"}}},
   LexCase{"Dots", "a.b .. ...", {{Identifier, "a"}, {Dot, "."}, {Identifier, "b"}, {DotDot, ".."}, {DotDot, ".."},
      {Dot, "."}}}),
   [](const auto& info) { return std::string(info.param.name); });

// A run of operator characters gives back trailing signs unless it has a strong character after
// its first one. So *=-+ yields *=, - and +, and <-1 compares with a negative number. In #+!- the
// ! keeps the final sign, while in |- the only strong character comes first and does not count. A
// comment start ends the run as well: <=-- is <= followed by a comment.
INSTANTIATE_TEST_SUITE_P(Operators, Lexing, testing::Values(
   LexCase{"SingleCharacters", "+ - * / % ^ = < >", {{Plus, "+"}, {Minus, "-"}, {Star, "*"}, {Slash, "/"},
      {Percent, "%"}, {Caret, "^"}, {Equals, "="}, {Less, "<"}, {Greater, ">"}}},
   LexCase{"TwoCharacters", ">= <= <> != =>", {{GreaterEquals, ">="}, {LessEquals, "<="}, {NotEquals, "<>"},
      {NotEquals, "!="}, {EqualsGreater, "=>"}}},
   LexCase{"Unspaced", "a<>b!=c=>d", {{Identifier, "a"}, {NotEquals, "<>"}, {Identifier, "b"}, {NotEquals, "!="},
      {Identifier, "c"}, {EqualsGreater, "=>"}, {Identifier, "d"}}},
   LexCase{"GenericSingleCharacters", "? @ ! # & | ~ `", {{Operator, "?"}, {Operator, "@"}, {Operator, "!"},
      {Operator, "#"}, {Operator, "&"}, {Operator, "|"}, {Operator, "~"}, {Operator, "`"}}},
   LexCase{"TrailingMinusGivenBack", "@-", {{Operator, "@"}, {Minus, "-"}}},
   LexCase{"TrailingSignsGivenBackOneByOne", "*=-+", {{Operator, "*="}, {Minus, "-"}, {Plus, "+"}}},
   LexCase{"LessThanNegative", "<-1", {{Less, "<"}, {Minus, "-"}, {IntegerLiteral, "1"}}},
   LexCase{"StrongCharacterKeepsTrailingSign", "@-@ #+!-", {{Operator, "@-@"}, {Operator, "#+!-"}}},
   LexCase{"FirstCharacterIsNotCountedAsStrong", "|- !=-", {{Operator, "|"}, {Minus, "-"}, {NotEquals, "!="},
      {Minus, "-"}}},
   LexCase{"LongOperator", "<<= ||/ !~*", {{Operator, "<<="}, {Operator, "||/"}, {Operator, "!~*"}}},
   LexCase{"OperatorEndsAtLineComment", "+--x\n1", {{Plus, "+"}, {IntegerLiteral, "1"}}},
   LexCase{"OperatorEndsAtBlockComment", "a <=/* c */b", {{Identifier, "a"}, {LessEquals, "<="}, {Identifier, "b"}}},
   LexCase{"OperatorEndsAtCommentAfterSign", "a <=-- c\nb", {{Identifier, "a"}, {LessEquals, "<="}, {Identifier, "b"}}}),
   [](const auto& info) { return std::string(info.param.name); });

// An exponent needs at least one digit. Without it the letter is given back and read as a word,
// yet the number keeps the float code: 1e gives the float 1 and then e. There is no range form
// either, because 1..5 reads as 1. followed by .5.
INSTANTIATE_TEST_SUITE_P(Numbers, Lexing, testing::Values(
   LexCase{"Integer", "0 123", {{IntegerLiteral, "0"}, {IntegerLiteral, "123"}}},
   LexCase{"Decimals", "1.5 1. .5 1.e5", {{FloatLiteral, "1.5"}, {FloatLiteral, "1."}, {FloatLiteral, ".5"},
      {FloatLiteral, "1.e5"}}},
   LexCase{"Exponents", "1e5 3E-2 4e+10", {{FloatLiteral, "1e5"}, {FloatLiteral, "3E-2"}, {FloatLiteral, "4e+10"}}},
   LexCase{"ExponentWithoutDigits", "1e", {{FloatLiteral, "1"}, {Identifier, "e"}}},
   LexCase{"ExponentSignWithoutDigits", "2.5e+x", {{FloatLiteral, "2.5"}, {Identifier, "e"}, {Plus, "+"},
      {Identifier, "x"}}},
   LexCase{"Range", "1..5", {{FloatLiteral, "1."}, {FloatLiteral, ".5"}}},
   LexCase{"TwoFractions", "1.2.3", {{FloatLiteral, "1.2"}, {FloatLiteral, ".3"}}},
   LexCase{"LetterAfterNumber", "123abc 1.5x", {{IntegerLiteral, "123"}, {Identifier, "abc"}, {FloatLiteral, "1.5"},
      {Identifier, "x"}}}),
   [](const auto& info) { return std::string(info.param.name); });

// A continued string is one token whose bytes include the gap between its parts. The gap needs a
// line break or a comment; a blank alone leaves two strings, and a vertical tab also prevents the
// joining. An escape clause is taken in only when it is complete and its character is allowed.
// Otherwise the token ends at the string, and UESCAPE is read again as a word. An unterminated
// literal takes the rest of the text, semicolons included.
INSTANTIATE_TEST_SUITE_P(Strings, Lexing, testing::Values(
   LexCase{"Quoted", "'a;''b'", {{StringLiteral, "'a;''b'"}}},
   LexCase{"ContinuedAfterLineBreak", "'a'\n'b' x", {{StringLiteral, "'a'\n'b'"}, {Identifier, "x"}}},
   LexCase{"NotContinuedOnOneLine", "'a' 'b'", {{StringLiteral, "'a'"}, {StringLiteral, "'b'"}}},
   LexCase{"ContinuedAfterBlockComment", "'a' /* x */ 'b'", {{StringLiteral, "'a' /* x */ 'b'"}}},
   LexCase{"ContinuedAfterLineComment", "'a' -- x\n'b'\r'c'", {{StringLiteral, "'a' -- x\n'b'\r'c'"}}},
   LexCase{"VerticalTabIsNoSeparator", "'a'\v\n'b'", {{StringLiteral, "'a'"}, {StringLiteral, "'b'"}}},
   LexCase{"UnterminatedCommentEndsTheString", "'a' /* x", {{StringLiteral, "'a'"}, {Invalid, ""}}},
   LexCase{"Escaped", "E'\\';' e'x' x", {{StringLiteral, "E'\\';'"}, {StringLiteral, "e'x'"}, {Identifier, "x"}}},
   LexCase{"EscapedContinued", "E'a'\n'\\''", {{StringLiteral, "E'a'\n'\\''"}}},
   LexCase{"Prefixed", "B'01' b'1' X'ff' x'0' N'a' n'b'", {{BitLiteral, "B'01'"}, {BitLiteral, "b'1'"},
      {HexBitLiteral, "X'ff'"}, {HexBitLiteral, "x'0'"}, {StringLiteral, "N'a'"}, {StringLiteral, "n'b'"}}},
   LexCase{"PrefixLettersWithoutQuoteAreWords", "E Eb x1 N", {{Identifier, "E"}, {Identifier, "Eb"},
      {Identifier, "x1"}, {Identifier, "N"}}},
   LexCase{"Unicode", "U&'d' u&'e'", {{StringLiteral, "U&'d'"}, {StringLiteral, "u&'e'"}}},
   LexCase{"UnicodeWithEscapeClause", "U&'x' UESCAPE '!' y", {{StringLiteral, "U&'x' UESCAPE '!'"}, {Identifier, "y"}}},
   LexCase{"EscapeClauseWithoutBlanks", "U&'x'uescape'!'", {{StringLiteral, "U&'x'uescape'!'"}}},
   LexCase{"EscapeClauseWithoutCharacter", "U&'x' UESCAPE", {{StringLiteral, "U&'x'"}, {Identifier, "UESCAPE"}}},
   LexCase{"EscapeClauseWithQuote", "U&'x' UESCAPE ''''", {{StringLiteral, "U&'x'"}, {Identifier, "UESCAPE"},
      {StringLiteral, "''''"}}},
   LexCase{"AmpersandWithoutQuote", "U&x", {{Identifier, "U"}, {Operator, "&"}, {Identifier, "x"}}},
   LexCase{"DollarQuoted", "$$a'b$$ $tag$a$$b$tag$", {{StringLiteral, "$$a'b$$"}, {StringLiteral, "$tag$a$$b$tag$"}}},
   LexCase{"DollarTagWithBlank", "$a b$ x $a b$", {{StringLiteral, "$a b$ x $a b$"}}},
   LexCase{"DollarWithoutTag", "$x", {{Invalid, "$"}, {Identifier, "x"}}},
   LexCase{"Parameters", "$1+$23", {{Parameter, "$1"}, {Plus, "+"}, {Parameter, "$23"}}},
   LexCase{"UnterminatedQuoted", "a 'b; c", {{Identifier, "a"}, {Unterminated, "'b; c"}}},
   LexCase{"UnterminatedByDoubledQuote", "'a''", {{Unterminated, "'a''"}}},
   LexCase{"UnterminatedByEscapedQuote", "E'a\\'", {{Unterminated, "E'a\\'"}}},
   LexCase{"UnterminatedPrefixed", "X'0", {{Unterminated, "X'0"}}},
   LexCase{"UnterminatedUnicode", "U&'0", {{Unterminated, "U&'0"}}},
   LexCase{"UnterminatedDollarQuote", "$q$ b;", {{Unterminated, "$q$ b;"}}}),
   [](const auto& info) { return std::string(info.param.name); });

// Separation is decided by code point: U+00A0, U+2003, U+2028, U+3000 and U+FEFF end a word, while
// U+0085 and U+2010 continue it. Broken UTF-8 is read byte by byte, so a lone A0 separates and
// other stray bytes belong to the word. Some literals are split in two because a hex escape would
// otherwise swallow a following letter such as b.
INSTANTIATE_TEST_SUITE_P(Identifiers, Lexing, testing::Values(
   LexCase{"Words", "SELECT a1_b FROM _t", {{KeywordSelect, "SELECT"}, {Identifier, "a1_b"}, {KeywordFrom, "FROM"},
      {Identifier, "_t"}}},
   LexCase{"DollarEndsAWord", "a$b", {{Identifier, "a"}, {Invalid, "$"}, {Identifier, "b"}}},
   LexCase{"Quoted", "\"A\"\"b\" \"\"", {{Identifier, "\"A\"\"b\""}, {Identifier, "\"\""}}},
   LexCase{"Unicode", "U&\"c\" U&\"d\" UESCAPE '!'", {{Identifier, "U&\"c\""}, {Identifier, "U&\"d\" UESCAPE '!'"}}},
   LexCase{"UnterminatedQuoted", "\"a", {{Unterminated, "\"a"}}},
   LexCase{"UnterminatedUnicode", "U&\"a", {{Unterminated, "U&\"a"}}},
   LexCase{"NonAscii", "größe ü", {{Identifier, "größe"}, {Identifier, "ü"}}},
   LexCase{"Lambda", "λ Λ", {{KeywordLambda, "λ"}, {Identifier, "Λ"}}},
   LexCase{"NoBreakSpaceSeparates", "a\u00a0b", {{Identifier, "a"}, {Identifier, "b"}}},
   LexCase{"WideSpacesSeparate", "a\u2003b\u2028c\u3000d\ufeffe", {{Identifier, "a"}, {Identifier, "b"},
      {Identifier, "c"}, {Identifier, "d"}, {Identifier, "e"}}},
   LexCase{"OtherCodePointsContinue", "a\u0085b\u2010c", {{Identifier, "a\u0085b\u2010c"}}},
   LexCase{"StrayByteA0Separates", "a\xa0" "b", {{Identifier, "a"}, {Identifier, "b"}}},
   LexCase{"StrayBytesAreWordCharacters", "\x80" "a\xff", {{Identifier, "\x80" "a\xff"}}},
   LexCase{"TruncatedSequence", "a\xc3", {{Identifier, "a\xc3"}}},
   LexCase{"OverlongSequenceIsTwoStrayBytes", "\xc0\xa0x", {{Identifier, "\xc0"}, {Identifier, "x"}}}),
   [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(CommentsAndInvalidInput, Lexing, testing::Values(
   LexCase{"LineComment", "a -- b; c\nd--e\rf--", {{Identifier, "a"}, {Identifier, "d"}, {Identifier, "f"}}},
   LexCase{"BlockCommentsDoNotNest", "a /* b /* c; */ d", {{Identifier, "a"}, {Identifier, "d"}}},
   LexCase{"SlashStarSlashDoesNotClose", "a /*/ b */ c", {{Identifier, "a"}, {Identifier, "c"}}},
   LexCase{"UnterminatedBlockComment", "a /* b; c", {{Identifier, "a"}, {Invalid, ""}}},
   LexCase{"BlanksOnly", " \t\r\n\f\v", {}},
   LexCase{"ControlCharacter", "a \x01 b", {{Identifier, "a"}, {Invalid, "\x01"}, {Identifier, "b"}}},
   LexCase{"ControlCharactersAndDel", "\x08\x0e\x1f\x7f", {{Invalid, "\x08"}, {Invalid, "\x0e"}, {Invalid, "\x1f"},
      {Invalid, "\x7f"}}},
   LexCase{"BackslashWord", "\\lexererror x \\? \\d1x", {{BackslashWord, "\\lexererror"}, {Identifier, "x"},
      {BackslashWord, "\\?"}, {BackslashWord, "\\d1x"}}},
   LexCase{"BackslashBeforeOther", "\\ x \\_ \\é", {{Invalid, "\\ "}, {Identifier, "x"}, {Invalid, "\\_"},
      {Invalid, "\\é"}}},
   LexCase{"BackslashAtTheEnd", "\\", {{Invalid, "\\"}}}),
   [](const auto& info) { return std::string(info.param.name); });

// The code of NOT, NULLS or WITH depends on the token after it, but its bytes remain the word
// alone. In "not not in" the first word is followed by a plain NOT and keeps its ordinary code;
// the second is judged afresh when its turn comes and is changed because of IN. Comments between
// the two words do not matter.
INSTANTIATE_TEST_SUITE_P(LookAhead, Lexing, testing::Values(
   LexCase{"NotBeforeComparisons", "not in NOT LIKE not between not ilike not similar",
      {{NotAhead, "not"}, {KeywordIn, "in"}, {NotAhead, "NOT"}, {KeywordLike, "LIKE"}, {NotAhead, "not"},
         {KeywordBetween, "between"}, {NotAhead, "not"}, {KeywordIlike, "ilike"}, {NotAhead, "not"},
         {KeywordSimilar, "similar"}}},
   LexCase{"PlainNot", "not exists not", {{KeywordNot, "not"}, {KeywordExists, "exists"}, {KeywordNot, "not"}}},
   LexCase{"LookAheadTokenIsNotTransformed", "not not in", {{KeywordNot, "not"}, {NotAhead, "not"}, {KeywordIn, "in"}}},
   LexCase{"LookAheadSkipsComments", "not /* x */ in", {{NotAhead, "not"}, {KeywordIn, "in"}}},
   LexCase{"Nulls", "nulls first NULLS last nulls x", {{NullsAhead, "nulls"}, {KeywordFirst, "first"},
      {NullsAhead, "NULLS"}, {KeywordLast, "last"}, {KeywordNulls, "nulls"}, {Identifier, "x"}}},
   LexCase{"With", "with time with ordinality with recursive", {{WithAhead, "with"}, {KeywordTime, "time"},
      {WithAhead, "with"}, {KeywordOrdinality, "ordinality"}, {KeywordWith, "with"}, {KeywordRecursive, "recursive"}}}),
   [](const auto& info) { return std::string(info.param.name); });

// The code alone does not tell how a token was written. StringLiteral appears here with five
// forms, from plain quotes to dollar quotes, and Identifier with three. Code that decodes a token
// needs the form as well.
TEST(SQLLexer, GivesTheTextFormOfEachToken) {
   struct Case {
      std::string text;
      uint32_t code;
      Form form;
   } cases[] = {
      {"1", IntegerLiteral, Form::Raw},          {"<>", NotEquals, Form::Raw},
      {"'a'", StringLiteral, Form::Quoted},      {"E'a'", StringLiteral, Form::Escaped},
      {"$$a$$", StringLiteral, Form::DollarQuoted}, {"B'1'", BitLiteral, Form::Prefixed},
      {"N'a'", StringLiteral, Form::Prefixed},   {"X'f'", HexBitLiteral, Form::Prefixed},
      {"U&'a'", StringLiteral, Form::UnicodeQuoted}, {"Ab", Identifier, Form::Word},
      {"select", KeywordSelect, Form::Word},     {"\"a\"", Identifier, Form::QuotedIdentifier},
      {"U&\"a\"", Identifier, Form::UnicodeIdentifier}, {"$1", Parameter, Form::Parameter},
   };
   for (const Case& c : cases) {
      SQLLexer lexer(c.text);
      SQLLexer::Token token;
      EXPECT_EQ(lexer.next(token), c.code) << c.text;
      EXPECT_EQ(token.form, c.form) << c.text;
   }
}

// Mode 7 has no meaning of its own and behaves like mode 0, giving no start token.
TEST(SQLLexer, ModesGiveTheirStartTokenFirst) {
   struct Case {
      uint32_t mode;
      std::vector<Lexed> expected;
   } cases[] = {
      {0, {{Identifier, "a"}}},
      {1, {{ModeExpression, ""}, {Identifier, "a"}}},
      {2, {{ModeAnyName, ""}, {Identifier, "a"}}},
      {7, {{Identifier, "a"}}},
   };
   for (const Case& c : cases) EXPECT_EQ(lex("a", static_cast<SQLLexer::Mode>(c.mode)), c.expected) << c.mode;

   std::string text = "  b";
   SQLLexer lexer(text, SQLLexer::Mode::AnyName);
   SQLLexer::Token token;
   EXPECT_EQ(lexer.next(token), ModeAnyName);
   // The start token is empty and sits at the very beginning of the text, before any blanks are
   // skipped. The word that follows begins at offset 2.
   EXPECT_EQ(token.begin, text.data());
   EXPECT_EQ(token.end, text.data());
   EXPECT_EQ(token.form, Form::Raw);
   EXPECT_EQ(lexer.next(token), Identifier);
   EXPECT_EQ(token.begin, text.data() + 2);
}

TEST(SQLLexer, StaysAtTheEndOnceReached) {
   std::string text = "a /* b";
   SQLLexer lexer(text);
   SQLLexer::Token token;
   EXPECT_EQ(lexer.next(token), Identifier);
   // The unterminated comment is reported once, as an empty token at the end of the text. After
   // that the lexer gives only the end token, however often it is called, so reading on is
   // harmless.
   EXPECT_EQ(lexer.next(token), Invalid);
   EXPECT_EQ(token.begin, text.data() + text.size());
   EXPECT_EQ(token.end, token.begin);
   for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(lexer.next(token), EndOfText);
      EXPECT_EQ(token.begin, text.data() + text.size());
      EXPECT_EQ(token.end, token.begin);
   }
}

TEST(SQLLexer, NulByteIsInvalidAtEveryFurtherCall) {
   // The explicit length keeps the zero byte and the b behind it in the string. The lexer does not
   // move past the zero byte: each further call gives the same empty Invalid token at offset 2,
   // and b is never reached. A caller that loops until EndOfText would not finish on such input,
   // which is why the lex helper limits its calls.
   std::string text("a \0b", 4);
   SQLLexer lexer(text);
   SQLLexer::Token token;
   EXPECT_EQ(lexer.next(token), Identifier);
   for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(lexer.next(token), Invalid);
      EXPECT_EQ(token.begin, text.data() + 2);
      EXPECT_EQ(token.end, token.begin);
   }
}

TEST(SQLLexer, ReadsNoFurtherThanTheGivenRange) {
   // The buffer goes on behind each given length, so a lexer that looked for a closing quote
   // without regard to the end would find one. With length 10 the range stops between the two
   // closing dollar signs. With length 20 the digit 5 is cut off, so e and + are given back and
   // become tokens of their own.
   std::string buffer = "'abc' $$x$$ \"q\" 12e+5";
   struct Case {
      size_t length;
      std::vector<Lexed> expected;
   } cases[] = {
      {3, {{Unterminated, "'ab"}}},
      {10, {{StringLiteral, "'abc'"}, {Unterminated, "$$x$"}}},
      {14, {{StringLiteral, "'abc'"}, {StringLiteral, "$$x$$"}, {Unterminated, "\"q"}}},
      {20, {{StringLiteral, "'abc'"}, {StringLiteral, "$$x$$"}, {Identifier, "\"q\""}, {FloatLiteral, "12"},
         {Identifier, "e"}, {Plus, "+"}}},
   };
   for (const Case& c : cases) EXPECT_EQ(lex(std::string_view(buffer.data(), c.length)), c.expected) << c.length;
}

TEST(SQLLexer, EveryPrefixStaysInsideItsText) {
   // Each prefix sits in a buffer of exactly its size, so that a read past the end shows under the
   // address sanitizer; tokens must be ordered, inside the text, and decode or raise.
   const std::string samples[] = {
      "SELECT 'a''b'\n'c' /* x */ E'\\x41\\u00e4' U&'d!0061' UESCAPE '!' $t$q$t$ $1 \"q\"\"\" U&\"x\" uescape '#'",
      "a<>-1.5e+3..4 :: := @-- c\r\\w \\ λ\xc3 \xe2\x80\xa8 not in nulls last with time",
      "x'ff' b'1' n'' E'\\' $ $$ /*",
   };
   for (const std::string& sample : samples) {
      for (size_t length = 0; length <= sample.size(); ++length) {
         auto buffer = std::make_unique<char[]>(length ? length : 1);
         std::copy_n(sample.data(), length, buffer.get());
         const char* begin = buffer.get();
         const char* end = begin + length;
         SQLLexer lexer(begin, end);
         const char* previousEnd = begin;
         // The bound allows three calls more than there are bytes, which leaves room for an empty
         // Invalid token and the end token. It also stops the loop should the end token never
         // come.
         for (size_t i = 0; i <= length + 2; ++i) {
            SQLLexer::Token token;
            uint32_t code = lexer.next(token);
            // Tokens may leave gaps, since blanks and comments are skipped, but they may not
            // overlap or run backwards.
            ASSERT_LE(previousEnd, token.begin) << sample.substr(0, length);
            ASSERT_LE(token.begin, token.end);
            ASSERT_LE(token.end, end);
            if (code == EndOfText) break;
            previousEnd = token.end;
            try {
               // The decoded text is dropped; the call matters for the bytes it reads and for what
               // it raises. A prefix can cut an escape or a character in half, so two errors are
               // acceptable: 42601 for bad syntax and 22021 for bad character encoding.
               token.text();
            } catch (const RuntimeException& e) {
               std::string state = toString(e.state);
               EXPECT_TRUE(state == "42601" || state == "22021") << state;
            }
         }
      }
   }
}

}
}
