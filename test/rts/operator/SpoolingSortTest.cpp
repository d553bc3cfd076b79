// Tests of the spooling sort: replacement selection within a memory budget, merge passes in the query's spooling
// partition and the output with OFFSET, LIMIT, groups and DISTINCT, against a plain sort of the same input.
#include "rts/operator/SpoolingSort.hpp"

#include "SpoolingSortTestSupport.hpp"
#include "SpoolingTestSupport.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/partition/FilePartition.hpp"
#include "rts/runtime/query/SpoolingPartition.hpp"
#include "rts/segment/DatabasePartition.hpp"
#include "test/infra/util/SeedTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace norda {
namespace {

using test::SortTuple;

// Feeds generated tuples through a SpoolingSort, often with a memory area far smaller than the
// input, and compares the delivered keys with a reference built by std::sort. The fixture's calls
// build on each other: create sets up the operator in raw storage, sortAll stores and sorts the
// input, and produce or produceWithGroups replays the result into seen. The comparator and
// consumer find order and seen through the context of their LambdaHolder, which lets a test count
// comparisons, make one fail and inspect the tuples. Segment counts taken before and after show
// that reset and destroy give temporary segments back.
enum class Input { Random, Ascending, Descending, FewKeys };

// Keys of count tuples in the given order; FewKeys repeats 17 keys.
std::vector<int64_t> makeKeys(Input input, uint64_t count, uint32_t seed) {
   std::vector<int64_t> keys(count);
   // Ascending and Descending never draw from the generator, so their keys are the same for any
   // seed.
   std::mt19937_64 random(seed);
   for (uint64_t i = 0; i < count; ++i) {
      switch (input) {
         // Yields -500000 to 499999. A few thousand draws may repeat a key, which is why the tests
         // identify tuples by sequence and not by key.
         case Input::Random: keys[i] = static_cast<int64_t>(random() % 1000000) - 500000; break;
         case Input::Ascending: keys[i] = static_cast<int64_t>(i); break;
         case Input::Descending: keys[i] = -static_cast<int64_t>(i); break;
         case Input::FewKeys: keys[i] = static_cast<int64_t>(random() % 17); break;
      }
   }
   return keys;
}

struct Options {
   // 0 means no limit, as in reference and groupReference.
   uint64_t limit = 0;
   uint64_t offset = 0;
   uint32_t fanIn = 4;
   bool distinct = false;
   // 1 MiB, enough for a case that keeps this default to stay in memory: 500 tuples of 24 bytes
   // take 12000 bytes.
   uint64_t memory = 1 << 20;
};

class SpoolingSortTest : public testing::Test {
   protected:
   SpoolingSortTest() {
      orderHolder.entry = reinterpret_cast<const void*>(&test::KeyOrder::compare);
      orderHolder.context = &order;
      consumerHolder.entry = reinterpret_cast<const void*>(&test::SeenSortTuples::record);
      consumerHolder.context = &seen;
      // No context is set because newGroupByTens ignores its holder.
      groupHolder.entry = reinterpret_cast<const void*>(&newGroupByTens);
   }
   ~SpoolingSortTest() override {
      // The operator lives in raw bytes, so no destructor would run by itself. This body runs
      // before the members are destroyed, so the query is still there. A test that destroys the
      // operator itself must set sort to null, or it would be destroyed twice here.
      if (sort) SpoolingSort::destroy(*sort);
   }

   // True when right starts a new group: 19 and 20 differ (1 and 2), 20 and 29 do not. Division
   // truncates toward zero, so -9 to 9 would be one group; the grouped test uses keys from 0 up.
   static bool newGroupByTens(const void* left, const void* right, const LambdaHolder*) {
      return test::readSortTuple(left).key / 10 != test::readSortTuple(right).key / 10;
   }

