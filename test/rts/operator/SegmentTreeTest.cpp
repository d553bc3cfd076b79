// Tests of the window segment tree against a naive fold: the shape of trees over row counts around the powers of 32,
// every node of every level against the fold of the rows it covers, built on the workers and on the calling thread
// alone, the arguments the generated folds receive, and
// an aggregator error in the middle of a build, in the calling thread or on the workers, which gives every byte back.
#include "rts/operator/SegmentTree.hpp"

#include "SegmentTreeTestSupport.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace norda {
namespace {

using test::TestAggregator;

// The state of a node: the sum and count of its rows' values, and its first and last row, with whether its rows
// came in order without a gap.
struct Node {
   int64_t sum;
   uint64_t count;
   uint64_t first;
   uint64_t last;
   bool ordered;
};

Node combine(const Node& left, const Node& right) {
   if (!left.count) return right;
   if (!right.count) return left;
   return {left.sum + right.sum, left.count + right.count, left.first, right.last, left.ordered && right.ordered && left.last + 1 == right.first};
}

class SegmentTreeTest : public testing::Test {
   protected:
   // Rows whose values are random; each row's pointer designates its value.
   void fill(uint64_t count) {
      std::mt19937_64 random(count);
      values.resize(count);
      rows.resize(count);
      for (uint64_t i = 0; i < count; ++i) {
         values[i] = static_cast<int64_t>(random() % 2001) - 1000;
         rows[i] = &values[i];
      }
   }
   // The naive fold of the rows [begin, end).
   Node naive(uint64_t begin, uint64_t end) const {
      Node node{0, 0, 0, 0, true};
      for (uint64_t row = begin; row < end; ++row) node = combine(node, Node{values[row], 1, row, row, true});
      return node;
   }
   uint64_t liveBytes() const { return resources->memory.currentUsage() - resources->memory.debugGetCurrentFreelistSize(); }

   // Both folds check what they are given: this fixture as the query state, no thread state, init set.
   void check(void* queryState, void* threadState, bool init) {
      EXPECT_EQ(queryState, this);
      EXPECT_EQ(threadState, nullptr);
      EXPECT_TRUE(init);
   }

   test::QueryEnvironment environment{4, 4};
   std::unique_ptr<test::LargeQueryResources> resources = std::make_unique<test::LargeQueryResources>(environment.transaction);
   std::vector<int64_t> values;
   std::vector<void*> rows;
   TestAggregator leaf{[this](void* queryState, void* threadState, void* target, const void* array, uint64_t begin, uint64_t end, bool init) {
      check(queryState, threadState, init);
      Node node{0, 0, 0, 0, true};
      auto rowsOf = static_cast<void* const*>(array);
      for (uint64_t row = begin; row < end; ++row) {
         EXPECT_EQ(rowsOf[row], rows[row]);
         node = combine(node, Node{*static_cast<const int64_t*>(rowsOf[row]), 1, row, row, true});
      }
      *static_cast<Node*>(target) = node;
   }};
   TestAggregator inner{[this](void* queryState, void* threadState, void* target, const void* array, uint64_t begin, uint64_t end, bool init) {
      check(queryState, threadState, init);
      Node node{0, 0, 0, 0, true};
      for (uint64_t i = begin; i < end; ++i) node = combine(node, static_cast<const Node*>(array)[i]);
      *static_cast<Node*>(target) = node;
   }};
   SegmentTreeDescription description{sizeof(Node), leaf.lambda(), inner.lambda()};
};

TEST_F(SegmentTreeTest, LevelsHoldTheFoldOfTheRowsTheirNodesCover) {
   struct Shape {
      uint64_t rows;
      std::vector<uint64_t> nodes;
   };
   const std::vector<Shape> shapes = {{1, {1}},          {31, {1}},          {32, {1, 1}},         {33, {2, 1}},
                                      {1023, {32, 1}},   {1024, {32, 1, 1}}, {1025, {33, 2, 1}},   {32768, {1024, 32, 1, 1}},
                                      {100000, {3125, 98, 4, 1}}, {700000, {21875, 684, 22, 1}}};
   for (const Shape& shape : shapes)
   for (const bool serial : {false, true}) {
      SCOPED_TRACE(testing::Message() << shape.rows << (serial ? " serial" : " on the workers"));
      fill(shape.rows);
      const uint64_t before = liveBytes();
      {
         SegmentTree tree(*resources, resources->memory, rows.data(), shape.rows, description, this, serial);
         ASSERT_EQ(SegmentTree::levelCount(shape.rows), shape.nodes.size());
         uint64_t covered = 32;
         for (uint32_t level = 0; level < shape.nodes.size(); ++level, covered *= 32) {
            ASSERT_EQ(SegmentTree::nodeCount(shape.rows, level), shape.nodes[level]);
            const auto* nodes = static_cast<const Node*>(tree.getLevels()[level]);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(nodes) % SegmentTree::nodeAlignment, 0u);
            for (uint64_t node = 0; node < shape.nodes[level]; ++node) {
               const Node expected = naive(node * covered, std::min(shape.rows, (node + 1) * covered));
               EXPECT_EQ(nodes[node].sum, expected.sum);
               EXPECT_EQ(nodes[node].count, expected.count);
               EXPECT_EQ(nodes[node].first, expected.first);
               EXPECT_EQ(nodes[node].last, expected.last);
               EXPECT_TRUE(nodes[node].ordered);
            }
         }
         // A moved tree hands its levels over; the source then holds nothing.
         void** levels = tree.getLevels();
         SegmentTree moved(std::move(tree));
         EXPECT_EQ(moved.getLevels(), levels);
         EXPECT_EQ(tree.getLevels(), nullptr);
      }
      EXPECT_EQ(liveBytes(), before);
   }
}

