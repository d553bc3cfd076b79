// Tests of the square roots of the numeric run time: integer roots rounded to the nearest integer, numeric
// roots at the value's scale, and the refusal of negative values.
#include "rts/runtime/numeric/NumericRuntime.hpp"

#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace norda {
namespace {

TEST(NumericSquareRootTest, IntegerRootsRoundToTheNearestInteger) {
   struct Case {
      int64_t value, root;
   } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {6, 2}, {7, 3}, {25, 5}, {30, 5}, {31, 6},
                {std::numeric_limits<int64_t>::max(), 3037000500}};
   for (const Case& c : cases) {
      EXPECT_EQ(NumericRuntime::bisqrt(c.value), c.root) << c.value;
      if (c.value <= std::numeric_limits<int32_t>::max()) {
         EXPECT_EQ(NumericRuntime::isqrt(static_cast<int32_t>(c.value)), c.root) << c.value;
      }
   }
}

TEST(NumericSquareRootTest, NumericRootsKeepTheScaleOfTheirValue) {
   // 1.2500 at scale 4: 1.1180; 2.00 at scale 2: 1.41; the largest numeric(18,4) value.
   EXPECT_EQ(NumericRuntime::nsqrt(12500, 10000), 11180);
   EXPECT_EQ(NumericRuntime::nsqrt(200, 100), 141);
   EXPECT_EQ(NumericRuntime::nsqrt(999999999999999999, 10000), 100000000000);
   EXPECT_EQ(NumericRuntime::fsqrt(2.25), 1.5);
}

TEST(NumericSquareRootTest, NegativeValuesHaveNoRoot) {
   for (auto root : {+[] { NumericRuntime::bisqrt(-1); }, +[] { NumericRuntime::isqrt(-4); }, +[] { NumericRuntime::nsqrt(-1, 100); },
                     +[] { NumericRuntime::fsqrt(-0.5); }}) {
      try {
         root();
         ADD_FAILURE() << "no error";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, makeSqlstate("2201F"));
      }
   }
}

}
}
