// Tests of unary built-in calls: NOT pushed into its operand, NULL tests of non-nullable values, folding through the kernels, equality and JSON.
#include "TestOperators.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/ErrorExpression.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

using F = FunctionDescriptor;
// The nullability matters: a null test of a non-nullable integer can be decided without its value,
// while a boolean column may be NULL.
const Type integerType(TypeTag::Integer, false);
const Type boolType(TypeTag::Bool, true);
// Zero is a valid function number here, so it cannot stand for "no function".
constexpr uint32_t absFunction = 0, negFunction = 50, toLower = 76;

// The tests build a tree with ref and call, optimise it through its owning pointer and inspect
// what that pointer holds afterwards. An IURef is made from the address of an IU, so the IUs are
// members of the fixture and outlive the expressions built in a test.
class UnaryExpressionTest : public ::testing::Test {
   protected:
   void SetUp() override {
      Thread::markStackBase();
      registerTestOperators();
   }

   IU number{integerType};
   // Differs from number in nullability alone, which decides whether a null test folds to a
   // constant.
   IU nullableNumber{integerType.withNullable(true)};
   IU flag{boolType};
   IU text{Type(TypeTag::Varchar, true)};
   static std::unique_ptr<Expression> ref(const IU& iu) { return std::make_unique<IURef>(&iu); }
   static std::unique_ptr<Expression> call(uint32_t function, std::unique_ptr<Expression> operand) {
      return std::make_unique<UnaryExpression>(std::move(operand), function);
   }
   // The expression is passed twice, as the node to optimise and as the slot that takes its
   // replacement. Afterwards e may own a different node, so a raw pointer or reference taken into
   // the old tree must not be used.
   static void optimize(std::unique_ptr<Expression>& e, bool asPredicate = false) { e->optimize(OptimizerPass::Reordering, e, asPredicate, {}); }
   static std::unique_ptr<Expression> integer(int64_t v) { return Const::create(SqlValue::fromInteger(v, integerType)); }
};

TEST_F(UnaryExpressionTest, NotIsPushedIntoWhatCanBeNegated) {
   // Two negations cancel for a nullable operand too: NOT of NULL is NULL, so TRUE, FALSE and NULL
   // all come back unchanged and the column alone remains.
   std::unique_ptr<Expression> twice = call(F::notFunction, call(F::notFunction, ref(flag)));
   optimize(twice);
   EXPECT_EQ(twice->getKind(), ExpressionKind::IURef);

   // NOT (number < 3) turns into number >= 3. This also holds for NULL, because both forms then
   // give NULL.
   std::unique_ptr<Expression> less = call(F::notFunction, std::make_unique<Comparison>(ref(number), integer(3), Comparison::Mode::Less, nullptr));
   optimize(less);
   // The kind is asserted before the unchecked cast, which would be undefined behaviour on another
   // node.
   ASSERT_EQ(less->getKind(), ExpressionKind::Comparison);
   EXPECT_EQ(static_cast<Comparison&>(*less).getMode(), Comparison::Mode::GreaterOrEqual);

   // IS NULL has a direct opposite, so the two calls shrink to one IS NOT NULL.
   std::unique_ptr<Expression> test = call(F::notFunction, call(F::isNull, ref(nullableNumber)));
   optimize(test);
   ASSERT_EQ(test->getKind(), ExpressionKind::UnaryFunction);
   EXPECT_EQ(static_cast<UnaryExpression&>(*test).getFunctionId(), F::isNotNull);

   BuiltinExpression::Arguments arguments;
   arguments.push_back(ref(flag));
   arguments.push_back(call(F::isNull, ref(nullableNumber)));
   // De Morgan: NOT (flag AND n IS NULL) becomes (NOT flag) OR (n IS NOT NULL). The negation moves
   // into both arguments; the second absorbs it, while the first keeps a NOT because a column has
   // no negated form.
   std::unique_ptr<Expression> conjunction = call(F::notFunction, std::make_unique<BuiltinExpression>(std::move(arguments), F::andFunction, nullptr));
   optimize(conjunction);
   ASSERT_EQ(conjunction->getKind(), ExpressionKind::BuiltinFunction);
   // The variable conjunction owns the rewritten tree by now, whose root is an OR.
   auto& disjunction = static_cast<BuiltinExpression&>(*conjunction);
   EXPECT_TRUE(disjunction.isCallOf(F::orFunction));
   ASSERT_EQ(disjunction.getArguments().size(), 2u);
   EXPECT_EQ(static_cast<UnaryExpression&>(*disjunction.getArguments()[0]).getFunctionId(), F::notFunction);
   EXPECT_EQ(static_cast<UnaryExpression&>(*disjunction.getArguments()[1]).getFunctionId(), F::isNotNull);

   // With a bare column below it there is nothing to push into, so the NOT and its operand stay as
   // they are.
   std::unique_ptr<Expression> column = call(F::notFunction, ref(flag));
   optimize(column);
   ASSERT_EQ(column->getKind(), ExpressionKind::UnaryFunction);
   EXPECT_EQ(static_cast<UnaryExpression&>(*column).getOperand()->getKind(), ExpressionKind::IURef);
}

