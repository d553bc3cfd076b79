// Tests of the orientation of joins that are not inner joins: in the physical pass the input expected to have fewer
// rows is the left (built) one, the join taking the mirrored kind over the same columns and condition; equal
// estimates and a smaller left input keep the join as it was.
#include "JoinFixtures.hpp"
#include "TestOperators.hpp"

#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PlanWriter.hpp"
#include "infra/osdep/Thread.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace norda::algebra::test {
namespace {

const Type integerType(TypeTag::Integer, true);

class JoinOrientationTest : public ::testing::Test {
   protected:
   void SetUp() override {
      Thread::markStackBase();
      registerTestOperators();
   }
};

TEST_F(JoinOrientationTest, TheSmallerInputOfAJoinOtherThanInnerGoesLeftUnderTheMirroredKind) {
   struct Case {
      JoinType type;
      double leftRows, rightRows;
      JoinType expected;
   };
   const Case cases[] = {
      {JoinType::LeftAnti, 1000, 10, JoinType::RightAnti},    {JoinType::LeftSemi, 1000, 10, JoinType::RightSemi},
      {JoinType::LeftOuter, 1000, 10, JoinType::RightOuter},  {JoinType::RightOuter, 1000, 10, JoinType::LeftOuter},
      {JoinType::LeftMark, 1000, 10, JoinType::RightMark},    {JoinType::LeftSingle, 1000, 10, JoinType::RightSingle},
      {JoinType::FullOuter, 1000, 10, JoinType::FullOuter},   {JoinType::RightAnti, 1000, 10, JoinType::LeftAnti},
      {JoinType::LeftAnti, 10, 1000, JoinType::LeftAnti},     {JoinType::LeftOuter, 10, 1000, JoinType::LeftOuter},
      {JoinType::LeftSemi, 100, 100, JoinType::LeftSemi},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(static_cast<int>(c.type)) + " over " + std::to_string(c.leftRows) + " and " + std::to_string(c.rightRows));
      // Inputs that are no table scans, which an index join would look up.
      auto a = std::make_unique<TestScan>(std::vector<Type>{integerType, integerType}, OperatorKind::Map);
      auto b = std::make_unique<TestScan>(std::vector<Type>{integerType, integerType}, OperatorKind::Map);
      a->setStoredCardinality(c.leftRows);
      b->setStoredCardinality(c.rightRows);
      const Operator *left = a.get(), *right = b.get();
      const IU *ax = a->column(0), *bx = b->column(0);
      std::unique_ptr<Operator> plan =
         Join::create(c.type, std::move(a), std::move(b), std::make_unique<Comparison>(std::make_unique<IURef>(ax), std::make_unique<IURef>(bx), Comparison::Mode::Equal, nullptr));
      const IU* marker = static_cast<Join&>(*plan).getMarker();
      // Every column and the marker are read above, so that no input is left out.
      IUSet required = plan->getProducedIUSet();
      plan->optimize(OptimizerPass::Unnesting, plan, OptimizerContext(IUSet(required)));
      plan->optimize(OptimizerPass::PredicatePushdown, plan, OptimizerContext(IUSet(required)));
      plan->optimize(OptimizerPass::ChoosePhysical, plan, OptimizerContext(IUSet(required)));
      std::string text = planText(*plan, PlanWriter::Verbosity::Terse);
      auto* join = dynamic_cast<Join*>(plan.get());
      ASSERT_NE(join, nullptr) << text;
      EXPECT_EQ(join->getJoinType(), c.expected) << text;
      bool swapped = c.expected != c.type || (c.type == JoinType::FullOuter && c.rightRows < c.leftRows);
      const Operator* first = nullptr;
      const Operator* second = nullptr;
      join->enumerateInputs([&](const Operator& input) {
         if (!first)
            first = &input;
         else if (!second)
            second = &input;
      });
      EXPECT_EQ(first, swapped ? right : left) << text;
      EXPECT_EQ(second, swapped ? left : right) << text;
      // The condition and a mark join's marker stay those of the join.
      ASSERT_NE(join->getCondition(), nullptr);
      IUSet read = join->getCondition()->collectInputs();
      EXPECT_TRUE(read.contains(ax) && read.contains(bx)) << text;
      EXPECT_EQ(join->getMarker(), marker) << text;
   }
}

}
}
