// Tests of the shortest double, decimal and hexadecimal formatters.
#include "infra/util/NumberFormat.hpp"
#include "test/infra/util/SeedTestSupport.hpp"

#include <boost/container/small_vector.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace {

using Buffer = boost::container::small_vector<char, 32>;

// The formatter appends to the buffer without a terminating null being relied on, so the string is
// built from the range. Results longer than the 32 inline characters move to the heap.
std::string shortest(double value, int precision, bool exactFallback) {
   Buffer out;
   norda::formatShortestDouble(out, value, precision, exactFallback);
   return std::string(out.begin(), out.end());
}

std::string printfG(double value, int precision) {
   // Enough for the callers here: 20 significant digits with sign, point and exponent take 27
   // characters, and %g drops trailing zeros, so 0.5 stays short even at precision 100.
   char text[64];
   std::snprintf(text, sizeof(text), "%.*g", precision, value);
   return text;
}

struct DoubleCase {
   const char* name;
   double value;
   // Significant digits, as in %g, not digits after the point.
   int precision;
   const char* text;
};

class ShortestDouble : public testing::TestWithParam<DoubleCase> {};

// Without the fallback the shortest digits that identify the value are rounded, so results can
// differ from printf: 2.675 gives 2.68 at three digits, and 0.1 stays 0.1 at seventeen.
TEST_P(ShortestDouble, FormatsLikePercentG) {
   const DoubleCase& c = GetParam();
   EXPECT_EQ(shortest(c.value, c.precision, false), c.text);
}

// The exponent form starts when the decimal exponent is below -4 or reaches the precision. It is
// chosen after rounding: 999999.5 becomes 1000000, whose exponent 6 equals the precision, hence
// 1e+06. Halves go to the even digit, so 0.125 gives 0.12 and 0.375 gives 0.38.
INSTANTIATE_TEST_SUITE_P(
   Cases, ShortestDouble,
   testing::Values(DoubleCase{"Zero", 0.0, 6, "0"}, DoubleCase{"NegativeZero", -0.0, 6, "-0"},
                   DoubleCase{"NaN", std::nan(""), 6, "nan"},
                   DoubleCase{"Infinity", std::numeric_limits<double>::infinity(), 6, "inf"},
                   DoubleCase{"NegativeInfinity", -std::numeric_limits<double>::infinity(), 6, "-inf"},
                   DoubleCase{"Tenth", 0.1, 6, "0.1"}, DoubleCase{"Million", 1e6, 6, "1e+06"},
                   DoubleCase{"RoundsToSixDigits", 123456.7, 6, "123457"}, DoubleCase{"Pi", 3.14159265, 6, "3.14159"},
                   DoubleCase{"SmallestFixed", 0.0001, 6, "0.0001"}, DoubleCase{"FirstExponent", 0.00001, 6, "1e-05"},
                   DoubleCase{"LargestFixed", 123456.0, 6, "123456"}, DoubleCase{"CarryIntoExponent", 999999.5, 6, "1e+06"},
                   DoubleCase{"LargeExponent", 1e21, 6, "1e+21"}, DoubleCase{"ThreeDigitExponent", 1.5e-300, 6, "1.5e-300"},
                   DoubleCase{"NegativeExponentForm", -1.234567e-7, 6, "-1.23457e-07"},
                   DoubleCase{"HalfToEvenDown", 0.125, 2, "0.12"}, DoubleCase{"HalfToEvenUp", 0.375, 2, "0.38"},
                   DoubleCase{"ShortestNotExact", 2.675, 3, "2.68"}, DoubleCase{"PrecisionZeroIsOne", 25.0, 0, "2e+01"},
                   DoubleCase{"HighPrecisionKeepsShortest", 0.1, 17, "0.1"},
                   DoubleCase{"DenormalKeepsShortest", 5e-324, 6, "5e-324"}, DoubleCase{"Max", 1.7976931348623157e308, 17, "1.7976931348623157e+308"}),
   [](const testing::TestParamInfo<DoubleCase>& info) { return std::string(info.param.name); });