   SpoolingSort& create(const Options& options) {
      // The storage has room for one operator, so the previous one must end before initialize
      // builds over its bytes. This lets tests call create in a loop.
      if (sort) SpoolingSort::destroy(*sort);
      // The address of sortState is what the comparator receives as its state; MatchesAPlainSort
      // checks that it arrives.
      SpoolingSort::initialize(storage.get(), query->resources, options.limit, options.offset, options.fanIn,
         options.distinct, TypedLambda<int(void*, const void*, const void*, bool&)>(Lambda(&orderHolder)), &sortState,
         options.memory);
      sort = &storage.get();
      return *sort;
   }
   // Sizes cycle through 20 to 20 + sizeSpread - 1 bytes.
   void feed(const std::vector<int64_t>& keys, uint32_t sizeSpread = 1) {
      for (uint64_t i = 0; i < keys.size(); ++i) {
         // sizeof(SortTuple) is 24 with its tail padding, the smallest size. With a spread of 50,
         // i = 4 gives 52 % 50 = 2 and so 26 bytes. A spread of 1 makes all sizes equal; 0 would
         // divide by zero.
         const uint32_t size = static_cast<uint32_t>(sizeof(SortTuple) + (i * 13) % sizeSpread);
         void* place = sort->storeInputTuple(size);
         ASSERT_NE(place, nullptr);
         // The input position becomes the sequence, which tells tuples of equal key apart in the
         // output.
         test::writeSortTuple(place, keys[i], i, size);
         // The tuple must be complete before this call, since storing already runs the comparator
         // on the keys.
         sort->storeInputTupleDone();
      }
   }
   void sortAll(const std::vector<int64_t>& keys, uint32_t sizeSpread = 1) {
      sort->beginSort();
      feed(keys, sizeSpread);
      sort->finishSort();
   }
   std::vector<SortTuple> produce() {
      // Clears the tuples of an earlier call, so that producing twice does not append. Assigning
      // keeps the object's address, which consumerHolder still points to.
      seen = {};
      // Only the addresses of a and b matter: the consumer records them and the test compares
      // them.
      sort->produceOutput(SpoolingSortBase::Consumer(Lambda(&consumerHolder)), &a, &b);
      return seen.tuples;
   }
   std::vector<SortTuple> produceWithGroups() {
      seen = {};
      sort->produceOutputWithGroups(SpoolingSortBase::Consumer(Lambda(&consumerHolder)), &a, &b,
         SpoolingSortBase::GroupTest(Lambda(&groupHolder)));
      return seen.tuples;
   }
   int64_t segmentCount() { return query->resources.getSpoolingPartition().getSegmentCount(); }

