// Tests of the mathematics of the numeric run time: rounding of doubles and numerics, the rescaling
// multiplication, width_bucket, factorial, powers, logarithms, inverse cosine and sine, the cotangent, the
// normal density and the order of doubles with NaN above every number.
#include "rts/runtime/numeric/NumericRuntime.hpp"

#include "infra/util/RuntimeException.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>

namespace norda {
namespace {

const double infinity = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(NumericMathTest, DoublesRoundHalfToEvenToIntegersAndHalfAwayToPlaces) {
   EXPECT_EQ(NumericRuntime::roundDouble(2.5, 0), 2);
   EXPECT_EQ(NumericRuntime::roundDouble(3.5, 0), 4);
   EXPECT_EQ(NumericRuntime::roundDouble(0.125, 2), 0.13);
   EXPECT_EQ(NumericRuntime::roundDouble(1234.5, -2), 1200);
   EXPECT_TRUE(std::signbit(NumericRuntime::roundDouble(-0.4, 0)));
   EXPECT_EQ(NumericRuntime::kvroundDouble(2.5, 0), 3);
   EXPECT_FALSE(std::signbit(NumericRuntime::kvroundDouble(-0.4, 0)));
   EXPECT_EQ(NumericRuntime::kvroundDouble(123.456, 2), 123.46);
   EXPECT_EQ(NumericRuntime::truncDouble(-1.27, 1), -1.2);
}

// Places beyond the range of 10^d as a double: a finite value keeps itself far right of its last digit and
// becomes a zero of its sign far left of its first; it never turns into NaN.
TEST(NumericMathTest, DoublesRoundToPlacesBeyondThePowersOfTen) {
   struct Case {
      double x;
      int digits;
      double rounded, truncated;
   } cases[] = {
      {1.5, 400, 1.5, 1.5},           {1.5, -400, 0, 0},          {-1.5, -309, -0.0, -0.0},     {1e308, -309, 0, 0},
      {1e308, 309, 1e308, 1e308},     {-1e-300, 330, -1e-300, -1e-300}, {0.0, 400, 0, 0},     {-0.0, -400, -0.0, -0.0},
      {5e-324, 309, 0, 0},            {-1e-310, 309, -0.0, -0.0}, {5e-324, 340, 5e-324, 5e-324},
      {infinity, 400, infinity, infinity}, {-infinity, -400, -infinity, -infinity},
   };
   for (const Case& c : cases) {
      double rounded = NumericRuntime::roundDouble(c.x, c.digits);
      double truncated = NumericRuntime::truncDouble(c.x, c.digits);
      EXPECT_EQ(rounded, c.rounded) << c.x << " " << c.digits;
      EXPECT_EQ(std::signbit(rounded), std::signbit(c.rounded)) << c.x << " " << c.digits;
      EXPECT_EQ(truncated, c.truncated) << c.x << " " << c.digits;
      EXPECT_EQ(std::signbit(truncated), std::signbit(c.truncated)) << c.x << " " << c.digits;
      EXPECT_EQ(NumericRuntime::kvroundDouble(c.x, c.digits), c.rounded == 0 ? 0.0 : c.rounded) << c.x << " " << c.digits;
   }
   for (int d : {400, -400, 330}) {
      EXPECT_TRUE(std::isnan(NumericRuntime::roundDouble(nan, d))) << d;
      EXPECT_TRUE(std::isnan(NumericRuntime::truncDouble(nan, d))) << d;
   }
}

// A double too large to have digits at the places asked for keeps its value (scaling it overflowed to infinity).
TEST(NumericMathTest, DoublesWithoutDigitsAtThePlacesKeepTheirValue) {
   for (double x : {1e308, -1.7976931348623157e308, 1.2345678901234567e20, 4503599627370497.0, -1e300}) {
      for (int d : {1, 2, 10, 308}) {
         EXPECT_EQ(NumericRuntime::roundDouble(x, d), x) << x << " " << d;
         EXPECT_EQ(NumericRuntime::truncDouble(x, d), x) << x << " " << d;
      }
   }
   EXPECT_EQ(NumericRuntime::roundDouble(2.5e15, 2), 2.5e15);
   EXPECT_EQ(NumericRuntime::roundDouble(12345.675, 2), 12345.68);
   EXPECT_TRUE(std::isinf(NumericRuntime::roundDouble(infinity, 2)));
   EXPECT_TRUE(std::isnan(NumericRuntime::truncDouble(nan, 2)));
}

TEST(NumericMathTest, NumericsRoundAwayFromZeroAtTheirScale) {
   struct Case {
      int64_t value;
      unsigned scale;
      int digits;
      int64_t rounded, truncated;
   } cases[] = {{125, 2, 1, 130, 120},     {-125, 2, 1, -130, -120}, {12345, 2, -1, 12000, 12000}, {129, 2, 1, 130, 120},
                {250, 2, 0, 300, 200},     {-250, 2, 0, -300, -200}, {12345, 2, 5, 12345, 12345},  {12345, 2, -17, 0, 0},
                {999, 2, -1, 1000, 0},     {5, 0, -1, 10, 0}};
   for (const Case& c : cases) {
      EXPECT_EQ(NumericRuntime::roundNumeric(c.value, c.scale, c.digits), c.rounded) << c.value << " " << c.digits;
      EXPECT_EQ(NumericRuntime::truncNumeric(c.value, c.scale, c.digits), c.truncated) << c.value << " " << c.digits;
   }
   EXPECT_EQ(NumericRuntime::ceilNumeric(-125, 2), -100);
   EXPECT_EQ(NumericRuntime::floorNumeric(-125, 2), -200);
   EXPECT_EQ(NumericRuntime::ceilNumeric(-15, 1), -10);
   EXPECT_EQ(NumericRuntime::floorNumeric(-15, 1), -20);
   EXPECT_EQ(NumericRuntime::ceilNumeric(101, 2), 200);
   EXPECT_EQ(NumericRuntime::floorNumeric(7, 0), 7);
   // A rounding beyond 64 bits is an overflow, not a wrapped value.
   EXPECT_EQ(test::sqlstateOf([] { NumericRuntime::roundNumeric(std::numeric_limits<int64_t>::max(), 1, 0); }), "22003");
   EXPECT_EQ(test::sqlstateOf([] { NumericRuntime::ceilNumeric(std::numeric_limits<int64_t>::max(), 2); }), "22003");
}

TEST(NumericMathTest, RescalingMultiplicationUsesOneHundredTwentyEightBits) {
   EXPECT_EQ(NumericRuntime::numericMulDiv(7, 1, -2), -3);
   EXPECT_EQ(NumericRuntime::numericMulDiv(int64_t{1} << 61, 8, 4), int64_t{1} << 62);
   EXPECT_EQ(NumericRuntime::numericMulDiv(999999999999999999, 1000000, 1000000000), 999999999999999);
   EXPECT_EQ(test::sqlstateOf([] { NumericRuntime::numericMulDiv(int64_t{1} << 62, 4, 2); }), "22003");
   EXPECT_EQ(test::sqlstateOf([] { NumericRuntime::numericMulDiv(std::numeric_limits<int64_t>::min(), 1, -1); }), "22003");
   EXPECT_EQ(test::sqlstateOf([] { NumericRuntime::numericMulDiv(1, 1, 0); }), "22012");
   EXPECT_EQ(NumericRuntime::numericMulDivMask(1, 1, 0), 0);
   EXPECT_EQ(NumericRuntime::numericMulDivMask(6, 7, -1), -42);
}

// Means of totals that passed 64 bits: sum + wraps × 2^64, scaled by the factor, rounded half away from zero.
TEST(NumericMathTest, MeansOfWrappedSumsDivideTheWholeTotal) {
   constexpr int64_t most = std::numeric_limits<int64_t>::max();
   struct Case {
      int64_t sum, wraps, count, factor, expected;
   } cases[] = {
      {7, 0, 2, 10000, 35000},
      {-7, 0, 2, 1, -4},                    // -3.5 away from zero
      {-2, 1, 2, 1, most},                  // (2^64 - 2) / 2
      {most - 2, 1, 3, 1, most},            // (3 × 2^63 - 3) / 3
      {0, -1, 4, 1, -(int64_t{1} << 62)},   // -2^64 / 4
   };
   for (const Case& c : cases)
      EXPECT_EQ(NumericRuntime::meanOfWrappedSum(c.sum, c.wraps, c.count, c.factor), c.expected) << c.sum << " " << c.wraps << " " << c.count;
   EXPECT_EQ(test::sqlstateOf([] { NumericRuntime::meanOfWrappedSum(0, -1, 4, 10); }), "22003");
   EXPECT_EQ(test::sqlstateOf([] { NumericRuntime::meanOfWrappedSum(most, 1, 3, 1); }), "22003");
   EXPECT_EQ(test::sqlstateOf([] { NumericRuntime::meanOfWrappedSum(0, 1, 1, 1); }), "22003");
}

// The states of a variance: count values whose deviations from one of them add up to sumCarries × 2^62 + sum,
// with squares carries × 2^62 + squares; the result at ten to the power of shift.
struct DeviationCase {
   int64_t count, sum, squares, carries, shift;
   bool sample;
   int64_t expected;
   int64_t sumCarries = 0;
   int64_t squareHigh = 0;
};

using DeviationWords = std::array<int64_t, NumericRuntime::DeviationWords>;

DeviationWords wordsOf(int64_t count, int64_t sum, int64_t squares, int64_t carries, int64_t shift, bool sample, int64_t sumCarries = 0,
                       int64_t squareHigh = 0) {
   DeviationWords words{};
   words[NumericRuntime::DeviationCount] = count;
   words[NumericRuntime::DeviationSum] = sum;
   words[NumericRuntime::DeviationSumCarries] = sumCarries;
   words[NumericRuntime::DeviationSquares] = squares;
   words[NumericRuntime::DeviationSquareCarries] = carries;
   words[NumericRuntime::DeviationSquareHigh] = squareHigh;
   words[NumericRuntime::DeviationShift] = shift;
   words[NumericRuntime::DeviationSample] = sample;
   return words;
}

void expectDeviations(int64_t (*function)(const int64_t*), std::initializer_list<DeviationCase> cases) {
   for (const DeviationCase& c : cases) {
      EXPECT_EQ(function(wordsOf(c.count, c.sum, c.squares, c.carries, c.shift, c.sample, c.sumCarries, c.squareHigh).data()), c.expected)
         << c.count << " " << c.sum << " " << c.sumCarries << " " << c.squares << " " << c.carries << " " << c.squareHigh << " " << c.shift
         << " " << c.sample;
   }
}

int64_t variance(const DeviationWords& words) { return NumericRuntime::varianceOfDeviations(words.data()); }
int64_t deviation(const DeviationWords& words) { return NumericRuntime::deviationOfDeviations(words.data()); }

// The variance from deviations against the quotient of the plain sums, computed at once in 128 bits: the
// values 1, 2 and 4 deviate by 0, 1 and 3 from the first (sum 4, squares 10).
TEST(NumericMathTest, VariancesOfDeviationsAreTheRoundedExactQuotient) {
   expectDeviations(&NumericRuntime::varianceOfDeviations, {
      {3, 4, 10, 0, 4, false, 15556},   // 14/9 at four decimals
      {3, 4, 10, 0, 4, true, 23333},    // 14/6
      {3, 4, 10, 0, 0, true, 2},        // 2.33 rounded to a whole number
      {2, 1, 1, 0, 4, false, 2500},     // 1/4
      {2, 1, 1, 0, 0, false, 0},        // 0.25 rounds down
      {2, 1, 1, 0, 0, true, 1},         // 0.5 rounds away from zero
      {2, 1, 1, 0, -2, false, 0},       // 1/4 of a value at scale 1: 0.0025 at no decimal
      {3, 0, 0, 0, 4, false, 0},        // equal values
      {2, 3000000000, 9000000000000000000, 0, 0, false, 2250000000000000000},  // 0 and 3e9: products beyond 64 bits
      // 0, 3e9 and -3e9: squares of 1.8e19 = 3 × 2^62 + 4164941944717836288, past 64 bits; 1.8e19 / 2.
      {3, 0, 4164941944717836288, 3, 0, true, 9000000000000000000},
      // 100 000 values of ±0.91 at scale 17, half of them deviating by -1.82 from the first: squares of 1.6562e39,
      // past 2^130 (77 × 2^124 + ...); 0.8281 and 0.8281 × 100000 / 99999 at the values' scale.
      {100000, 3468200375663722496, 2899209096391557120, 4031304195189620112, -17, false, 82810000000000000, -1974, 77},
      {100000, 3468200375663722496, 2899209096391557120, 4031304195189620112, -17, true, 82810828108281083, -1974, 77},
   });
   // Results that leave 64 bits, once scaled or at once, and squares past 128 bits once multiplied by the count.
   EXPECT_EQ(test::sqlstateOf([] { variance(wordsOf(2, 0, std::numeric_limits<int64_t>::max(), 0, 1, true)); }), "22003");
   EXPECT_EQ(test::sqlstateOf([] { variance(wordsOf(2, 0, 4000000000000000000, 0, 4, false)); }), "22003");
   EXPECT_EQ(test::sqlstateOf([] { variance(wordsOf(2, 0, 0, 4, 0, false)); }), "22003");
   EXPECT_EQ(test::sqlstateOf([] { variance(wordsOf(std::numeric_limits<int64_t>::max(), 0, 0, std::numeric_limits<int64_t>::max(), 0, true)); }), "22003");
   EXPECT_EQ(test::sqlstateOf([] { variance(wordsOf(2, 0, 0, 0, 0, false, 0, 1)); }), "22003");
   EXPECT_EQ(test::sqlstateOf([] { variance(wordsOf(2, 0, 0, 0, 0, false, 0, -1)); }), "22003");
}

// The standard deviation is the exact root of the exact variance, rounded once: not the root of a rounded
// variance, nor limited by the variance's range.
TEST(NumericMathTest, DeviationsOfDeviationsAreTheRoundedExactRoot) {
   expectDeviations(&NumericRuntime::deviationOfDeviations, {
      {3, 4, 10, 0, 8, true, 15275},    // √(14/6) = 1.52753 at four decimals
      {3, 4, 10, 0, 8, false, 12472},   // √(14/9) = 1.24722
      {2, 1, 1, 0, 0, false, 1},        // √0.25 = 0.5 rounds up
      {2, 1, 1, 0, 2, false, 5},        // 0.5 at one decimal
      {3, 0, 0, 0, 8, true, 0},         // equal values
      {2, 1, 1, 0, -10, true, 0},       // values at scale 9, root at scale 4: √0.5e-18
      {2, 1000000, 1000000000000, 0, -10, true, 7},  // deviations of 0.001: √(0.001² / 2) = 0.000707
      // 0, 3e9 and -3e9: the variance 9e18 has the root 3e9 at four decimals, beyond the variance's own range.
      {3, 0, 4164941944717836288, 3, 8, true, 30000000000000},
      // -999999999 and five times 999999999 at scale 9: deviations of 2e18 whose sum 1e19 passes 64 bits.
      {6, 776627953145224192, 2225527828706754560, 4336808681268400360, 0, false, 745355991754573906, 2},
      {6, 776627953145224192, 2225527828706754560, 4336808681268400360, 0, true, 816496580111229452, 2},
      // The same below the first value: a negative sum, -3 × 2^62 + its low word.
      {6, 3835058065282163712, 2225527828706754560, 4336808681268400360, 0, false, 745355991754573906, -3},
      // Nine times 999999999 after it: the count times the squares passes 128 bits.
      {10, 4164941926717836288, 4005950091672158208, 7806255626283120648, 0, false, 599999999400000000, 3},
      {10, 4164941926717836288, 4005950091672158208, 7806255626283120648, 0, true, 632455531401220334, 3},
      // 0 and three times 3 × 2^61: squares of 27 × 2^122 = 6 × 2^124 + 3 × 2^60 × 2^62; √(27 × 2^118) and 3 × 2^60.
      {4, 2305843009213693952, 0, 3458764513820540928, 0, false, 2995377934676721582, 4, 6},
      {4, 2305843009213693952, 0, 3458764513820540928, 0, true, 3458764513820540928, 4, 6},
   });
   // A root past 64 bits once scaled.
   EXPECT_EQ(test::sqlstateOf([] { deviation(wordsOf(2, 0, 0, std::numeric_limits<int64_t>::max() / 4, 8, false)); }), "22003");
}

TEST(NumericMathTest, WidthBucketsCountFromTheLowerBound) {
   EXPECT_EQ(NumericRuntime::widthBucketInteger(5, 0, 10, 5), 3);
   EXPECT_EQ(NumericRuntime::widthBucketInteger(10, 0, 10, 5), 6);
   EXPECT_EQ(NumericRuntime::widthBucketInteger(-1, 0, 10, 5), 0);
   EXPECT_EQ(NumericRuntime::widthBucketInteger(5, 10, 0, 5), 3);
   EXPECT_EQ(NumericRuntime::widthBucketInteger(0, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), 4), 3);
   EXPECT_EQ(NumericRuntime::widthBucketNumeric(550, 0, 1000, 10), 6);
   EXPECT_EQ(NumericRuntime::widthBucketNumeric(std::numeric_limits<int64_t>::max() - 1, std::numeric_limits<int64_t>::min(),
                                                std::numeric_limits<int64_t>::max(), 2),
             2);
   EXPECT_EQ(NumericRuntime::widthBucketDouble(5.5, 0, 10, 5), 3);
   EXPECT_EQ(NumericRuntime::widthBucketDouble(11, 10, 0, 5), 0);
   EXPECT_EQ(test::sqlstateOf([] { NumericRuntime::widthBucketInteger(1, 0, 10, 0); }), "2201G");
   EXPECT_EQ(test::sqlstateOf([] { NumericRuntime::widthBucketNumeric(1, 5, 5, 3); }), "2201G");
   for (auto bucket : {+[] { NumericRuntime::widthBucketDouble(nan, 0, 10, 5); }, +[] { NumericRuntime::widthBucketDouble(1, nan, 10, 5); },
                       +[] { NumericRuntime::widthBucketDouble(1, 0, nan, 5); }})
      EXPECT_EQ(test::sqlstateOf(bucket), "2201G");
   // A range with an infinite end has no buckets; an infinite operand falls outside a finite one.
   const double infinity = std::numeric_limits<double>::infinity();
   for (auto bucket : {+[] { NumericRuntime::widthBucketDouble(5, 0, std::numeric_limits<double>::infinity(), 3); },
                       +[] { NumericRuntime::widthBucketDouble(5, -std::numeric_limits<double>::infinity(), 10, 3); },
                       +[] { NumericRuntime::widthBucketDouble(5, 10, -std::numeric_limits<double>::infinity(), 3); }})
      EXPECT_EQ(test::sqlstateOf(bucket), "2201G");
   EXPECT_EQ(NumericRuntime::widthBucketDouble(infinity, 0, 10, 5), 6);
   EXPECT_EQ(NumericRuntime::widthBucketDouble(-infinity, 0, 10, 5), 0);
}

TEST(NumericMathTest, FactorialsUpToTwenty) {
   EXPECT_EQ(NumericRuntime::factorial(-3), 1);
   EXPECT_EQ(NumericRuntime::factorial(0), 1);
   EXPECT_EQ(NumericRuntime::factorial(5), 120);
   EXPECT_EQ(NumericRuntime::factorial(20), 2432902008176640000);
   EXPECT_EQ(test::sqlstateOf([] { NumericRuntime::factorial(21); }), "22003");
}

// A power of finite operands beyond the doubles, or too small for them, is out of range as the operators' results
// are; infinite operands give their limits.
TEST(NumericMathTest, PowersOutOfTheRangeOfDoublesAreRefused) {
   const double infinity = std::numeric_limits<double>::infinity();
   struct Case {
      double base, exponent;
      const char* state;
      double result;
   };
   const Case cases[] = {
      {2, 1024, "22003", 0},         {-2, 1025, "22003", 0},  {2, -1080, "22003", 0},       {1e300, 1.01, nullptr, 1.0000000000000062e+303},
      {10, -323.5, nullptr, 5e-324}, {infinity, -1, nullptr, 0}, {0.5, infinity, nullptr, 0}, {infinity, 2, nullptr, infinity},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.base << " ^ " << c.exponent);
      bool failed = false;
      double masked = NumericRuntime::fpowMask(c.base, c.exponent, failed);
      EXPECT_EQ(failed, c.state != nullptr);
      if (c.state) {
         EXPECT_EQ(test::sqlstateOf([&] { NumericRuntime::fpow(c.base, c.exponent); }), c.state);
         EXPECT_EQ(masked, 0);
      } else {
         EXPECT_EQ(NumericRuntime::fpow(c.base, c.exponent), c.result);
         EXPECT_EQ(masked, c.result);
      }
   }
   EXPECT_EQ(test::sqlstateOf([] { NumericRuntime::ipow(2, 2000); }), "22003");
   EXPECT_EQ(test::sqlstateOf([] { NumericRuntime::bipow(10, -400); }), "22003");
   bool failed = false;
   EXPECT_EQ(NumericRuntime::bipowMask(2, 5000, failed), 0);
   EXPECT_TRUE(failed);
}