TEST(ShortestDouble, ExactFallbackUsesPrintfWhereRoundingDiffers) {
   // 2.675 is stored as 2.67499999...; its shortest digits end in a dropped half.
   EXPECT_EQ(shortest(2.675, 3, true), "2.67");
   EXPECT_EQ(shortest(0.1, 17, true), "0.10000000000000001");
   // The shortest form has the single digit 5, while printf continues with the digits of the
   // stored value.
   EXPECT_EQ(shortest(5e-324, 6, true), "4.94066e-324");
   EXPECT_EQ(shortest(0.1, 6, true), "0.1");
}

TEST(ShortestDouble, FallbackMatchesPrintfOnRandomDoubles) {
   norda::test::TestSeed seed(12345);
   std::mt19937_64 random(seed.value);
   for (int i = 0; i < 200000; ++i) {
      // Every fourth value subnormal.
      uint64_t bits = random();
      // Keeps the sign and the 52 fraction bits and clears the exponent, which makes the value
      // subnormal or zero. Plain random bits would hardly ever do so.
      if (i % 4 == 0) bits &= 0x800FFFFFFFFFFFFFull;
      double value = std::bit_cast<double>(bits);
      if (!std::isfinite(value)) continue;
      // From 1 to 20, so precisions beyond the 17 digits that identify a double are covered too.
      int precision = 1 + static_cast<int>(random() % 20);
      ASSERT_EQ(shortest(value, precision, true), printfG(value, precision)) << precision;
   }
}

TEST(ShortestDouble, SeventeenDigitsRoundTripRandomDoubles) {
   norda::test::TestSeed seed(777);
   std::mt19937_64 random(seed.value);
   std::uniform_real_distribution<double> moderate(-1e6, 1e6);
   for (int i = 0; i < 200000; ++i) {
      // Random bits spread over all exponents and rarely give everyday magnitudes, so every other
      // value is drawn from -1e6 to 1e6.
      double value = i % 2 ? std::bit_cast<double>(random()) : moderate(random);
      if (!std::isfinite(value)) continue;
      std::string text = shortest(value, 17, false);
      // Seventeen significant digits are enough to tell any two doubles apart, so reading the text
      // back must give the same value.
      ASSERT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
   }
}

TEST(ShortestDouble, LargePrecisionFallbackIsNotTruncated) {
   EXPECT_EQ(shortest(0.5, 100, true), printfG(0.5, 100));
   // The exponent 300 is below the precision 400, so the number is written out in full with 301
   // digits. That is too long for printfG's array, so the length and the value read back are
   // checked instead.
   std::string wide = shortest(1e300, 400, true);
   EXPECT_EQ(wide.size(), 301u);
   EXPECT_EQ(std::strtod(wide.c_str(), nullptr), 1e300);
}

TEST(IntegerFormat, DecimalAndHex) {
   auto text = [](auto append) {
      Buffer out;
      append(out);
      return std::string(out.begin(), out.end());
   };
   EXPECT_EQ(text([](Buffer& b) { norda::formatUnsignedDecimal(b, 0); }), "0");
   EXPECT_EQ(text([](Buffer& b) { norda::formatUnsignedDecimal(b, UINT64_MAX); }), "18446744073709551615");
   EXPECT_EQ(text([](Buffer& b) { norda::formatSignedDecimal(b, -42); }), "-42");
   // The magnitude 2^63 does not fit a signed 64-bit integer, so simply negating the value would
   // overflow.
   EXPECT_EQ(text([](Buffer& b) { norda::formatSignedDecimal(b, INT64_MIN); }), "-9223372036854775808");
   EXPECT_EQ(text([](Buffer& b) { norda::formatHex(b, 0xBEEF, 0); }), "beef");
   EXPECT_EQ(text([](Buffer& b) { norda::formatHex(b, 0xBEEF, 8); }), "0000beef");
   EXPECT_EQ(text([](Buffer& b) { norda::formatHex(b, 0, 0); }), "0");
   // The last argument is a minimum width, filled with zeros: 8 turns beef into 0000beef, while 2
   // must not cut these nine digits. The value also needs more than 32 bits.
   EXPECT_EQ(text([](Buffer& b) { norda::formatHex(b, 0x123456789, 2); }), "123456789");
}

}
