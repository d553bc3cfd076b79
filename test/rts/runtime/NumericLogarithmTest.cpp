// Tests of the numeric square root, exponential and logarithms of the run time: results at the scale asked for,
// rounded half away from zero (the expected digits are PostgreSQL's exact results rounded to that scale), and the
// refusals of values outside each function's domain and of results beyond 64 bits.
#include "rts/runtime/numeric/NumericRuntime.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace norda {
namespace {

constexpr uint64_t e2 = 100, e4 = 10000, e8 = 100000000, e12 = 1000000000000, e15 = 1000000000000000, e16 = 10000000000000000;

TEST(NumericLogarithmTest, ResultsAreRoundedAtTheirScale) {
   struct Case {
      const char* call;
      int64_t result, expected;
   } cases[] = {
      // sqrt(2.50) = 1.5811388300841898..., sqrt(12345678.00) at 13 places, sqrt(0) and the largest value.
      {"sqrt(2.50)", NumericRuntime::nsqrtAt(250, e2, e15), 1581138830084190},
      {"sqrt(12345678.00)", NumericRuntime::nsqrtAt(1234567800, e2, e12 * 10), 35136417005722140},
      {"sqrt(0)", NumericRuntime::nsqrtAt(0, 1, e15), 0},
      {"sqrt(max)", NumericRuntime::nsqrtAt(std::numeric_limits<int64_t>::max(), 1, e8), 303700049997604969},
      // exp(1.5) = 4.48168907033806482..., exp(-20) = 0.00000000206115362..., exp(0).
      {"exp(1.5)", NumericRuntime::nexp(15, 10, e16), 44816890703380648},
      {"exp(-20)", NumericRuntime::nexp(-20, 1, e16), 20611536},
      {"exp(0)", NumericRuntime::nexp(0, 1, e12), static_cast<int64_t>(e12)},
      // ln(2.5) = 0.91629073187415506..., ln(0.01) = -4.60517018598809136..., ln(1).
      {"ln(2.5)", NumericRuntime::nln(25, 10, e16), 9162907318741551},
      {"ln(0.01)", NumericRuntime::nln(1, e2, e16), -46051701859880914},
      {"ln(1)", NumericRuntime::nln(1, 1, e16), 0},
      // log(1.500, 2.50) = 2.25985100456466331..., log(2, 8) and log(10, 1000) exactly, log(10, 0.001).
      {"log(1.500, 2.50)", NumericRuntime::nlog(1500, 1000, 250, e2, 11), 225985100456},
      {"log(2, 8)", NumericRuntime::nlog(2, 1, 8, 1, 14), 300000000000000},
      {"log(10, 1000)", NumericRuntime::nlog(10, 1, 1000, 1, 14), 300000000000000},
      {"log(10.0, 0.001)", NumericRuntime::nlog(100, 10, 1, 1000, 13), -30000000000000},
   };
   for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.call;
}

TEST(NumericLogarithmTest, ValuesOutsideTheDomainAndResultsBeyondSixtyFourBitsAreRefused) {
   struct Case {
      const char* call;
      std::function<void()> run;
      Sqlstate state;
   } cases[] = {
      {"sqrt(-0.01)", [] { NumericRuntime::nsqrtAt(-1, e2, e4); }, makeSqlstate("2201F")},
      {"ln(0)", [] { NumericRuntime::nln(0, e2, e16); }, makeSqlstate("2201E")},
      {"ln(-1)", [] { NumericRuntime::nln(-1, 1, e16); }, makeSqlstate("2201E")},
      {"log(0, 2)", [] { NumericRuntime::nlog(0, 1, 2, 1, 14); }, makeSqlstate("2201E")},
      {"log(2, -8)", [] { NumericRuntime::nlog(2, 1, -8, 1, 14); }, makeSqlstate("2201E")},
      {"log(1.00, 5)", [] { NumericRuntime::nlog(100, e2, 5, 1, 14); }, makeSqlstate("22012")},
      {"exp(26) at 8 places", [] { NumericRuntime::nexp(26, 1, e8); }, makeSqlstate("22003")},
      {"exp(1000)", [] { NumericRuntime::nexp(1000, 1, 1); }, makeSqlstate("22003")},
      {"log(1.01, 10^18) at 16 places", [] { NumericRuntime::nlog(101, e2, 1000000000000000000, 1, 16); }, makeSqlstate("22003")},
   };
   for (const Case& c : cases) {
      try {
         c.run();
         ADD_FAILURE() << c.call << ": no error";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, c.state) << c.call;
      }
   }
}

}
}
