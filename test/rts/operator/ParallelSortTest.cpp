// Tests of the parallel sort of row pointers against std::sort: empty and single ranges, sizes on both sides of
// the split threshold, all rows equal, many ties and few, and an error of the comparator inside a split task.
#include "rts/operator/ParallelSort.hpp"

#include "SortTestSupport.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/infra/util/SeedTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace norda {
namespace {

using test::readTuple;
using test::TestTuple;

class ParallelSortTest : public testing::Test {
   protected:
   // Rows of keys below distinct in random order, their pointers in arrival order.
   void fill(uint32_t count, uint32_t distinct, uint64_t seedValue) {
      std::mt19937 random(static_cast<uint32_t>(seedValue));
      rows.resize(count);
      pointers.clear();
      for (uint32_t i = 0; i < count; ++i) {
         test::writeTuple(&rows[i], {0, static_cast<uint32_t>(random() % distinct), i});
         pointers.push_back(&rows[i]);
      }
   }

   test::QueryEnvironment environment{4, 4};
   std::unique_ptr<test::LargeQueryResources> resources = std::make_unique<test::LargeQueryResources>(environment.transaction);
   std::vector<TestTuple> rows;
   std::vector<void*> pointers;
};

TEST_F(ParallelSortTest, SortsLikeTheStandardSort) {
   test::TestSeed seed(71);
   struct Case {
      uint32_t rows, distinct;
   };
   const Case cases[] = {{0, 1}, {1, 1}, {99999, 1000000}, {100000, 1000000}, {300000, 1}, {400000, 3}, {1000000, 1000}, {1000000, 1u << 30}};
   for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.rows << " rows of " << c.distinct << " keys");
      fill(c.rows, c.distinct, seed.value);
      std::atomic<uint64_t> comparisons{0};
      test::TestPredicate less{[&](void* left, void* right) {
         comparisons.fetch_add(1, std::memory_order_relaxed);
         return test::lessByGroupAndKey(left, right);
      }};
      std::vector<uint32_t> expected;
      for (const TestTuple& row : rows) expected.push_back(row.key);
      std::sort(expected.begin(), expected.end());
      {
         ParallelSort sorter(*resources, less.lambda());
         sorter.sort(pointers.data(), pointers.data() + pointers.size());
      }
      if (c.rows < 2) {
         EXPECT_EQ(comparisons.load(), 0u);
      }
      std::vector<bool> seen(c.rows);
      for (uint32_t i = 0; i < c.rows; ++i) {
         const TestTuple row = readTuple(pointers[i]);
         ASSERT_EQ(row.key, expected[i]) << i;
         ASSERT_FALSE(seen[row.arrival]) << i;
         seen[row.arrival] = true;
      }
   }
}

// An error of the comparator in any task reaches the caller once every task has finished.
TEST_F(ParallelSortTest, ComparatorErrorsReachTheCaller) {
   fill(500000, 1000000, 5);
   std::atomic<uint64_t> comparisons{0};
   test::TestPredicate failing{[&](void* left, void* right) {
      if (comparisons.fetch_add(1, std::memory_order_relaxed) == 2000000) throw RuntimeException(makeSqlstate("22012"), LocalizedString("test", "failed"));
      return test::lessByGroupAndKey(left, right);
   }};
   try {
      ParallelSort sorter(*resources, failing.lambda());
      sorter.sort(pointers.data(), pointers.data() + pointers.size());
      FAIL() << "no error";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(error.state, makeSqlstate("22012"));
   }
}

}
}