TEST_F(UnaryExpressionTest, NullTestsOfNonNullableValuesAreConstants) {
   std::unique_ptr<Expression> isNull = call(F::isNull, ref(number));
   optimize(isNull);
   ASSERT_EQ(isNull->getKind(), ExpressionKind::Const);
   // Code 1 is FALSE and code 0 is TRUE: a non-nullable number is not null, so IS NULL folds to
   // FALSE and IS NOT NULL, below, to TRUE.
   EXPECT_EQ(isNull->evaluate().truthCode(false), 1);
   std::unique_ptr<Expression> isNotNull = call(F::isNotNull, ref(number));
   optimize(isNotNull);
   EXPECT_EQ(isNotNull->evaluate().truthCode(false), 0);
   // The value may be NULL here, so the test has to remain a call.
   std::unique_ptr<Expression> open = call(F::isNull, ref(nullableNumber));
   optimize(open);
   EXPECT_EQ(open->getKind(), ExpressionKind::UnaryFunction);
}

TEST_F(UnaryExpressionTest, FoldingTable) {
   // The sign of truth selects the comparison: from 0 up the result is read as a boolean and
   // number is ignored, at -1 it is read as an integer.
   struct Case {
      uint32_t function;
      SqlValue operand;
      int truth;      // for boolean results: 0 TRUE, 1 FALSE, 2 NULL; -1 for integers
      int64_t number; // for integer results
   };
   // The default value of a nullable type is NULL, which the rows for the null tests rely on.
   const SqlValue nullBool = SqlValue::makeDefault(boolType);
   const SqlValue trueValue = SqlValue::fromTruthCode(0, false);
   const Case cases[] = {
      {absFunction, SqlValue::fromInteger(-7, integerType), -1, 7},
      {absFunction, SqlValue::fromInteger(7, integerType), -1, 7},
      {negFunction, SqlValue::fromInteger(7, integerType), -1, -7},
      {negFunction, SqlValue::fromInteger(-7, integerType), -1, 7},
      {F::notFunction, trueValue, 1, 0},
      {F::notFunction, nullBool, 2, 0},
      {F::isNull, nullBool, 0, 0},
      {F::isNotNull, nullBool, 1, 0},
      // The truth helpers give their truth value for any operand that is not NULL, and NULL for NULL.
      {F::trueOrNull, nullBool, 2, 0},
      {F::falseOrNull, nullBool, 2, 0},
      {F::falseOrNull, trueValue, 1, 0},
      {F::trueOrNull, SqlValue::fromTruthCode(1, false), 0, 0},
      {F::trueOrNull, SqlValue::fromInteger(5, integerType), 0, 0},
      {F::falseOrNull, SqlValue::makeDefault(integerType.withNullable(true)), 2, 0},
      {F::trueOrNull, SqlValue::fromInteger(0, integerType), 0, 0},
      {F::falseOrNull, SqlValue::fromInteger(5, integerType), 1, 0},
   };
   for (const Case& c : cases) {
      std::unique_ptr<Expression> e = call(c.function, Const::create(c.operand));
      optimize(e);
      // Evaluating without this check could also succeed on an unfolded call and hide that nothing
      // was folded. A failing ASSERT leaves the test, so later rows are not tried.
      ASSERT_EQ(e->getKind(), ExpressionKind::Const) << F::get(c.function).name;
      SqlValue value = e->evaluate();
      if (c.truth >= 0)
         EXPECT_EQ(value.truthCode(false), c.truth) << F::get(c.function).name;
      else
         EXPECT_EQ(value.getIntegerValue(integerType), c.number) << F::get(c.function).name;
   }
}

TEST_F(UnaryExpressionTest, OverflowBecomesAnErrorExpression) {
   for (uint32_t function : {absFunction, negFunction}) {
      // The smallest 32-bit integer is -2147483648. Its magnitude 2147483648 is one more than the
      // largest value, 2147483647, so the absolute value and the negation both overflow.
      std::unique_ptr<Expression> e = call(function, integer(INT32_MIN));
      optimize(e);
      // Optimising must not throw, since the expression might not be reached when the statement
      // runs. The failure is kept as a node, and evaluate raises it below with SQLSTATE 22003,
      // numeric value out of range.
      ASSERT_EQ(e->getKind(), ExpressionKind::Error) << F::get(function).name;
      try {
         e->evaluate();
         ADD_FAILURE() << "no error";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, makeSqlstate("22003"));
      }
   }
}

