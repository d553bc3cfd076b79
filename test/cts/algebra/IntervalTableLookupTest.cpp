// Tests of interval tables and their lookups: membership below, above and inside the range, normalisation, negation, selectivity, hashing, equality and JSON.
#include "TestOperators.hpp"

#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IntervalTableLookup.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/JSONException.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

using Bound = IntervalTable::Bound;
using Interval = IntervalTable::Interval;
// Not nullable: this is the bound type given to the tables below, while the tested column x is
// nullable, so the two types differ on purpose.
const Type integerType(TypeTag::Integer, false);
const Type nullableInteger = integerType.withNullable(true);

SqlValue integer(int64_t v) { return SqlValue::fromInteger(v, integerType); }
Bound at(int64_t v, bool inclusive) { return {integer(v), inclusive}; }

class IntervalTableLookupTest : public ::testing::Test {
   protected:
   void SetUp() override {
      Thread::markStackBase();
      registerTestOperators();
   }

   IU x{nullableInteger};
   // The expression reads x through an IURef, so it is only usable while the fixture's x is alive.
   // A table argument is moved in, and a test that needs it later has to go through the lookup.
   std::unique_ptr<IntervalTableLookup> lookup(IntervalTable table, bool negated = false) {
      return std::make_unique<IntervalTableLookup>(std::make_unique<IURef>(&x), std::move(table), negated);
   }
   // Evaluates with x bound to the value. In the expectations below the code is 0 for true, 1 for
   // false and 2 for NULL, so 0 is the positive answer here.
   int truthOf(const Expression& e, SqlValue value) {
      IUBindings bindings{{&x, value}};
      return e.evaluate(&bindings).truthCode(false);
   }
   // Fills the members directly and does not call normalize(), so the intervals stay as the test
   // wrote them. A default range has two unbounded ends, so no value lies outside it.
   static IntervalTable table(std::vector<Interval> intervals, Interval range = {}) {
      IntervalTable result(integerType, nullptr);
      result.intervals = std::move(intervals);
      result.range = std::move(range);
      return result;
   }
   // The cast is unchecked: it relies on the lookup giving a Selectivity as its distribution.
   static double selectivityOf(const Expression& e) {
      return static_cast<const ValueDistribution::Selectivity&>(*e.getValueDistribution()).getFraction();
   }
};

TEST_F(IntervalTableLookupTest, NullInputGivesNullEvenNegated) {
   EXPECT_EQ(truthOf(*lookup(table({{at(1, true), at(2, true)}})), SqlValue::makeDefault(nullableInteger)), 2);
   EXPECT_EQ(truthOf(*lookup(table({{at(1, true), at(2, true)}}), true), SqlValue::makeDefault(nullableInteger)), 2);
}

// With no interval and an unbounded range nothing can be a member, so 7 gives false, and true once
// negated. The selectivity is compared exactly, since it has to be zero and not merely small.
TEST_F(IntervalTableLookupTest, EmptyTableHoldsNothing) {
   auto empty = lookup(table({}));
   EXPECT_EQ(truthOf(*empty, integer(7)), 1);
   EXPECT_EQ(selectivityOf(*empty), 0.0);
   EXPECT_EQ(truthOf(*lookup(table({}), true), integer(7)), 0);
}

TEST_F(IntervalTableLookupTest, MembershipTable) {
   struct Case {
      std::vector<Interval> intervals;
      Interval range;
      int64_t value;
      bool member;
   };
   // Values outside the range are members without a look at the intervals, which decide only
   // inside it. With range [5, ...) the value 4 is a member and 5 is not, unless the interval [5,
   // 5] adds it. An exclusive end puts the end value itself outside: with (5, ...) the value 5 is
   // a member. The interval (3, 3] holds nothing.
   const Case cases[] = {
      {{}, {at(5, true), Bound{}}, 4, true},
      {{}, {at(5, true), Bound{}}, 5, false},
      {{{at(5, true), at(5, true)}}, {at(5, true), Bound{}}, 5, true},
      {{}, {at(5, false), Bound{}}, 5, true},
      {{}, {Bound{}, at(100, true)}, 101, true},
      {{}, {Bound{}, at(100, true)}, 100, false},
      {{}, {Bound{}, at(100, false)}, 100, true},
      {{{at(3, true), at(3, true)}}, {}, 3, true},
      {{{at(3, false), at(3, true)}}, {}, 3, false},
      {{{at(10, true), at(20, false)}}, {}, 20, false},
      {{{at(10, true), at(20, false)}, {at(30, false), Bound{}}}, {}, 31, true},
   };
   for (const Case& c : cases) {
      auto test = lookup(table(c.intervals, c.range));
      EXPECT_EQ(truthOf(*test, integer(c.value)), c.member ? 0 : 1) << c.value;
   }
}

TEST_F(IntervalTableLookupTest, NegationTogglesAndBlocksNullRejection) {
   auto test = lookup(table({{at(1, true), at(2, true)}}));
   EXPECT_TRUE(test->isNullRejecting());
   test->negate();
   EXPECT_FALSE(test->isNullRejecting());
   EXPECT_EQ(truthOf(*test, integer(1)), 1);
   // The copy is taken while the lookup is negated, so toggling only the lookup makes the two
   // differ, and toggling the copy as well makes them equal again. This shows that clone() carries
   // the flag and that equality looks at it.
   auto copy = test->clone();
   test->negate();
   NonCachingExpressionAnalysisContext context;
   EXPECT_FALSE(context.equals(*test, *copy));
   static_cast<IntervalTableLookup&>(*copy).negate();
   EXPECT_TRUE(context.equals(*test, *copy));
}

