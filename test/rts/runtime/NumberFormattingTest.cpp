// Tests of to_char's number patterns: digit positions, the point, groups, the signs, the fill mode, literal text
// and the # of a value too wide for its pattern, as PostgreSQL 15 writes them.
#include "rts/runtime/NumberFormatting.hpp"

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

TEST(NumberFormattingTest, ThePatternTellsItsFractionDigitsAndRefusesWhatNumbersDoNotSupport) {
   EXPECT_EQ(NumberFormatting::fractionDigits("999D99"), 2u);
   EXPECT_EQ(NumberFormatting::fractionDigits("FM9.0909"), 4u);
   EXPECT_EQ(NumberFormatting::fractionDigits("9,999"), 0u);
   for (const char* pattern : {"9.99EEEE", "999PR", "RN", "99V9", "999TH", "L999"}) {
      try {
         NumberFormatting::fractionDigits(pattern);
         ADD_FAILURE() << pattern;
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, makeSqlstate("0A000")) << pattern;
      }
   }
}

}
}
