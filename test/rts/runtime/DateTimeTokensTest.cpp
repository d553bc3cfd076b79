// Tests of the date/time tokenizer and integer reader: the kinds and extents of the tokens of literal texts, the
// texts refused, the limit of 28 tokens, and the integers read with where the reader stops.
#include "rts/runtime/datetime/DateTimeTokens.hpp"

#include "rts/runtime/locale/Locale.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace norda {
namespace {

// The tokens as "kind:text", kinds N(umber), D(ate), T(ime), W(ord), S(igned); none when the text is refused.
std::optional<std::vector<std::string>> tokensOf(const std::string& text) {
   DateTimeTokens list;
   if (!tokenizeDateTime(list, text.data(), text.data() + text.size(), Locale::getDefaultLocale())) return std::nullopt;
   std::vector<std::string> shown;
   for (uint32_t i = 0; i < list.count; ++i)
      shown.push_back(std::string(1, "NDTWS"[list.tokens[i].kind]) + ":" + std::string(list.tokens[i].begin, list.tokens[i].end));
   return shown;
}

using Tokens = std::vector<std::string>;

TEST(DateTimeTokensTest, LiteralsSplitIntoTypedTokens) {
   struct Case {
      const char* text;
      Tokens tokens;
   };
   const Case cases[] = {
      {"1 day 02:30", {"N:1", "W:day", "T:02:30"}},
      {"1.5", {"N:1.5"}},
      {"1.2.3", {"D:1.2.3"}},
      {"2020-01-31", {"D:2020-01-31"}},
      {"31/12/2020 10:00:00.5", {"D:31/12/2020", "T:10:00:00.5"}},
      {"1-jan-2020", {"D:1-jan-2020"}},
      {"jan-5-2020", {"D:jan-5-2020"}},
      {"1day", {"N:1", "W:day"}},
      {"12:00+05", {"T:12:00", "S:+05"}},
      {"1 -2", {"N:1", "S:-2"}},
      {"-1-2 3 days", {"S:-1-2", "N:3", "W:days"}},
      {"day-2", {"W:day", "N:2"}},
      {"1 .5", {"N:1", "N:.5"}},
      {"1 . 5", {"N:1", "N:5"}},
      {"1;2|3", {"N:1", "N:2", "N:3"}},
      {"1:2", {"T:1:2"}},
      {"@ 2 weeks ago", {"W:@", "N:2", "W:weeks", "W:ago"}},
      // A letter outside ASCII is a letter; white space outside ASCII separates. A word ends where the longest
      // date/time word at its start ends ("d" is the day).
      {"3 \xC3\xBC" "ber\xC2\xA0" "4", {"N:3", "W:\xC3\xBC" "ber", "N:4"}},
      {"3 d\xC3\xAD" "as", {"N:3", "W:d", "W:\xC3\xAD" "as"}},
      // A lead byte announcing more than six bytes is a space.
      {"1\xFF" "2", {"N:1", "N:2"}},
      {"  ", {}},
      {"", {}},
   };
   for (const Case& c : cases) {
      std::optional<Tokens> tokens = tokensOf(c.text);
      ASSERT_TRUE(tokens) << c.text;
      EXPECT_EQ(*tokens, c.tokens) << c.text;
   }
}

TEST(DateTimeTokensTest, TextsNoTokenMayHoldAreRefused) {
   // A text begins with a sign, a digit or a letter; a "+" signs only where a token may start; a sign at the end
   // signs nothing.
   for (const char* text : {".5", ",1", ":5", "1 : 2", "1+2", "1 day +", "1 day -", "1 (2)", "5%", "a_b", "1\x80"})
      EXPECT_FALSE(tokensOf(text)) << text;
}

TEST(DateTimeTokensTest, TwentyEightTokensAreTheMost) {
   std::string text;
   for (int i = 0; i < 28; ++i) text += "1 ";
   std::optional<Tokens> tokens = tokensOf(text);
   ASSERT_TRUE(tokens);
   EXPECT_EQ(tokens->size(), 28u);
   EXPECT_FALSE(tokensOf(text + "1"));
}

TEST(DateTimeTokensTest, Int32ReadsASignedNumberAndStopsAfterIt) {
   struct Case {
      const char* text;
      bool read;
      int32_t value;
      const char* rest;
   };
   const Case cases[] = {
      {" -0042 ", true, -42, " "},
      {"2147483647", true, 2147483647, ""},
      {"2147483648", false, 0, nullptr},
      {"-2147483648", true, -2147483647 - 1, ""},
      {"-2147483649", false, 0, nullptr},
      {"(12)", true, -12, ")"},
      {"12abc", true, 12, "abc"},
      {"+7", true, 7, ""},
      {"0000000000000000000000001", true, 1, ""},
      {"12345678901234567890", false, 0, nullptr},
      {"   ", true, 0, ""},
      {"x", true, 0, "x"},
   };
   for (const Case& c : cases) {
      const std::string text = c.text;
      const char* cursor = text.data();
      int32_t value = 0;
      const bool read = readInt32(cursor, text.data() + text.size(), value);
      EXPECT_EQ(read, c.read) << c.text;
      if (!read || !c.read) continue;
      EXPECT_EQ(value, c.value) << c.text;
      EXPECT_EQ(std::string(cursor, text.data() + text.size()), c.rest) << c.text;
   }
}

}
}
