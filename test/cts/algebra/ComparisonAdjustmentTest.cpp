// Tests of comparisons of a column with constants of another type in the pass PredicatePushdown:
// converted constants, comparisons settled by the column type's range, fractions that change the
// operator or make equality impossible, NULL constants, self-comparisons, and the narrowing of
// BETWEEN by the same rules.
#include "ExpressionFixtures.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/UnaryExpression.hpp"

#include <cmath>

namespace norda::algebra::test {
namespace {

using CMode = Comparison::Mode;
const Type smallType(TypeTag::SmallInt, false);
const Type bigType(TypeTag::BigInt, false);
const Type doubleType(TypeTag::Double, false);
Type nullableBig() { return Type(TypeTag::BigInt, true); }

// Takes the digits without the point: numeric(25, 1) is 2.5 and numeric(300, 2) is 3.00.
std::unique_ptr<Expression> numeric(int64_t unscaled, uint16_t scale) { return Const::create(SqlValue::fromInteger(unscaled, Type(TypeTag::Numeric, false, 18, scale))); }
std::unique_ptr<Expression> real(double value) { return Const::create(SqlValue::fromDouble(value, doubleType)); }
std::unique_ptr<Expression> big(int64_t value) { return Const::createInt(value, bigType); }

// The tests build a comparison, run one pass over it and compare the whole result with a tree
// built by hand. A rule that picks the right operator but the wrong bound therefore fails as well.
class ComparisonAdjustmentTest : public ExpressionTest {
   protected:
   // Nullability decides many results below: over a column that can't be NULL a settled comparison
   // becomes a plain constant, while over a nullable one the NULL case has to survive.
   IU column{integerType}, nullableColumn{nullableInteger}, small{smallType};

