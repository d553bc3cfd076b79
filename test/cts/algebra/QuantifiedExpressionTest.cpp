// Tests of quantified comparisons: three-valued evaluation, the optimisation of element lists, negation, estimates, identity and JSON.
#include "ExpressionFixtures.hpp"

#include "cts/algebra/BinaryExpression.hpp"
#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Cast.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/QuantifiedExpression.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/locale/Collator.hpp"

namespace norda::algebra::test {
namespace {

using Mode = QuantifiedExpression::Mode;
using CMode = Comparison::Mode;
using Elements = QuantifiedExpression::Elements;

// Takes unique_ptr arguments of differing types, such as the BinaryExpression pointers of the
// later tests, and converts each one as it is pushed. The elements are moved in because a
// unique_ptr cannot be copied out of an initializer list. The fold over the comma runs left to
// right, so the vector has the written order, on which the order tests rely. list() gives an empty
// set.
template <class... E>
Elements list(E... elements) {
   Elements result;
   (result.push_back(std::move(elements)), ...);
   return result;
}

// Leaves the form of the set to the constructor's default. The tests of arrays and VALUES rows
// call the constructor themselves to name another form.
std::unique_ptr<Expression> quantified(std::unique_ptr<Expression> value, Elements set, Mode mode, const Collator* collation = nullptr) {
   return std::make_unique<QuantifiedExpression>(std::move(value), std::move(set), mode, collation);
}

// Builds the plain comparison that a reduced quantifier is expected to become, without a
// collation.
std::unique_ptr<Expression> compare(std::unique_ptr<Expression> l, std::unique_ptr<Expression> r, CMode mode) {
   return std::make_unique<Comparison>(std::move(l), std::move(r), mode, nullptr);
}

// Joins two conditions under AND or OR. The expected trees below give the comparison first and the
// NULL boolean second, the order in which the optimizer is expected to build them.
std::unique_ptr<Expression> connective(uint32_t function, std::unique_ptr<Expression> a, std::unique_ptr<Expression> b) {
   return std::make_unique<BuiltinExpression>(list(std::move(a), std::move(b)), function, nullptr);
}

// Supplies the two columns the trees refer to and the check that one optimizer pass turns one tree
// into another. The expression nodes refer to these columns, so they have to outlive every tree
// built in a test.
class QuantifiedExpressionTest : public ExpressionTest {
   protected:
   // Both are nullable, so a comparison with them may be NULL. That is why the reductions below
   // end in "true or NULL" or "OR NULL" instead of a bare constant.
   IU x{nullableInteger}, y{nullableInteger};

