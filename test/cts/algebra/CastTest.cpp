// Tests of casts: folding, removal of casts to the operand's type, merging of lossless cast chains, errors left for the run time, JSON.
#include "TestOperators.hpp"

#include "cts/algebra/Cast.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

using Mode = Cast::Mode;
// Not nullable. The tests depend on this, because two types that differ only in nullability count
// as different types.
const Type integerType(TypeTag::Integer, false);
const Type bigintType(TypeTag::BigInt, false);
// Precision counts all digits and scale those after the point, so numeric(5, 0) ends at 99999 and
// numeric(12, 2) leaves ten digits before the point.
Type numeric(uint32_t precision, uint16_t scale) { return Type(TypeTag::Numeric, false, precision, scale); }

class CastTest : public ::testing::Test {
   protected:
   // The stack base has to be marked before expressions are compared, because equality measures
   // its recursion depth against it.
   void SetUp() override {
      Thread::markStackBase();
      registerTestOperators();
   }

   // ref() hands out the address of this member, so the column must outlive every expression a
   // test builds on it.
   IU column{integerType};
   std::unique_ptr<Expression> ref() { return std::make_unique<IURef>(&column); }
   // Takes ownership of the operand, so calls can be nested to build chains. Trap is the default,
   // so a cast written without a mode may throw.
   static std::unique_ptr<Expression> cast(std::unique_ptr<Expression> operand, Type target, Mode mode = Mode::Trap) {
      return std::make_unique<Cast>(std::move(operand), target, mode);
   }
};

TEST_F(CastTest, CastToTheOperandsOwnTypeDisappears) {
   std::unique_ptr<Expression> same = cast(ref(), integerType);
   // The slot is passed along with the node because the node may replace itself in it. Afterwards
   // only the slot may be used, since the old node can be gone.
   same->optimize(OptimizerPass::Reordering, same, false, {});
   EXPECT_EQ(same->getKind(), ExpressionKind::IURef);
   std::unique_ptr<Expression> nullable = cast(ref(), integerType.withNullable(true));
   nullable->optimize(OptimizerPass::Reordering, nullable, false, {});
   // The target differs from the operand only in being nullable, but the cast has to stay, or the
   // expression would change its type.
   EXPECT_EQ(nullable->getKind(), ExpressionKind::Cast);
}

TEST_F(CastTest, CastChainsMergeOnlyOverLosslessInnerCastsInTheEarlyPasses) {
   struct Case {
      Type middle, target;
      OptimizerPass pass;
      bool merged;
   };
   // The source is an integer, and an inner cast may go only if it accepts every integer. The
   // largest, 2147483647, has ten digits, so numeric(10, 0) loses nothing, and text can hold them
   // all. A smallint ends at 32767, so 40000 would fail in the inner cast but pass in a direct
   // cast to bigint. The same chain that merges in the first two rows stays in Reordering.
   const Case cases[] = {
      {bigintType, numeric(0, 0), OptimizerPass::PredicatePushdown, true},
      {bigintType, numeric(0, 0), OptimizerPass::Unnesting, true},
      {bigintType, numeric(0, 0), OptimizerPass::Reordering, false},
      {numeric(10, 0), bigintType, OptimizerPass::PredicatePushdown, true},
      // Six digits overflow numeric(5,0): dropping the inner cast would drop its error.
      {numeric(5, 0), bigintType, OptimizerPass::PredicatePushdown, false},
      {Type(TypeTag::SmallInt, false), bigintType, OptimizerPass::PredicatePushdown, false},
      {Type(TypeTag::Varchar, false), bigintType, OptimizerPass::PredicatePushdown, true},
   };
   for (const Case& test : cases) {
      std::unique_ptr<Expression> chain = cast(cast(ref(), test.middle), test.target);
      chain->optimize(test.pass, chain, false, {});
      // The unchecked downcast holds because a cast remains in the slot either way: no target
      // equals the column's type, so even a merged chain needs one.
      auto& outer = static_cast<Cast&>(*chain);
      EXPECT_EQ(outer.getType(), test.target);
      // After a merge the column reference sits directly under the outer cast. Otherwise the
      // operand is still the inner cast.
      EXPECT_EQ(outer.getOperand().getKind() == ExpressionKind::IURef, test.merged) << static_cast<int>(test.middle.getTag());
   }
   std::unique_ptr<Expression> widening = cast(cast(ref(), bigintType), numeric(0, 0));
   widening->optimize(OptimizerPass::PredicatePushdown, widening, false, {});
   // Both casts were built with Trap. The merged one is marked KnownSafe, because no integer can
   // fail on the way to the target.
   EXPECT_EQ(static_cast<Cast&>(*widening).getErrorHandling(), Mode::KnownSafe);
}

