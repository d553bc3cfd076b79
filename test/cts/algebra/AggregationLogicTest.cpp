// Tests of the aggregation logic: shared values and entries, the result types and nullability of
// the aggregate functions, and whether repeated input rows matter.
#include "ExpressionFixtures.hpp"

#include "cts/algebra/AggregationLogic.hpp"
#include "cts/infra/UnicodeCasing.hpp"

namespace norda::algebra::test {
namespace {

using Behavior = AggregationLogic::Behavior;
using AggregationLogicTest = ExpressionTest;

TEST_F(AggregationLogicTest, CountOfAValueThatCannotBeNullIsCountStar) {
   IU x(integerType), y(nullableInteger);
   AggregationLogic logic(Behavior::Regular);
   const IU* star = logic.addCountStar();
   EXPECT_EQ(logic.addCount(ref(x)), star);
   EXPECT_TRUE(logic.getValues().empty());
   const IU* nullable = logic.addCount(ref(y));
   EXPECT_NE(nullable, star);
   EXPECT_EQ(logic.getValues().size(), 1u);
   EXPECT_EQ(logic.getEntries().size(), 2u);
   EXPECT_EQ(star->getType(), Type(TypeTag::BigInt, false));
   EXPECT_EQ(nullable->getType(), Type(TypeTag::BigInt, false));
}

TEST_F(AggregationLogicTest, ValuesAreSharedPerCollationAndEntriesPerOperation) {
   IU a(textType);
   const Collator* root = findCollator("root");
   const Collator* turkish = findCollator("tr_TR");
   ASSERT_TRUE(root && turkish);
   AggregationLogic logic(Behavior::Regular);
   const IU* min = logic.addMin(ref(a), root);
   EXPECT_NE(logic.addMin(ref(a), turkish), min);
   EXPECT_EQ(logic.getValues().size(), 2u);
   EXPECT_NE(logic.addMax(ref(a), root), min);
   EXPECT_EQ(logic.getValues().size(), 2u);
   EXPECT_EQ(logic.addMin(ref(a), root), min);
   EXPECT_EQ(logic.getEntries().size(), 3u);

   AggregationLogic sums(Behavior::Regular);
   EXPECT_NE(sums.addSum(ref(a), true), sums.addSum(ref(a), false));
   EXPECT_EQ(sums.getValues().size(), 1u);
   EXPECT_EQ(sums.getEntries().size(), 2u);
}

TEST_F(AggregationLogicTest, AveragesWidenIntegersAndNarrowNumerics) {
   struct Case {
      Type input, expected;
   };
   for (const Case& c : {Case{Type(TypeTag::Numeric, false, 10, 2), Type(TypeTag::Numeric, false, 12, 4)},
                         Case{Type(TypeTag::Numeric, false, 18, 2), Type(TypeTag::Numeric, false, 18, 2)},
                         Case{Type(TypeTag::Numeric, false, 5, 4), Type(TypeTag::Numeric, false, 5, 4)},
                         Case{Type(TypeTag::SmallInt, false), Type(TypeTag::Numeric, false, 9, 4)},
                         Case{Type(TypeTag::Integer, true), Type(TypeTag::Numeric, true, 14, 4)}, Case{Type(TypeTag::BigInt, false), Type(TypeTag::BigInt, false)},
                         Case{Type(TypeTag::Double, false), Type(TypeTag::Double, false)}}) {
      IU value(c.input);
      AggregationLogic logic(Behavior::Regular);
      EXPECT_EQ(logic.addAvg(ref(value), false)->getType(), c.expected) << getTypeName(c.input.getTagCode());
      EXPECT_EQ(AggregationLogic::getAvgType(c.input, false), c.expected);
   }
   EXPECT_EQ(AggregationLogic::getSumType(Type(TypeTag::SmallInt, true)), Type(TypeTag::BigInt, true));
   EXPECT_EQ(AggregationLogic::getSumType(Type(TypeTag::Numeric, false, 12, 2)), Type(TypeTag::Numeric, false, 12, 2));
}

TEST_F(AggregationLogicTest, AStaticGroupMayBeEmptySoItsResultsMayBeNull) {
   IU a(integerType), t(textType);
   struct Case {
      const char* name;
      std::function<const IU*(AggregationLogic&)> add;
      bool nullableStatic, nullableRegular;
   };
   const Case cases[] = {
      {"keep", [&](AggregationLogic& l) { return l.addAggregate(ref(a), nullptr); }, false, false},
      {"min", [&](AggregationLogic& l) { return l.addMin(ref(a), nullptr); }, true, false},
      {"sum", [&](AggregationLogic& l) { return l.addSum(ref(a), false); }, true, false},
      {"count", [&](AggregationLogic& l) { return l.addCountDistinct(ref(a), nullptr); }, false, false},
      {"var_samp", [&](AggregationLogic& l) { return l.addVarSamp(ref(a), false); }, true, true},
      {"bit_or", [&](AggregationLogic& l) { return l.addBitOr(ref(a)); }, true, false},
      {"array_agg", [&](AggregationLogic& l) { return l.addArrayAgg(ref(t)); }, true, false},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      AggregationLogic regular(Behavior::Regular), single(Behavior::Static);
      EXPECT_EQ(c.add(single)->getType().isNullable(), c.nullableStatic);
      EXPECT_EQ(c.add(regular)->getType().isNullable(), c.nullableRegular);
   }
   AggregationLogic logic(Behavior::Regular);
   Type array = logic.addArrayAggDistinct(ref(t), nullptr)->getType();
   EXPECT_EQ(array.getTagCode(), textType.getTagCode() + 1);
   // An array input keeps its own type.
   IU arrays(array.withNullable(true));
   EXPECT_EQ(logic.addArrayAgg(ref(arrays))->getType(), array.withNullable(true));
}

TEST_F(AggregationLogicTest, DuplicateInsensitivityAndParallelism) {
   IU a(integerType);
   AggregationLogic logic(Behavior::Regular);
   EXPECT_TRUE(logic.isDuplicateInsensitive());
   logic.addAggregate(ref(a), nullptr);
   logic.addMin(ref(a), nullptr);
   logic.addMax(ref(a), nullptr);
   logic.addCountDistinct(ref(a), nullptr);
   EXPECT_TRUE(logic.isDuplicateInsensitive());
   EXPECT_TRUE(logic.canBeParallel());
   logic.addSum(ref(a), false);
   EXPECT_FALSE(logic.isDuplicateInsensitive());
   EXPECT_FALSE(logic.hasDefaultBehavior());
   EXPECT_TRUE(AggregationLogic(Behavior::Static).hasDefaultBehavior());
}

}
}
