// Tests of the ordered selector's range sets against a sort of each frame's rows: walks of frames of every shape a
// window gives (sliding, growing, shrinking, jumping, empty, repeated), with and without excluded rows, under every
// value of the two incremental settings, the ranks the percentiles pick, and the comparisons a sliding selection
// saves by keeping its partial order.
#include "rts/operator/OrderedSelector.hpp"

#include "SortTestSupport.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/infra/util/SeedTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace norda {
namespace {

using test::readTuple;
using test::TestPredicate;
using test::TestTuple;

// A generated three-way comparison as run-time code sees it, counting its calls.
class CountingOrder {
   public:
   CountingOrder() { holder.entry = reinterpret_cast<const void*>(&call); }
   CountingOrder(const CountingOrder&) = delete;
   CountingOrder& operator=(const CountingOrder&) = delete;

   OrderedSelector::Order lambda() { return OrderedSelector::Order(Lambda(&holder)); }
   uint64_t getCalls() const { return calls; }

   private:
   static int32_t call(void* left, void* right, const LambdaHolder* holder) {
      auto* self = const_cast<CountingOrder*>(reinterpret_cast<const CountingOrder*>(holder));
      ++self->calls;
      const uint32_t a = readTuple(left).key, b = readTuple(right).key;
      return a < b ? -1 : a > b ? 1 : 0;
   }

