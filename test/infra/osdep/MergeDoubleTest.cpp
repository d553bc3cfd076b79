/*
 * Checks the building of a double from a sign, a decimal significand and a power of ten. Fixed
 * values cover rounding, overflow to infinity, underflow to zero and the sign of zero. A long
 * random run then compares results with strtod(), which reads the same number as text.
 */
#include "infra/osdep/MergeDouble.hpp"
#include "test/infra/util/SeedTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace {

using norda::mergeDouble;

// The C library's correctly rounded reading of significand x 10^exponent.
double reference(uint64_t significand, int32_t exponent) {
   // Builds text such as 125e-1, so no floating-point arithmetic of the test itself can add a
   // rounding error.
   std::string text = std::to_string(significand) + "e" + std::to_string(exponent);
   return std::strtod(text.c_str(), nullptr);
}

TEST(MergeDouble, GivesTheListedValues) {
   EXPECT_EQ(mergeDouble(false, 125, 2), 12500.0);
   EXPECT_EQ(mergeDouble(true, 125, -1), -12.5);
   EXPECT_EQ(mergeDouble(false, 12345, -2), 123.45);
   // 10^22 is the largest power of ten a double holds exactly, so 10^23 already needs correct
   // rounding.
   EXPECT_EQ(mergeDouble(false, 1, 23), 1e23);
   EXPECT_EQ(mergeDouble(false, 9007199254740991ull, 1), 90071992547409910.0);
   // 2^64 - 1 has more than 53 significant bits and rounds up to 2^64.
   EXPECT_EQ(mergeDouble(false, std::numeric_limits<uint64_t>::max(), 0), 18446744073709551616.0);
   // The smallest int32_t has no positive counterpart, so an implementation must not simply negate
   // the exponent.
   EXPECT_EQ(mergeDouble(false, std::numeric_limits<uint64_t>::max(), -2147483647 - 1), 0.0);
   EXPECT_EQ(mergeDouble(false, 1, 400), std::numeric_limits<double>::infinity());
   EXPECT_EQ(mergeDouble(true, 1, 400), -std::numeric_limits<double>::infinity());
   EXPECT_EQ(mergeDouble(false, 1, -400), 0.0);
}

TEST(MergeDouble, KeepsTheSignOfZero) {
   EXPECT_FALSE(std::signbit(mergeDouble(false, 0, 5)));
   EXPECT_EQ(mergeDouble(false, 0, 5), 0.0);
   // Equality treats 0.0 and -0.0 as the same, so the sign is read with signbit().
   EXPECT_TRUE(std::signbit(mergeDouble(true, 0, 0)));
   EXPECT_TRUE(std::signbit(mergeDouble(true, 0, 300)));
   EXPECT_TRUE(std::signbit(mergeDouble(true, 1, -400)));
}

TEST(MergeDouble, SignedSignificand) {
   EXPECT_EQ(mergeDouble(int64_t(-5), 0), -5.0);
   // The magnitude 2^63 does not fit int64_t and must be formed as an unsigned value.
   EXPECT_EQ(mergeDouble(std::numeric_limits<int64_t>::min(), 0), -9223372036854775808.0);
   EXPECT_EQ(mergeDouble(std::numeric_limits<int64_t>::min(), -18), -9.223372036854775808);
   EXPECT_EQ(mergeDouble(int64_t(1234), -2), 12.34);
   EXPECT_TRUE(std::signbit(mergeDouble(int64_t(-1), -400)));
}

// Across every path (exact, around 2^53, long significands, extreme exponents and
// subnormals) the result is the correctly rounded one.
TEST(MergeDouble, MatchesTheCorrectlyRoundedConversion) {
   norda::test::TestSeed seed(42);
   std::mt19937_64 random(seed.value);
   std::uniform_int_distribution<int> digits(1, 20), smallExponent(-25, 25), largeExponent(-345, 330);
   for (int round = 0; round < 200000; ++round) {
      uint64_t significand = random();
      // Spread the significands over every digit count.
      int d = digits(random);
      // Three digits, for example, give a limit of 1000 and values from 0 to 999. Twenty digits
      // are left alone because 10^20 does not fit 64 bits.
      if (d < 20) {
         uint64_t limit = 1;
         for (int i = 0; i < d; ++i) limit *= 10;
         significand %= limit;
      }
      // Every seventh round takes a value from 2^53 - 4 to 2^53 + 3, around the point where
      // integers stop being exact in a double.
      if (round % 7 == 0) significand = (uint64_t(1) << 53) - 4 + (significand & 7);
      int32_t exponent = round % 3 ? smallExponent(random) : largeExponent(random);
      bool negative = round % 5 == 0;
      double expected = reference(significand, exponent);
      double actual = mergeDouble(negative, significand, exponent);
      // A wrong sign on a zero result would pass here; KeepsTheSignOfZero covers that.
      ASSERT_EQ(actual, negative ? -expected : expected) << significand << "e" << exponent;
   }
}

}
