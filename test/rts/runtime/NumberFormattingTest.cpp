// Tests of to_char's number patterns: digit positions, the point, groups, the signs, the fill mode, literal text
// and the # of a value too wide for its pattern, as PostgreSQL 15 writes them.
#include "rts/runtime/numeric/NumberFormatting.hpp"

#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda {
namespace {

TEST(NumberFormattingTest, PatternsWriteTheDigitsAsPostgresDoes) {
   struct Case {
      const char* pattern;
      bool negative;
      const char* integer;
      const char* fraction;
      const char* text;
   };
   const Case cases[] = {
      {"9.9", false, "1", "5", " 1.5"},
      {"999D99", false, "123", "46", " 123.46"},
      {"9,999,999", false, "1234567", "", " 1,234,567"},
      {"S999", true, "12", "", " -12"},
      {"S999", false, "12", "", " +12"},
      {"999.9", false, "12", "5", "  12.5"},
      {"000", false, "42", "", " 042"},
      {"9.9", false, "", "5", "  .5"},
      {"9.9", true, "", "5", " -.5"},
      {"0.9", false, "", "5", " 0.5"},
      {"999", false, "", "", "   0"},
      {"999", false, "12345", "", " ###"},
      {"FM9.99", false, "1", "00", "1."},
      {"FM9.99", false, "1", "50", "1.5"},
      {"FM999.9", true, "12", "5", "-12.5"},
      {"999MI", true, "12", "", " 12-"},
      {"999MI", false, "12", "", " 12 "},
      {"999S", true, "12", "", " 12-"},
      {"SG999", false, "12", "", "+ 12"},
      {"\"Total: \"9G999D9", false, "1234", "5", "Total:  1,234.5"},
      {"9.9", false, "10", "0", " #.#"},
      {"FM9.09", false, "1", "00", "1.0"},
      {"FM9,999", false, "1234", "", "1,234"},
      {"PL999", false, "12", "", "+  12"},
      {"9 9", false, "5", "", "   5"},
      {"FM9.9", false, "", "5", ".5"},
      {"FM9.9", false, "", "0", "0."},
      {"FM999", false, "", "", "0"},
      {"9.9", false, "", "0", "  .0"},
      // The groups of a value too wide for its pattern stay between the #s.
      {"9,999.99", true, "1234567", "00", "-#,###.##"},
      {"FM9,999.99", false, "1234567", "00", "#,###.##"},
      {"9G999", false, "1234567", "", " #,###"},
      {"0,000", false, "1234567", "", " #,###"},
      // The fill mode drops a fraction's zeros also before a sign after it; a point that ends the pattern is not
      // written but for the #s.
      {"FM9.99MI", true, "1", "50", "1.5-"},
      {"FM9.99MI", true, "", "00", "0.-"},
      {"FM9.99S", false, "1", "50", "1.5+"},
      {"FM9.90MI", false, "1", "50", "1.50"},
      {"9999.", false, "5", "", "    5"},
      {"FM9.", false, "", "", "0"},
      {"9999.", true, "12345", "", "-####."},
      // Without integer positions no value fits.
      {".99", false, "", "50", " .##"},
      {"FM.99", true, "5", "35", "-.##"},
      {".9MI", false, "", "5", ".# "},
      // An S with no integer digit after it ahead of the point is written after the last digit.
      {"S.99", true, "", "50", ".##-"},
      {"9S.9", false, "5", "0", "5.0+"},
      {"9S.99\"x\"", true, "1", "50", "1.50-x"},
      {"S0.99", true, "", "25", "-0.25"},
      // PR brackets a negative value where its sign would stand; TH and th write the whole value's ordinal suffix,
      // but for negative values and patterns with a point.
      {"999PR", true, "5", "", "  <5>"},
      {"999PR", false, "123", "", " 123 "},
      {"FM999PR", true, "5", "", "<5>"},
      {"0000PR", true, "12", "", "<0012>"},
      {"99th", false, "12", "", " 12th"},
      {"9TH", false, "2", "", " 2ND"},
      {"999th", false, "111", "", " 111th"},
      {"99th", false, "21", "", " 21st"},
      {"9th", false, "", "", " 0th"},
      {"9th", true, "1", "", "-1"},
      {"9.9th", false, "1", "5", " 1.5"},
      {"99th", false, "123", "", " ##"},
   };
   for (const Case& c : cases) EXPECT_EQ(NumberFormatting::format(c.pattern, c.negative, c.integer, c.fraction), c.text) << c.pattern;
}

// A double that is no number writes its name in the integer positions and ends before the point.
TEST(NumberFormattingTest, TheNameOfADoubleThatIsNoNumberEndsAtThePoint) {
   struct Case {
      const char* pattern;
      bool negative;
      const char* name;
      const char* text;
   };
   const Case cases[] = {
      {"9999.99", false, "NaN", "  NaN"},      {"0999.90", false, "NaN", " 0NaN"},    {"S9999.99", false, "NaN", " +NaN"},
      {"9999.99MI", false, "NaN", " NaN"},     {"999MI", false, "NaN", "NaN "},       {"FM9,999.99", false, "NaN", "NaN"},
      {"\"x\"9999.99\"y\"", false, "NaN", "x  NaN"}, {"9", false, "NaN", " #"},        {"999.9", true, "Infinity", "-###.#"},
      {"999999999", false, "Infinity", "  Infinity"},
   };
   for (const Case& c : cases) EXPECT_EQ(NumberFormatting::format(c.pattern, c.negative, c.name, "", true), c.text) << c.pattern;
}

// Only the first fractionLimit positions after the point are written (a double's digits beyond its 15 significant
// ones); without any the point goes too, but for the #s.
TEST(NumberFormattingTest, FractionPositionsBeyondTheLimitAreNotWritten) {
   EXPECT_EQ(NumberFormatting::format("9999.999", false, "1234", "46", false, 2), " 1234.46");
   EXPECT_EQ(NumberFormatting::format("99999.99", false, "10000", "", false, 0), " 10000");
   EXPECT_EQ(NumberFormatting::format("9.99", false, "1000", "", false, 0), " #.");
   EXPECT_EQ(NumberFormatting::format("FM9999.999", false, "1234", "40", false, 2), "1234.4");
}

// PR after a digit position or beside another sign element is refused.
TEST(NumberFormattingTest, BracketsStandAfterTheDigitsAndAlone) {
   for (const char* pattern : {"PR999", "9PR9", "S999PR", "999MIPR", "999PLPR"}) {
      try {
         NumberFormatting::format(pattern, true, "5", "");
         ADD_FAILURE() << pattern;
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, makeSqlstate("42601")) << pattern;
      }
   }
}

TEST(NumberFormattingTest, ThePatternTellsItsFractionDigitsAndRefusesConflictingElements) {
   EXPECT_EQ(NumberFormatting::fractionDigits("999D99"), 2u);
   EXPECT_EQ(NumberFormatting::fractionDigits("FM9.0909"), 4u);
   EXPECT_EQ(NumberFormatting::fractionDigits("9,999"), 0u);
   EXPECT_EQ(NumberFormatting::fractionDigits("9.99EEEE"), 2u);
   EXPECT_EQ(NumberFormatting::fractionDigits("99V99"), 0u);
   // EEEE only with digits, points and groups, and last; V never with a point.
   for (const char* pattern : {"9.99EEEEEEEE", "FM9.9EEEE", "S9.9EEEE", "9.9EEEEMI", "9.9EEEE9", "RN9EEEE", "9V9EEEE", "9V9.9", "9.9V9", "B9EEEE"}) {
      try {
         NumberFormatting::fractionDigits(pattern);
         ADD_FAILURE() << pattern;
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, makeSqlstate("42601")) << pattern;
      }
   }
}

}
}