   // The optimizer may replace the root, so the local slot is returned and not the node passed in.
   // With asPredicate set the result serves as a filter, where NULL rejects a row just as FALSE
   // does, which allows stronger rewrites.
   std::unique_ptr<Expression> pushedDown(std::unique_ptr<Expression> node, bool asPredicate = false, OptimizerPass pass = OptimizerPass::PredicatePushdown) {
      optimizeIn(node, pass, asPredicate);
      return node;
   }
   std::unique_ptr<Expression> compare(const IU& iu, CMode mode, std::unique_ptr<Expression> constant) {
      return std::make_unique<Comparison>(ref(iu), std::move(constant), mode, nullptr);
   }
   void expectTree(const Expression& actual, const Expression& expected) { EXPECT_TRUE(sameTree(actual, expected)) << expressionText(actual) << "\n expected " << expressionText(expected); }
};

TEST_F(ComparisonAdjustmentTest, ConstantsAreConvertedToTheColumnType) {
   expectTree(*pushedDown(compare(column, CMode::Equal, big(7))), *compare(column, CMode::Equal, number(7)));
   // 3.00 has no fraction, so the operator stays Less and only the constant changes its type.
   expectTree(*pushedDown(compare(column, CMode::Less, numeric(300, 2))), *compare(column, CMode::Less, number(3)));
   expectTree(*pushedDown(compare(column, CMode::GreaterOrEqual, real(-4.0))), *compare(column, CMode::GreaterOrEqual, number(-4)));
   // Only in the pass PredicatePushdown.
   expectTree(*pushedDown(compare(column, CMode::Equal, big(7)), false, OptimizerPass::Reordering), *compare(column, CMode::Equal, big(7)));
}

TEST_F(ComparisonAdjustmentTest, FractionsChangeTheOperator) {
   struct Case {
      CMode mode;
      CMode becomes;
      int64_t bound;
   };
   const Case cases[] = {
      {CMode::Less, CMode::LessOrEqual, 2},
      {CMode::LessOrEqual, CMode::LessOrEqual, 2},
      {CMode::Greater, CMode::GreaterOrEqual, 3},
      {CMode::GreaterOrEqual, CMode::GreaterOrEqual, 3},
   };
   // No integer lies between 2 and 3, so x < 2.5 and x <= 2.5 both mean x <= 2, and x > 2.5 and x
   // >= 2.5 both mean x >= 3.
   for (const Case& c : cases) expectTree(*pushedDown(compare(column, c.mode, numeric(25, 1))), *compare(column, c.becomes, number(c.bound)));
   // The bound is rounded down, not toward zero: -2 is not below -2.5, so the largest integer that
   // qualifies is -3.
   expectTree(*pushedDown(compare(column, CMode::Less, real(-2.5))), *compare(column, CMode::LessOrEqual, number(-3)));
}

TEST_F(ComparisonAdjustmentTest, NoValueEqualsAFraction) {
   expectTree(*pushedDown(compare(column, CMode::Equal, numeric(25, 1))), *Const::createBool(false));
   expectTree(*pushedDown(compare(column, CMode::NotEqual, numeric(25, 1))), *Const::createBool(true));
   // The outcome is FALSE for a value and NULL for a NULL, so the column must stay in the tree as
   // the operand of falseOrNull.
   expectTree(*pushedDown(compare(nullableColumn, CMode::Equal, numeric(25, 1))), UnaryExpression(ref(nullableColumn), FunctionDescriptor::falseOrNull));
   // In a filter FALSE and NULL have the same effect, so the column reference can go.
   expectTree(*pushedDown(compare(nullableColumn, CMode::Equal, numeric(25, 1)), true), *Const::createBool(false));
   expectTree(*pushedDown(compare(nullableColumn, CMode::NotEqual, numeric(25, 1))), UnaryExpression(ref(nullableColumn), FunctionDescriptor::trueOrNull));
   // IsNot never yields NULL: both a NULL and any integer are distinct from 2.5, so even the
   // nullable column gives a plain TRUE.
   expectTree(*pushedDown(compare(nullableColumn, CMode::IsNot, numeric(25, 1))), *Const::createBool(true));
}

TEST_F(ComparisonAdjustmentTest, TheRangeOfTheColumnTypeSettlesComparisons) {
   struct Case {
      CMode mode;
      bool holds;
   };
   // 100000 lies above every smallint.
   const Case cases[] = {{CMode::Equal, false}, {CMode::NotEqual, true}, {CMode::Less, true}, {CMode::LessOrEqual, true}, {CMode::Greater, false}, {CMode::GreaterOrEqual, false}};
   // A smallint ends at 32767, so each operator has one answer for all values of the column. That
   // answer may replace the comparison only because the column is not nullable.
   for (const Case& c : cases) expectTree(*pushedDown(compare(small, c.mode, number(100000))), *Const::createBool(c.holds));
   expectTree(*pushedDown(compare(small, CMode::Greater, number(-100000))), *Const::createBool(true));
   // The constant can't be converted to an integer at all, so the range has to be checked before
   // any conversion.
   expectTree(*pushedDown(compare(column, CMode::Less, real(1e300))), *Const::createBool(true));
   // The infinities lie beyond the ends and NaN above every number, as the order of doubles puts them.
   expectTree(*pushedDown(compare(column, CMode::Less, real(HUGE_VAL))), *Const::createBool(true));
   expectTree(*pushedDown(compare(column, CMode::Less, real(-HUGE_VAL))), *Const::createBool(false));
   expectTree(*pushedDown(compare(column, CMode::Greater, real(std::nan("")))), *Const::createBool(false));
   expectTree(*pushedDown(compare(column, CMode::LessOrEqual, real(std::nan("")))), *Const::createBool(true));
}

TEST_F(ComparisonAdjustmentTest, NullConstants) {
   // Equality with NULL is NULL for every value of the column, so the column is not needed for the
   // result.
   expectTree(*pushedDown(compare(column, CMode::Equal, nullOf(nullableBig()))), *Const::createNullBool());
   // The same NULL result becomes FALSE when it is used as a filter.
   expectTree(*pushedDown(compare(column, CMode::NotEqual, nullOf(nullableBig())), true), *Const::createBool(false));
   // Is treats NULL as a value to be matched, and a column that is never NULL can't match it.
   expectTree(*pushedDown(compare(column, CMode::Is, nullOf(nullableBig()))), *Const::createBool(false));
   expectTree(*pushedDown(compare(column, CMode::IsNot, nullOf(nullableBig()))), *Const::createBool(true));
   // A nullable column may be NULL: the constant is only retyped.
   auto kept = pushedDown(compare(nullableColumn, CMode::Is, nullOf(nullableBig())));
   ASSERT_EQ(kept->getKind(), ExpressionKind::Comparison) << expressionText(*kept);
   // The constant was a nullable bigint and now has the column's own type, so both sides can be
   // compared without a cast.
   EXPECT_EQ(static_cast<Comparison&>(*kept).getRight().getType(), nullableInteger);
}

TEST_F(ComparisonAdjustmentTest, ASelfComparisonInAFilterTestsForNull) {
   // These three modes are TRUE for any value compared with itself and NULL for a NULL. A filter
   // can therefore test for not NULL instead. As a value the comparison must stay, because
   // isNotNull would give FALSE where NULL is due.
   for (CMode mode : {CMode::Equal, CMode::LessOrEqual, CMode::GreaterOrEqual}) {
      auto filter = pushedDown(std::make_unique<Comparison>(ref(nullableColumn), ref(nullableColumn), mode, nullptr), true, OptimizerPass::Unnesting);
      expectTree(*filter, UnaryExpression(ref(nullableColumn), FunctionDescriptor::isNotNull));
      auto value = pushedDown(std::make_unique<Comparison>(ref(nullableColumn), ref(nullableColumn), mode, nullptr), false, OptimizerPass::Unnesting);
      EXPECT_EQ(value->getKind(), ExpressionKind::Comparison);
   }
}

// The argument order is fixed: the tested value, the low bound, the high bound. The symmetric form
// differs only in the function descriptor.
std::unique_ptr<Expression> between(const IU& iu, std::unique_ptr<Expression> low, std::unique_ptr<Expression> high, bool symmetric = false) {
   BuiltinExpression::Arguments arguments;
   arguments.push_back(std::make_unique<IURef>(&iu));
   arguments.push_back(std::move(low));
   arguments.push_back(std::move(high));
   return std::make_unique<BuiltinExpression>(std::move(arguments), symmetric ? FunctionDescriptor::betweenSymmetric : FunctionDescriptor::between, nullptr);
}

TEST_F(ComparisonAdjustmentTest, BetweenBoundsAreNarrowedToTheColumnType) {
   // The low bound is rounded up and the high bound down: the integers from 1.5 to 4.5 are 2, 3
   // and 4.
   expectTree(*pushedDown(between(column, numeric(15, 1), numeric(45, 1))), *between(column, number(2), number(4)));
   expectTree(*pushedDown(between(column, big(1), big(10))), *between(column, number(1), number(10)));
   // With both bounds constant the smaller one can be put first, and then the ordinary between is
   // enough.
   expectTree(*pushedDown(between(column, number(10), number(1), true)), *between(column, number(1), number(10)));
   // A bound beyond the range always or never holds.
   expectTree(*pushedDown(between(small, number(-100000), number(5))), *compare(small, CMode::LessOrEqual, Const::createInt(5, smallType)));
   expectTree(*pushedDown(between(small, number(-5), number(100000))), *compare(small, CMode::GreaterOrEqual, Const::createInt(-5, smallType)));
   // No smallint reaches the low bound, so the high bound no longer matters.
   expectTree(*pushedDown(between(small, number(100000), number(200000))), *Const::createBool(false));
   // Bounds of the column's own type are left as they are.
   expectTree(*pushedDown(between(column, number(1), number(10))), *between(column, number(1), number(10)));
}

TEST_F(ComparisonAdjustmentTest, NullInBetween) {
   // With a NULL low bound the result is NULL for x up to 3 and FALSE above it. A filter rejects
   // both.
   expectTree(*pushedDown(between(column, nullOf(nullableInteger), number(3)), true), *Const::createBool(false));
   expectTree(*pushedDown(between(column, nullOf(nullableBig()), nullOf(nullableBig()))), *Const::createNullBool());
   // One NULL bound makes the symmetric form NULL for every x. For x = 5 the order (NULL, 3) gives
   // FALSE and the order (3, NULL) gives NULL, and FALSE or NULL is NULL.
   expectTree(*pushedDown(between(column, nullOf(nullableInteger), number(3), true)), *Const::createNullBool());
   // The argument list owns its elements and they can't be copied, so it is filled in a lambda
   // called on the spot and not from an initializer list.
   auto nullValue = std::make_unique<BuiltinExpression>(
      [] {
         BuiltinExpression::Arguments arguments;
         arguments.push_back(nullOf(nullableInteger));
         arguments.push_back(number(1));
         arguments.push_back(number(2));
         return arguments;
      }(),
      FunctionDescriptor::between, nullptr);
   std::unique_ptr<Expression> node = std::move(nullValue);
   EXPECT_EQ(pushedDown(std::move(node))->getKind(), ExpressionKind::Const);
}

TEST_F(ComparisonAdjustmentTest, ASymmetricBetweenTakesTheBoundsInEitherOrder) {
   auto symmetric = [](int64_t value, int64_t first, int64_t second) {
      BuiltinExpression::Arguments arguments;
      arguments.push_back(number(value));
      arguments.push_back(number(first));
      arguments.push_back(number(second));
      return std::make_unique<BuiltinExpression>(std::move(arguments), FunctionDescriptor::betweenSymmetric, nullptr);
   };
   // These calls evaluate directly without a pass before them, so evaluation itself must accept
   // the bounds in descending order: 5 lies between 1 and 10 either way, 11 in neither.
   EXPECT_TRUE(symmetric(5, 10, 1)->evaluate().isTrue());
   EXPECT_TRUE(symmetric(5, 1, 10)->evaluate().isTrue());
   EXPECT_FALSE(symmetric(11, 10, 1)->evaluate().isTrue());
}

}
}
