// Tests of the aggregation logic: shared values and entries, the result types and nullability of
// the aggregate functions, whether repeated input rows matter, the distributions of the results
// and the equivalence of two logics.
#include "ExpressionFixtures.hpp"

#include "cts/algebra/aggregation/AggregationLogic.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/RuntimeException.hpp"
#include "test/cts/infra/SchemaTestSupport.hpp"
#include "rts/runtime/locale/UnicodeCasing.hpp"

namespace norda::algebra::test {
namespace {

using Behavior = AggregationLogic::Behavior;
using AggregationLogicTest = ExpressionTest;

// The check goes by the type alone: a non-nullable input has no rows for count(x) to skip, so the
// call hands back the result that count(*) already made instead of adding an entry.
TEST_F(AggregationLogicTest, CountOfAValueThatCannotBeNullIsCountStar) {
   IU x(integerType), y(nullableInteger);
   AggregationLogic logic(Behavior::Regular);
   const IU* star = logic.addCountStar();
   EXPECT_EQ(logic.addCount(ref(x)), star);
   // Neither call registers an input value: count(*) has no argument, and the count of x was
   // turned into it before x became one.
   EXPECT_TRUE(logic.getValues().empty());
   const IU* nullable = logic.addCount(ref(y));
   EXPECT_NE(nullable, star);
   EXPECT_EQ(logic.getValues().size(), 1u);
   // One entry is the shared count(*), the other the count of y. Both are non-nullable bigints,
   // since a count over no values is 0 and not null, even for the nullable y.
   EXPECT_EQ(logic.getEntries().size(), 2u);
   EXPECT_EQ(star->getType(), Type(TypeTag::BigInt, false));
   EXPECT_EQ(nullable->getType(), Type(TypeTag::BigInt, false));
}

// Two levels of sharing are checked: a value is an input expression together with its collation,
// an entry is an operation on such a value. Asking again for an existing combination returns the
// same IU pointer, which is what the pointer comparisons rely on.
TEST_F(AggregationLogicTest, ValuesAreSharedPerCollationAndEntriesPerOperation) {
   IU a(textType);
   const Collator* root = findCollator("root");
   const Collator* turkish = findCollator("tr_TR");
   // Both collators have to exist and differ for the counts below; two failed lookups would both
   // pass null and ask for the same minimum twice.
   ASSERT_TRUE(root && turkish);
   AggregationLogic logic(Behavior::Regular);
   const IU* min = logic.addMin(ref(a), root);
   EXPECT_NE(logic.addMin(ref(a), turkish), min);
   EXPECT_EQ(logic.getValues().size(), 2u);
   EXPECT_NE(logic.addMax(ref(a), root), min);
   // The maximum under root reads the value that the first minimum registered, so there is a new
   // entry but still two values.
   EXPECT_EQ(logic.getValues().size(), 2u);
   EXPECT_EQ(logic.addMin(ref(a), root), min);
   // Three entries remain: min under root, min under tr_TR and max under root. The repeated min
   // under root added none.
   EXPECT_EQ(logic.getEntries().size(), 3u);

   // The flag of addSum asks for a distinct sum. It belongs to the operation and not to the value,
   // so both sums read one value but are two entries.
   AggregationLogic sums(Behavior::Regular);
   EXPECT_NE(sums.addSum(ref(a), true), sums.addSum(ref(a), false));
   EXPECT_EQ(sums.getValues().size(), 1u);
   EXPECT_EQ(sums.getEntries().size(), 2u);
}

TEST_F(AggregationLogicTest, AveragesWidenIntegersAndNarrowNumerics) {
   struct Case {
      Type input, expected;
   };
   // The scale is raised to four when the precision still fits 18 digits: (10,2) gains two places
   // and becomes (12,4), while (18,2) has no room and stays. A scale of four or more is kept, as
   // in (5,4). Integers count their decimal digits first: smallint has 5, giving (9,4), and
   // integer has 10, giving (14,4). Nullability follows the input.
   for (const Case& c : {Case{Type(TypeTag::Numeric, false, 10, 2), Type(TypeTag::Numeric, false, 12, 4)},
                         Case{Type(TypeTag::Numeric, false, 18, 2), Type(TypeTag::Numeric, false, 18, 2)},
                         // Whole numbers wider than 14 digits: four places, as a bigint's mean.
                         Case{Type(TypeTag::Numeric, false, 14, 0), Type(TypeTag::Numeric, false, 18, 4)},
                         Case{Type(TypeTag::Numeric, true, 15, 0), Type(TypeTag::Numeric, true, 18, 4)},
                         Case{Type(TypeTag::Numeric, false, 18, 0), Type(TypeTag::Numeric, false, 18, 4)},
                         Case{Type(TypeTag::Numeric, false, 18, 1), Type(TypeTag::Numeric, false, 18, 1)},
                         Case{Type(TypeTag::Numeric, false, 5, 4), Type(TypeTag::Numeric, false, 5, 4)},
                         Case{Type(TypeTag::SmallInt, false), Type(TypeTag::Numeric, false, 9, 4)},
                         Case{Type(TypeTag::Integer, true), Type(TypeTag::Numeric, true, 14, 4)}, Case{Type(TypeTag::BigInt, false), Type(TypeTag::Numeric, false, 18, 4)},
                         Case{Type(TypeTag::Double, false), Type(TypeTag::Double, false)}}) {
      IU value(c.input);
      AggregationLogic logic(Behavior::Regular);
      EXPECT_EQ(logic.addAvg(ref(value), false)->getType(), c.expected) << getTypeName(c.input.getTagCode());
      // The static function has to agree with the type of the IU that a regular logic creates, as
      // callers can ask for the type without building a logic.
      EXPECT_EQ(AggregationLogic::getMeanType(c.input), c.expected);
      // The deviations take the type of the mean, always nullable.
      EXPECT_EQ(logic.addStddevPop(ref(value), true)->getType(), c.expected.withNullable(true)) << getTypeName(c.input.getTagCode());
   }
   // The widening itself keeps a bigint's type; only the mean and the deviations add the four decimals.
   EXPECT_EQ(AggregationLogic::getAvgType(Type(TypeTag::BigInt, false), true), Type(TypeTag::BigInt, true));
   EXPECT_EQ(AggregationLogic::getSumType(Type(TypeTag::SmallInt, true)), Type(TypeTag::BigInt, true));
   // This input already has ten integer digits, more than the nine a widened sum may reach, so its
   // type is unchanged.
   EXPECT_EQ(AggregationLogic::getSumType(Type(TypeTag::Numeric, false, 12, 2)), Type(TypeTag::Numeric, false, 12, 2));
}

// A sum of a narrow numeric gets six more integer digits, up to nine; a variance the digits of the squares, up to
// ten, the mean's places and nullable. Wider types keep theirs.
TEST_F(AggregationLogicTest, SumsAndVariancesOfNarrowValuesHaveTheDigitsTheyReach) {
   struct Case {
      Type input, sum, variance;
   };
   auto numeric = [](uint32_t precision, uint16_t scale, bool nullable = false) { return Type(TypeTag::Numeric, nullable, precision, scale); };
   // Sums, traced: (3,2) has one integer digit, plus six is seven, giving (9,2). (6,2) has four,
   // and ten is cut to nine, giving (11,2). (15,2) already has thirteen and stays. (16,10) would
   // need nine plus ten digits, so the precision stops at 18. Integer inputs sum to bigint.
   for (const Case& c : {Case{numeric(3, 2), numeric(9, 2), numeric(6, 4, true)}, Case{numeric(5, 0, true), numeric(9, 0, true), numeric(14, 4, true)},
                         Case{numeric(6, 2), numeric(11, 2), numeric(12, 4, true)}, Case{numeric(10, 2), numeric(11, 2), numeric(14, 4, true)},
                         Case{numeric(15, 2), numeric(15, 2), numeric(17, 4, true)}, Case{numeric(18, 2), numeric(18, 2), numeric(18, 2, true)},
                         Case{numeric(6, 5), numeric(12, 5), numeric(7, 5, true)}, Case{numeric(16, 10), numeric(18, 10), numeric(18, 10, true)},
                         Case{Type(TypeTag::SmallInt, false), Type(TypeTag::BigInt, false), numeric(14, 4, true)},
                         Case{Type(TypeTag::Integer, false), Type(TypeTag::BigInt, false), numeric(14, 4, true)},
                         Case{Type(TypeTag::BigInt, false), Type(TypeTag::BigInt, false), numeric(18, 4, true)},
                         Case{Type(TypeTag::Double, false), Type(TypeTag::Double, false), Type(TypeTag::Double, true)}}) {
      IU value(c.input);
      AggregationLogic logic(Behavior::Regular);
      EXPECT_EQ(logic.addSum(ref(value), false)->getType(), c.sum) << c.input.getFirstModifier() << "," << c.input.getSecondModifier();
      // Variances double the integer digits: (6,2) has four, so eight plus the mean's four places
      // give (12,4). (10,2) would reach sixteen, is cut to ten and gives (14,4). (15,2) keeps its
      // thirteen digits and gives (17,4). For (16,10) the ten integer digits and ten places are
      // again limited to a precision of 18.
      EXPECT_EQ(logic.addVarSamp(ref(value), false)->getType(), c.variance) << c.input.getFirstModifier() << "," << c.input.getSecondModifier();
      // The population variance is asked for as distinct, which must not change the type.
      EXPECT_EQ(logic.addVarPop(ref(value), true)->getType(), c.variance) << c.input.getFirstModifier() << "," << c.input.getSecondModifier();
   }
}

// A static logic has one group even when no row arrives, whereas a group of a regular logic exists
// because some row formed it. With non-null inputs, that difference alone decides most of the
// nullability here.
TEST_F(AggregationLogicTest, AStaticGroupMayBeEmptySoItsResultsMayBeNull) {
   IU a(integerType), t(textType);
   struct Case {
      const char* name;
      // Held as a function so that the same call can be made on a static and on a regular logic.
      std::function<const IU*(AggregationLogic&)> add;
      bool nullableStatic, nullableRegular;
   };
   // The exceptions to the pattern are the counts, which give 0 for an empty group, and var_samp,
   // which is null for a group of one row and so is nullable under both behaviors. A kept value
   // stays non-nullable under both.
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
   // The tag code of an array type is that of its element type plus one.
   EXPECT_EQ(array.getTagCode(), textType.getTagCode() + 1);
   // An array input keeps its own type.
   IU arrays(array.withNullable(true));
   EXPECT_EQ(logic.addArrayAgg(ref(arrays))->getType(), array.withNullable(true));
}

// Duplicate insensitivity is a property of the whole logic: it holds while repeating an input row
// changes none of the results, so a single sensitive entry ends it.
TEST_F(AggregationLogicTest, DuplicateInsensitivityAndParallelism) {
   IU a(integerType);
   AggregationLogic logic(Behavior::Regular);
   // Without entries there is no result that a repeated row could change.
   EXPECT_TRUE(logic.isDuplicateInsensitive());
   logic.addAggregate(ref(a), nullptr);
   logic.addMin(ref(a), nullptr);
   logic.addMax(ref(a), nullptr);
   logic.addCountDistinct(ref(a), nullptr);
   EXPECT_TRUE(logic.isDuplicateInsensitive());
   EXPECT_TRUE(logic.canBeParallel());
   // A plain sum adds a repeated row again, unlike the kept value, the extremes and the distinct
   // count above.
   logic.addSum(ref(a), false);
   EXPECT_FALSE(logic.isDuplicateInsensitive());
   EXPECT_FALSE(logic.hasDefaultBehavior());
   EXPECT_TRUE(AggregationLogic(Behavior::Static).hasDefaultBehavior());
}

}
}

