// Tests of the byte-wise text helpers.
#include "infra/net/StringUtilities.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <stdexcept>

namespace norda {
namespace {

using Pieces = std::vector<std::string>;

// The bytes C3 84 encode one non-ASCII capital letter in UTF-8. They must come out unchanged,
// while the Z right behind them is lowered.
TEST(StringUtilities, AsciiToLowerTouchesOnlyAsciiLetters) {
   EXPECT_EQ(asciiToLower("LocalHost-\xC3\x84Z"), "localhost-\xC3\x84z");
   std::string text = "ABC";
   asciiToLowerInPlace(text);
   EXPECT_EQ(text, "abc");
}

struct SplitCase {
   const char* name;
   std::string text;
   char separator;
   bool keepEmpty;
   Pieces expected;
};

// Names the case in test listings instead of a byte dump.
void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }

class SplitString : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitString, GivesThePieces) {
   const auto& c = GetParam();
   EXPECT_EQ(splitString(c.text, c.separator, c.keepEmpty), c.expected);
}

// With keepEmpty, an empty piece counts before or between separators but not after the last one:
// ",a" gives two pieces, "a," gives one, and empty text gives none.
INSTANTIATE_TEST_SUITE_P(StringUtilities, SplitString,
   testing::Values(SplitCase{"SkipsEmpty", "a,,b", ',', false, {"a", "b"}},
      SplitCase{"KeepsEmpty", "a,,b", ',', true, {"a", "", "b"}},
      SplitCase{"KeepsLeadingEmpty", ",a", ',', true, {"", "a"}},
      SplitCase{"DropsTrailingEmpty", "a,", ',', true, {"a"}},
      SplitCase{"EmptyText", "", ',', true, {}},
      SplitCase{"BlankAlsoSplitsAtTab", "a b\tc", ' ', false, {"a", "b", "c"}},
      SplitCase{"CommaDoesNotSplitAtBlank", "a b\tc", ',', false, {"a b\tc"}}),
   [](const auto& info) { return std::string(info.param.name); });

TEST(StringUtilities, JoinStrings) {
   EXPECT_EQ(joinStrings({}, ", "), "");
   EXPECT_EQ(joinStrings({"a"}, ", "), "a");
   EXPECT_EQ(joinStrings({"a", "", "b"}, ", "), "a, , b");
}

// A quote goes only if the same character stands at both ends of at least two characters, so a
// lone quote stays. One call removes one pair, even when the quotes are doubled.
TEST(StringUtilities, UnquoteRemovesOneMatchingPair) {
   EXPECT_EQ(unquoteString("'"), "'");
   EXPECT_EQ(unquoteString("''"), "");
   EXPECT_EQ(unquoteString("'a\""), "'a\"");
   EXPECT_EQ(unquoteString("\"\"a\"\""), "\"a\"");
   EXPECT_EQ(unquoteString("'x'"), "x");
}

TEST(StringUtilities, Trimming) {
   EXPECT_EQ(trimView(" \ta b\t ", " \t"), "a b");
   EXPECT_EQ(trimCopy(" \t \t", " \t"), "");
   EXPECT_EQ(trimCopy("", " "), "");
   std::string text = "xxaxx";
   trimInPlace(text, "x");
   EXPECT_EQ(text, "a");
}

TEST(StringUtilities, NextTokenWalksAndThrowsPastTheEnd) {
   std::string text = "a, b";
   // The comma is at index 1, so the first call leaves pos at 2, on the blank, which trimming then
   // drops from the second token. With no separator left, pos becomes npos.
   size_t pos = 0;
   EXPECT_EQ(nextToken(text, pos, ',', " \t"), "a");
   EXPECT_EQ(pos, 2u);
   EXPECT_EQ(nextToken(text, pos, ',', " \t"), "b");
   EXPECT_EQ(pos, std::string::npos);
   try {
      nextToken(text, pos, ',', " \t");
      FAIL() << "no exception";
   } catch (const std::out_of_range& error) {
      EXPECT_STREQ(error.what(), "nextToken: pos > str.size()");
   }
   // A pos equal to the size is still valid and yields an empty token; npos, tried above, is
   // larger than the size and throws.
   pos = text.size();
   EXPECT_EQ(nextToken(text, pos, ',', " "), "");
   EXPECT_EQ(pos, std::string::npos);
}

}
}
