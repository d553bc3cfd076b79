// The stand-in values of decimal texts that a compared numeric's scale cannot hold: exact where the
// places fit, the nearest value on the comparison's side where they do not, the largest value beyond the range.
#include "cts/codegen/types/ComparedNumericValue.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace norda {
namespace {

constexpr int64_t largest = std::numeric_limits<int64_t>::max();

TEST(ComparedNumericValue, StandsInWithTheValueThatComparesTheSame) {
   struct Case {
      const char* text;
      uint16_t scale;
      ParameterComparison comparison;
      std::optional<int64_t> expected;
   };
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

}
}