namespace norda::algebra::test {
namespace {

using Behavior = AggregationLogic::Behavior;
using Function = AggregationLogic::Function;
using AggregationEstimateTest = ExpressionTest;

// Gives an input a known number of distinct values, so that the estimates expected below can be
// worked out by hand.
IU* withDistinctCount(IU& iu, double count) {
   iu.setDistribution(std::make_shared<ValueDistribution::DistinctCount>(count));
   return &iu;
}

TEST_F(AggregationEstimateTest, OneKeyBecomesAKeyOfTheGroups) {
   IU a(integerType), b(integerType);
   withDistinctCount(a, 1000);
   withDistinctCount(b, 30);
   AggregationLogic logic(Behavior::Regular);
   const IU* key = logic.addAggregate(ref(a), nullptr);
   const IU* min = logic.addMin(ref(b), nullptr);
   const IU* sum = logic.addSum(ref(b), false);
   // The argument is the estimated number of groups. The call comes after the aggregates are added
   // because it writes the distributions of their result IUs.
   logic.updateValueDistributions(100);
   ASSERT_EQ(key->getDistribution()->getKind(), ValueDistribution::Kind::Key);
   // A sole key differs in each group, so the 100 groups replace the 1000 distinct values of the
   // input.
   EXPECT_DOUBLE_EQ(key->getDistribution()->getDistinctCount(), 100);
   // A minimum is one of its input's values, so it cannot have more than the 30 of b, nor more
   // than the 100 groups. A sum can take new values, so it is estimated at one per group.
   EXPECT_DOUBLE_EQ(min->getDistribution()->getDistinctCount(), 30);
   EXPECT_DOUBLE_EQ(sum->getDistribution()->getDistinctCount(), 100);
}

TEST_F(AggregationEstimateTest, SeveralKeysShareTheGroupsAsFragments) {
   IU a(integerType), b(integerType);
   withDistinctCount(a, 10);
   withDistinctCount(b, 20);
   AggregationLogic logic(Behavior::Regular);
   const IU* first = logic.addAggregate(ref(a), nullptr);
   const IU* second = logic.addAggregate(ref(b), nullptr);
   logic.updateValueDistributions(50);
   ASSERT_EQ(first->getDistribution()->getKind(), ValueDistribution::Kind::KeyFragment);
   auto& fragment = static_cast<const ValueDistribution::KeyFragment&>(*second->getDistribution());
   // The inputs allow 10 * 20 = 200 combinations but there are 50 groups. Both counts shrink by
   // the same factor, the square root of 50/200 = 0.5, giving 5 and 10, whose product is 50 again.
   EXPECT_DOUBLE_EQ(first->getDistribution()->getDistinctCount(), 5);
   EXPECT_DOUBLE_EQ(fragment.getDistinctCount(), 10);
   // Columns are counted from zero in the order the keys were added, and the table size is the
   // number of groups.
   EXPECT_EQ(fragment.getColumn(), 1u);
   EXPECT_EQ(fragment.getKeyColumnCount(), 2u);
   EXPECT_DOUBLE_EQ(fragment.getTableSize(), 50);
}

// Logics over the inputs x and y, compared as if over the same input.
TEST_F(AggregationEstimateTest, EquivalentLogicsMapTheirResults) {
   IU x1(integerType), x2(integerType), y1(integerType), y2(integerType);
   // Maps the inputs of the first logic to those of the second; without it x1 and y1 would be
   // unrelated IUs.
   IUMapping inputs;
   inputs.set(&x1, &y1);
   inputs.set(&x2, &y2);
   const Collator* root = findCollator("root");
   struct Case {
      const char* name;
      std::function<void(AggregationLogic&)> first, second;
      bool equivalent;
   };
   // Order of addition must not matter, but the sets of aggregates must match in both directions,
   // hence one case with an extra aggregate and one with a missing one. Collation and the distinct
   // flag are part of the match. The arguments of a pair are ordered: swapping them is not
   // recognized as equivalent even for a covariance, whose value would be the same.
   const Case cases[] = {
      {"values in another order",
       [&](AggregationLogic& l) {
          l.addAggregate(ref(x1), nullptr);
          l.addSum(ref(x2), false);
          l.addCountStar();
       },
       [&](AggregationLogic& l) {
          l.addSum(ref(y2), false);
          l.addCountStar();
          l.addAggregate(ref(y1), nullptr);
       },
       true},
      {"an extra aggregate", [&](AggregationLogic& l) { l.addMin(ref(x1), nullptr); },
       [&](AggregationLogic& l) {
          l.addMin(ref(y1), nullptr);
          l.addMax(ref(y1), nullptr);
       },
       false},
      {"an aggregate missing", [&](AggregationLogic& l) {
          l.addMin(ref(x1), nullptr);
          l.addMax(ref(x1), nullptr);
       },
       [&](AggregationLogic& l) { l.addMin(ref(y1), nullptr); }, false},
      {"another collation", [&](AggregationLogic& l) { l.addMin(ref(x1), root); }, [&](AggregationLogic& l) { l.addMin(ref(y1), nullptr); }, false},
      {"distinct against plain", [&](AggregationLogic& l) { l.addSum(ref(x1), true); }, [&](AggregationLogic& l) { l.addSum(ref(y1), false); }, false},
      {"a pair over values in another order",
       [&](AggregationLogic& l) {
          // Registers x2 ahead of x1, while the second logic starts with the pair. Values
          // therefore have to be matched through the input mapping and not by their position.
          l.addMax(ref(x2), nullptr);
          l.addPaired(ref(x1), ref(x2), Function::Corr);
       },
       [&](AggregationLogic& l) {
          l.addPaired(ref(y1), ref(y2), Function::Corr);
          l.addMax(ref(y2), nullptr);
       },
       true},
      {"a pair the other way round", [&](AggregationLogic& l) { l.addPaired(ref(x1), ref(x2), Function::CovarPop); },
       [&](AggregationLogic& l) { l.addPaired(ref(y2), ref(y1), Function::CovarPop); }, false},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      AggregationLogic first(Behavior::Regular), second(Behavior::Regular);
      c.first(first);
      c.second(second);
      NonCachingExpressionAnalysisContext context(&inputs);
      auto mapping = first.establishEquivalenceMapping(second, context);
      ASSERT_EQ(mapping.has_value(), c.equivalent);
      // A case that expects no equivalence is finished here, as there is no mapping to look into.
      if (!mapping) continue;
      // The mapping leads from result IUs of the first logic to those of the second and has to
      // cover each entry, so that a user of the first can be switched over completely.
      EXPECT_EQ(mapping->size(), first.getEntries().size());
      for (auto& [key, iu] : first.getEntries()) {
         const IU* image = mapping->find(iu.get());
         ASSERT_NE(image, nullptr);
         EXPECT_EQ(image->getType(), iu->getType());
      }
   }
}

}
}