   // A pointer, so that a test can end the query while the fixture lives on. It is declared first
   // because the operator works on its resources.
   std::unique_ptr<test::SpoolingQuery> query = std::make_unique<test::SpoolingQuery>(81);
   test::OperatorStorage<SpoolingSort> storage;
   // Null while storage holds no live operator.
   SpoolingSort* sort = nullptr;
   LambdaHolder orderHolder, consumerHolder, groupHolder;
   test::KeyOrder order;
   test::SeenSortTuples seen;
   int sortState = 0, a = 0, b = 0;
};

std::vector<int64_t> keysOf(const std::vector<SortTuple>& tuples) {
   std::vector<int64_t> keys;
   for (const SortTuple& tuple : tuples) keys.push_back(tuple.key);
   return keys;
}

// The positions [offset, offset + limit) of the sorted keys, with duplicates dropped first for DISTINCT.
std::vector<int64_t> reference(std::vector<int64_t> keys, const Options& options) {
   std::sort(keys.begin(), keys.end());
   if (options.distinct) keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
   // Clamped so that an offset at or past the end gives an empty range: offset 3000 of 3000 keys
   // makes begin and end both 3000.
   const uint64_t begin = std::min<uint64_t>(options.offset, keys.size());
   // With the keys 0 to 16, offset 3 and limit 5, the range is [3, 8) and the keys 3 to 7 remain.
   const uint64_t end = options.limit == 0 ? keys.size() : std::min<uint64_t>(begin + options.limit, keys.size());
   return {keys.begin() + static_cast<ptrdiff_t>(begin), keys.begin() + static_cast<ptrdiff_t>(end)};
}

struct SortCase {
   // Becomes part of the test's name, so it must be unique and consist of characters GoogleTest
   // accepts there.
   const char* name;
   Input input;
   uint64_t count;
   // Passed to feed; 1 gives tuples of one size.
   uint32_t sizeSpread;
   Options options;
};

// Memory areas of 2 and 8 KiB hold a few dozen to a few hundred tuples, so the larger inputs form
// many runs that take several merge passes at a small fan-in.
const SortCase sortCases[] = {
   {"FitsInMemory", Input::Random, 500, 1, {}},
   {"ManyRunsFanInTwo", Input::Random, 6000, 1, {.fanIn = 2, .memory = 2048}},
   {"ManyRunsFanInThree", Input::Random, 6000, 1, {.fanIn = 3, .memory = 8192}},
   {"VariableSizes", Input::Random, 4000, 300, {.fanIn = 3, .memory = 8192}},
   {"Descending", Input::Descending, 3000, 1, {.fanIn = 5, .memory = 4096}},
   {"Ascending", Input::Ascending, 3000, 40, {.fanIn = 5, .memory = 4096}},
   {"LimitAndOffset", Input::Random, 5000, 1, {.limit = 37, .offset = 1200, .fanIn = 3, .memory = 4096}},
   {"OffsetOnly", Input::Random, 5000, 1, {.offset = 4990, .fanIn = 3, .memory = 4096}},
   {"OffsetBeyondTheInput", Input::Random, 3000, 1, {.offset = 3000, .fanIn = 3, .memory = 4096}},
   {"DistinctAcrossRuns", Input::FewKeys, 6000, 50, {.fanIn = 3, .distinct = true, .memory = 4096}},
   {"DistinctManyKeys", Input::Random, 6000, 1, {.fanIn = 2, .distinct = true, .memory = 4096}},
   {"DistinctWithLimit", Input::FewKeys, 6000, 1, {.limit = 5, .offset = 3, .fanIn = 4, .distinct = true, .memory = 4096}},
   {"DistinctFitsInMemory", Input::FewKeys, 400, 1, {.distinct = true}},
};

// GoogleTest finds this by argument-dependent lookup and prints the name on a failure instead of
// the bytes of the struct.
void PrintTo(const SortCase& sortCase, std::ostream* out) { *out << sortCase.name; }

// Adds the parameter in a class of its own, so that the TEST_F tests on the plain fixture are not
// repeated per case.
class SpoolingSortCaseTest : public SpoolingSortTest, public testing::WithParamInterface<SortCase> {};

TEST_P(SpoolingSortCaseTest, MatchesAPlainSort) {
   const SortCase& param = GetParam();
   norda::test::TestSeed seed(5);
   const std::vector<int64_t> keys = makeKeys(param.input, param.count, seed.value);
   // Taken before create, so the comparison after reset covers whatever segments the sort made.
   const int64_t before = segmentCount();
   create(param.options);
   sortAll(keys, param.sizeSpread);
   std::vector<SortTuple> output = produce();
   EXPECT_EQ(keysOf(output), reference(keys, param.options));
   EXPECT_TRUE(seen.fillersIntact);
   // Without output the consumer never ran and its recorded addresses are still null, as when the
   // offset skips all the input.
   if (!output.empty()) {
      EXPECT_EQ(seen.a, &a);
      EXPECT_EQ(seen.b, &b);
   }
   EXPECT_EQ(order.state, &sortState);
   // However many runs were formed, finishSort must leave one for the output to read.
   EXPECT_EQ(sort->getRunCount(), 1u);
   if (!param.options.distinct && param.options.limit == 0 && param.options.offset == 0) {
      // Every tuple exactly once.
      std::vector<uint64_t> sequences;
      for (const SortTuple& tuple : output) sequences.push_back(tuple.sequence);
      std::sort(sequences.begin(), sequences.end());
      // The key comparison above covers the number of tuples, so sequences equal to their index
      // mean none was lost or repeated.
      for (uint64_t i = 0; i < sequences.size(); ++i) ASSERT_EQ(sequences[i], i);
   }
   // The output reads the sorted run again unchanged.
   EXPECT_EQ(keysOf(produce()), reference(keys, param.options));
   sort->reset();
   EXPECT_EQ(segmentCount(), before);
}

INSTANTIATE_TEST_SUITE_P(Inputs, SpoolingSortCaseTest, testing::ValuesIn(sortCases),
   [](const testing::TestParamInfo<SortCase>& info) { return std::string(info.param.name); });

TEST_F(SpoolingSortTest, AFanInOutsideTwoToSixtyFourIsClampedByTheMergePass) {
   for (auto [given, used] : {std::pair<uint32_t, uint32_t>{0, 2}, {1, 2}, {2, 2}, {64, 64}, {65, 64}, {1000, 64}}) {
      // 3000 tuples of 24 bytes are 72000 bytes against 2048, so random keys form many runs and a
      // merge pass is certain to look at the fan-in.
      create({.fanIn = given, .memory = 2048});
      norda::test::TestSeed seed(given);
      const std::vector<int64_t> keys = makeKeys(Input::Random, 3000, seed.value);
      sortAll(keys);
      EXPECT_EQ(sort->getFanIn(), used) << given;
      EXPECT_EQ(keysOf(produce()), reference(keys, {})) << given;
   }
}

TEST_F(SpoolingSortTest, SortedInputLargerThanMemoryFormsOneRunWithoutMergePass) {
   // The fan-in is only clamped by a merge pass, so 0 staying 0 shows that none ran.
   create({.fanIn = 0, .memory = 2048});
   norda::test::TestSeed seed(1);
   const std::vector<int64_t> keys = makeKeys(Input::Ascending, 5000, seed.value);
   sortAll(keys);
   EXPECT_EQ(sort->getFanIn(), 0u);
   EXPECT_EQ(keysOf(produce()), keys);
   create({.fanIn = 0, .memory = 2048});
   // The reverse case: a descending key is smaller than those already written, so it has to wait
   // for a later run. Many runs form, and merging them raises the fan-in from 0 to 2.
   sortAll(makeKeys(Input::Descending, 5000, seed.value));
   EXPECT_EQ(sort->getFanIn(), 2u);
}

// DISTINCT ON orders by more keys than decide a duplicate: tuples of equal key are duplicates, and among them
// the later sequence comes first and is the one kept.
int keyThenLaterSequence(void*, const void* left, const void* right, bool& duplicate, const LambdaHolder*) {
   const SortTuple a = test::readSortTuple(left), b = test::readSortTuple(right);
   // The duplicate flag looks at the key alone while the result also orders by sequence. Two
   // tuples can thus be duplicates and still have a defined order, which decides the one to keep.
   duplicate = a.key == b.key;
   if (a.key != b.key) return a.key < b.key ? -1 : 1;
   return a.sequence > b.sequence ? -1 : (a.sequence < b.sequence ? 1 : 0);
}

TEST_F(SpoolingSortTest, DistinctOnLeadingKeysKeepsTheFirstTupleOfEachKey) {
   // Replaces the fixture's comparator before create hands the holder to the operator. The
   // holder's context stays set but this function ignores it.
   orderHolder.entry = reinterpret_cast<const void*>(&keyThenLaterSequence);
   norda::test::TestSeed seed(7);
   // Keys rising in threes form one run, which no merge pass deduplicates again; the others form many.
   std::vector<int64_t> threes = makeKeys(Input::Ascending, 6000, seed.value);
   // Gives 0, 0, 0, 1, 1, 1 and so on up to 1999, so sequence 2 is the one expected for key 0.
   for (int64_t& key : threes) key /= 3;
   for (const std::vector<int64_t>& keys : {threes, makeKeys(Input::FewKeys, 6000, seed.value), makeKeys(Input::Random, 6000, seed.value)}) {
      create({.fanIn = 3, .distinct = true, .memory = 4096});
      sortAll(keys, 50);
      std::map<int64_t, uint64_t> last;
      // Later positions overwrite earlier ones, leaving the last position of each key. The map
      // iterates by ascending key, the order the output must have.
      for (uint64_t i = 0; i < keys.size(); ++i) last[keys[i]] = i;
      std::vector<std::pair<int64_t, uint64_t>> expected(last.begin(), last.end()), output;
      for (const SortTuple& tuple : produce()) output.emplace_back(tuple.key, tuple.sequence);
      EXPECT_EQ(output, expected) << keys.front() << " " << keys.back();
   }
}

TEST_F(SpoolingSortTest, NoInputProducesNothing) {
   create({.fanIn = 0});
   sortAll({});
   EXPECT_TRUE(produce().empty());
   EXPECT_TRUE(produceWithGroups().empty());
   // The unclamped 0 shows that no merge pass ran for empty input.
   EXPECT_EQ(sort->getFanIn(), 0u);
}

// Groups are the keys' tens; the positions [offset, offset + limit) of every group pass.
std::vector<int64_t> groupReference(std::vector<int64_t> keys, uint64_t limit, uint64_t offset) {
   std::sort(keys.begin(), keys.end());
   std::vector<int64_t> result;
   uint64_t position = 0;
   for (size_t i = 0; i < keys.size(); ++i) {
      // Counts from 0 within a group. The keys 10, 12, 15, 20 get the positions 0, 1, 2, 0; with
      // limit 2 and offset 1, 12 and 15 pass and 20 is dropped.
      position = i > 0 && keys[i - 1] / 10 == keys[i] / 10 ? position + 1 : 0;
      if (position >= offset && (limit == 0 || position < offset + limit)) result.push_back(keys[i]);
   }
   return result;
}

TEST_F(SpoolingSortTest, GroupedOutputAppliesOffsetAndLimitPerGroup) {
   std::vector<int64_t> keys;
   norda::test::TestSeed seed(3);
   std::mt19937_64 random(seed.value);
   for (int i = 0; i < 4000; ++i) keys.push_back(static_cast<int64_t>(random() % 900));
   // The pairs are limit, then offset, and include a limit of 0 with and without an offset.
   for (auto [limit, offset] : {std::pair<uint64_t, uint64_t>{2, 1}, {0, 0}, {3, 0}, {0, 2}}) {
      create({.limit = limit, .offset = offset, .fanIn = 3, .memory = 4096});
      sortAll(keys);
      const std::vector<int64_t> expected = groupReference(keys, limit, offset);
      EXPECT_EQ(keysOf(produceWithGroups()), expected) << limit << " " << offset;
      // A second call passes the same tuples.
      EXPECT_EQ(keysOf(produceWithGroups()), expected) << limit << " " << offset;
   }
}

TEST_F(SpoolingSortTest, ATupleLargerThanTheMemoryAreaIsTooLarge) {
   const int64_t baseline = segmentCount();
   create({.memory = 1024});
   sort->beginSort();
   norda::test::TestSeed seed(2);
   // 100 tuples of 24 bytes already exceed the 1024 bytes, so spooling has begun when the large
   // tuple arrives.
   feed(makeKeys(Input::Random, 100, seed.value));
   // Above every key, so it cannot go to the run before the tuples in memory.
   void* place = sort->storeInputTuple(2000);
   test::writeSortTuple(place, int64_t{1} << 40, 100, 2000);
   try {
      // Only this call is inside the try: handing out room for 2000 bytes must succeed, and the
      // refusal comes once the tuple is complete.
      sort->storeInputTupleDone();
      FAIL() << "a tuple of 2000 bytes was kept in 1024 bytes";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(error.state, makeSqlstate("54S01"));
      EXPECT_STREQ(error.message.original(), "tuple too large");
   }
   sort->reset();
   EXPECT_EQ(segmentCount(), baseline);
   // The object serves another execution after the reset.
   const std::vector<int64_t> keys = makeKeys(Input::Random, 700, seed.value + 1);
   sortAll(keys);
   EXPECT_EQ(keysOf(produce()), reference(keys, {}));
}

TEST_F(SpoolingSortTest, ATupleLongerThanARecordIsTooLargeEvenWhenMemoryHoldsIt) {
   create({.memory = 1 << 16});
   sort->beginSort();
   void* place = sort->storeInputTuple(20000);
   test::writeSortTuple(place, 1, 0, 20000);
   // Outside the try on purpose: 20000 bytes fit the 65536 of memory, so the error may come only
   // when finishSort spools the tuple.
   sort->storeInputTupleDone();
   try {
      sort->finishSort();
      FAIL() << "a tuple longer than a page's record was spooled";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(error.state, makeSqlstate("54S01"));
   }
}

TEST_F(SpoolingSortTest, AComparatorErrorPropagatesAndTheSegmentsAreReleased) {
   const int64_t baseline = segmentCount();
   norda::test::TestSeed seed(6);
   const std::vector<int64_t> keys = makeKeys(Input::Random, 4000, seed.value);
   // Count the comparisons of run formation and of the merge passes, then fail in each phase.
   create({.fanIn = 2, .memory = 2048});
   sort->beginSort();
   feed(keys);
   // Read between feeding and finishSort, so it counts the comparisons made while storing. The
   // same keys and options repeat the same comparisons, which makes the count usable as a failure
   // point below.
   const uint64_t formation = order.calls;
   sort->finishSort();
   const uint64_t total = order.calls;
   // Guards the failure points: finishSort needs enough comparisons of its own for one to fall
   // well inside it.
   ASSERT_LT(formation + 100, total);
   // With 20000 comparisons while storing and 50000 in all, these would be 10000, 35000 and 49999:
   // during feed, halfway through finishSort and just before its end.
   for (uint64_t failAt : {formation / 2, formation + (total - formation) / 2, total - 1}) {
      create({.fanIn = 2, .memory = 2048});
      // Restarts the call count after create. compare tests for equality with failAt, so a count
      // carried over could pass the point without failing.
      order = {};
      order.failAt = failAt;
      try {
         sort->beginSort();
         feed(keys);
         sort->finishSort();
         FAIL() << "no error at comparison " << failAt;
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, makeSqlstate("22012"));
      }
      // The error itself releases nothing: one segment is still held until reset.
      EXPECT_EQ(segmentCount(), baseline + 1) << failAt;
      sort->reset();
      EXPECT_EQ(segmentCount(), baseline) << failAt;
   }
   // Destroying without a reset gives the segment back too.
   create({.fanIn = 2, .memory = 2048});
   order = {};
   // A third of the storing comparisons, so the error is sure to come from feed.
   order.failAt = formation / 3;
   sort->beginSort();
   EXPECT_THROW(feed(keys), RuntimeException);
   SpoolingSort::destroy(*sort);
   sort = nullptr;
   EXPECT_EQ(segmentCount(), baseline);
}

TEST_F(SpoolingSortTest, TheSpoolFileIsRemovedWhenTheQueryEnds) {
   const uint64_t spooledBefore = FilePartition::totalBytes();
   create({.fanIn = 2, .memory = 2048});
   norda::test::TestSeed seed(8);
   sortAll(makeKeys(Input::Random, 5000, seed.value), 200);
   // Read now, because the spooling partition goes away with the query below.
   const std::string fileName = query->resources.spoolingPartition->getFileName();
   EXPECT_GT(FilePartition::totalBytes(), spooledBefore);
   SpoolingSort::destroy(*sort);
   sort = nullptr;
   // Ends the query only after the operator that uses its resources is destroyed.
   query.reset();
   EXPECT_EQ(FilePartition::totalBytes(), spooledBefore);
   EXPECT_FALSE(std::filesystem::exists(fileName));
}

}
}
