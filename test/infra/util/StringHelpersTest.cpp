// Tests of quoting, C-locale upper and lower case and text wrapping.
#include "infra/util/StringHelpers.hpp"

#include <gtest/gtest.h>

namespace {

// The arguments are text, quote and escape character. The escape character itself is not escaped,
// so the backslash in a"b\c stays single. Passing the quote as its own escape yields SQL-style
// doubling.
TEST(QuoteString, EscapesOnlyTheQuoteCharacter) {
   EXPECT_EQ(norda::quoteString("", '"', '\\'), "\"\"");
   EXPECT_EQ(norda::quoteString("plain", '"', '\\'), "\"plain\"");
   EXPECT_EQ(norda::quoteString("a\"b\\c", '"', '\\'), "\"a\\\"b\\c\"");
   EXPECT_EQ(norda::quoteString("it's", '\'', '\''), "'it''s'");
}

TEST(ToUpper, MapsOnlyAsciiLetters) {
   EXPECT_EQ(norda::toUpper("log_level-9"), "LOG_LEVEL-9");
   // The explicit length of 5 keeps the embedded NUL, and the letter after it must still be
   // mapped. The two bytes of the UTF-8 umlaut stay unchanged.
   std::string mixed("\xC3\xA4z\0q", 5);
   std::string expected("\xC3\xA4Z\0Q", 5);
   EXPECT_EQ(norda::toUpper(mixed), expected);
}

TEST(ToLower, MapsOnlyAsciiLetters) {
   EXPECT_EQ(norda::toLower("DateStyle_9-X"), "datestyle_9-x");
   std::string mixed("\xC3\x84Z\0Q", 5);
   std::string expected("\xC3\x84z\0q", 5);
   EXPECT_EQ(norda::toLower(mixed), expected);
}

struct WrapCase {
   const char* name;
   std::string text;
   size_t width;
   std::vector<std::string> pieces;
};

class WrapText : public testing::TestWithParam<WrapCase> {};

// A separator cuts only if it lies more than `width` bytes after the start of the current piece,
// and it is then dropped. In "aaa bbb ccc ddd eee" with width 4, the separator at distance 3 is
// kept and the one at 7 cuts, giving "aaa bbb"; counting then restarts. Pieces may therefore be
// longer than the width.
TEST_P(WrapText, CutsAtSeparatorsBeyondWidth) {
   EXPECT_EQ(norda::wrapText(GetParam().text, ' ', GetParam().width), GetParam().pieces);
}

INSTANTIATE_TEST_SUITE_P(
   Cases, WrapText,
   testing::Values(WrapCase{"Empty", "", 5, {""}},
                   WrapCase{"NoSeparator", "abcdefghij", 3, {"abcdefghij"}},
                   // A separator exactly width bytes after the start does not cut.
                   WrapCase{"SeparatorAtWidth", "abc def", 3, {"abc def"}},
                   WrapCase{"SeparatorBeyondWidth", "abcd ef", 3, {"abcd", "ef"}},
                   WrapCase{"SeveralPieces", "aaa bbb ccc ddd eee", 4, {"aaa bbb", "ccc ddd", "eee"}},
                   WrapCase{"TrailingSeparator", "abcde ", 2, {"abcde", ""}},
                   WrapCase{"ZeroWidth", "a b c", 0, {"a", "b", "c"}},
                   WrapCase{"DoubleSeparator", "abcd  e", 1, {"abcd", " e"}}),
   [](const testing::TestParamInfo<WrapCase>& info) { return std::string(info.param.name); });

}