namespace norda::algebra::test {
namespace {

// User-defined aggregates of a real catalog, read under the test's transaction as the thread's.
class UserDefinedAggregateTest : public norda::test::SchemaTest {
   protected:
   UserDefinedAggregateTest() {
      Thread::markStackBase();
      Dependencies none;
      // Created first because both aggregates need its id as their step function.
      SchemaObjectId step = ddl(transaction, [&] {
         return catalog().addFunction(transaction, 32, "step", 1, noSchemaObjectId, none, {"step", {"", integerType, "", {}}, {}, FunctionBehavior::Immutable, false},
                                      "sql", {"SELECT 1"});
      });
      // The two aggregates differ just in name and combine function, so a difference in
      // parallelism can come from nothing else. Both take an integer, keep an integer state and
      // return text.
      auto add = [&](const char* name, SchemaObjectId combine) {
         return ddl(transaction, [&] {
            return catalog().addUserDefinedAggregate(transaction, 32, name, 1, {integerType}, integerType, textType, "0", false, step, noSchemaObjectId, combine, none);
         });
      };
      serial = add("serial_agg", noSchemaObjectId);
      parallel = add("parallel_agg", step);
      // Adding a user-defined aggregate to a logic needs a current transaction on the thread. The
      // one replaced is kept for the destructor.
      previous = TransactionBase::setCurrentTransaction(&transaction);
   }
   // The body of a destructor runs before the members are destroyed, so the thread stops pointing
   // to the transaction while it still exists.
   ~UserDefinedAggregateTest() override { TransactionBase::setCurrentTransaction(previous); }

