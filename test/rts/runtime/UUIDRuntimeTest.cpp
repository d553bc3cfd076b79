// Tests of the order of uuid values.
#include "rts/runtime/UUIDRuntime.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace norda {
namespace {

TEST(UUIDRuntimeTest, UuidsOrderByTheFirstWordThenTheSecondUnsigned) {
   struct Case {
      data128_t left;
      data128_t right;
      int order;
   };
   const uint64_t top = uint64_t{1} << 63;
   const Case cases[] = {
      {{5, 9}, {5, 9}, 0},
      {{1, ~uint64_t{0}}, {2, 0}, -1},
      {{top, 0}, {top - 1, ~uint64_t{0}}, 1},
      {{7, top}, {7, 1}, 1},
   };
   for (const Case& c : cases) {
      EXPECT_EQ(UUIDRuntime::compareUUID(c.left, c.right), c.order) << c.left.low << " " << c.left.high;
      EXPECT_EQ(UUIDRuntime::compareUUID(c.right, c.left), -c.order) << c.left.low << " " << c.left.high;
   }
}

}
}