TEST(NumericMathTest, PowersRefuseZeroToNegativeAndComplexResults) {
   EXPECT_EQ(NumericRuntime::fpow(-8, 3), -512);
   EXPECT_TRUE(std::isnan(NumericRuntime::fpow(0, nan)));
   EXPECT_TRUE(std::signbit(NumericRuntime::fpow(-0.0, 3)));
   EXPECT_FALSE(std::signbit(NumericRuntime::fpow(-0.0, 2)));
   EXPECT_EQ(NumericRuntime::fpow(0, 0), 1);
   EXPECT_EQ(NumericRuntime::ipow(2, 10), 1024);
   EXPECT_EQ(NumericRuntime::bipow(0, 0), 1);
   EXPECT_EQ(NumericRuntime::bipow(0, 3), 0);
   for (auto power : {+[] { NumericRuntime::fpow(0, -1); }, +[] { NumericRuntime::ipow(0, -1); }, +[] { NumericRuntime::bipow(0, -2); },
                      +[] { NumericRuntime::fpow(-8, 1.0 / 3); }})
      EXPECT_EQ(test::sqlstateOf(power), "2201F");
   bool failed = false;
   EXPECT_EQ(NumericRuntime::fpowMask(-8, 0.5, failed), 0);
   EXPECT_TRUE(failed);
   EXPECT_EQ(NumericRuntime::ipowMask(3, 2, failed), 9);
   EXPECT_FALSE(failed);
   // Numerics: 1.5 ^ 2 at scale 1 is 2.3 (2.25 rounded away from zero); 2 ^ 0.5 at scale 4 is 1.4142.
   EXPECT_EQ(NumericRuntime::npow(15, 10, 20, 10, 10, true), 23);
   EXPECT_EQ(NumericRuntime::npow(20000, 10000, 5000, 10000, 10000, true), 14142);
   EXPECT_EQ(NumericRuntime::npow(0, 10, 0, 1, 100, true), 100);
   EXPECT_EQ(NumericRuntime::npow(0, 10, -1, 1, 100, false), 0);
   EXPECT_EQ(test::sqlstateOf([] { NumericRuntime::npow(0, 10, -1, 1, 100, true); }), "22012");
   EXPECT_EQ(test::sqlstateOf([] { NumericRuntime::npow(10, 1, 30, 1, 1, true); }), "22003");
   // A negative base with a fractional exponent has no real power (as for doubles); a whole one does.
   EXPECT_EQ(test::sqlstateOf([] { NumericRuntime::npow(-8, 1, 5, 10, 1, true); }), "2201F");
   EXPECT_EQ(NumericRuntime::npow(-8, 1, 5, 10, 1, false), 0);
   EXPECT_EQ(NumericRuntime::npow(-80, 10, 30, 10, 10, true), -5120);
   EXPECT_EQ(NumericRuntime::npow(10, 1, 30, 1, 1, false), 0);
}

