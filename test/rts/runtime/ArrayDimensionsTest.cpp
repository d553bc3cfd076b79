// Tests of the shape functions of arrays: the empty array and the length-0 value against the
// dimension functions, bounds other than 1, the dimension text, and subscript access to fixed-size
// and text elements including NULL elements and subscripts out of range.
#include "rts/runtime/value/ArrayRuntime.hpp"

#include "test/rts/runtime/RoleSessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace norda {
namespace {

// Byte images from constructArray and constructStringArray, some patched by hand, are handed to
// the functions that read an array's shape or one element. An image starts with the number of
// dimensions, followed by a lower bound and a length for each, then the slots and the NULL bitmap.
// viewOf presents such bytes as a RuntimeString, and the tests keep the vector alive while that
// string is read. Special attention goes to two values without ordinary elements, the empty array
// and the length-0 value, which give different answers.
RuntimeString viewOf(const std::vector<uint8_t>& bytes) {
   return RuntimeString::view(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
}

TEST(ArrayDimensions, DimensionFunctionsReadTheShapeAndAreNullForTheEmptyArray) {
   const std::vector<uint8_t> empty = ArrayRuntime::constructArray({}, {1}, {0});
   const std::vector<uint8_t> shifted = ArrayRuntime::constructArray({1, 2, 3}, {2}, {3});
   const std::vector<uint8_t> square = ArrayRuntime::constructArray({1, 2, 3, 4, 5, 6}, {-1, 1}, {3, 2});
   // Only a dimension count of 0, with no bounds after it; it must answer exactly like the
   // length-0 value.
   const std::vector<uint8_t> noDimension{0, 0, 0, 0};
   struct Case {
      const char* name;
      RuntimeString array;
      bool ndimsNull;
      uint32_t ndims;
      // The product of the lengths, 3 * 2 = 6 for the square. Without dimensions the product has
      // no factors and is 1, whereas the empty array has one dimension of length 0 and gives 0.
      uint64_t elementCount;
      // Per dimension argument 0 to 3: whether the result is NULL, else length, lower and upper bound.
      bool isNull[4];
      // Bounds come back as uint32_t, so -1 is expected as uint32_t(-1). The upper bound is lower
      // + length - 1, here -1 + 3 - 1 = 1. Entries for NULL results are not compared.
      uint32_t length[4], lower[4], upper[4];
   };
   // Dimensions count from 1, so argument 0 gives NULL in each case, as does an argument above the
   // number of dimensions.
   const Case cases[] = {
      {"the empty array", viewOf(empty), true, 0, 0, {true, true, true, true}, {}, {}, {}},
      {"the length-0 value", RuntimeString(), false, 0, 1, {true, true, true, true}, {}, {}, {}},
      {"zero dimensions", viewOf(noDimension), false, 0, 1, {true, true, true, true}, {}, {}, {}},
      {"[2:4]", viewOf(shifted), false, 1, 3, {true, false, true, true}, {0, 3}, {0, 2}, {0, 4}},
      {"[-1:1][1:2]", viewOf(square), false, 2, 6, {true, false, false, true}, {0, 3, 2}, {0, uint32_t(-1), 1}, {0, 1, 2}},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      bool isNull = false;
      EXPECT_EQ(ArrayRuntime::ndims(c.array, isNull), c.ndims);
      EXPECT_EQ(isNull, c.ndimsNull);
      EXPECT_EQ(ArrayRuntime::elementCount(c.array), c.elementCount);
      for (uint32_t d = 0; d < 4; ++d) {
         SCOPED_TRACE(d);
         bool lengthNull = false, lowerNull = false, upperNull = false;
         const uint32_t length = ArrayRuntime::length(c.array, d, lengthNull);
         const uint32_t lower = ArrayRuntime::lowerBound(c.array, d, lowerNull);
         const uint32_t upper = ArrayRuntime::upperBound(c.array, d, upperNull);
         EXPECT_EQ(lengthNull, c.isNull[d]);
         EXPECT_EQ(lowerNull, c.isNull[d]);
         EXPECT_EQ(upperNull, c.isNull[d]);
         if (c.isNull[d]) continue;
         EXPECT_EQ(length, c.length[d]);
         EXPECT_EQ(lower, c.lower[d]);
         EXPECT_EQ(upper, c.upper[d]);
      }
   }
}

TEST(ArrayDimensions, OnlyTheExactEmptyBytesAreEmpty) {
   EXPECT_TRUE(ArrayRuntime::isEmpty(viewOf(ArrayRuntime::constructArray({}, {1}, {0}))));
   // This array has no elements either, but its lower bound of 2 makes its bytes differ from the
   // empty array's.
   EXPECT_FALSE(ArrayRuntime::isEmpty(viewOf(ArrayRuntime::constructArray({}, {2}, {0}))));
   EXPECT_FALSE(ArrayRuntime::isEmpty(viewOf(ArrayRuntime::constructArray({7}, {1}, {1}))));
   EXPECT_FALSE(ArrayRuntime::isEmpty(RuntimeString()));
   const RuntimeString empty = ArrayRuntime::getEmptyArrayRepresentation();
   EXPECT_TRUE(empty.isInline());
   // The length 12 must be given because the literal contains zero bytes and would otherwise end
   // after the first character. The bytes read as one dimension, lower bound 1, length 0.
   EXPECT_EQ(std::string(empty.data(), empty.length()), std::string("\1\0\0\0\1\0\0\0\0\0\0\0", 12));
   EXPECT_EQ(ArrayRuntime::getEmptyArrayString(), std::string(empty.data(), empty.length()));
}

TEST(ArrayDimensions, DimensionTextGivesLowerBoundAndLength) {
   test::RoleSession query{{"postgres"}};
   const std::vector<uint8_t> shifted = ArrayRuntime::constructArray({1, 2, 3}, {2}, {3});
   const std::vector<uint8_t> square = ArrayRuntime::constructArray({1, 2, 3, 4, 5, 6}, {-1, 1}, {3, 2});
   struct Case {
      RuntimeString array;
      std::string expected;
   };
   // Each dimension is printed as lower and upper bound: lower bound 2 with length 3 gives [2:4].
   // The length-0 value yields an empty text that is not NULL, unlike the empty array below.
   const Case cases[] = {{viewOf(shifted), "[2:4]"}, {viewOf(square), "[-1:1][1:2]"}, {RuntimeString(), ""}};
   for (const Case& c : cases) {
      bool isNull = false;
      RuntimeString text = ArrayRuntime::dims(query.resources.stringAllocator, c.array, isNull);
      EXPECT_FALSE(isNull);
      EXPECT_EQ(std::string(text.data(), text.length()), c.expected);
   }
   bool isNull = false;
   RuntimeString none = ArrayRuntime::dims(query.resources.stringAllocator, viewOf(ArrayRuntime::constructArray({}, {1}, {0})), isNull);
   EXPECT_TRUE(isNull);
   EXPECT_EQ(none.length(), 0u);
}

TEST(ArrayDimensions, SubscriptsReachFixedSizeSlotsOrNull) {
   std::vector<uint8_t> values = ArrayRuntime::constructArray({10, 20, 30}, {1}, {3});
   const std::vector<uint8_t> square = ArrayRuntime::constructArray({1, 2, 3, 4, 5, 6}, {-1, 1}, {3, 2});
   // The bitmap is the last byte of this image, and bit 2 belongs to the third element.
   values.back() = 0x04;  // element 3 is NULL
   struct Case {
      const char* name;
      const std::vector<uint8_t>& array;
      std::vector<int> subscripts;
      int expected;  // 0: null address
   };
   // In [-1:1][1:2] the subscripts {0, 2} give (0 + 1) * 2 + (2 - 1) = 3, the fourth value. The
   // far-below case needs a check per dimension: its distance from -1 is 2147483649 as an unsigned
   // number, and twice that wraps to 2 in 32 bits, which would look like a valid position. The
   // constant is written as a subtraction because 2147483648 does not fit an int.
   const Case cases[] = {
      {"second", values, {2}, 20},    {"below the lower bound", values, {0}, 0}, {"past the end", values, {4}, 0},
      {"NULL element", values, {3}, 0}, {"too many subscripts", values, {1, 1}, 0}, {"no subscript", values, {}, 0},
      {"row-major", square, {0, 2}, 4}, {"negative lower bound", square, {-1, 1}, 1}, {"far below", square, {-2147483647 - 1, 1}, 0},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const void* slot = ArrayRuntime::accessArray(viewOf(c.array), 2, static_cast<uint32_t>(c.subscripts.size()), c.subscripts.data(), nullptr);
      if (!c.expected) {
         EXPECT_EQ(slot, nullptr);
         continue;
      }
      ASSERT_NE(slot, nullptr);
      int16_t value;
      // Copying the bytes avoids relying on the slot's alignment.
      std::memcpy(&value, slot, sizeof value);
      EXPECT_EQ(value, c.expected);
   }
   // Zero subscripts match the zero dimensions and the element count is 1, yet there is no slot to
   // point to.
   EXPECT_EQ(ArrayRuntime::accessArray(RuntimeString(), 2, 0, nullptr, nullptr), nullptr);
}

TEST(ArrayDimensions, SubscriptsReachTextElementsWithTheirLength) {
   std::string texts = ArrayRuntime::constructStringArray({"a", "", "bc"});
   // Byte 24 is the bitmap, after 12 header bytes and three 4-byte end offsets; bit 1 is the
   // second element. That element was an empty text, so only this bit tells NULL from empty.
   texts[24] = 0x02;  // the middle element is NULL
   const RuntimeString array = RuntimeString::view(texts.data(), static_cast<uint32_t>(texts.size()));
   struct Case {
      int subscript;
      const char* expected;  // null: null address
   };
   const Case cases[] = {{1, "a"}, {2, nullptr}, {3, "bc"}, {4, nullptr}};
   for (const Case& c : cases) {
      SCOPED_TRACE(c.subscript);
      // Starting from 99 shows that accessArray itself writes 0 when it returns a null address.
      uint32_t length = 99;
      const void* bytes = ArrayRuntime::accessArray(array, 4, 1, &c.subscript, &length);
      if (!c.expected) {
         EXPECT_EQ(bytes, nullptr);
         EXPECT_EQ(length, 0u);
         continue;
      }
      ASSERT_NE(bytes, nullptr);
      EXPECT_EQ(std::string(static_cast<const char*>(bytes), length), c.expected);
   }
}

}
}
