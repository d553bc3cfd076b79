// Tests of the monotonic timestamps.
#include "infra/osdep/Timestamp.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

TEST(TimestampTest, ArithmeticAndComparison) {
   Timestamp a(1000000000);
   Timestamp b = a + std::chrono::nanoseconds(1500000);
   EXPECT_EQ((b - a).count(), 1500000);
   // The difference is signed, so subtracting the later time gives a negative count and does not
   // wrap around.
   EXPECT_EQ((a - b).count(), -1500000);
   // delta gives milliseconds as a floating-point number: 1500000 ns are 1.5.
   EXPECT_DOUBLE_EQ(b.delta(a), 1.5);
   EXPECT_TRUE(a < b);
   EXPECT_TRUE(a <= b);
   EXPECT_TRUE(a <= a);
   EXPECT_FALSE(a == b);
   EXPECT_FALSE(b < a);
}

TEST(TimestampTest, ReadingsNeverGoBackwards) {
   Timestamp previous = Timestamp::now();
   FastTimestamp previousFast = FastTimestamp::now();
   for (int i = 0; i < 10000; ++i) {
      Timestamp now = Timestamp::now();
      FastTimestamp fast = FastTimestamp::now();
      // Equal readings are allowed, as two calls can fall within one step of the clock.
      ASSERT_TRUE(previous <= now);
      ASSERT_GE((fast - previousFast).count(), 0);
      previous = now;
      previousFast = fast;
   }
}

TEST(TimestampTest, FastReadingsAreWholeMilliseconds) {
   FastTimestamp first = FastTimestamp::now();
   for (int i = 0; i < 1000; ++i) {
      FastTimestamp now = FastTimestamp::now();
      // One millisecond is 1000000 ns, so a remainder of 0 means that no finer part is left in the
      // reading.
      EXPECT_EQ(now.nanoseconds() % 1000000, 0);
      EXPECT_EQ((now - first).count() % 1000000, 0);
   }
   // 5000000 ns less 2000000 ns are 3000000 ns, which is 3.0 ms.
   EXPECT_DOUBLE_EQ(FastTimestamp(5000000).delta(FastTimestamp(2000000)), 3.0);
}

}
}