   // The input is owned here because the pass may replace the root node itself, not just its
   // operands. With asPredicate set, a NULL result may be turned into FALSE, as the paired cases
   // in ShortListsBecomeComparisonsOrConstants show.
   void expectOptimizesTo(std::unique_ptr<Expression> input, const Expression& expected, bool asPredicate = false) {
      // The text has to be taken before the pass, which changes or replaces the tree that the
      // failure message wants to show.
      std::string before = expressionText(*input);
      optimizeIn(input, OptimizerPass::PredicatePushdown, asPredicate);
      EXPECT_TRUE(sameTree(*input, expected)) << before << "\n became " << expressionText(*input) << "\n expected " << expressionText(expected);
   }
};

TEST_F(QuantifiedExpressionTest, ThreeValuedEvaluation) {
   // The numbers are those of truthCode: 0 for TRUE, 1 for FALSE, 2 for NULL. Reordering the names
   // without their values would break the comparison below.
   enum Truth { T = 0, F = 1, N = 2 };
   struct Case {
      std::unique_ptr<Expression> node;
      Truth expected;
   };
   // A match decides ANY even beside a NULL: 1 = ANY (1, NULL) is TRUE. Without a match the NULL
   // leaves the answer open: 2 = ANY (1, NULL) is NULL, and so is 2 <> ALL (1, NULL). An empty
   // list decides without looking at the tested value, so even NULL = ANY () is FALSE and NULL =
   // ALL () is TRUE. The pair with 5 against (1, 5) separates > from >=, since 5 > 5 fails and 5
   // >= 5 holds.
   Case cases[] = {
      {quantified(number(1), list(number(1), nullOf(integerType)), Mode::EqualSome), T},
      {quantified(number(2), list(number(1), nullOf(integerType)), Mode::EqualSome), N},
      {quantified(number(2), list(number(1), nullOf(integerType)), Mode::NotEqualAll), N},
      {quantified(number(2), list(number(1), number(3)), Mode::NotEqualAll), T},
      {quantified(nullOf(integerType), list(), Mode::EqualSome), F},
      {quantified(nullOf(integerType), list(), Mode::EqualAll), T},
      {quantified(number(6), list(number(1), number(5)), Mode::GreaterAll), T},
      {quantified(number(5), list(number(1), number(5)), Mode::GreaterAll), F},
      {quantified(number(5), list(number(1), number(5)), Mode::GreaterOrEqualAll), T},
      {quantified(number(3), list(number(4), number(2)), Mode::LessSome), T},
      {quantified(number(3), list(number(1), number(2)), Mode::LessOrEqualSome), F},
   };
   for (Case& c : cases) EXPECT_EQ(c.node->evaluate().truthCode(false), c.expected) << expressionText(*c.node);
}

TEST_F(QuantifiedExpressionTest, ConstantListsAreSortedAndReduced) {
   // Sorting 3, 1, 3, 2 brings the equal values together, and one of the two 3s is dropped.
   // Neither step changes the result of = ANY, which asks only whether some element matches.
   expectOptimizesTo(quantified(ref(x), list(number(3), number(1), number(3), number(2)), Mode::EqualSome),
                     *quantified(ref(x), list(number(1), number(2), number(3)), Mode::EqualSome));
   // Two or more constants are compared first, as one list, the elements of the row after them.
   expectOptimizesTo(quantified(ref(x), list(ref(y), number(1), nullOf(integerType), number(2)), Mode::EqualSome),
                     *quantified(ref(x), list(number(1), number(2), nullOf(integerType), ref(y)), Mode::EqualSome));
   // Only the extreme value decides these modes.
   expectOptimizesTo(quantified(ref(x), list(number(3), number(1), number(2)), Mode::LessAll), *compare(ref(x), number(1), CMode::Less));
   // ANY is satisfied by the easiest bound: x > ANY (3, 1, 2) holds as soon as x exceeds 1, the
   // smallest element.
   expectOptimizesTo(quantified(ref(x), list(number(3), number(1), number(2)), Mode::GreaterSome), *compare(ref(x), number(1), CMode::Greater));
   // ALL needs the hardest bound: x has to exceed 3, and then it exceeds 1 and 2 as well.
   expectOptimizesTo(quantified(ref(x), list(number(3), number(1), number(2)), Mode::GreaterAll), *compare(ref(x), number(3), CMode::Greater));
   // For the upper side the easiest bound is the largest element, so x <= ANY (3, 1, 2) is x <= 3.
   expectOptimizesTo(quantified(ref(x), list(number(3), number(1), number(2)), Mode::LessOrEqualSome), *compare(ref(x), number(3), CMode::LessOrEqual));
}

TEST_F(QuantifiedExpressionTest, ShortListsBecomeComparisonsOrConstants) {
   // With a single element ANY and ALL mean the same, so the quantifier goes away and only its
   // comparison operator remains.
   expectOptimizesTo(quantified(ref(x), list(number(5)), Mode::EqualSome), *compare(ref(x), number(5), CMode::Equal));
   expectOptimizesTo(quantified(ref(x), list(number(5)), Mode::NotEqualAll), *compare(ref(x), number(5), CMode::NotEqual));
   // The NULL may not simply be dropped. For x = 5 the result is TRUE OR NULL, which is TRUE; for
   // x = 4 it is FALSE OR NULL, which is NULL and not FALSE.
   expectOptimizesTo(quantified(ref(x), list(number(5), nullOf(integerType)), Mode::EqualSome),
                     *connective(FunctionDescriptor::orFunction, compare(ref(x), number(5), CMode::Equal), Const::createNullBool()));
   // The mirror case under AND: x = 5 gives FALSE AND NULL, which is FALSE, and x = 4 gives TRUE
   // AND NULL, which is NULL.
   expectOptimizesTo(quantified(ref(x), list(number(5), nullOf(integerType)), Mode::NotEqualAll),
                     *connective(FunctionDescriptor::andFunction, compare(ref(x), number(5), CMode::NotEqual), Const::createNullBool()));
   // The duplicate has to go before the list is judged by its length: two equal constants leave
   // one element and so a comparison. Two distinct constants under = ALL have another outcome,
   // tested in TwoDistinctConstantsLeaveOnlyTheNullTest.
   expectOptimizesTo(quantified(ref(x), list(number(1), number(1)), Mode::EqualAll), *compare(ref(x), number(1), CMode::Equal));
   // Two reads of the same column give the same value within a row, so they count as duplicates.
   // Volatile calls do not, as VolatileElementsAreNeverMerged checks.
   expectOptimizesTo(quantified(ref(x), list(ref(y), ref(y)), Mode::EqualSome), *compare(ref(x), ref(y), CMode::Equal));
   // Over no elements ANY is FALSE and ALL is TRUE for every x, NULL included, so a plain constant
   // is right although x is nullable.
   expectOptimizesTo(quantified(ref(x), list(), Mode::EqualSome), *Const::createBool(false));
   expectOptimizesTo(quantified(ref(x), list(), Mode::NotEqualAll), *Const::createBool(true));
   // A comparison with NULL is NULL whatever x is. The next case repeats it as a predicate, where
   // the same tree is expected to become FALSE.
   expectOptimizesTo(quantified(ref(x), list(nullOf(integerType)), Mode::EqualSome), *Const::createNullBool());
   expectOptimizesTo(quantified(ref(x), list(nullOf(integerType)), Mode::EqualSome), *Const::createBool(false), true);
   // When the tested value and the elements are all constants, the whole quantifier is computed
   // during optimization: 1 is in (1, 2).
   expectOptimizesTo(quantified(number(1), list(number(1), number(2)), Mode::EqualSome), *Const::createBool(true));
   // A NULL tested value makes every comparison with a non-empty list NULL. As in the pair above,
   // the use as a predicate turns that into FALSE.
   expectOptimizesTo(quantified(nullOf(integerType), list(number(1), number(2)), Mode::EqualSome), *Const::createNullBool());
   expectOptimizesTo(quantified(nullOf(integerType), list(number(1), number(2)), Mode::EqualSome), *Const::createBool(false), true);
}

// A tested value that may raise (x / y) is computed wherever a constant decides nothing alone; a NULL beside
// elements computed per row is compared apart, so that as a predicate x NOT IN (NULL, y) is false unread.
TEST_F(QuantifiedExpressionTest, ANullBesideElementsOfTheRowIsComparedApart) {
   IU z{nullableInteger};
   // Looked up by name instead of through a constant such as between or orFunction. Division is
   // chosen because it can fail at run time, for instance on a zero divisor.
   const uint32_t div = FunctionDescriptor::find("div")->id;
   // Builds a new tree at each call, since the input and the expected tree each own their nodes.
   auto raising = [&] { return std::make_unique<BinaryExpression>(ref(x), ref(y), div); };
   // The cases below are about operands that may raise. If division did not count as one, they
   // would no longer test that, so the test stops here.
   ASSERT_TRUE(raising()->canThrow());
   // The predicate x / y <> ALL (8, NULL) can never be TRUE, yet it does not become FALSE: 8 and
   // NULL form one list of constants compared with the tested value, and the division has to be
   // computed for that.
   expectOptimizesTo(quantified(raising(), list(number(8), nullOf(integerType)), Mode::NotEqualAll),
                     *quantified(raising(), list(number(8), nullOf(integerType)), Mode::NotEqualAll), true);
   // Equal NULLs are merged into one, but the quantifier stays, so the division is still computed.
   expectOptimizesTo(quantified(raising(), list(nullOf(integerType), nullOf(integerType)), Mode::NotEqualAll),
                     *quantified(raising(), list(nullOf(integerType)), Mode::NotEqualAll), true);
   // Here a single NULL stands beside an element of the row and is split off as AND NULL. That
   // conjunction is never TRUE, so as a predicate it is FALSE and the division is not computed at
   // all.
   expectOptimizesTo(quantified(raising(), list(nullOf(integerType), ref(z)), Mode::NotEqualAll), *Const::createBool(false), true);
   expectOptimizesTo(quantified(raising(), list(nullOf(integerType), ref(z), ref(y)), Mode::NotEqualAll), *Const::createBool(false), true);
   // Two NULLs are compared as one list with the tested value, which is computed; both stay, so that a second
   // pass keeps the list.
   for (size_t nulls : {2, 3}) {
      // z is written first and the NULLs after it, so the expected tree also shows the NULLs
      // moving to the front as a group of constants. Three NULLs are cut to two, not to one.
      Elements elements = list(ref(z));
      for (size_t i = 0; i < nulls; ++i) elements.push_back(nullOf(integerType));
      auto node = quantified(raising(), std::move(elements), Mode::NotEqualAll);
      // The pass runs twice on purpose. Were only one NULL left after the first run, the second
      // would see the case of a single NULL beside z and fold the predicate to FALSE.
      optimizeIn(node, OptimizerPass::PredicatePushdown, true);
      optimizeIn(node, OptimizerPass::PredicatePushdown, true);
      EXPECT_TRUE(sameTree(*node, *quantified(raising(), list(nullOf(integerType), nullOf(integerType), ref(z)), Mode::NotEqualAll))) << expressionText(*node);
   }
   // Outside a predicate NULL and FALSE differ, so the conjunction is kept. With z as the only
   // other element, its left side is a plain comparison.
   expectOptimizesTo(quantified(raising(), list(nullOf(integerType), ref(z)), Mode::NotEqualAll),
                     *connective(FunctionDescriptor::andFunction, compare(raising(), ref(z), CMode::NotEqual), Const::createNullBool()));
   // Two row elements remain once the NULL is taken out, so the left side is still a quantifier,
   // with z and y in the written order.
   expectOptimizesTo(quantified(ref(x), list(ref(z), nullOf(integerType), ref(y)), Mode::NotEqualAll),
                     *connective(FunctionDescriptor::andFunction, quantified(ref(x), list(ref(z), ref(y)), Mode::NotEqualAll), Const::createNullBool()));
   // IN keeps the NULL in the list: the rows are read either way.
   expectOptimizesTo(quantified(raising(), list(nullOf(integerType), ref(z), ref(y)), Mode::EqualSome),
                     *quantified(raising(), list(nullOf(integerType), ref(z), ref(y)), Mode::EqualSome), true);
}

// A value list is compared in order and stops at the first element that decides, so the order kept is the one
// written, two or more constants first; an ARRAY constructor is computed whole: no replacement leaves out the
// tested value or an element that may raise.
TEST_F(QuantifiedExpressionTest, ListsKeepTheirOrderAndArraysAreComputedWhole) {
   IU z{nullableInteger};
   const uint32_t div = FunctionDescriptor::find("div")->id;
   auto raising = [&] { return std::make_unique<BinaryExpression>(ref(x), ref(y), div); };
   // Differs from quantified only in the Array form, so the cases below can set the two forms
   // against each other.
   auto array = [](std::unique_ptr<Expression> value, Elements set, Mode mode) {
      return std::make_unique<QuantifiedExpression>(std::move(value), std::move(set), mode, nullptr, QuantifiedExpression::Form::Array);
   };
   // A single constant is not moved to the front. The division stays ahead of the 1, and in the
   // next case behind it, so it is computed in the same situations as written.
   expectOptimizesTo(quantified(ref(x), list(raising(), number(1), ref(z)), Mode::EqualSome),
                     *quantified(ref(x), list(raising(), number(1), ref(z)), Mode::EqualSome));
   expectOptimizesTo(quantified(ref(x), list(ref(z), number(1), raising()), Mode::EqualSome),
                     *quantified(ref(x), list(ref(z), number(1), raising()), Mode::EqualSome));
   // The two constants go first and are sorted to 1, 2. The repeated division is dropped at its
   // second place, which leaves the division before z as written.
   expectOptimizesTo(quantified(ref(x), list(raising(), ref(z), raising(), number(2), number(1)), Mode::NotEqualAll),
                     *quantified(ref(x), list(number(1), number(2), raising(), ref(z)), Mode::NotEqualAll));
   // The array's NULL is compared with the others, and the tested value computed.
   expectOptimizesTo(array(raising(), list(ref(z), nullOf(integerType)), Mode::NotEqualAll),
                     *array(raising(), list(ref(z), nullOf(integerType)), Mode::NotEqualAll), true);
   // Now an element may raise instead of the tested value. The NULL keeps the predicate from being
   // TRUE, but folding it to FALSE would leave the division out, so the tree stays.
   expectOptimizesTo(array(ref(z), list(raising(), nullOf(integerType)), Mode::NotEqualAll),
                     *array(ref(z), list(raising(), nullOf(integerType)), Mode::NotEqualAll), true);
   // The constants 1 and 2 alone would settle <> ANY for every non-NULL x, as the last case of
   // this test shows with z in place of the division. Here that shortcut would drop an element
   // that may raise.
   expectOptimizesTo(array(ref(x), list(number(1), number(2), raising()), Mode::NotEqualSome),
                     *array(ref(x), list(number(1), number(2), raising()), Mode::NotEqualSome));
   // Merging the equal elements is allowed even for an array: the division and z are both still
   // computed in the remaining comparison.
   expectOptimizesTo(array(raising(), list(ref(z), ref(z)), Mode::EqualSome), *compare(raising(), ref(z), CMode::Equal));
   // Where nothing can raise, an array is optimized as a list is.
   expectOptimizesTo(array(ref(x), list(ref(z), nullOf(integerType)), Mode::NotEqualAll),
                     *connective(FunctionDescriptor::andFunction, compare(ref(x), ref(z), CMode::NotEqual), Const::createNullBool()));
   expectOptimizesTo(array(ref(x), list(number(1), number(2), ref(z)), Mode::NotEqualSome), UnaryExpression(ref(x), FunctionDescriptor::trueOrNull));
}

// The rows of a VALUES list keep the order written beside a row that may raise, constants included; without one
// they are optimized as a value list.
TEST_F(QuantifiedExpressionTest, RowsOfAValuesListKeepTheirOrderBesideARowThatMayRaise) {
   IU z{nullableInteger};
   const uint32_t div = FunctionDescriptor::find("div")->id;
   auto raising = [&] { return std::make_unique<BinaryExpression>(ref(x), ref(y), div); };
   // The same shape as the array helper of the previous test, with the Rows form.
   auto rows = [](std::unique_ptr<Expression> value, Elements set, Mode mode) {
      return std::make_unique<QuantifiedExpression>(std::move(value), std::move(set), mode, nullptr, QuantifiedExpression::Form::Rows);
   };
   // A plain list would bring the constants -1 and 4 together in front of the division. As rows
   // they stay on either side of it.
   expectOptimizesTo(rows(ref(x), list(number(-1), raising(), number(4)), Mode::EqualSome), *rows(ref(x), list(number(-1), raising(), number(4)), Mode::EqualSome));
   // The second division is dropped because the same one is computed earlier. The rest keeps its
   // order: 2 and 1 are neither sorted nor moved together, and the NULL is not split off, although
   // the tree is a predicate.
   expectOptimizesTo(rows(ref(x), list(number(2), nullOf(integerType), raising(), number(1), raising()), Mode::NotEqualAll),
                     *rows(ref(x), list(number(2), nullOf(integerType), raising(), number(1)), Mode::NotEqualAll), true);
   // With one row there is no order to keep, and the comparison computes the division just as the
   // list would.
   expectOptimizesTo(rows(ref(x), list(raising()), Mode::GreaterSome), *compare(ref(x), raising(), CMode::Greater));
   // No row can raise here, so the constants move ahead of z and are sorted. The expected tree is
   // built without the Rows form, like any value list.
   expectOptimizesTo(rows(ref(x), list(ref(z), number(2), number(1)), Mode::EqualSome), *quantified(ref(x), list(number(1), number(2), ref(z)), Mode::EqualSome));
   expectOptimizesTo(rows(ref(x), list(number(5), number(0), number(3)), Mode::GreaterSome), *compare(ref(x), number(0), CMode::Greater));
}

TEST_F(QuantifiedExpressionTest, TwoDistinctConstantsLeaveOnlyTheNullTest) {
   // No value equals both 1 and 2, so each non-NULL x differs from at least one: 1 differs from 2,
   // and 5 from both. Only a NULL x gives something else than TRUE, namely NULL.
   expectOptimizesTo(quantified(ref(x), list(number(1), number(2)), Mode::NotEqualSome), UnaryExpression(ref(x), FunctionDescriptor::trueOrNull));
   // The opposite quantifier by the same argument: x cannot equal 1 and 2 at once, so the result
   // is FALSE, or NULL for a NULL x.
   expectOptimizesTo(quantified(ref(x), list(number(1), number(2)), Mode::EqualAll), UnaryExpression(ref(x), FunctionDescriptor::falseOrNull));
   // The test is TRUE (or FALSE) for every value and NULL only for NULL.
   auto test = std::make_unique<UnaryExpression>(number(4), FunctionDescriptor::trueOrNull);
   // The plain numbers are the truth codes of the first test: 0 is TRUE here, and the 2 of the
   // next check is NULL.
   EXPECT_EQ(test->evaluate().truthCode(false), 0);
   EXPECT_EQ(UnaryExpression(nullOf(integerType), FunctionDescriptor::falseOrNull).evaluate().truthCode(false), 2);
}

TEST_F(QuantifiedExpressionTest, ValuesEqualUnderTheCollationAreNotTakenAsDistinct) {
   // The expression holds a plain pointer to this collator. It is declared before the node, and so
   // destroyed after it.
   Collator caseInsensitive{"und-u-ks-level1", 1};
   IU s{nullableText};
   // 'a' and 'A' may be one value under the collation: x = ALL ('a', 'A') can be TRUE.
   auto node = quantified(ref(s), list(text("a"), text("A")), Mode::EqualAll, &caseInsensitive);
   optimizeIn(node, OptimizerPass::PredicatePushdown);
   // The kind has to be asserted before the static_cast below, which does not check it.
   ASSERT_EQ(node->getKind(), ExpressionKind::Quantor) << expressionText(*node);
   // Both elements have to survive. Dropping one, or folding to "false or NULL" as for the
   // constants 1 and 2, would be wrong if the collation holds them equal.
   EXPECT_EQ(static_cast<QuantifiedExpression&>(*node).getSet().size(), 2u);
   // Without the collation the two differ byte by byte, while byte-equal neighbours collapse.
   expectOptimizesTo(quantified(ref(s), list(text("a"), text("A")), Mode::EqualAll), UnaryExpression(ref(s), FunctionDescriptor::falseOrNull));
   // Sorting b, a, b places the equal strings side by side, where one of them is dropped, giving
   // a, b.
   expectOptimizesTo(quantified(ref(s), list(text("b"), text("a"), text("b")), Mode::EqualSome), *quantified(ref(s), list(text("a"), text("b")), Mode::EqualSome));
}

TEST_F(QuantifiedExpressionTest, VolatileElementsAreNeverMerged) {
   // The two calls look identical but may yield different values, so each has to be evaluated.
   // Merging them would leave one element and turn the quantifier into a comparison, which the
   // kind check below would catch.
   auto node = quantified(ref(x), list(volatileCall(integerType), volatileCall(integerType)), Mode::EqualSome);
   optimizeIn(node, OptimizerPass::PredicatePushdown);
   ASSERT_EQ(node->getKind(), ExpressionKind::Quantor);
   EXPECT_EQ(static_cast<QuantifiedExpression&>(*node).getSet().size(), 2u);
}

TEST_F(QuantifiedExpressionTest, AFailingElementLeavesTheErrorForTheRunTime) {
   // Casting 'abc' to an integer fails, and it fails already when the optimizer folds the constant
   // list.
   auto failing = std::make_unique<Cast>(text("abc"), integerType, Cast::Mode::Trap);
   auto node = quantified(ref(x), list(number(1), std::move(failing)), Mode::EqualSome);
   optimizeIn(node, OptimizerPass::PredicatePushdown);
   // The failure must not escape from the pass. The whole quantifier becomes an Error node, not
   // just the failing element, and the exception appears only when that node is evaluated.
   ASSERT_EQ(node->getKind(), ExpressionKind::Error);
   EXPECT_THROW(node->evaluate(), RuntimeException);
}

TEST_F(QuantifiedExpressionTest, NegationTurnsTheQuantifier) {
   struct Case {
      Mode mode, negated;
   };
   // Negation swaps ANY with ALL and the operator with its complement: NOT (x < ALL s) is x >= ANY
   // s. Changing only one of the two would give a different condition.
   const Case cases[] = {{Mode::LessAll, Mode::GreaterOrEqualSome}, {Mode::EqualSome, Mode::NotEqualAll}, {Mode::EqualAll, Mode::NotEqualSome},
                         {Mode::GreaterSome, Mode::LessOrEqualAll}};
   for (const Case& c : cases) {
      QuantifiedExpression node(ref(x), list(number(1)), c.mode, nullptr);
      node.negate();
      EXPECT_EQ(node.getMode(), c.negated);
      // Negating twice has to lead back to the first mode, so each pair of the table is tested in
      // both directions.
      node.negate();
      EXPECT_EQ(node.getMode(), c.mode);
   }
}

TEST_F(QuantifiedExpressionTest, TypeAndEstimates) {
   IU z{nullableInteger}, notNull{integerType};
   x.setDistribution(std::make_shared<ValueDistribution::DistinctCount>(10));
   y.setDistribution(std::make_shared<ValueDistribution::DistinctCount>(20));
   z.setDistribution(std::make_shared<ValueDistribution::DistinctCount>(5));
   // The cast is unchecked and fits only expressions whose distribution is a Selectivity, as
   // expected of the boolean quantifiers passed here.
   auto fraction = [](const Expression& e) { return static_cast<const ValueDistribution::Selectivity&>(*e.getValueDistribution()).getFraction(); };
   EXPECT_DOUBLE_EQ(fraction(*quantified(ref(x), list(ref(y), ref(z)), Mode::EqualSome)), 0.1);
   // The complement of the case before: <> ALL is the negation of = ANY, so the fraction is 1 -
   // 0.1 = 0.9.
   EXPECT_DOUBLE_EQ(fraction(*quantified(ref(x), list(ref(y), ref(z)), Mode::NotEqualAll)), 0.9);
   // The result can be NULL only if an operand can. A column that is not nullable and a constant
   // give a non-nullable result, and adding y to the list makes it nullable.
   EXPECT_FALSE(quantified(ref(notNull), list(number(1)), Mode::EqualSome)->getType().isNullable());
   EXPECT_TRUE(quantified(ref(notNull), list(number(1), ref(y)), Mode::EqualSome)->getType().isNullable());
}

// Null-rejecting: never TRUE while an input is NULL. One NULL comparison keeps ALL from being TRUE, where ANY is
// still TRUE by another element that reads other inputs.
TEST_F(QuantifiedExpressionTest, NullRejectionNeedsEveryInputToKeepTheResultFromTrue) {
   struct Case {
      std::unique_ptr<Expression> node;
      bool rejecting;
   };
   // x = ANY (x, y) is not rejecting: with y NULL and x = 1 the comparison x = x is still TRUE. x
   // = ANY (x, 2) is rejecting, because x is its only input and a NULL x makes both comparisons
   // NULL. The <> ALL and < ALL cases reject because one NULL comparison is enough to prevent
   // TRUE. With an empty list nothing is compared, and false is expected.
   Case cases[] = {
      {quantified(ref(x), list(ref(x), ref(y)), Mode::EqualSome), false},
      {quantified(ref(x), list(number(1), ref(y)), Mode::EqualSome), false},
      {quantified(number(3), list(ref(x), ref(y)), Mode::EqualSome), false},
      {quantified(ref(x), list(ref(y)), Mode::EqualSome), true},
      {quantified(ref(x), list(number(1), number(2)), Mode::EqualSome), true},
      {quantified(ref(x), list(ref(x), number(2)), Mode::EqualSome), true},
      {quantified(ref(x), list(ref(x), ref(y)), Mode::NotEqualAll), true},
      {quantified(number(3), list(ref(x), ref(y)), Mode::LessAll), true},
      {quantified(ref(x), list(), Mode::EqualSome), false},
   };
   for (const Case& c : cases) EXPECT_EQ(c.node->isNullRejecting(), c.rejecting) << expressionText(*c.node);
}

TEST_F(QuantifiedExpressionTest, TheCollationIsPartOfTheIdentity) {
   Collator other{"de-x-other", 4};
   auto a = quantified(ref(x), list(number(1), number(2)), Mode::EqualSome);
   auto b = quantified(ref(x), list(number(1), number(2)), Mode::EqualSome, &other);
   NonCachingExpressionAnalysisContext context;
   EXPECT_TRUE(context.equals(*a, *a->clone()));
   EXPECT_EQ(context.hash(*a), context.hash(*a->clone()));
   EXPECT_FALSE(context.equals(*a, *b));
   // Unequal expressions may in general share a hash. This check asks that the collation enters
   // the hash, not just the comparison.
   EXPECT_NE(context.hash(*a), context.hash(*b));
   EXPECT_FALSE(context.equals(*a, *quantified(ref(x), list(number(1), number(2)), Mode::EqualAll)));
   // The order of the elements counts as well: (1, 2) and (2, 1) are different trees until the
   // optimizer has sorted them.
   EXPECT_FALSE(context.equals(*a, *quantified(ref(x), list(number(2), number(1)), Mode::EqualSome)));
}

TEST_F(QuantifiedExpressionTest, PlanRoundTrip) {
   // The callback builds the expression from columns the helper supplies, and the text that comes
   // back is the written JSON, searched below for its keys.
   std::string text = expectPlanRoundTrip({nullableInteger}, [](const std::vector<const IU*>& ius) {
      return quantified(std::make_unique<IURef>(ius[0]), list(number(1), number(2)), Mode::GreaterOrEqualSome);
   });
   EXPECT_NE(text.find(R"({"expression": "quantor", "mode": ">=some", "value": {"expression": "iuref", "iu": "v"}, "set": [)"), std::string::npos) << text;
   // Without a collation, and in the default form, the keys are left out altogether instead of
   // being written as null or false.
   EXPECT_EQ(text.find("collate"), std::string::npos);
   EXPECT_EQ(text.find("array"), std::string::npos);
   text = expectPlanRoundTrip({nullableInteger}, [](const std::vector<const IU*>& ius) {
      return std::make_unique<QuantifiedExpression>(std::make_unique<IURef>(ius[0]), list(number(1), number(2)), Mode::EqualSome, nullptr,
                                                    QuantifiedExpression::Form::Array);
   });
   EXPECT_NE(text.find(R"("array": true)"), std::string::npos) << text;
   text = expectPlanRoundTrip({nullableInteger}, [](const std::vector<const IU*>& ius) {
      return std::make_unique<QuantifiedExpression>(std::make_unique<IURef>(ius[0]), list(number(1), number(2)), Mode::EqualSome, nullptr,
                                                    QuantifiedExpression::Form::Rows);
   });
   EXPECT_NE(text.find(R"("rows": true)"), std::string::npos) << text;
}

TEST_F(QuantifiedExpressionTest, MalformedPlansAreRejected) {
   struct Case {
      const char* text;
      const char* message;
   };
   // The first plan is wrong in its mode and has a null value too; the message expected is the one
   // about the mode. The second lacks the set, and the third is complete but names a collation
   // that does not exist.
   const Case cases[] = {
      {R"({"expression": "quantor", "mode": "=any", "value": null, "set": []})", "unknown enum value '=any'"},
      {R"({"expression": "quantor", "mode": "=some", "value": {"expression": "const", "value": {"type": ["Integer"], "value": 1}}})",
       "The required key 'set' is missing"},
      {R"({"expression": "quantor", "mode": "=some", "value": {"expression": "const", "value": {"type": ["Integer"], "value": 1}}, "set": [], "collate": "xx"})",
       "invalid collation name xx"},
   };
   for (const Case& c : cases) {
      PlanReader reader(nullptr);
      try {
         reader.readExpressionDocument(c.text);
         // Reached only if the plan was accepted. An exception of another type than JSONException
         // is not caught here and fails the test too.
         ADD_FAILURE() << c.text;
      } catch (const JSONException& e) {
         EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      }
   }
}

}
}