TEST_F(SegmentTreeTest, AnAggregatorErrorPropagatesAndGivesTheMemoryBack) {
   fill(5000);
   // The inner fold fails on the third node of level 1, when the leaves and two nodes above them exist.
   uint64_t calls = 0;
   TestAggregator failing{[&](void*, void*, void* target, const void*, uint64_t, uint64_t, bool) {
      if (++calls == 3) throw std::runtime_error("fold failed");
      *static_cast<Node*>(target) = Node{0, 0, 0, 0, true};
   }};
   const SegmentTreeDescription failingDescription{sizeof(Node), leaf.lambda(), failing.lambda()};
   const uint64_t before = liveBytes();
   EXPECT_THROW(SegmentTree(*resources, resources->memory, rows.data(), rows.size(), failingDescription, this, false), std::runtime_error);
   EXPECT_EQ(calls, 3u);
   EXPECT_EQ(liveBytes(), before);
}

TEST_F(SegmentTreeTest, AnErrorInALevelBuiltOnTheWorkersPropagatesAndGivesTheMemoryBack) {
   // A fold fails at one node of a level of more nodes than one claim takes: for the leaves at the node of that
   // first row, for the inner folds at the node whose first input is that node of the level below.
   struct Failure {
      uint64_t rows;
      bool leafFails;
      uint64_t begin;
   };
   const std::vector<Failure> failures = {{100000, true, 64000}, {100000, true, 99968}, {700000, false, 20800}};
   for (const Failure& failure : failures) {
      SCOPED_TRACE(testing::Message() << failure.rows << (failure.leafFails ? " leaf " : " inner ") << failure.begin);
      fill(failure.rows);
      auto fold = [&](bool leafFold) {
         return [&, leafFold](void*, void*, void* target, const void*, uint64_t begin, uint64_t, bool) {
            if (leafFold == failure.leafFails && begin == failure.begin) throw std::runtime_error("fold failed");
            *static_cast<Node*>(target) = Node{0, 0, 0, 0, true};
         };
      };
      TestAggregator failingLeaf{fold(true)}, failingInner{fold(false)};
      const SegmentTreeDescription failingDescription{sizeof(Node), failingLeaf.lambda(), failingInner.lambda()};
      const uint64_t before = liveBytes();
      EXPECT_THROW(SegmentTree(*resources, resources->memory, rows.data(), rows.size(), failingDescription, this, false), std::runtime_error);
      EXPECT_EQ(liveBytes(), before);
   }
}

}
}
