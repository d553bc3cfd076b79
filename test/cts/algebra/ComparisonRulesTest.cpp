// Tests of comparisons: folding, self-comparisons, the constant moved right, negation, mirrored
// hashing and equality, selectivities, and the test for a comparison against a key.
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/osdep/Thread.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

using Mode = Comparison::Mode;
// Nullable, so a column compared with itself may still give NULL. The self-comparison cases depend
// on this.
const Type integerType(TypeTag::Integer, true);

class ComparisonRulesTest : public ::testing::Test {
   protected:
   // Equality checks the stack depth against the base a compiling thread marks.
   void SetUp() override { Thread::markStackBase(); }

   // The references keep the addresses of these members, and a test may set their distributions
   // before it builds a comparison.
   IU x{integerType}, y{integerType};
   std::unique_ptr<Expression> ref(const IU& iu) { return std::make_unique<IURef>(&iu); }
   // The constants are not nullable, so NULL has to be built separately where a test needs it.
   static std::unique_ptr<Expression> number(int64_t value) { return Const::createInt(value, Type(TypeTag::Integer, false)); }
   static std::unique_ptr<Expression> compare(std::unique_ptr<Expression> l, std::unique_ptr<Expression> r, Mode mode) {
      return std::make_unique<Comparison>(std::move(l), std::move(r), mode, nullptr);
   }
   // The node may replace itself in the slot, so callers must go on with the slot and not with an
   // earlier pointer to the node.
   static void optimize(std::unique_ptr<Expression>& slot, bool asPredicate) { slot->optimize(OptimizerPass::PredicatePushdown, slot, asPredicate, {}); }
};

TEST_F(ComparisonRulesTest, ConstantsFold) {
   struct Case {
      int64_t left, right;
      Mode mode;
      bool truth;
   };
   const Case cases[] = {{1, 2, Mode::Less, true}, {2, 2, Mode::Less, false}, {2, 2, Mode::GreaterOrEqual, true}, {3, 2, Mode::NotEqual, true}, {3, 3, Mode::Is, true}};
   for (const Case& test : cases) {
      auto slot = compare(number(test.left), number(test.right), test.mode);
      optimize(slot, false);
      ASSERT_EQ(slot->getKind(), ExpressionKind::Const);
      EXPECT_EQ(slot->evaluate().isTrue(), test.truth) << test.left << " " << test.right;
   }
   // 1 = NULL is NULL, but in a filter it folds to FALSE. Checking both isNull and isTrue tells
   // that FALSE apart from a NULL.
   auto withNull = compare(number(1), Const::createNull(integerType), Mode::Equal);
   optimize(withNull, true);
   ASSERT_EQ(withNull->getKind(), ExpressionKind::Const);
   EXPECT_FALSE(withNull->evaluate().isNull());
   EXPECT_FALSE(withNull->evaluate().isTrue());
}

TEST_F(ComparisonRulesTest, PairsWithoutCompileTimeKernelStayForTheRunTime) {
   // Both operands are constant, but an interval and an integer can't be compared while
   // optimizing. Being constant is therefore not enough for folding.
   auto slot = compare(Const::create(SqlValue::fromData(data128_t{1, 0}, false, Type(TypeTag::Interval, false))), number(1), Mode::Equal);
   Expression* node = slot.get();
   optimize(slot, true);
   // The same address shows that the comparison was left in place and not replaced by an equal
   // copy.
   EXPECT_EQ(slot.get(), node);
}