TEST(NumericMathTest, LogarithmsRootsAndTrigonometry) {
   EXPECT_DOUBLE_EQ(NumericRuntime::log(8, 2), 3);
   EXPECT_EQ(NumericRuntime::log(100, 10), 2);
   EXPECT_EQ(NumericRuntime::ln(infinity), infinity);
   EXPECT_TRUE(std::isnan(NumericRuntime::ln(nan)));
   EXPECT_EQ(test::sqlstateOf([] { NumericRuntime::log(5, 1); }), "22012");
   EXPECT_EQ(test::sqlstateOf([] { NumericRuntime::ln(0); }), "2201E");
   EXPECT_EQ(test::sqlstateOf([] { NumericRuntime::ln(-1); }), "2201E");
   EXPECT_EQ(test::sqlstateOf([] { NumericRuntime::log(-1, 10); }), "2201E");
   bool failed = false;
   NumericRuntime::lnMask(infinity, failed);
   EXPECT_TRUE(failed);
   EXPECT_EQ(NumericRuntime::logMask(5, 1, failed), 0);
   EXPECT_TRUE(failed);
   EXPECT_DOUBLE_EQ(NumericRuntime::logMask(1000, 10, failed), 3);
   EXPECT_FALSE(failed);
   EXPECT_EQ(test::sqlstateOf([] { NumericRuntime::acos(1.0000001); }), "22003");
   EXPECT_EQ(NumericRuntime::acosMask(1.0000001, failed), 1.0000001);
   EXPECT_TRUE(failed);
   EXPECT_TRUE(std::isnan(NumericRuntime::acos(nan)));
   EXPECT_DOUBLE_EQ(NumericRuntime::asin(1), M_PI / 2);
   EXPECT_EQ(NumericRuntime::fcot(0), infinity);
   EXPECT_EQ(NumericRuntime::fcot(-0.0), -infinity);
   EXPECT_EQ(test::sqlstateOf([] { NumericRuntime::fcot(-infinity); }), "22003");
   EXPECT_DOUBLE_EQ(NumericRuntime::fcot(M_PI / 4), 1);
   EXPECT_DOUBLE_EQ(NumericRuntime::fcbrt(-27), -3);
   EXPECT_EQ(NumericRuntime::fsqrtMask(-1, failed), 0);
   EXPECT_TRUE(failed);
   EXPECT_EQ(NumericRuntime::gaussianDensity(1, 1, 0), infinity);
   EXPECT_EQ(NumericRuntime::gaussianDensity(2, 1, 0), 0);
   EXPECT_DOUBLE_EQ(NumericRuntime::gaussianDensity(0, 0, 1), 1 / std::sqrt(2 * M_PI));
   EXPECT_EQ(NumericRuntime::mergeDoubleSigned(-15, -1), -1.5);
}

TEST(NumericMathTest, DoublesOrderNaNAboveEveryNumber) {
   const double ordered[] = {-infinity, -1, 0, 1, infinity, nan};
   for (size_t i = 0; i < std::size(ordered); ++i)
      for (size_t j = 0; j < std::size(ordered); ++j) {
         int expected = i < j ? -1 : i > j ? 1 : 0;
         EXPECT_EQ(NumericRuntime::compareDouble(ordered[i], ordered[j]), expected) << i << " " << j;
         EXPECT_EQ(NumericRuntime::fold64Double(ordered[i]) < NumericRuntime::fold64Double(ordered[j]), i < j) << i << " " << j;
      }
   EXPECT_EQ(NumericRuntime::compareDouble(-0.0, 0.0), 0);
   EXPECT_EQ(NumericRuntime::fold64Double(-0.0), NumericRuntime::fold64Double(0.0));
}

}
}
