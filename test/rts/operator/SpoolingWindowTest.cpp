// Tests of the spooling window: percentiles over the partitions of input spooled and sorted within a memory budget,
// against a direct computation, and every row passed on once with its partition's results.
#include "rts/operator/SpoolingWindow.hpp"

#include "SpoolingTestSupport.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/segment/DatabasePartition.hpp"

#include "test/infra/util/SeedTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace norda {
namespace {

// An input row; a null value has isNull set.
struct Row {
   int64_t partition;
   // Set in null rows too, where it still orders the nulls among themselves.
   int64_t value;
   // Unique within an input; makeRows uses the index before shuffling, and the test uses it to
   // find rows delivered twice.
   uint64_t sequence;
   // A full 8 bytes, so that the row has no padding and its 32 bytes are all defined when copied
   // into a tuple.
   uint64_t isNull;
};

Row rowAt(const void* tuple) {
   Row row;
   std::memcpy(&row, tuple, sizeof(row));
   return row;
}

// Compares instead of subtracting, as a difference could overflow.
int order(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// By partition, nulls first, then by value.
int comparePartitionByOrderBy(void*, const void* left, const void* right, bool&, const LambdaHolder*) {
   Row l = rowAt(left), r = rowAt(right);
   if (int k = order(l.partition, r.partition)) return k;
   // Puts a partition's nulls in front of its values, so the non-null rows are one contiguous
   // stretch: null, -5, 3.
   if (l.isNull != r.isNull) return l.isNull ? -1 : 1;
   return order(l.value, r.value);
}

int comparePartitionBy(void*, const void* left, const void* right, bool& isNull, const LambdaHolder*) {
   Row l = rowAt(left);
   // Reports whether the left row's value is null, apart from the comparison, which looks at the
   // partition alone.
   isNull = l.isNull != 0;
   return order(l.partition, rowAt(right).partition);
}

// The slot of an aggregate indexes the result array, so a test may add at most this many to one
// window.
constexpr uint32_t maxAggregates = 8;
// The result row: one value per aggregate, NaN for null.
struct Results {
   double values[maxAggregates];
};

// What the consumer and the aggregates saw.
struct Seen {
   struct Output {
      Row row;
      Results results;
   };
   std::vector<Output> outputs;
   struct Call {
      uint32_t aggregate;
      // Only the addresses are recorded. The tests read the rows through them after run, while the
      // window still exists.
      const void* lower;
      const void* upper;
      bool same;
      double fraction;
      uint64_t lowerPosition;
      bool allNull;
   };
   std::vector<Call> calls;
   void* threadState = nullptr;
};

// The state of one aggregate.
struct AggregateState {
   // Index of the aggregate's value in Results and its number in the recorded calls, given in the
   // order of adding.
   uint32_t slot;
   bool continuous;
   Seen* seen;
};

void aggregate(void* state, const void* lower, const void* upper, bool same, double fraction, uint64_t lowerPosition,
   bool allNull, void* result, const LambdaHolder*) {
   auto& aggregateState = *static_cast<AggregateState*>(state);
   aggregateState.seen->calls.push_back({aggregateState.slot, lower, upper, same, fraction, lowerPosition, allNull});
   double value = std::nan("");
   // A partition without values keeps NaN, the tests' mark for a null result.
   if (!allNull) {
      value = static_cast<double>(rowAt(lower).value);
      // A discrete percentile is the lower row's value as it stands. A continuous one
      // interpolates, unless both rows are the same. The fraction argument acts as the exact row
      // position here: for 7 and 9 at position 0.5 with lower position 0, the result is 7 + 0.5 *
      // 2 = 8.
      if (aggregateState.continuous && !same)
         value += (fraction - static_cast<double>(lowerPosition)) * static_cast<double>(rowAt(upper).value - rowAt(lower).value);
   }
   // Writes its own slot alone, since the other aggregates share this result row.
   static_cast<Results*>(result)->values[aggregateState.slot] = value;
}

// An aggregate that fails.
void failingAggregate(void*, const void*, const void*, bool, double, uint64_t, bool, void*, const LambdaHolder*) {
   throw RuntimeException(makeSqlstate("22003"), LocalizedString("test", "aggregate failed"));
}

void consume(void* state, void* threadState, const void* tuple, void* result, const LambdaHolder*) {
   // The state is the address of seen that create passes to initialize.
   Seen& seen = *static_cast<Seen*>(state);
   seen.threadState = threadState;
   Seen::Output output;
   output.row = rowAt(tuple);
   // Copied, because the result row belongs to the window and not to the consumer.
   std::memcpy(&output.results, result, sizeof(Results));
   seen.outputs.push_back(output);
}

// The percentile of the non-null values of a partition, computed directly.
std::optional<double> percentile(std::vector<int64_t> values, double fraction, bool continuous) {
   if (values.empty()) return std::nullopt;
   std::sort(values.begin(), values.end());
   const uint64_t n = values.size();
   if (!continuous) {
      // For n = 4, a fraction of 0.5 gives ceil(2) - 1 = 1, the second value. A fraction of 0
      // gives -1, which max raises to 0 before the cast, since converting a negative double to an
      // unsigned integer is undefined.
      const uint64_t position = static_cast<uint64_t>(std::max(std::ceil(static_cast<double>(n) * fraction) - 1, 0.0));
      return static_cast<double>(values[position]);
   }
   // Four values at 0.5 give position 1.5, halfway between the indexes 1 and 2. With a fraction of
   // at most 1 the upper index stays within n - 1.
   const double position = static_cast<double>(n - 1) * fraction;
   const auto lower = static_cast<uint64_t>(std::floor(position)), upper = static_cast<uint64_t>(std::ceil(position));
   return static_cast<double>(values[lower]) +
          (position - static_cast<double>(lower)) * static_cast<double>(values[upper] - values[lower]);
}

struct AggregateSpec {
   double fraction;
   bool continuous;
};

class SpoolingWindowTest : public testing::Test {
   protected:
   SpoolingWindowTest() {
      sortHolder.entry = reinterpret_cast<const void*>(&comparePartitionByOrderBy);
      partitionHolder.entry = reinterpret_cast<const void*>(&comparePartitionBy);
      consumerHolder.entry = reinterpret_cast<const void*>(&consume);
      aggregateHolder.entry = reinterpret_cast<const void*>(&aggregate);
   }
   ~SpoolingWindowTest() override {
      if (window) SpoolingWindow::destroy(*window);
   }

   // Unlike the sort fixture's create, this does not destroy an earlier window; a caller that
   // creates twice has to destroy the first one itself.
   SpoolingWindow& create(const std::vector<AggregateSpec>& specs, uint64_t memory, uint32_t fanIn = 2) {
      SpoolingWindow::initialize(storage.get(), query.resources, fanIn, sizeof(Results),
         TypedLambda<void(void*, void*, const void*, void*)>(Lambda(&consumerHolder)),
         SpoolingWindow::CompareLambda(Lambda(&sortHolder)), SpoolingWindow::CompareLambda(Lambda(&partitionHolder)), &seen,
         memory);
      window = &storage.get();
      states.clear();
      // The window is given pointers to these elements. Without the reserve, a later push_back
      // could move them and leave those pointers dangling.
      states.reserve(specs.size());
      for (uint32_t i = 0; i < specs.size(); ++i) {
         states.push_back({i, specs[i].continuous, &seen});
         window->addOrderedSetAggregate(specs[i].fraction,
            specs[i].continuous ? SpoolingWindow::WindowType::Continuous : SpoolingWindow::WindowType::Discrete,
            SpoolingWindow::AggregateFunction(Lambda(&aggregateHolder)), &states.back());
      }
      return *window;
   }
   // Runs the full sequence of begin, store, finish and output. It does not clear seen, so a test
   // that runs twice must do that first or the outputs pile up.
   void run(const std::vector<Row>& rows) {
      window->beginSort();
      for (const Row& row : rows) {
         void* place = window->storeInputTuple(sizeof(Row));
         std::memcpy(place, &row, sizeof(Row));
         window->storeInputTupleDone();
      }
      window->finishSort();
      window->produceOutput(&threadState);
   }

   test::SpoolingQuery query{83};
   test::OperatorStorage<SpoolingWindow> storage;
   SpoolingWindow* window = nullptr;
   LambdaHolder sortHolder, partitionHolder, consumerHolder, aggregateHolder;
   std::vector<AggregateState> states;
   Seen seen;
   int threadState = 0;
};

// Partitions of every size from 1 to 40 and a few large ones, some with nulls and some all null.
std::vector<Row> makeRows(uint32_t seed) {
   std::vector<Row> rows;
   std::mt19937_64 random(seed);
   // Adds a partition whose first rows, as many as nulls says, are null. rows.size() is read
   // before the row is appended, so the sequence equals the row's index.
   auto add = [&](int64_t partition, uint64_t size, uint64_t nulls) {
      for (uint64_t i = 0; i < size; ++i)
         rows.push_back({partition, static_cast<int64_t>(random() % 1000) - 500, rows.size(), i < nulls ? 1u : 0u});
   };
   int64_t partition = 0;
   // Sizes divisible by 5 get a third of their rows as nulls, rounded down: 1 of 5, 13 of 40.
   for (uint64_t size = 1; size <= 40; ++size) add(partition++, size, size % 5 == 0 ? size / 3 : 0);
   add(partition++, 1, 1);
   add(partition++, 6, 6);
   add(partition++, 700, 30);
   add(partition++, 901, 0);
   // Shuffled last, so that partitions and nulls arrive mixed and the sort has to bring them
   // together.
   std::shuffle(rows.begin(), rows.end(), random);
   return rows;
}

TEST_F(SpoolingWindowTest, PercentilesMatchADirectComputationOverManyRuns) {
   const std::vector<AggregateSpec> specs = {{0.0, false}, {0.0, true}, {0.5, false}, {0.5, true},
                                             {0.25, true}, {0.9, false}, {1.0, false}, {1.0, true}};
   norda::test::TestSeed seed(11);
   const std::vector<Row> rows = makeRows(seed.value);
   const int64_t baseline = query.resources.getSpoolingPartition().getSegmentCount();
   // makeRows gives 2428 rows of 32 bytes, about 38 times the 2048 bytes of memory, so the input
   // has to be spooled in many runs.
   create(specs, 2048);
   run(rows);

   std::map<int64_t, std::vector<int64_t>> values;
   for (const Row& row : rows) {
      // Creates the entry for null rows too, so an all-null partition has an empty list, for which
      // percentile returns no value.
      std::vector<int64_t>& partitionValues = values[row.partition];
      if (!row.isNull) partitionValues.push_back(row.value);
   }
   ASSERT_EQ(seen.outputs.size(), rows.size());
   std::vector<bool> delivered(rows.size(), false);
   for (size_t i = 0; i < seen.outputs.size(); ++i) {
      const Seen::Output& output = seen.outputs[i];
      if (i > 0) {
         // In the spooled order.
         const Row& previous = seen.outputs[i - 1].row;
         bool unused = false;
         ASSERT_LE(comparePartitionByOrderBy(nullptr, &previous, &output.row, unused, nullptr), 0);
      }
      // With as many outputs as rows, no repeated sequence means that no row is missing either.
      ASSERT_FALSE(delivered[output.row.sequence]);
      delivered[output.row.sequence] = true;
      for (size_t k = 0; k < specs.size(); ++k) {
         std::optional<double> expected = percentile(values[output.row.partition], specs[k].fraction, specs[k].continuous);
         // NaN compares unequal to itself, so a null result needs its own check.
         if (expected)
            ASSERT_DOUBLE_EQ(output.results.values[k], *expected) << "partition " << output.row.partition << " aggregate " << k;
         else
            ASSERT_TRUE(std::isnan(output.results.values[k])) << "partition " << output.row.partition;
      }
   }
   EXPECT_EQ(seen.threadState, &threadState);
   SpoolingWindow::destroy(*window);
   window = nullptr;
   EXPECT_EQ(query.resources.getSpoolingPartition().getSegmentCount(), baseline);
}

TEST_F(SpoolingWindowTest, NoInputCallsNothing) {
   create({{0.5, true}}, 4096);
   run({});
   EXPECT_TRUE(seen.outputs.empty());
   EXPECT_TRUE(seen.calls.empty());
}

TEST_F(SpoolingWindowTest, AOneRowPartitionGivesItsRowToEveryAggregate) {
   create({{0.0, false}, {0.5, true}, {0.7, false}}, 4096);
   run({{1, 42, 0, 0}, {2, 7, 1, 0}, {2, 9, 2, 0}});
   // Three aggregates over two partitions. The fractions were added in ascending order, so the
   // first three calls belong to the partition of 42, in the order of adding.
   ASSERT_EQ(seen.calls.size(), 6u);
   for (size_t i = 0; i < 3; ++i) {
      const Seen::Call& call = seen.calls[i];
      EXPECT_EQ(rowAt(call.lower).value, 42) << i;
      EXPECT_EQ(call.lowerPosition, 0u) << i;
      EXPECT_FALSE(call.allNull) << i;
   }
   // Discrete at 0 and continuous: the same row twice; discrete above 0: the row after it.
   EXPECT_TRUE(seen.calls[0].same);
   EXPECT_TRUE(seen.calls[1].same);
   EXPECT_EQ(rowAt(seen.calls[1].upper).value, 42);
   EXPECT_FALSE(seen.calls[2].same);
   // The row after 42 in sorted order already belongs to partition 2; a discrete aggregate takes
   // only the lower row's value, so its result is not affected.
   EXPECT_EQ(rowAt(seen.calls[2].upper).value, 7);
   ASSERT_EQ(seen.outputs.size(), 3u);
   EXPECT_EQ(seen.outputs[0].results.values[1], 42.0);
   // Continuous 0.5 over 7 and 9: 7 + 0.5 * 2.
   EXPECT_EQ(seen.outputs[1].results.values[1], 8.0);
   // Discrete 0.7 over two values: ceil(1.4) - 1 = 1, the second one.
   EXPECT_EQ(seen.outputs[2].results.values[2], 9.0);
}

TEST_F(SpoolingWindowTest, AnAllNullPartitionReportsItsLastRowAsAllNull) {
   create({{0.5, true}, {0.5, false}}, 4096);
   run({{3, 5, 0, 1}, {3, 6, 1, 1}, {3, 7, 2, 1}});
   ASSERT_EQ(seen.calls.size(), 2u);
   for (const Seen::Call& call : seen.calls) {
      EXPECT_TRUE(call.allNull);
      // Nulls are ordered by their stored values 5, 6, 7, so the row of 7 is the last.
      EXPECT_EQ(rowAt(call.lower).value, 7);
      EXPECT_EQ(call.lowerPosition, 0u);
   }
   ASSERT_EQ(seen.outputs.size(), 3u);
   for (const Seen::Output& output : seen.outputs) EXPECT_TRUE(std::isnan(output.results.values[0]));
}

TEST_F(SpoolingWindowTest, AggregatesRunByFractionWithContinuousOnesFirstAtEqualFractions) {
   // Added as 0: discrete 0.5, 1: continuous 0.5, 2: continuous 0.5, 3: discrete 0.2, 4: discrete 0.5.
   create({{0.5, false}, {0.5, true}, {0.5, true}, {0.2, false}, {0.5, false}}, 4096);
   run({{1, 1, 0, 0}, {1, 2, 1, 0}, {1, 3, 2, 0}, {1, 4, 3, 0}});
   std::vector<uint32_t> calledOrder;
   for (const Seen::Call& call : seen.calls) calledOrder.push_back(call.aggregate);
   // 0.2 comes first. At 0.5 the continuous aggregates precede the discrete ones, the later added
   // continuous one in front (2, 1), while the discrete ones keep their order of adding (0, 4).
   EXPECT_EQ(calledOrder, (std::vector<uint32_t>{3, 2, 1, 0, 4}));
}

TEST_F(SpoolingWindowTest, AnAggregateErrorPropagatesAndDestroyGivesTheSegmentBack) {
   const int64_t baseline = query.resources.getSpoolingPartition().getSegmentCount();
   create({{0.5, true}}, 2048);
   LambdaHolder failing;
   failing.entry = reinterpret_cast<const void*>(&failingAggregate);
   // A fraction above 0.5 makes this run after the fixture's own aggregate, which is why one call
   // is recorded before the error. Its state may be null because failingAggregate ignores it.
   window->addOrderedSetAggregate(0.75, SpoolingWindow::WindowType::Discrete, SpoolingWindow::AggregateFunction(Lambda(&failing)),
      nullptr);
   try {
      norda::test::TestSeed seed(13);
      run(makeRows(seed.value));
      FAIL() << "the aggregate's error was lost";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(error.state, makeSqlstate("22003"));
   }
   // The first partition's continuous aggregate ran, no row was passed on.
   EXPECT_EQ(seen.calls.size(), 1u);
   EXPECT_TRUE(seen.outputs.empty());
   SpoolingWindow::destroy(*window);
   window = nullptr;
   EXPECT_EQ(query.resources.getSpoolingPartition().getSegmentCount(), baseline);
}

// A fraction outside [0, 1], NaN too, is refused when the aggregate is added.
TEST_F(SpoolingWindowTest, FractionsOutsideZeroToOneAreRefused) {
   create({{0.5, true}}, 2048);
   LambdaHolder failing;
   failing.entry = reinterpret_cast<const void*>(&failingAggregate);
   // A value below the range, one just above it and NaN, for which every ordered comparison is
   // false, so a test for too small or too large alone would let it pass.
   for (double fraction : {-0.5, 1.0000001, std::numeric_limits<double>::quiet_NaN()})
      for (auto type : {SpoolingWindow::WindowType::Discrete, SpoolingWindow::WindowType::Continuous}) {
         // The try is inside the loops and ADD_FAILURE does not return, so all six combinations
         // are checked even if one is accepted.
         try {
            window->addOrderedSetAggregate(fraction, type, SpoolingWindow::AggregateFunction(Lambda(&failing)), nullptr);
            ADD_FAILURE() << fraction << " was taken";
         } catch (const RuntimeException& error) {
            EXPECT_EQ(error.state, makeSqlstate("22003")) << fraction;
         }
      }
}

TEST_F(SpoolingWindowTest, ResetAndReleaseMemGiveTheRunSegmentBack) {
   const int64_t baseline = query.resources.getSpoolingPartition().getSegmentCount();
   create({{0.5, true}}, 4096);
   run({{1, 1, 0, 0}});
   window->releaseResultMem();
   // releaseResultMem leaves the run segment in place; it takes reset to give it back.
   EXPECT_EQ(query.resources.getSpoolingPartition().getSegmentCount(), baseline + 1);
   window->reset();
   EXPECT_EQ(query.resources.getSpoolingPartition().getSegmentCount(), baseline);
   // Needed before the next create, which builds a new window in the same storage.
   SpoolingWindow::destroy(*window);
   // Released while the input is still being stored.
   create({{0.5, true}}, 4096);
   window->beginSort();
   void* place = window->storeInputTuple(sizeof(Row));
   std::memset(place, 0, sizeof(Row));
   window->storeInputTupleDone();
   EXPECT_EQ(query.resources.getSpoolingPartition().getSegmentCount(), baseline + 1);
   // Called without finishSort, so the segment of an unfinished load has to be given back as well.
   window->releaseMem();
   EXPECT_EQ(query.resources.getSpoolingPartition().getSegmentCount(), baseline);
}

// A rerun after reset or releaseMem (a window under a recursion) computes into a result row of its own again.
TEST_F(SpoolingWindowTest, ARunAfterResetOrReleaseMemHasItsResultRowAgain) {
   create({{0.5, true}}, 4096);
   // Round 0 ends with reset and the others with releaseMem, so round 1 runs after a reset and
   // round 2 after a releaseMem, on the one window created above.
   for (int round = 0; round < 3; ++round) {
      seen = {};
      run({{1, 10, 0, 0}, {1, 20, 1, 0}, {2, 5, 2, 0}});
      ASSERT_EQ(seen.outputs.size(), 3u) << round;
      // Partition 1 holds 10 and 20, so the median is 10 + 0.5 * 10; the single row of partition 2
      // gives its own value.
      EXPECT_EQ(seen.outputs[0].results.values[0], 15.0) << round;
      EXPECT_EQ(seen.outputs[2].results.values[0], 5.0) << round;
      if (round == 0)
         window->reset();
      else
         window->releaseMem();
   }
}

}
}