TEST_F(ComparisonRulesTest, SelfComparisons) {
   struct Case {
      Mode mode;
      bool asPredicate;
      int result; // 0 TRUE, 1 FALSE, -1 unchanged
   };
   // Is and IsNot never give NULL, so their self-comparisons settle in either use. x < x is FALSE
   // for a value and NULL for a NULL, so it becomes FALSE only in a filter and stays as it is when
   // its value is wanted. x = x as a value stays for the same reason, being TRUE or NULL.
   const Case cases[] = {
      {Mode::Is, false, 0},      {Mode::Is, true, 0},    {Mode::IsNot, false, 1},          {Mode::Less, true, 1},
      {Mode::Less, false, -1},   {Mode::NotEqual, true, 1}, {Mode::Greater, false, -1},    {Mode::Equal, false, -1},
   };
   for (const Case& test : cases) {
      auto slot = compare(ref(x), ref(x), test.mode);
      optimize(slot, test.asPredicate);
      // For a negative result only the kind of node is checked. The branch below needs a constant
      // before it may evaluate the slot, since there is no binding for x.
      if (test.result < 0) {
         EXPECT_EQ(slot->getKind(), ExpressionKind::Comparison) << static_cast<int>(test.mode);
      } else {
         ASSERT_EQ(slot->getKind(), ExpressionKind::Const) << static_cast<int>(test.mode);
         EXPECT_EQ(slot->evaluate().isTrue(), test.result == 0);
      }
   }
}

TEST_F(ComparisonRulesTest, ConstantMovesRightWithMirroredMode) {
   struct Case {
      Mode given, expected;
   };
   // Swapping the operands turns the direction around without negating: 5 < x becomes x > 5, not x
   // >= 5. Modes that don't depend on the operand order stay the same.
   const Case cases[] = {{Mode::Less, Mode::Greater}, {Mode::GreaterOrEqual, Mode::LessOrEqual}, {Mode::Equal, Mode::Equal}, {Mode::IsNot, Mode::IsNot}};
   for (const Case& test : cases) {
      auto slot = compare(number(5), ref(x), test.given);
      optimize(slot, true);
      // The downcast needs the slot to hold a comparison still, which it does because x has no
      // known value and nothing can fold.
      auto& comparison = static_cast<Comparison&>(*slot);
      EXPECT_EQ(comparison.getMode(), test.expected);
      EXPECT_EQ(comparison.getLeft().getKind(), ExpressionKind::IURef);
      EXPECT_EQ(comparison.getRight().getKind(), ExpressionKind::Const);
   }
}

TEST_F(ComparisonRulesTest, NegationTable) {
   // Negation gives the complement and not the mirror image: not (x < y) is x >= y. This holds
   // with NULL operands too, because both sides of an ordering pair are then NULL, while Is and
   // IsNot are exact opposites.
   const std::pair<Mode, Mode> cases[] = {{Mode::Equal, Mode::NotEqual}, {Mode::NotEqual, Mode::Equal}, {Mode::Is, Mode::IsNot}, {Mode::IsNot, Mode::Is},
                                          {Mode::Less, Mode::GreaterOrEqual}, {Mode::LessOrEqual, Mode::Greater}, {Mode::Greater, Mode::LessOrEqual}, {Mode::GreaterOrEqual, Mode::Less}};
   for (auto [given, negated] : cases) {
      Comparison comparison(ref(x), ref(y), given, nullptr);
      Type before = comparison.getType();
      comparison.negate();
      EXPECT_EQ(comparison.getMode(), negated);
      // Negating in place must not change the type, because the expressions above were built on
      // it.
      EXPECT_EQ(comparison.getType(), before);
   }
}

