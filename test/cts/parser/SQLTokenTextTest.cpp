// Tests of the token-text decoder: quotes, continuations, backslash and Unicode escapes, dollar
// quotes, words and parameters, and the errors of malformed escapes.
#include "cts/parser/SQLLexer.hpp"
#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda {
namespace {

// The decoded text of the text's first token.
std::string firstText(std::string_view text) {
   // The caller's string has to outlive this call, because the token's range points into its
   // characters; the decoded text is handed back as a string of its own.
   SQLLexer lexer(text);
   SQLLexer::Token token;
   // One call must take in a whole literal. For 'a' and 'b' on two lines the expected text is ab,
   // and for U&'d!0061t' UESCAPE '!' it is dat, so continuations and the UESCAPE clause belong to
   // the first token.
   lexer.next(token);
   return token.text();
}

// Both strings are built from C literals, so a case cannot hold a zero byte: the string would end
// there.
struct TextCase {
   const char* name;
   std::string text;
   std::string decoded;
};

// googletest finds this overload by argument-dependent lookup and shows a failing case by its name
// instead of its bytes.
void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class Decoding : public testing::TestWithParam<TextCase> {};

TEST_P(Decoding, GivesTheTokensText) { EXPECT_EQ(firstText(GetParam().text), GetParam().decoded); }

// The lambda turns each case's name into the end of the test's name, so names must be unique in
// this list and made of letters and digits. Octal escapes take up to three digits and keep eight
// bits: \1234 reads 123, which is 83 or S, and leaves the 4; \777 is 511, which modulo 256 is 255.
// The literal "\x01" "8" is split because C++ would otherwise read the 8 as part of the hex
// escape.
INSTANTIATE_TEST_SUITE_P(SQLTokenText, Decoding, testing::Values(
   TextCase{"RawNumber", "1.5e3", "1.5e3"},
   TextCase{"RawOperator", "<>", "<>"},
   TextCase{"WordLowersAsciiOnly", "SeLeCt", "select"},
   TextCase{"WordKeepsOtherCapitals", "ÄBc", "Äbc"},
   TextCase{"Parameter", "$12", "12"},
   TextCase{"QuotedIdentifier", "\"A\"\"b\"", "A\"b"},
   TextCase{"EmptyQuotedIdentifier", "\"\"", ""},
   TextCase{"Quoted", "'a''b'", "a'b"},
   TextCase{"EmptyQuoted", "''", ""},
   TextCase{"Continued", "'a'\n'b'", "ab"},
   TextCase{"ContinuedOverComments", "'a' /* x */ 'b' -- y\n  'c'", "abc"},
   TextCase{"QuotedKeepsBackslashes", "'a\\nb'", "a\\nb"},
   TextCase{"Prefixed", "B'0101'", "0101"},
   TextCase{"PrefixedHex", "x'FF'", "FF"},
   TextCase{"PrefixedNational", "N'a''b'", "a'b"},
   TextCase{"EscapedHexOctalUnicode", "E'\\x41\\101\\u0041'", "AAA"},
   TextCase{"EscapedUnknownLetter", "E'\\q'", "q"},
   TextCase{"EscapedControls", "E'\\b\\f\\n\\r\\t'", "\b\f\n\r\t"},
   TextCase{"EscapedBackslashAndQuote", "E'\\\\\\''", "\\'"},
   TextCase{"EscapedDoubledQuote", "E'it''s'", "it's"},
   TextCase{"EscapedOctalTakesThreeDigits", "E'\\1234'", "S4"},
   TextCase{"EscapedOctalModulo256", "E'\\777'", "\xff"},
   TextCase{"EscapedOctalStopsAtNonOctal", "E'\\18'", "\x01" "8"},
   TextCase{"EscapedHexTakesTwoDigits", "E'\\x414'", "A4"},
   TextCase{"EscapedHexOneDigit", "E'\\x4g'", "\x04g"},
   TextCase{"EscapedLongUnicode", "E'\\U0001F600'", "\xf0\x9f\x98\x80"},
   TextCase{"EscapedInContinuation", "E'a'\n'\\n'", "a\n"},
   TextCase{"UnicodeEscapes", "U&'d\\0061t\\+000061'", "data"},
   TextCase{"UnicodeWithOwnEscape", "U&'d!0061t' UESCAPE '!'", "dat"},
   TextCase{"UnicodeOwnEscapeDoubled", "U&'!!\\' UESCAPE '!'", "!\\"},
   TextCase{"UnicodeBackslashDoubled", "U&'a\\\\b'", "a\\b"},
   TextCase{"UnicodeTwoByteCharacter", "U&'\\00e4'", "\xc3\xa4"},
   TextCase{"UnicodeContinued", "U&'a'\n'\\0062' uescape '\\'", "ab"},
   TextCase{"UnicodeIdentifier", "U&\"d\\0061\"", "da"},
   TextCase{"UnicodeIdentifierWithOwnEscape", "U&\"x!0041\"\"\" UESCAPE '!'", "xA\""},
   TextCase{"DollarQuoted", "$$a'b$$", "a'b"},
   TextCase{"DollarQuotedWithTag", "$tag$a$$b$tag$", "a$$b"},
   TextCase{"EmptyDollarQuoted", "$$$$", ""}),
   [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
   const char* name;
   std::string text;
   const char* state;
   const char* message;
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class DecodingErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(DecodingErrors, RaiseWithTheirState) {
   try {
      // The decoded text is dropped, as the call is expected to leave by exception.
      firstText(GetParam().text);
      // This is reached only if decoding succeeded; FAIL also returns from the test body.
      FAIL() << "no error";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(toString(e.state), GetParam().state);
      EXPECT_STREQ(e.message.original(), GetParam().message);
      // Zero stands for no position: an error of the decoder carries none, unlike the lexer's
      // syntax-error report.
      EXPECT_EQ(e.position, 0u);
   }
}

constexpr const char* invalidEscape = "invalid string escape";

// An escape must have its full number of digits: \U0001F60 has seven of eight, \+00061 five of
// six. The code point zero cases are well formed and fail later, on the value, so they have a
// state and message of their own.
INSTANTIATE_TEST_SUITE_P(SQLTokenText, DecodingErrors, testing::Values(
   ErrorCase{"ShortUnicode", "E'\\u00'", "42601", invalidEscape},
   ErrorCase{"ShortLongUnicode", "E'\\U0001F60'", "42601", invalidEscape},
   ErrorCase{"NonHexUnicode", "E'\\u004G'", "42601", invalidEscape},
   ErrorCase{"HexWithoutDigits", "E'\\x'", "42601", invalidEscape},
   ErrorCase{"HexWithNonHexDigit", "E'\\xg'", "42601", invalidEscape},
   ErrorCase{"UnicodeStringShortEscape", "U&'\\00'", "42601", invalidEscape},
   ErrorCase{"UnicodeStringShortPlusEscape", "U&'\\+00061'", "42601", invalidEscape},
   ErrorCase{"UnicodeStringNonHex", "U&'\\zzzz'", "42601", invalidEscape},
   ErrorCase{"UnicodeStringEscapeAtTheEnd", "U&'!' UESCAPE '!'", "42601", invalidEscape},
   ErrorCase{"UnicodeIdentifierShortEscape", "U&\"\\00\"", "42601", invalidEscape},
   ErrorCase{"EscapedCodePointZero", "E'\\u0000'", "22021", "invalid UTF-8 sequence (hex '00')"},
   ErrorCase{"UnicodeCodePointZero", "U&'\\0000'", "22021", "invalid UTF-8 sequence (hex '00')"}),
   [](const auto& info) { return std::string(info.param.name); });

TEST(SQLTokenText, BackslashAtTheEndOfATokenIsAnInvalidEscape) {
   // A token range the parser stores may end anywhere; the decoder reads nothing beyond it.
   std::string text = "E'ab\\";
   SQLLexer::Token token{text.data(), text.data() + text.size(), SQLLexer::TextForm::Escaped};
   EXPECT_THROW(token.text(), RuntimeException);
}

}
}
