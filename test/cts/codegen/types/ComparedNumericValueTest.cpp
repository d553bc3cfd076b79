// The stand-in values of decimal texts that a compared numeric's scale cannot hold: exact where the
// places fit, the nearest value on the comparison's side where they do not, the largest value beyond the range;
// and where a decimal text stands among the 64-bit integers, with the integer that compares the same where one does.
#include "cts/codegen/types/ComparedNumericValue.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace norda {
namespace {

// Feeds decimal texts to comparedNumericValue and placeAmongIntegers and checks each answer
// against a table row. The first turns a text, a scale and a comparison into one integer counted
// in units of that scale, so 12.34 at scale 2 is 1234. The second takes the text alone and returns
// a placement, from which rounded() and comparedValue() derive their integers. Both give an empty
// optional for a text that is no number.
constexpr int64_t largest = std::numeric_limits<int64_t>::max();

TEST(ComparedNumericValue, StandsInWithTheValueThatComparesTheSame) {
   struct Case {
      const char* text;
      uint16_t scale;
      ParameterComparison comparison;
      std::optional<int64_t> expected;
   };
   // No value of scale 2 equals 12.341, so equality expects the largest integer; a rounded 1234
   // would wrongly match 12.34. The exponent applies before the scale: 0.00125E+3 is 1.25, hence
   // 1250 at scale 3.
   const Case cases[] = {
      {"12.34", 2, ParameterComparison::Equal, 1234},
      {" -1.5e1 ", 1, ParameterComparison::Less, -150},
      {"0.00125E+3", 3, ParameterComparison::Equal, 1250},
      {"+.5", 0, ParameterComparison::Less, 1},
      {"5.", 0, ParameterComparison::Equal, 5},
      {"12.341", 2, ParameterComparison::Less, 1235},
      {"12.341", 2, ParameterComparison::LessOrEqual, 1234},
      {"12.341", 2, ParameterComparison::Greater, 1234},
      {"12.341", 2, ParameterComparison::GreaterOrEqual, 1235},
      {"-12.341", 2, ParameterComparison::Less, -1234},
      {"-12.341", 2, ParameterComparison::Greater, -1235},
      {"12.341", 2, ParameterComparison::Equal, largest},
      {"12.341", 2, ParameterComparison::NotEqual, largest},
      {"1e-30", 4, ParameterComparison::Greater, 0},
      {"-1e-30", 4, ParameterComparison::GreaterOrEqual, 0},
      {"-1e-30", 4, ParameterComparison::Greater, -1},
      {"1e999999999", 0, ParameterComparison::Less, largest},
      {"-123456789012345678901234567890", 0, ParameterComparison::Greater, -largest},
      {"9223372036854775806", 0, ParameterComparison::Equal, largest},
      {"922337203685477580.65", 1, ParameterComparison::Less, largest},
      {"922337203685477580.4", 1, ParameterComparison::Less, 9223372036854775804},
      {"922337203685477580", 1, ParameterComparison::Equal, 9223372036854775800},
      {"NaN", 2, ParameterComparison::Greater, largest},
      {"-Infinity", 2, ParameterComparison::Less, -largest},
      {"inf", 2, ParameterComparison::Less, largest},
      {"1,5", 2, ParameterComparison::Equal, std::nullopt},
      {"1e", 2, ParameterComparison::Equal, std::nullopt},
      {".", 2, ParameterComparison::Equal, std::nullopt},
      {"", 2, ParameterComparison::Equal, std::nullopt},
      {"-nan", 2, ParameterComparison::Equal, std::nullopt},
      {"12.341", 2, ParameterComparison::None, std::nullopt},
   };
   for (const Case& c : cases) EXPECT_EQ(comparedNumericValue(c.text, c.scale, c.comparison), c.expected) << c.text << " at scale " << c.scale;
}

TEST(ComparedNumericValue, PlacesTextsAmongTheIntegers) {
   using Kind = IntegerPlacement::Kind;
   using C = ParameterComparison;
   constexpr int64_t smallest = std::numeric_limits<int64_t>::min();
   // The floor is the greatest integer not above the text, -2 for -1.4. Rounding takes halves away
   // from zero, so 1.5 gives 2 and -1.5 gives -2.
   struct Case {
      const char* text;
      Kind kind;
      int64_t floor;
      std::optional<int64_t> rounded, less, lessOrEqual, equal;
   };
   // Between two integers, v < text becomes v < floor + 1 and v <= text becomes v <= floor: 1.49
   // gives 2 and 1. Above the range v <= largest holds for every integer, but no bound makes v < c
   // do so. Rounding does not follow the kind: -9223372036854775808.4 is Below, yet rounds to the
   // smallest integer.
   const Case cases[] = {
      {"1.5", Kind::Between, 1, 2, 2, 1, std::nullopt},
      {"1.49", Kind::Between, 1, 1, 2, 1, std::nullopt},
      {"-1.5", Kind::Between, -2, -2, -1, -2, std::nullopt},
      {"-1.4", Kind::Between, -2, -1, -1, -2, std::nullopt},
      {"-0.05", Kind::Between, -1, 0, 0, -1, std::nullopt},
      {"0.05e1", Kind::Between, 0, 1, 1, 0, std::nullopt},
      {"1e-999999999", Kind::Between, 0, 0, 1, 0, std::nullopt},
      {"7.000", Kind::Exact, 7, 7, 7, 7, 7},
      {"0e40", Kind::Exact, 0, 0, 0, 0, 0},
      {"1.2e3", Kind::Exact, 1200, 1200, 1200, 1200, 1200},
      {"9223372036854775807", Kind::Exact, largest, largest, largest, largest, largest},
      {"-9223372036854775808", Kind::Exact, smallest, smallest, smallest, smallest, smallest},
      // Between the largest integer and the next value beyond it: below v < x no integer stands.
      {"9223372036854775807.5", Kind::Between, largest, std::nullopt, std::nullopt, largest, std::nullopt},
      {"-9223372036854775807.5", Kind::Between, smallest, smallest, -largest, smallest, std::nullopt},
      {"9223372036854775808", Kind::Above, 0, std::nullopt, std::nullopt, largest, std::nullopt},
      {"-9223372036854775808.5", Kind::Below, 0, std::nullopt, smallest, std::nullopt, std::nullopt},
      {"-9223372036854775808.4", Kind::Below, 0, smallest, smallest, std::nullopt, std::nullopt},
      {"NaN", Kind::Above, 0, std::nullopt, std::nullopt, largest, std::nullopt},
      {"-inf", Kind::Below, 0, std::nullopt, smallest, std::nullopt, std::nullopt},
      {"1e19", Kind::Above, 0, std::nullopt, std::nullopt, largest, std::nullopt},
   };
   for (const Case& c : cases) {
      std::optional<IntegerPlacement> placement = placeAmongIntegers(c.text);
      // Must come before the dereferences below; a failure here ends the test, so later rows do
      // not run.
      ASSERT_TRUE(placement) << c.text;
      EXPECT_EQ(placement->kind, c.kind) << c.text;
      // Above and Below rows carry a floor of 0 only to fill the field, so it is not compared.
      if (c.kind == Kind::Exact || c.kind == Kind::Between) {
         EXPECT_EQ(placement->floor, c.floor) << c.text;
      }
      EXPECT_EQ(placement->rounded(), c.rounded) << c.text;
      EXPECT_EQ(placement->comparedValue(C::Less), c.less) << c.text;
      EXPECT_EQ(placement->comparedValue(C::LessOrEqual), c.lessOrEqual) << c.text;
      EXPECT_EQ(placement->comparedValue(C::Equal), c.equal) << c.text;
   }
   for (const char* text : {"1,5", "", "1e", "-nan", "x"}) EXPECT_FALSE(placeAmongIntegers(text)) << text;
}

}
}
