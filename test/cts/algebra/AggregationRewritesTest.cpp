// Tests of the rewrites that take entries out of an aggregation: pruning of unread entries and values, one-row
// groups as expressions over their row, and entries constant within a group as expressions over the grouped
// values, each result evaluated against the aggregate computed over the rows of the group.
#include "ExpressionFixtures.hpp"

#include "cts/algebra/aggregation/AggregationLogic.hpp"
#include "cts/algebra/BinaryExpression.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"

#include <optional>

namespace norda::algebra::test {
namespace {

using Behavior = AggregationLogic::Behavior;
using Function = AggregationLogic::Function;
using AggregationRewritesTest = ExpressionTest;

const Type bigint(TypeTag::BigInt, false);

std::string textOf(const SqlValue& value) { return value.isNull() ? "NULL" : value.toString(nullptr); }

// The integer as a value of the type, as a text.
std::string expectedText(std::optional<int64_t> value, Type type) {
   if (!value) return "NULL";
   return textOf(SqlValue::fromInteger(*value, bigint).castTo(type, norda::ErrorHandling::Trap));
}

// The entry of the function over the value; null for a function the tests do not build.
const IU* addEntry(AggregationLogic& logic, Function function, bool distinct, const IU& value) {
   switch (function) {
      case Function::Keep: return logic.addAggregate(ref(value), nullptr);
      case Function::Any: return logic.addAny(ref(value));
      case Function::Min: return logic.addMin(ref(value), nullptr);
      case Function::Max: return logic.addMax(ref(value), nullptr);
      case Function::Sum: return logic.addSum(ref(value), distinct);
      case Function::Avg: return logic.addAvg(ref(value), distinct);
      case Function::Count: return distinct ? logic.addCountDistinct(ref(value), nullptr) : logic.addCount(ref(value));
      case Function::VarPop: return logic.addVarPop(ref(value), distinct);
      case Function::StddevPop: return logic.addStddevPop(ref(value), distinct);
      case Function::VarSamp: return logic.addVarSamp(ref(value), distinct);
      case Function::StddevSamp: return logic.addStddevSamp(ref(value), distinct);
      case Function::BitAnd: return logic.addBitAnd(ref(value));
      case Function::BitOr: return logic.addBitOr(ref(value));
      default: return nullptr;
   }
}

const IU* countStarOf(const AggregationLogic& logic) {
   for (auto& [key, iu] : logic.getEntries())
      if (key.source == AggregationLogic::noSource && key.operation.function == Function::Count) return iu.get();
   return nullptr;
}

TEST_F(AggregationRewritesTest, UnusedValuesAreDroppedAndSourcesRenumbered) {
   IU a(integerType), b(integerType), c(integerType);
   AggregationLogic logic(Behavior::Regular);
   logic.addMin(ref(a), nullptr);
   logic.addMax(ref(b), nullptr);
   const IU* sum = logic.addSum(ref(c), false);
   logic.addCountStar();
   logic.removeUnusedValues();
   EXPECT_EQ(logic.getValues().size(), 3u);
   ASSERT_EQ(logic.getEntries().size(), 4u);

   std::unique_ptr<IU> max = logic.eraseEntry({1, {Function::Max}});
   ASSERT_TRUE(max);
   logic.removeUnusedValues();
   ASSERT_EQ(logic.getValues().size(), 2u);
   EXPECT_EQ(referencedIU(*logic.getValues()[1].value), &c);
   ASSERT_EQ(logic.getEntries().size(), 3u);
   EXPECT_EQ(logic.getEntries()[1].key.source, 1u);
   EXPECT_EQ(logic.getEntries()[1].iu.get(), sum);
   EXPECT_EQ(logic.getEntries()[2].key.source, AggregationLogic::noSource);
   // The renumbered entries are found by their new keys.
   EXPECT_TRUE(logic.hasEntry({1, {Function::Sum}}));
   EXPECT_FALSE(logic.hasEntry({2, {Function::Sum}}));
}

TEST_F(AggregationRewritesTest, APairKeepsBothItsValuesThroughTheRenumbering) {
   const Type real(TypeTag::Double, true);
   IU a(real), b(real), c(real);
   AggregationLogic logic(Behavior::Regular);
   logic.addMin(ref(a), nullptr);
   const IU* covariance = logic.addPaired(ref(b), ref(c), Function::CovarPop);
   const IU* correlation = logic.addPaired(ref(c), ref(b), Function::Corr);
   EXPECT_NE(covariance, correlation);
   EXPECT_EQ(logic.addPaired(ref(b), ref(c), Function::CovarPop), covariance);
   ASSERT_EQ(logic.getValues().size(), 3u);

   logic.eraseEntry({0, {Function::Min}});
   logic.removeUnusedValues();
   ASSERT_EQ(logic.getValues().size(), 2u);
   EXPECT_EQ(referencedIU(*logic.getValues()[0].value), &b);
   EXPECT_EQ(referencedIU(*logic.getValues()[1].value), &c);
   EXPECT_TRUE(logic.hasEntry({0, {Function::CovarPop}, 1}));
   EXPECT_TRUE(logic.hasEntry({1, {Function::Corr}, 0}));
   // A value only the second side of a pair reads stays.
   logic.eraseEntry({0, {Function::CovarPop}, 1});
   logic.removeUnusedValues();
   EXPECT_EQ(logic.getValues().size(), 2u);
   EXPECT_EQ(referencedIU(*logic.getSecondValue(logic.getEntries()[0].key)), &b);
}

TEST_F(AggregationRewritesTest, UnreadAggregatesGoButKeysStay) {
   IU a(integerType), b(integerType), c(integerType);
   AggregationLogic logic(Behavior::Regular);
   const IU* key = logic.addAggregate(ref(a), nullptr);
   const IU* sum = logic.addSum(ref(b), false);
   const IU* max = logic.addMax(ref(c), nullptr);
   auto reader = ref(*max);
   logic.removeUnusedAggregates();
   ASSERT_EQ(logic.getEntries().size(), 2u);
   EXPECT_EQ(logic.getEntries()[0].iu.get(), key);
   EXPECT_EQ(logic.getEntries()[1].iu.get(), max);
   EXPECT_NE(logic.getEntries()[1].iu.get(), sum);
   ASSERT_EQ(logic.getValues().size(), 2u);
   EXPECT_EQ(logic.getEntries()[1].key.source, 1u);

   // Nothing to erase: a value no entry reads stays.
   AggregationLogic untouched(Behavior::Regular);
   untouched.internValue(ref(a), nullptr);
   auto keyReader = ref(*untouched.addAggregate(ref(b), nullptr));
   untouched.removeUnusedAggregates();
   EXPECT_EQ(untouched.getValues().size(), 2u);
}

// One group of exactly one row, whose a is the given value: each converted entry evaluates to the aggregate over
// that row; a user-defined aggregate would stay.
TEST_F(AggregationRewritesTest, OneRowGroupsBecomeExpressionsOverTheRow) {
   struct Case {
      Function function;
      bool distinct;
      // The aggregate of one row whose a is 7, and of one whose a is NULL.
      std::optional<int64_t> ofSeven, ofNull;
   };
   const Case cases[] = {
      {Function::Keep, false, 7, std::nullopt},  {Function::Any, false, 7, std::nullopt},     {Function::Min, false, 7, std::nullopt},
      {Function::Max, false, 7, std::nullopt},   {Function::Sum, false, 7, std::nullopt},     {Function::Sum, true, 7, std::nullopt},
      {Function::Avg, false, 7, std::nullopt},   {Function::Count, false, 1, 0},              {Function::Count, true, 1, 0},
      {Function::VarPop, false, 0, std::nullopt}, {Function::StddevPop, false, 0, std::nullopt}, {Function::VarSamp, false, std::nullopt, std::nullopt},
      {Function::StddevSamp, true, std::nullopt, std::nullopt}, {Function::BitAnd, false, 7, std::nullopt}, {Function::BitOr, false, 7, std::nullopt},
   };
   for (const Case& c : cases) {
      IU a(nullableInteger);
      AggregationLogic logic(Behavior::Regular);
      const IU* result = addEntry(logic, c.function, c.distinct, a);
      ASSERT_TRUE(result);
      Type type = result->getType();
      AggregationLogic::Computations computed = logic.convertToSingleRowExpressions();
      ASSERT_EQ(computed.size(), 1u);
      EXPECT_EQ(computed[0].iu.get(), result);
      EXPECT_TRUE(logic.getEntries().empty());
      EXPECT_TRUE(logic.getValues().empty());
      const Expression& expression = *computed[0].value;
      EXPECT_EQ(expression.getType().getTag(), type.getTag()) << expressionText(expression);
      for (auto [value, expected] : {std::pair{std::optional<int64_t>(7), c.ofSeven}, std::pair{std::optional<int64_t>(), c.ofNull}}) {
         IUBindings bindings;
         bindings.emplace(&a, value ? SqlValue::fromInteger(*value, nullableInteger) : SqlValue::makeDefault(nullableInteger));
         EXPECT_EQ(textOf(expression.evaluate(&bindings)), expectedText(expected, type))
            << static_cast<int>(c.function) << (c.distinct ? " distinct" : "") << " of " << (value ? "7" : "NULL") << ": " << expressionText(expression);
      }
   }
}

TEST_F(AggregationRewritesTest, OneRowConstantsNeedNoTestOfAValueThatIsNeverNull) {
   IU a(integerType);
   AggregationLogic logic(Behavior::Regular);
   logic.addCountStar();
   logic.addCountDistinct(ref(a), nullptr);
   logic.addVarPop(ref(a), false);
   logic.addArrayAgg(ref(a));
   AggregationLogic::Computations computed = logic.convertToSingleRowExpressions();
   ASSERT_EQ(computed.size(), 4u);
   for (size_t i = 0; i < 3; ++i) EXPECT_EQ(computed[i].value->getKind(), ExpressionKind::Const) << expressionText(*computed[i].value);
   // The one-element array appends the row's value to the empty array.
   std::string array = expressionText(*computed[3].value);
   EXPECT_NE(array.find("arrayappend"), std::string::npos) << array;
   EXPECT_EQ(computed[3].value->getType().getTag(), computed[3].iu->getType().getTag());
}

// Entries over a grouped a, whose value after the grouping is a2: each rewritten entry evaluates, for a group of n
// rows whose a is the given value, to the aggregate over those rows; n = 0 only where the group may be empty.
TEST_F(AggregationRewritesTest, EntriesOverTheKeysBecomeExpressionsOverTheGroupedValues) {
   struct Case {
      Function function;
      bool distinct;
      // The aggregate over n rows of the value v (absent: NULL).
      std::function<std::optional<int64_t>(int64_t n, std::optional<int64_t> v)> naive;
   };
   auto ifRows = [](auto f) { return [f](int64_t n, std::optional<int64_t> v) -> std::optional<int64_t> { if (n == 0 || !v) return std::nullopt;
      return f(n, *v); }; };
   const Case cases[] = {
      {Function::Min, false, ifRows([](int64_t, int64_t v) { return v; })},
      {Function::Max, false, ifRows([](int64_t, int64_t v) { return v; })},
      {Function::Any, false, ifRows([](int64_t, int64_t v) { return v; })},
      {Function::Avg, false, ifRows([](int64_t, int64_t v) { return v; })},
      {Function::BitOr, false, ifRows([](int64_t, int64_t v) { return v; })},
      {Function::Sum, false, ifRows([](int64_t n, int64_t v) { return n * v; })},
      {Function::Sum, true, ifRows([](int64_t, int64_t v) { return v; })},
      {Function::Count, false, [](int64_t n, std::optional<int64_t> v) -> std::optional<int64_t> { return v ? n : 0; }},
      {Function::Count, true, [](int64_t n, std::optional<int64_t> v) -> std::optional<int64_t> { return v && n > 0 ? 1 : 0; }},
      {Function::VarPop, false, ifRows([](int64_t, int64_t) { return 0; })},
      {Function::StddevPop, true, ifRows([](int64_t, int64_t) { return 0; })},
      {Function::VarSamp, false, [](int64_t n, std::optional<int64_t> v) -> std::optional<int64_t> { return n > 1 && v ? std::optional<int64_t>(0) : std::nullopt; }},
      {Function::StddevSamp, false, [](int64_t n, std::optional<int64_t> v) -> std::optional<int64_t> { return n > 1 && v ? std::optional<int64_t>(0) : std::nullopt; }},
      {Function::VarSamp, true, [](int64_t, std::optional<int64_t>) -> std::optional<int64_t> { return std::nullopt; }},
   };
   for (bool mayBeEmpty : {false, true}) {
      for (const Case& c : cases) {
         IU a(nullableInteger), grouped(nullableInteger);
         AggregationLogic logic(mayBeEmpty ? Behavior::Static : Behavior::Regular);
         const IU* result = addEntry(logic, c.function, c.distinct, a);
         ASSERT_TRUE(result);
         Type type = result->getType();
         IUMapping keys;
         keys.set(&a, &grouped);
         AggregationLogic::Computations computed = logic.rewriteKeyDependentAggregates(keys, mayBeEmpty);
         ASSERT_EQ(computed.size(), 1u);
         EXPECT_EQ(computed[0].iu.get(), result);
         const Expression& expression = *computed[0].value;
         const IU* count = countStarOf(logic);
         // Only the count of the group's rows is left, and only when an expression reads it.
         EXPECT_EQ(logic.getEntries().size(), count ? 1u : 0u);
         EXPECT_TRUE(logic.getValues().empty());
         EXPECT_FALSE(expression.collectInputs().contains(&a)) << expressionText(expression);
         for (int64_t n : {0, 1, 2, 5}) {
            if (n == 0 && !mayBeEmpty) continue;
            for (std::optional<int64_t> v : {std::optional<int64_t>(3), std::optional<int64_t>()}) {
               IUBindings bindings;
               bindings.emplace(&grouped, v ? SqlValue::fromInteger(*v, nullableInteger) : SqlValue::makeDefault(nullableInteger));
               if (count) bindings.emplace(count, SqlValue::fromInteger(n, bigint));
               EXPECT_EQ(textOf(expression.evaluate(&bindings)), expectedText(c.naive(n, v), type))
                  << static_cast<int>(c.function) << (c.distinct ? " distinct" : "") << " over " << n << " rows of " << (v ? "3" : "NULL")
                  << (mayBeEmpty ? ", may be empty: " : ": ") << expressionText(expression);
            }
         }
      }
   }
}

TEST_F(AggregationRewritesTest, OnlyNonVolatileValuesOverTheKeysAreRewritten) {
   IU a(integerType), b(integerType), grouped(integerType);
   AggregationLogic logic(Behavior::Regular);
   const IU* key = logic.addAggregate(ref(a), nullptr);
   const IU* tested = logic.addAggregate(std::make_unique<Comparison>(ref(a), number(41), Comparison::Mode::Equal, nullptr), nullptr);
   // a + 1 may overflow: as a key it is computed for every row, and raises, as PostgreSQL computes it.
   const IU* shifted = logic.addAggregate(std::make_unique<BinaryExpression>(ref(a), number(1), FunctionDescriptor::find("add")->id), nullptr);
   const IU* minShifted = logic.addMin(std::make_unique<BinaryExpression>(ref(a), number(1), FunctionDescriptor::find("add")->id), nullptr);
   const IU* mixed = logic.addSum(std::make_unique<BinaryExpression>(ref(a), ref(b), FunctionDescriptor::find("add")->id), false);
   const IU* random = logic.addMax(volatileCall(integerType), nullptr);
   const IU* array = logic.addArrayAgg(ref(a));
   IUMapping keys;
   keys.set(&a, &grouped);
   AggregationLogic::Computations computed = logic.rewriteKeyDependentAggregates(keys, false);
   ASSERT_EQ(computed.size(), 2u);
   // The computed key that cannot raise leaves the grouping, and so does the minimum; the plain key, the key that may
   // raise, the sum over a non-key, the volatile value and the array stay.
   EXPECT_EQ(computed[0].iu.get(), tested);
   EXPECT_EQ(computed[1].iu.get(), minShifted);
   IUBindings bindings{{&grouped, SqlValue::fromInteger(41, integerType)}};
   EXPECT_EQ(textOf(computed[0].value->evaluate(&bindings)), "t") << expressionText(*computed[0].value);
   EXPECT_EQ(textOf(computed[1].value->evaluate(&bindings)), "42") << expressionText(*computed[1].value);
   std::vector<const IU*> left;
   for (auto& [k, iu] : logic.getEntries()) left.push_back(iu.get());
   EXPECT_EQ(left, (std::vector<const IU*>{key, shifted, mixed, random, array}));
   EXPECT_EQ(logic.getValues().size(), 4u);
}

// The sum of a numeric keeps the value's type, which the product of the count and the value may not fit.
TEST_F(AggregationRewritesTest, ASumWhoseProductMayNotFitItsTypeStays) {
   IU a(Type(TypeTag::Numeric, false, 3, 2)), grouped(Type(TypeTag::Numeric, false, 3, 2));
   AggregationLogic logic(Behavior::Regular);
   const IU* sum = logic.addSum(ref(a), false);
   IUMapping keys;
   keys.set(&a, &grouped);
   EXPECT_TRUE(logic.rewriteKeyDependentAggregates(keys, false).empty());
   ASSERT_EQ(logic.getEntries().size(), 1u);
   EXPECT_EQ(logic.getEntries()[0].iu.get(), sum);
   EXPECT_EQ(logic.getValues().size(), 1u);
}

TEST_F(AggregationRewritesTest, TheRewritesOfOneGroupShareOneCountOfItsRows) {
   IU a(integerType), b(integerType), ga(integerType), gb(integerType);
   AggregationLogic logic(Behavior::Static);
   logic.addMin(ref(a), nullptr);
   logic.addSum(ref(b), false);
   logic.addVarSamp(ref(a), false);
   IUMapping keys;
   keys.set(&a, &ga);
   keys.set(&b, &gb);
   AggregationLogic::Computations computed = logic.rewriteKeyDependentAggregates(keys, true);
   ASSERT_EQ(computed.size(), 3u);
   ASSERT_EQ(logic.getEntries().size(), 1u);
   const IU* count = countStarOf(logic);
   ASSERT_TRUE(count);
   for (auto& [iu, value] : computed) EXPECT_TRUE(value->collectInputs().contains(count)) << expressionText(*value);
   // The guard makes the minimum of an empty group NULL.
   IUBindings empty{{&ga, SqlValue::fromInteger(4, integerType)}, {&gb, SqlValue::fromInteger(5, integerType)}, {count, SqlValue::fromInteger(0, bigint)}};
   EXPECT_EQ(textOf(computed[0].value->evaluate(&empty)), "NULL");
}

}
}
