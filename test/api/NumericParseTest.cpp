// norda_parse_numeric against hand-computed scaled values.
#include "api/Error.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Runs norda_parse_numeric over a table of texts and compares the scaled integer, or the sqlstate
// and message of the error. The result is the number times ten to the power of the scale: "12.5"
// with scale 3 gives 12500. An empty sqlstate marks a case that must succeed, and then the value
// is compared instead of the message. A separate test checks where the cursor stops.
struct NumericCase {
   const char* name;
   std::string text;
   uint32_t precision;
   uint32_t scale;
   // Empty: success with value.
   std::string sqlstate;
   std::string message;
   int64_t value;
};

class NumericParseTest : public testing::TestWithParam<NumericCase> {};

TEST_P(NumericParseTest, Parses) {
   const NumericCase& c = GetParam();
   const char* cursor = c.text.data();
   // A marker value: the error branch expects it unchanged, so a failed parse must not write a
   // result.
   int64_t result = 12345678;
   norda_error_t* error = norda_parse_numeric(&cursor, c.text.data() + c.text.size(), c.precision, c.scale, &result);
   if (c.sqlstate.empty()) {
      ASSERT_EQ(error, nullptr) << static_cast<nordaapi::Error*>(error)->ToString();
      EXPECT_EQ(result, c.value);
   } else {
      ASSERT_NE(error, nullptr);
      auto* record = static_cast<nordaapi::Error*>(error);
      EXPECT_EQ(record->sqlstate(), c.sqlstate);
      EXPECT_EQ(record->message(), c.message);
      EXPECT_EQ(result, 12345678);
      // The raw pointer is freed here by hand; in the success branch it is null.
      norda_error_destroy(error);
   }
}

const char* empty = "invalid number format: input string is empty";
const char* character = "invalid number format: invalid character in numeric string";
const char* exponent = "invalid number format: invalid exponent value";

// Parentheses negate, so "(7)" gives -7000. Precision counts all digits: with 5 and 2, "999.99"
// fits as 99999, while "1000" has one integer digit too many. An exponent can bring small numbers
// into the scale: "5e-3" gives 5.
INSTANTIATE_TEST_SUITE_P(Cases, NumericParseTest,
   testing::Values(NumericCase{"Fraction", "12.5", 18, 3, "", "", 12500},
      NumericCase{"SmallNegative", "-0.001", 18, 3, "", "", -1}, NumericCase{"Parenthesised", "(7)", 18, 3, "", "", -7000},
      NumericCase{"Exponent", "1e2", 18, 3, "", "", 100000}, NumericCase{"NegativeExponent", "1.5e-1", 18, 3, "", "", 150},
      NumericCase{"ExponentIntoScale", "5e-3", 18, 3, "", "", 5},
      NumericCase{"TooManyFractionDigits", "0.0001", 18, 3, "22003", "numeric overflow", 0},
      NumericCase{"Largest", "999.99", 5, 2, "", "", 99999},
      NumericCase{"TooManyIntegerDigits", "1000", 5, 2, "22003", "numeric overflow", 0},
      NumericCase{"TrailingZerosIgnored", "0.100", 5, 2, "", "", 10},
      NumericCase{"LeadingAndTrailingZeros", "000123.4500", 5, 2, "", "", 12345},
      NumericCase{"LonePlus", "+", 18, 3, "42601", empty, 0}, NumericCase{"LoneMinus", "-", 18, 3, "42601", empty, 0},
      NumericCase{"EmptyParentheses", "()", 18, 3, "42601", empty, 0}, NumericCase{"Spaces", "   ", 18, 3, "42601", empty, 0},
      NumericCase{"UnclosedParenthesis", "(5", 18, 3, "42601", character, 0},
      NumericCase{"TwoPoints", "1.2.3", 18, 3, "42601", character, 0},
      NumericCase{"ExponentMissing", "1e", 18, 3, "42601", exponent, 0},
      NumericCase{"ExponentTooLong", "1e1234567", 18, 3, "42601", exponent, 0},
      NumericCase{"ExponentAbove18", "1e19", 18, 3, "42601", exponent, 0},
      NumericCase{"Exponent18TooManyDigits", "1e+18", 18, 3, "22003", "numeric overflow", 0},
      NumericCase{"SurroundingSpaces", "  42  ", 18, 0, "", "", 42},
      NumericCase{"LonePoint", ".", 18, 0, "", "", 0}, NumericCase{"PointAfterDigit", "1.", 18, 0, "", "", 1},
      NumericCase{"BareExponent", "e5", 18, 14, "22003", "numeric overflow", 0},
      NumericCase{"BareExponentFits", "e5", 18, 2, "", "", 0}),
   [](const auto& info) { return info.param.name; });

TEST(NumericParseCursorTest, StopsBeforeTrailingSpaceAndClosingParenthesis) {
   std::string text = "(12) ";
   const char* cursor = text.data();
   int64_t result = 0;
   ASSERT_EQ(norda_parse_numeric(&cursor, text.data() + text.size(), 18, 0, &result), nullptr);
   EXPECT_EQ(result, -12);
   // Index 3 is the closing parenthesis: the cursor has passed "(12" but neither the parenthesis
   // nor the space, although the parenthesis has already made the result negative.
   EXPECT_EQ(cursor, text.data() + 3);
}

}