TEST_F(UnaryExpressionTest, CallsWithoutKernelAreLeftForTheRunTime) {
   // The operand is a constant, yet that alone does not make the call foldable.
   std::unique_ptr<Expression> e = call(toLower, Const::createString("ABC"));
   optimize(e);
   EXPECT_EQ(e->getKind(), ExpressionKind::UnaryFunction);
}

// current_setting has a kernel, but a set_config earlier in the statement or a SET between two executions of a
// prepared statement changes what it reads: it is read when the statement runs.
TEST_F(UnaryExpressionTest, SettingsAreReadWhenTheStatementRuns) {
   std::unique_ptr<Expression> e = call(functionnumbers::CurrentSetting, Const::createString("DateStyle"));
   // A constant operand does not make this call constant. If it counted as such, optimising could
   // freeze the value read at planning time into the plan.
   EXPECT_FALSE(e->isConstant());
   optimize(e);
   EXPECT_EQ(e->getKind(), ExpressionKind::UnaryFunction);
}

TEST_F(UnaryExpressionTest, EqualityAndHashing) {
   auto lowerOnce = call(toLower, ref(text));
   // Applying toLower twice changes nothing over applying it once, and the comparison knows that,
   // whichever side has the nested call. For abs below, one and two calls count as different.
   auto lowerTwice = call(toLower, call(toLower, ref(text)));
   EXPECT_TRUE(Expression::analyzeWithoutCache(*lowerTwice, *lowerOnce));
   EXPECT_TRUE(Expression::analyzeWithoutCache(*lowerOnce, *lowerTwice));
   auto absOnce = call(absFunction, ref(number));
   auto absTwice = call(absFunction, call(absFunction, ref(number)));
   EXPECT_FALSE(Expression::analyzeWithoutCache(*absTwice, *absOnce));
   // Equal expressions need equal hashes. The second tree is built separately, so the hash cannot
   // rest on the address of a node.
   EXPECT_EQ(Expression::hashWithoutCache(*absOnce), Expression::hashWithoutCache(*call(absFunction, ref(number))));
   EXPECT_TRUE(Expression::analyzeWithoutCache(*absOnce, *call(absFunction, ref(number))));
   // Same function but another column, so the calls differ.
   EXPECT_FALSE(Expression::analyzeWithoutCache(*absOnce, *call(absFunction, ref(nullableNumber))));
}

TEST_F(UnaryExpressionTest, JsonRoundTrip) {
   auto scan = std::make_unique<TestScan>(std::vector<Type>{integerType});
   // Taken before the scan is moved into the map; the column itself stays where it is.
   const IU* column = scan->column(0);
   TestMap map(std::move(scan));
   map.add(call(absFunction, std::make_unique<IURef>(column)));
   std::string text = planText(map);
   EXPECT_NE(text.find(R"({"expression": "abs", "input": {"expression": "iuref")"), std::string::npos) << text;
   PlanReader reader(nullptr);
   auto plan = reader.readPlan(text);
   auto& read = static_cast<UnaryExpression&>(*static_cast<TestMap&>(*plan).expressions[0]);
   EXPECT_EQ(read.getFunctionId(), absFunction);
   // The call is built from an operand and a function number alone, so the type has to be derived:
   // abs of a non-nullable integer is a non-nullable integer.
   EXPECT_EQ(read.getType(), integerType);
   EXPECT_EQ(planText(*plan), text);
}

TEST_F(UnaryExpressionTest, DistributionOfNotIsTheComplement) {
   // Has to be set before the distribution of the call is first asked for, because the answer is
   // kept. With 0.3 of the rows TRUE, NOT leaves 1 - 0.3 = 0.7.
   flag.setDistribution(std::make_shared<ValueDistribution::Selectivity>(0.3));
   auto e = call(F::notFunction, ref(flag));
   auto distribution = e->getValueDistribution();
   ASSERT_EQ(distribution->getKind(), ValueDistribution::Kind::Selectivity);
   EXPECT_DOUBLE_EQ(static_cast<const ValueDistribution::Selectivity&>(*distribution).getFraction(), 0.7);
   // Compares the pointers: the second request returns the same object instead of computing a new
   // one.
   EXPECT_EQ(e->getValueDistribution(), distribution);
}

}
}
