// Tests of array slices: bounds clamped to the array's, dimensions left whole, slices without
// elements, slices of every element, and the slices that copy part of the elements into a new array.
#include "rts/runtime/value/ArrayRuntime.hpp"

#include "infra/util/RuntimeException.hpp"
#include "test/rts/runtime/RoleSessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

// Arrays parsed from literals are cut with sliceArray, and the outcome is sorted into three kinds:
// the given array itself, the empty array, or a new array with lower bounds of 1. The first two
// are recognised by comparing the value's words and by isEmpty, the third by its text from
// castToText. The fixture's session provides the allocator for parsing, slicing and printing.
Type arrayOf(TypeTag element) { return Type(static_cast<TypeTag>(static_cast<uint8_t>(element) + 1), true); }

class ArraySlice : public testing::Test {
   protected:
   RuntimeString read(TypeTag element, const std::string& text) {
      return ArrayRuntime::inputArray(query.resources.stringAllocator, arrayOf(element), kept(text));
   }
   // The bounds are a flat list of lower and upper per dimension, and the count passed is that of
   // the single bounds, not of the pairs. The last argument tells text elements from fixed-size
   // ones.
   RuntimeString slice(RuntimeString array, TypeTag element, const std::vector<int>& bounds) {
      return ArrayRuntime::sliceArray(query.resources.stringAllocator, array, static_cast<uint32_t>(bounds.size()), bounds.data(),
         element == TypeTag::Varchar);
   }
   // Gives the SQLSTATE, or a readable text when the slice succeeds, so that a missing error shows
   // up in the comparison.
   std::string errorOf(RuntimeString array, const std::vector<int>& bounds) {
      try {
         slice(array, TypeTag::Integer, bounds);
      } catch (const RuntimeException& error) {
         return toString(error.state);
      }
      return "no error";
   }

   test::RoleSession query{{"postgres"}};
   test::KeptTexts kept;
};

TEST_F(ArraySlice, SlicesOfEveryElementGiveTheArrayAndSlicesOfNoneTheEmptyArray) {
   struct Case {
      TypeTag element;
      std::string array;
      std::vector<int> bounds;
      bool whole;
   };
   // Bounds are clamped first: {-5, 90} on three elements becomes 1 to 3. With fewer pairs than
   // dimensions the remaining dimensions stay whole, so {1, 2} selects the full square. One
   // dimension without overlap empties the slice, and so does a pair for a dimension the array
   // does not have.
   const Case cases[] = {
      {TypeTag::Integer, "{1,2,3}", {1, 3}, true},
      {TypeTag::Integer, "{1,2,3}", {-5, 90}, true},
      {TypeTag::Integer, "{{1,2},{3,4}}", {1, 2}, true},
      {TypeTag::Integer, "{{1,2},{3,4}}", {0, 2, 1, 7}, true},
      {TypeTag::Varchar, "{a,\"a text longer than twelve bytes\"}", {1, 2}, true},
      {TypeTag::Integer, "{1,2,3}", {2, 1}, false},
      {TypeTag::Integer, "{1,2,3}", {4, 9}, false},
      {TypeTag::Integer, "{1,2,3}", {-3, 0}, false},
      {TypeTag::Integer, "{{1,2},{3,4}}", {1, 2, 3, 4}, false},
      {TypeTag::Integer, "{1,2,3}", {1, 3, 1, 1}, false},
      {TypeTag::Integer, "[5:6]={1,2}", {1, 4}, false},
      {TypeTag::Integer, "{}", {1, 1}, false},
      {TypeTag::Varchar, "{a,b}", {3, 3}, false},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.array);
      const RuntimeString array = read(c.element, c.array);
      const RuntimeString result = slice(array, c.element, c.bounds);
      if (c.whole) {
         // Comparing the words rather than the printed text shows that the given array came back
         // and not an equal copy stored elsewhere.
         EXPECT_EQ(result.words[0], array.words[0]);
         EXPECT_EQ(result.words[1], array.words[1]);
      } else {
         EXPECT_TRUE(ArrayRuntime::isEmpty(result));
      }
   }
   // The length-0 value has no dimension to slice.
   EXPECT_TRUE(ArrayRuntime::isEmpty(slice(RuntimeString(), TypeTag::Integer, {1, 1})));
}

TEST_F(ArraySlice, SlicesOfPartOfTheElementsAreNewArraysWithLowerBoundsOne) {
   struct Case {
      TypeTag element;
      std::string array;
      std::vector<int> bounds;
      std::string expected;
   };
   // Rows 2 to 3 and columns 1 to 2 of the three by three array pick the positions 3, 4, 6 and 7
   // counted from 0. Slicing [5:6] by {5, 6} selects every element but still needs a new array,
   // since the lower bound becomes 1. Text slices need new end offsets: "f" ends at 31 in its
   // source and at 12 + 4 + 1 + 1 = 18 in the result.
   const Case cases[] = {
      {TypeTag::Integer, "{1,2,3}", {2, 3}, "{2,3}"},
      {TypeTag::Integer, "{1,NULL,3}", {2, 9}, "{NULL,3}"},
      {TypeTag::Integer, "{{1,2},{3,4}}", {1, 2, 2, 2}, "{{2},{4}}"},
      {TypeTag::Integer, "{{1,2,3},{4,5,6},{7,8,9}}", {2, 3, 1, 2}, "{{4,5},{7,8}}"},
      {TypeTag::Integer, "{{1,2},{3,4}}", {2, 2}, "{{3,4}}"},
      {TypeTag::Integer, "[5:6]={1,2}", {5, 6}, "{1,2}"},
      {TypeTag::Integer, "[5:7]={1,2,3}", {6, 6}, "{2}"},
      {TypeTag::Varchar, "{a,\"a text longer than twelve bytes\",NULL,c}", {2, 4}, "{\"a text longer than twelve bytes\",NULL,c}"},
      {TypeTag::Varchar, "{abc,de,f}", {3, 3}, "{f}"},
      {TypeTag::Varchar, "{{a,b},{c,d}}", {1, 2, 2, 2}, "{{b},{d}}"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.array);
      const RuntimeString result = slice(read(c.element, c.array), c.element, c.bounds);
      // Bounds other than 1 would be printed in front, so the plain expected texts also check the
      // new lower bounds.
      const RuntimeString text = ArrayRuntime::castToText(query.resources.stringAllocator, arrayOf(c.element), result);
      EXPECT_EQ(std::string(text.data(), text.length()), c.expected);
   }
}

TEST_F(ArraySlice, AnOddBoundCountIsRefused) {
   // A single bound leaves its dimension without an upper one. The array is parsed before errorOf
   // is entered, so a parse error could not pass for the expected state.
   EXPECT_EQ(errorOf(read(TypeTag::Integer, "{1,2,3}"), {1}), "XX000");
}

}
}