TEST_F(CastTest, ConstantsFoldAndFailuresWaitForTheRunTime) {
   // 12345 has exactly the five digits that numeric(5, 0) allows, so folding succeeds at the
   // limit.
   std::unique_ptr<Expression> fits = cast(Const::createInt(12345, integerType), numeric(5, 0));
   fits->optimize(OptimizerPass::PredicatePushdown, fits, false, {});
   ASSERT_EQ(fits->getKind(), ExpressionKind::Const);
   EXPECT_EQ(fits->getType(), numeric(5, 0));

   // 123456 would fit the outer bigint, but the inner cast fails first, and folding must not lose
   // that failure.
   std::unique_ptr<Expression> overflow = cast(cast(Const::createInt(123456, integerType), numeric(5, 0)), bigintType);
   overflow->optimize(OptimizerPass::PredicatePushdown, overflow, false, {});
   // The error becomes an error node of the outer cast's type, raised only if the value is computed.
   ASSERT_EQ(overflow->getKind(), ExpressionKind::Error);
   EXPECT_EQ(overflow->getType(), bigintType);
   try {
      overflow->evaluate();
      ADD_FAILURE() << "no overflow";
   } catch (const RuntimeException& e) {
      // 22003 is the SQLSTATE for a numeric value out of range.
      EXPECT_EQ(toString(e.state), "22003");
   }

   // Mask turns the failure into NULL, which is why the target type has to be nullable here. The
   // result is an ordinary constant, not an error node.
   std::unique_ptr<Expression> masked = cast(Const::createInt(123456, integerType), numeric(5, 0).withNullable(true), Mode::Mask);
   masked->optimize(OptimizerPass::PredicatePushdown, masked, false, {});
   ASSERT_EQ(masked->getKind(), ExpressionKind::Const);
   EXPECT_TRUE(masked->evaluate().isNull());
}

TEST_F(CastTest, ThrowingFollowsTheMode) {
   // Every integer fits a bigint, yet Trap still reports that it can throw: the answer comes from
   // the mode and not from the types.
   EXPECT_TRUE(cast(ref(), bigintType, Mode::Trap)->canThrow());
   EXPECT_FALSE(cast(ref(), bigintType, Mode::Mask)->canThrow());
   EXPECT_FALSE(cast(ref(), bigintType, Mode::KnownSafe)->canThrow());
}

TEST_F(CastTest, HashAndEqualityCoverTypeModeAndOperand) {
   NonCachingExpressionAnalysisContext context;
   auto base = cast(ref(), bigintType);
   EXPECT_TRUE(context.equals(*base, *base->clone()));
   EXPECT_EQ(context.hash(*base), context.hash(*base->clone()));
   EXPECT_FALSE(context.equals(*base, *cast(ref(), bigintType, Mode::Mask)));
   // A difference in nullability alone is enough to make two casts unequal.
   EXPECT_FALSE(context.equals(*base, *cast(ref(), bigintType.withNullable(true))));
   EXPECT_FALSE(context.equals(*base, *cast(Const::createInt(1, integerType), bigintType)));
}

TEST_F(CastTest, JSONRoundTrip) {
   auto scan = std::make_unique<TestScan>(std::vector<Type>{integerType});
   // The column pointer is fetched before the scan is moved into the map, because the local
   // pointer is empty after that. The scan object itself stays where it is, so the pointer remains
   // valid.
   const IU* input = scan->column(0);
   TestMap map(std::move(scan));
   map.add(cast(std::make_unique<IURef>(input), numeric(12, 2), Mode::Mask));
   std::string text = planText(map);
   EXPECT_NE(text.find(R"({"expression": "cast", "value": {"expression": "iuref", "iu": "v"}, "type": ["Numeric", 12, 2], "errorHandling": "mask"})"), std::string::npos)
      << text;
   PlanReader reader(nullptr);
   auto plan = reader.readPlan(text);
   // Writing the plan that was read must give the same text again, so a member lost or altered on
   // either way shows up here.
   EXPECT_EQ(planText(*plan), text);
   auto& readCast = static_cast<Cast&>(*static_cast<TestMap&>(*plan).expressions[0]);
   EXPECT_EQ(readCast.getType(), numeric(12, 2));
   EXPECT_EQ(readCast.getErrorHandling(), Mode::Mask);
}

}
}