TEST_F(IntervalTableLookupTest, SelectivityCountsIntervalsAndRangeEnds) {
   // The table has two intervals and one bounded range end, three parts in all. The expected 0.271
   // equals 1 - 0.9 * 0.9 * 0.9, which is less than the plain sum 0.3.
   auto test = lookup(table({{at(1, true), at(2, true)}, {at(4, true), at(6, true)}}, {at(0, true), Bound{}}));
   EXPECT_NEAR(selectivityOf(*test), 0.271, 1e-12);
}

TEST_F(IntervalTableLookupTest, BoundTypeCountsForEqualityNotForTheHash) {
   auto first = lookup(table({{at(1, true), at(2, true)}}));
   IntervalTable other = table({{at(1, true), at(2, true)}});
   other.boundType = Type(TypeTag::BigInt, false);
   auto second = lookup(std::move(other));
   NonCachingExpressionAnalysisContext context;
   // Equal expressions must have equal hashes, but unequal ones may share a hash. Leaving the
   // bound type out of the hash is therefore allowed as long as equals() still compares it.
   EXPECT_EQ(context.hash(*first), context.hash(*second));
   EXPECT_FALSE(context.equals(*first, *second));
}

TEST_F(IntervalTableLookupTest, NormalizationSortsMergesAndTakesInTheOutside) {
   // Sorted by lower bound these are [10, 20], [15, 25), [25, 26] and [30, 40]. The first two
   // overlap and give [10, 25). The next one starts at 25 inclusive, so no gap is left and the
   // result is [10, 26]. The gap before 30 keeps the last one apart.
   IntervalTable t = table({{at(30, true), at(40, true)}, {at(10, true), at(20, true)}, {at(15, true), at(25, false)}, {at(25, true), at(26, true)}});
   t.normalize();
   ASSERT_EQ(t.intervals.size(), 2u);
   EXPECT_TRUE(t.intervals[0].equals({at(10, true), at(26, true)}, nullptr));
   EXPECT_TRUE(t.intervals[1].equals({at(30, true), at(40, true)}, nullptr));

   // [3, 7] touches the values below 5 and joins them.
   IntervalTable touching = table({{at(3, true), at(7, true)}, {at(9, true), at(9, true)}}, {at(5, true), Bound{}});
   touching.normalize();
   ASSERT_EQ(touching.intervals.size(), 1u);
   // Since 7 is itself a member, the range now has to start just after it, hence the exclusive
   // bound. The value 6 is then a member by lying outside the range, while 8 lies inside it and in
   // no interval; only [9, 9] is left there.
   EXPECT_TRUE(touching.range.equals({at(7, false), Bound{}}, nullptr));
   EXPECT_TRUE(touching.contains(integer(6)));
   EXPECT_FALSE(touching.contains(integer(8)));

   // The point's value has a nullable type although the table's bound type is not nullable;
   // normalize() has to bring the bounds to the non-nullable type.
   IntervalTable nullableBounds(integerType, nullptr);
   nullableBounds.addPoint(SqlValue::fromInteger(4, nullableInteger));
   nullableBounds.normalize();
   EXPECT_FALSE(nullableBounds.intervals[0].lower.value.getType().isNullable());
}

TEST_F(IntervalTableLookupTest, RangeIntersectionWithoutCommonPartIsEmpty) {
   Interval range{at(1, true), at(5, true)};
   // [1, 5] and [7, ...) share no value. The result must count as empty, and both its ends must be
   // exclusive, so that not even an end value belongs to it.
   range.intersect({at(7, true), Bound{}}, nullptr);
   EXPECT_TRUE(range.isEmpty(nullptr));
   EXPECT_FALSE(range.lower.inclusive);
   EXPECT_FALSE(range.upper.inclusive);
}

TEST_F(IntervalTableLookupTest, JSONRoundTrip) {
   auto scan = std::make_unique<TestScan>(std::vector<Type>{nullableInteger});
   // The column is fetched before the scan is moved into the map; the IU belongs to the scan and
   // keeps its address.
   const IU* column = scan->column(0);
   TestMap map(std::move(scan));
   IntervalTable t = table({{at(1, false), at(2, true)}, {at(4, true), at(6, false)}}, {at(0, true), Bound{}});
   map.add(std::make_unique<IntervalTableLookup>(std::make_unique<IURef>(column), std::move(t), true));
   std::string text = planText(map);
   PlanReader reader(nullptr);
   auto plan = reader.readPlan(text);
   // Writing the plan that was read must give the same text, which covers what the writer prints.
   // The checks below look at the members themselves, as a detail missing from the text would not
   // show here.
   EXPECT_EQ(planText(*plan), text);
   auto& read = static_cast<IntervalTableLookup&>(*static_cast<TestMap&>(*plan).expressions[0]);
   EXPECT_TRUE(read.isNegated());
   EXPECT_TRUE(read.getType().isNullable());
   ASSERT_EQ(read.getTable().intervals.size(), 2u);
   EXPECT_FALSE(read.getTable().intervals[0].lower.inclusive);
   EXPECT_FALSE(read.getTable().range.upper.isBounded());
   EXPECT_TRUE(read.getTable() == static_cast<IntervalTableLookup&>(*map.expressions[0]).getTable());

   std::string missing = text;
   // The 9 is the length of the key with its two quotes. Renaming the key leaves the JSON well
   // formed, so the exception comes from the absent member and not from a syntax error.
   missing.replace(missing.find("\"negated\""), 9, "\"negatedX\"");
   PlanReader strict(nullptr);
   EXPECT_THROW(strict.readPlan(missing), JSONException);
}

}
}