TEST_F(ComparisonRulesTest, MirroredAndSymmetricFormsHashAndCompareAlike) {
   NonCachingExpressionAnalysisContext context;
   struct Case {
      std::unique_ptr<Expression> a, b;
      bool equal;
   };
   // x < y and y > x state the same condition and must count as equal, while y < x is a different
   // one. Equal and Is differ as soon as a NULL appears, so they stay apart even with the same
   // operands.
   Case cases[] = {
      {compare(ref(x), ref(y), Mode::Less), compare(ref(y), ref(x), Mode::Greater), true},
      {compare(ref(x), ref(y), Mode::LessOrEqual), compare(ref(y), ref(x), Mode::GreaterOrEqual), true},
      {compare(ref(x), ref(y), Mode::Equal), compare(ref(y), ref(x), Mode::Equal), true},
      {compare(ref(x), ref(y), Mode::IsNot), compare(ref(y), ref(x), Mode::IsNot), true},
      {compare(ref(x), ref(y), Mode::Less), compare(ref(y), ref(x), Mode::Less), false},
      {compare(ref(x), ref(y), Mode::Less), compare(ref(x), ref(y), Mode::LessOrEqual), false},
      {compare(ref(x), ref(y), Mode::Equal), compare(ref(x), ref(y), Mode::Is), false},
   };
   for (size_t i = 0; i < std::size(cases); ++i) {
      EXPECT_EQ(context.equals(*cases[i].a, *cases[i].b), cases[i].equal) << i;
      // Equality is checked in both directions, because a rule for mirrored forms could easily
      // hold in just one.
      EXPECT_EQ(context.equals(*cases[i].b, *cases[i].a), cases[i].equal) << i;
      // Hashes are compared only for equal pairs. Unequal expressions are allowed to collide, so a
      // check there would claim too much.
      if (cases[i].equal) {
         EXPECT_EQ(context.hash(*cases[i].a), context.hash(*cases[i].b)) << i;
      }
   }
}

TEST_F(ComparisonRulesTest, SelectivitiesFollowTheOperandDistributions) {
   x.setDistribution(std::make_shared<ValueDistribution::DistinctCount>(10));
   y.setDistribution(std::make_shared<ValueDistribution::DistinctCount>(4));
   struct Case {
      Mode mode;
      bool self;
      double fraction;
   };
   // With 10 and 4 distinct values the larger count decides: equality gets 1/10 and inequality the
   // remaining 0.9. An ordering gets half of that remainder, 0.45, with or without the equal case.
   // Compared with itself, x gets 0.9 for Equal but 1.0 for Is, which also holds for NULL.
   const Case cases[] = {
      {Mode::Equal, false, 0.1},         {Mode::NotEqual, false, 0.9},  {Mode::Is, false, 0.1},      {Mode::IsNot, false, 0.9},
      {Mode::Less, false, 0.45},         {Mode::GreaterOrEqual, false, 0.45},
      {Mode::Equal, true, 0.9},          {Mode::LessOrEqual, true, 0.9}, {Mode::Is, true, 1.0},      {Mode::IsNot, true, 0.0},
      {Mode::Less, true, 0.0},
   };
   for (const Case& c : cases) {
      auto comparison = compare(ref(x), c.self ? ref(x) : ref(y), c.mode);
      auto distribution = comparison->getValueDistribution();
      ASSERT_EQ(distribution->getKind(), ValueDistribution::Kind::Selectivity);
      EXPECT_DOUBLE_EQ(static_cast<const ValueDistribution::Selectivity&>(*distribution).getFraction(), c.fraction) << static_cast<int>(c.mode) << " " << c.self;
   }
}

TEST_F(ComparisonRulesTest, AComparisonWithAKeyOperandIsAKeyPredicate) {
   IU key{integerType};
   // The Key distribution is what marks the column as a key. A plain distinct count, as on y, does
   // not.
   key.setDistribution(std::make_shared<ValueDistribution::Key>(1000.0));
   y.setDistribution(std::make_shared<ValueDistribution::DistinctCount>(10.0));
   EXPECT_TRUE(compare(ref(key), ref(y), Mode::Equal)->isKeyPredicate());
   // The key may stand on either side, and the operator need not be equality.
   EXPECT_TRUE(compare(ref(y), ref(key), Mode::Less)->isKeyPredicate());
   EXPECT_FALSE(compare(ref(x), ref(y), Mode::Equal)->isKeyPredicate());
   // Neither a column with a distinct count nor a constant is a key.
   EXPECT_FALSE(compare(ref(y), number(3), Mode::Equal)->isKeyPredicate());
}

}
}