   // First, so that the holder's address is the object's.
   LambdaHolder holder;
   uint64_t calls = 0;
};

// Sets both settings for the test's duration.
class IncrementalSettings {
   public:
   IncrementalSettings(bool incremental, bool reuse) {
      incrementalNthValue.setAnyValue(std::any(incremental));
      incrementalNthValueReuse.setAnyValue(std::any(reuse));
   }
   IncrementalSettings(const IncrementalSettings&) = delete;
   IncrementalSettings& operator=(const IncrementalSettings&) = delete;
   ~IncrementalSettings() {
      incrementalNthValue.resetToDefault();
      incrementalNthValueReuse.resetToDefault();
   }
};

// Rows whose keys have ties; arrival marks the rows the exclusion leaves out.
struct Rows {
   explicit Rows(uint64_t seed, uint32_t count) {
      std::mt19937_64 random(seed);
      for (uint32_t i = 0; i < count; ++i) stored.push_back({0, static_cast<uint32_t>(random() % (count / 3 + 1)), static_cast<uint32_t>(random() % 5 == 0)});
      for (TestTuple& tuple : stored) tuples.push_back(&tuple);
   }
   // The rows of [begin, end), less the excluded ones when asked, in the selector's order.
   std::vector<int64_t> sorted(int64_t begin, int64_t end, bool excluding) const {
      std::vector<int64_t> rows;
      for (int64_t row = begin; row < end; ++row)
         if (!excluding || !stored[static_cast<uint64_t>(row)].arrival) rows.push_back(row);
      std::stable_sort(rows.begin(), rows.end(), [&](int64_t a, int64_t b) { return stored[static_cast<uint64_t>(a)].key < stored[static_cast<uint64_t>(b)].key; });
      return rows;
   }
   std::vector<TestTuple> stored;
   std::vector<void*> tuples;
};

// The frames of a walk over rows [0, count): each shape a window's frames take from row to row.
std::vector<std::pair<int64_t, int64_t>> frameWalk(uint32_t count, std::mt19937_64& random) {
   const int64_t n = count;
   std::vector<std::pair<int64_t, int64_t>> frames;
   for (int64_t width : {1, 2, 3, 7, 40})
      for (int64_t row = 0; row + width <= n; ++row) frames.push_back({row, row + width});
   for (int64_t row = 0; row < n; ++row) frames.push_back({0, row + 1});
   for (int64_t row = 0; row < n; ++row) frames.push_back({row, n});
   // Frames that move by several rows, grow and shrink at once, repeat, or lie apart.
   for (int64_t row = 0; row + 20 <= n; row += 3) frames.push_back({row, std::min(n, row + 20 + row % 4)});
   for (int64_t i = 0; i < 3; ++i) frames.push_back({10, 30});
   frames.push_back({0, 10});
   frames.push_back({3, 12});
   frames.push_back({0, 10});
   frames.push_back({8, 20});
   frames.push_back({5, 5});
   frames.push_back({6, 6});
   frames.push_back({7, 2});
   for (int i = 0; i < 60; ++i) {
      const int64_t begin = static_cast<int64_t>(random() % count), end = begin + static_cast<int64_t>(random() % (count - begin + 1));
      frames.push_back({begin, end});
   }
   return frames;
}

TEST(OrderedSelectorRanges, FollowFramesAndSelectAsASortOfTheirRows) {
   test::TestSeed seed(41153);
   for (bool incremental : {true, false})
      for (bool reuse : {true, false}) {
         SCOPED_TRACE(testing::Message() << "incremental " << incremental << " reuse " << reuse);
         IncrementalSettings settings(incremental, reuse);
         std::mt19937_64 random(seed.value);
         const Rows rows(seed.value, 120);
         CountingOrder order, otherOrder;
         TestPredicate excluded{[](void* tuple, void*) { return readTuple(tuple).arrival != 0; }};
         const OrderedSelector::Exclusion exclusion(excluded.lambda());
         OrderedSelector selector;
         void** tuples = const_cast<void**>(rows.tuples.data());
         uint64_t step = 0;
         for (auto [begin, end] : frameWalk(120, random)) {
            ++step;
            // Now and then the set changes its exclusion or its order, or is filled by hand.
            const bool excluding = step % 97 < 60;
            CountingOrder& used = step % 89 == 0 ? otherOrder : order;
            if (step % 131 == 0) {
               selector.start(tuples, used.lambda());
               selector.add(0);
            }
            selector.selectRange(tuples, used.lambda(), excluding ? &exclusion : nullptr, begin, end);
            const std::vector<int64_t> expected = rows.sorted(begin, end, excluding);
            SCOPED_TRACE(testing::Message() << "step " << step << " frame [" << begin << ", " << end << ") excluding " << excluding);
            ASSERT_EQ(selector.size(), expected.size());
            const uint64_t size = expected.size();
            std::vector<uint64_t> ranks = {0, size / 2, size ? size - 1 : 0, size ? random() % size : 0};
            for (uint64_t k : ranks) {
               if (k >= size) continue;
               EXPECT_EQ(selector.selectNth(k), expected[k]) << "rank " << k;
               // The next rank, with the partition around k kept, as a continuous percentile reads it.
               EXPECT_EQ(selector.selectAbove(k, k + 1), k + 1 < size ? expected[k + 1] : -1) << "rank " << k + 1;
               EXPECT_EQ(selector.selectAbove(k, k), expected[k]) << "rank " << k;
            }
            // The middle rank once more, as the next row of a sliding median asks for it.
            if (size) {
               EXPECT_EQ(selector.selectNth(size / 2), expected[size / 2]);
            }
            EXPECT_EQ(selector.selectNth(size), -1);
         }
      }
}

TEST(OrderedSelectorRanges, PercentilesPickTheirRanks) {
   // Rows of ascending keys, so that a row's position is its rank; the exclusion leaves out rows 10 to 12.
   std::vector<TestTuple> stored;
   for (uint32_t i = 0; i < 13; ++i) stored.push_back({0, i, i >= 10});
   std::vector<void*> tuples;
   for (TestTuple& tuple : stored) tuples.push_back(&tuple);
   CountingOrder order;
   TestPredicate excluded{[](void* tuple, void*) { return readTuple(tuple).arrival != 0; }};
   const OrderedSelector::Exclusion exclusion(excluded.lambda());
   struct Case {
      int64_t begin, end;
      double fraction;
      int64_t disc, lower, upper;
      double weight;
   };
   const std::vector<Case> cases = {
      {0, 4, 0, 0, 0, 0, 0},     {0, 4, 0.25, 0, 0, 1, 0.75}, {0, 4, 0.5, 1, 1, 2, 0.5}, {0, 4, 1, 3, 3, 3, 0}, {0, 5, 0.5, 2, 2, 2, 0},
      {7, 8, 0.5, 7, 7, 7, 0},   {7, 8, 1, 7, 7, 7, 0},       {3, 3, 0.5, -1, -1, -1, 0}, {10, 13, 0.5, -1, -1, -1, 0},
      {8, 13, 0.5, 8, 8, 9, 0.5}};
   OrderedSelector selector;
   // The selections over a range of bound rows, as generated code calls them, pick the same rows.
   OrderedSelector bound;
   bound.bind(tuples.data(), order.lambda(), &exclusion);
   for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "[" << c.begin << ", " << c.end << ") fraction " << c.fraction);
      selector.selectRange(tuples.data(), order.lambda(), &exclusion, c.begin, c.end);
      EXPECT_EQ(selector.percentileDiscOfSet(c.fraction), c.disc);
      int64_t lower = 0, upper = 0;
      double weight = -1;
      selector.percentileContOfSet(c.fraction, lower, upper, weight);
      EXPECT_EQ(lower, c.lower);
      EXPECT_EQ(upper, c.upper);
      EXPECT_EQ(weight, c.weight);
      const auto begin = static_cast<uint64_t>(c.begin), end = static_cast<uint64_t>(c.end);
      EXPECT_EQ(bound.selectPercentileDisc(begin, end, c.fraction), c.disc);
      lower = upper = 0;
      weight = -1;
      bound.selectPercentileCont(begin, end, c.fraction, &lower, &upper, &weight);
      EXPECT_EQ(lower, c.lower);
      EXPECT_EQ(upper, c.upper);
      EXPECT_EQ(weight, c.weight);
   }
   // A fraction outside [0, 1], NaN too, is refused.
   for (double fraction : {-0.25, 1.5, std::numeric_limits<double>::quiet_NaN()}) {
      int64_t lower = 0, upper = 0;
      double weight = 0;
      for (bool discrete : {true, false}) {
         try {
            if (discrete)
               bound.selectPercentileDisc(0, 4, fraction);
            else
               bound.selectPercentileCont(0, 4, fraction, &lower, &upper, &weight);
            ADD_FAILURE() << "no error for " << fraction;
         } catch (const RuntimeException& error) {
            EXPECT_EQ(error.state, makeSqlstate("22003")) << fraction;
         }
      }
   }
}

TEST(OrderedSelectorRanges, ASlidingSelectionKeepsItsPartialOrder) {
   test::TestSeed seed(4115);
   const Rows rows(seed.value, 3000);
   void** tuples = const_cast<void**>(rows.tuples.data());
   // The median of 500-row frames sliding over the rows, with the partial order kept and rebuilt every time.
   auto slide = [&](bool incremental) {
      IncrementalSettings settings(incremental, true);
      CountingOrder order;
      OrderedSelector selector;
      for (int64_t begin = 0; begin + 500 <= 3000; ++begin) {
         selector.selectRange(tuples, order.lambda(), nullptr, begin, begin + 500);
         EXPECT_EQ(selector.selectNth(250), rows.sorted(begin, begin + 500, false)[250]) << "frame at " << begin;
      }
      return order.getCalls();
   };
   const uint64_t kept = slide(true), rebuilt = slide(false);
   EXPECT_LT(kept, rebuilt);
}

}
}
