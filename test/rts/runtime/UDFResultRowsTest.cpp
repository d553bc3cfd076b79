// Tests of the row collection of table variables: removing a row moves the last one into its place, the
// rows before it stay where they were, and the freed memory is reused by the next append.
#include "rts/runtime/UDFResultRows.hpp"

#include "QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace norda {
namespace {

class UDFResultRowsTest : public testing::Test {
   protected:
   UDFResultRowsTest() { UDFResultRows::initialize(&rows, &resources, sizeof(uint64_t)); }
   ~UDFResultRowsTest() override { UDFResultRows::release(&rows); }

   void fill(uint64_t count) {
      for (uint64_t value = 0; value < count; ++value) UDFResultRows::append(&rows, &value);
   }
   std::vector<uint64_t> contents() const {
      std::vector<uint64_t> values;
      for (uint64_t i = 0; i < UDFResultRows::getCount(&rows); ++i) values.push_back(*static_cast<const uint64_t*>(UDFResultRows::getRow(&rows, i)));
      return values;
   }

   test::QueryEnvironment environment{4, 3};
   test::SmallQueryResources resources{environment.transaction};
   UDFResultRows rows;
};

TEST_F(UDFResultRowsTest, RemovingFromTheHighestIndexDownKeepsTheOtherRows) {
   struct Case {
      uint64_t count;
      std::vector<uint64_t> removed;  // in the order of removal
      std::vector<uint64_t> left;
   };
   const std::vector<Case> cases = {
      {4, {3, 1}, {0, 2}},
      {4, {1}, {0, 3, 2}},
      {4, {3}, {0, 1, 2}},
      {1, {0}, {}},
      {5, {4, 3, 2, 1, 0}, {}},
      // More rows than the first allocation holds: 38 moves into 20's place, then 37 into 0's.
      {40, {39, 20, 0}, [] {
          std::vector<uint64_t> left = {37};
          for (uint64_t value = 1; value < 37; ++value) left.push_back(value == 20 ? 38 : value);
          return left;
       }()},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.count) + " rows");
      UDFResultRows::clear(&rows);
      fill(c.count);
      for (uint64_t index : c.removed) UDFResultRows::removeRow(&rows, index);
      EXPECT_EQ(contents(), c.left);
   }
}

TEST_F(UDFResultRowsTest, AnAppendAfterARemovalTakesTheFreedSlot) {
   fill(3);
   UDFResultRows::removeRow(&rows, 0);
   const uint64_t value = 7;
   UDFResultRows::append(&rows, &value);
   EXPECT_EQ(contents(), (std::vector<uint64_t>{2, 1, 7}));
}

}
}