   Transaction transaction{session};
   SchemaObjectId serial = 0, parallel = 0;
   TransactionBase* previous = nullptr;
};

TEST_F(UserDefinedAggregateTest, TakesTheResultTypeAndParallelismFromTheCatalog) {
   IU x(integerType);
   AggregationLogic logic(Behavior::Regular);
   const IU* parallelResult = logic.addUserDefined(ref(x), catalog(), parallel, false);
   EXPECT_EQ(parallelResult->getType(), textType);
   // The combine function lets partial states be merged, which is what parallel aggregation
   // requires.
   EXPECT_TRUE(logic.canBeParallel());
   const IU* serialResult = logic.addUserDefined(ref(x), catalog(), serial, true);
   EXPECT_NE(serialResult, parallelResult);
   // One aggregate without a combine function is enough to make the whole logic serial.
   EXPECT_FALSE(logic.canBeParallel());
   EXPECT_EQ(logic.getValues().size(), 1u);
   ASSERT_EQ(logic.getEntries().size(), 2u);
   // Entries keep the order of addition, so index 1 is the serial aggregate. Catalog and id
   // together identify it, next to the distinct flag passed in.
   const auto& operation = logic.getEntries()[1].key.operation;
   EXPECT_EQ(operation.aggregateSchema, &catalog());
   EXPECT_EQ(operation.aggregateId, serial);
   EXPECT_TRUE(operation.distinct);
   // The first aggregate was added without distinct, so repeated rows would reach its step
   // function again.
   EXPECT_FALSE(logic.isDuplicateInsensitive());
   AggregationLogic single(Behavior::Static);
   EXPECT_TRUE(single.addUserDefined(ref(x), catalog(), parallel, false)->getType().isNullable());
}

TEST_F(UserDefinedAggregateTest, NeedsATransaction) {
   // Undoes what the fixture's constructor set up; the destructor still restores the transaction
   // from before the fixture.
   TransactionBase::setCurrentTransaction(nullptr);
   IU x(integerType);
   AggregationLogic logic(Behavior::Regular);
   try {
      logic.addUserDefined(ref(x), catalog(), parallel, false);
      ADD_FAILURE() << "no error";
   } catch (const RuntimeException& error) {
      // The SQLSTATE for a missing active transaction.
      EXPECT_EQ(error.state, makeSqlstate("25P01"));
   }
   // The failed call must leave the logic as it was, with neither the value of x nor a half-made
   // entry registered.
   EXPECT_TRUE(logic.getEntries().empty());
   EXPECT_TRUE(logic.getValues().empty());
}

}
}
