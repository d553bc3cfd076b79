// Tests of the array builders: the exact bytes of text arrays and of arrays of 2-byte values,
// the empty array, and shapes that do not hold the values.
#include "rts/runtime/value/ArrayRuntime.hpp"

#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

// The results of constructStringArray and constructArray are compared byte for byte, which fixes
// the layout that readers of arrays depend on. Numbers are stored with the lowest byte first, and
// the NULL bitmap follows the slots or end offsets. bytesOf turns the string form into a vector so
// that it can be compared with a byte list. Shapes that do not fit the values must throw.
std::vector<uint8_t> bytesOf(const std::string& value) { return {value.begin(), value.end()}; }

TEST(ArrayRuntime, TextArraysHoldEndOffsetsThenTheBytes) {
   struct Case {
      const char* name;
      std::vector<std::string> values;
      std::vector<uint8_t> expected;
   };
   // End offsets count from the start of the array. For "ab" and "c" the texts begin at 12 + 2 * 4
   // + 1 = 21, so they end at 23 and 24. An element starts where the previous one ends.
   const Case cases[] = {
      {"no values: the empty array", {}, {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"ab and c", {"ab", "c"}, {1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 23, 0, 0, 0, 24, 0, 0, 0, 0, 'a', 'b', 'c'}},
      {"an empty text repeats the offset", {"", "x"}, {1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 21, 0, 0, 0, 22, 0, 0, 0, 0, 'x'}},
   };
   for (const Case& c : cases) EXPECT_EQ(bytesOf(ArrayRuntime::constructStringArray(c.values)), c.expected) << c.name;
   // Nine elements take two bitmap bytes.
   std::string nine = ArrayRuntime::constructStringArray(std::vector<std::string>(9, "z"));
   EXPECT_EQ(nine.size(), 12u + 36 + 2 + 9);
   EXPECT_EQ(nine.substr(12 + 36, 2), std::string(2, '\0'));
}

TEST(ArrayRuntime, ArraysOfTwoByteValuesTakeTheirShape) {
   EXPECT_EQ(ArrayRuntime::constructArray({3, 5}, {0}, {2}),
      (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 3, 0, 5, 0, 0}));
   // The header holds lower bound and length pairs, (1, 2) and then (-1, 2), with -1 as four 0xFF
   // bytes. The values follow row by row, two bytes each, and one bitmap byte closes the 29 bytes.
   std::vector<uint8_t> square = ArrayRuntime::constructArray({1, 2, 3, 4}, {1, -1}, {2, 2});
   EXPECT_EQ(square, (std::vector<uint8_t>{2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 0}));
}

TEST(ArrayRuntime, AShapeThatDoesNotHoldTheValuesIsRefused) {
   struct Case {
      const char* name;
      std::vector<int16_t> values;
      std::vector<int32_t> lowerBounds;
      std::vector<uint32_t> lengths;
   };
   // Each length needs a lower bound, and the product must equal the number of values: {2, 2} asks
   // for 4 where 2 are given. The last case passes no values, so a product wrapped to 0 would seem
   // to match.
   const Case cases[] = {
      {"too few lower bounds", {1, 2}, {}, {2}},
      {"lengths multiply to more", {1, 2}, {1, 1}, {2, 2}},
      {"lengths multiply to fewer", {1, 2}, {1}, {1}},
      // 2^64 elements would wrap to none.
      {"a product that wraps", {}, {1, 1, 1, 1}, {65536, 65536, 65536, 65536}},
   };
   for (const Case& c : cases) {
      try {
         ArrayRuntime::constructArray(c.values, c.lowerBounds, c.lengths);
         ADD_FAILURE() << c.name;
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), "XX000") << c.name;
      }
   }
}

}
}
