// Tests of where the physical pass puts the early probes of hash joins: only for joins that expect fewer than one
// partner per probe row, of the kinds whose unmatched probe rows give nothing, and only below the left input of
// another join or below a grouping on the probe side (just above the probe side's source the join's own probe is as
// cheap); never when no_early_probes is set.
#include "ExpressionFixtures.hpp"
#include "FixedEstimateScan.hpp"
#include "JoinFixtures.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/operator/EarlyProbe.hpp"
#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/operator/Select.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/Setting.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace norda::algebra::test {
namespace {

// A leaf of the rows whose columns have the number of distinct values each.
std::unique_ptr<FixedEstimateScan> leaf(double rows, double distinct, size_t columns = 1, bool nullable = false) {
   auto scan = std::make_unique<FixedEstimateScan>(rows, columns);
   for (auto& iu : scan->columns) {
      if (nullable) iu = std::make_unique<IU>(Type(TypeTag::Integer, true));
      iu->setDistribution(std::make_shared<ValueDistribution::DistinctCount>(distinct));
   }
   return scan;
}

std::unique_ptr<Join> hashJoin(JoinType type, std::unique_ptr<Operator> left, std::unique_ptr<Operator> right, std::unique_ptr<Expression> condition) {
   auto join = makeJoin(type, std::move(left), std::move(right), std::move(condition));
   join->setMethod(Join::Method::Hash);
   return join;
}

// The early probes of the plan, reached through owning slots only (a probe's builder input is not its input).
void collectProbes(std::unique_ptr<Operator>& slot, std::vector<EarlyProbe*>& probes) {
   if (!slot) return;
   if (slot->getKind() == OperatorKind::EarlyProbe) probes.push_back(static_cast<EarlyProbe*>(slot.get()));
   slot->enumerateInputs(Operator::SlotCallback([&](std::unique_ptr<Operator>& input) { collectProbes(input, probes); }));
}

const IU* probedIU(const EarlyProbe& probe, size_t i) { return referencedIU(*probe.getValues()[i]); }

class EarlyProbePlacementTest : public ::testing::Test {
   protected:
   void SetUp() override {
      Thread::markStackBase();
      registerTestOperators();
   }
   // The physical pass over the plan, then its early probes.
   static std::vector<EarlyProbe*> probesAfterPhysicalPass(std::unique_ptr<Operator>& plan) {
      plan->optimize(OptimizerPass::ChoosePhysical, plan, OptimizerContext(IUSet()));
      std::vector<EarlyProbe*> probes;
      collectProbes(plan, probes);
      return probes;
   }
};

// The probe side is a grouping by the probed column over a leaf: a join of 10 left rows against 1000 distinct keys
// expects 0.011 partners per probe row. Every kind whose probe rows without a partner give nothing gets the probe.
TEST_F(EarlyProbePlacementTest, AProbeSideGroupingIsFilteredBelowByTheGroupedColumn) {
   for (JoinType type : {JoinType::Inner, JoinType::LeftOuter, JoinType::LeftSemi, JoinType::RightSemi, JoinType::LeftAnti, JoinType::LeftMark,
                         JoinType::LeftSingle}) {
      SCOPED_TRACE(static_cast<int>(type));
      auto left = leaf(10, 10);
      auto source = leaf(100000, 1000, 2);
      const IU *key = left->column(0), *grouped = source->column(0), *summed = source->column(1);
      Operator* sourceAddress = source.get();
      auto grouping = std::make_unique<GroupBy>(std::move(source), AggregationLogic::Behavior::Regular);
      const IU* groupKey = grouping->getAggregation().addAggregate(std::make_unique<IURef>(grouped), nullptr);
      grouping->getAggregation().addSum(std::make_unique<IURef>(summed), false);
      std::unique_ptr<Operator> plan = hashJoin(type, std::move(left), std::move(grouping), equal(key, groupKey));
      Operator* join = plan.get();
      auto probes = probesAfterPhysicalPass(plan);
      ASSERT_EQ(probes.size(), 1u);
      EXPECT_EQ(probes[0]->getBuilder(), join);
      EXPECT_EQ(probes[0]->getInput().get(), sourceAddress);
      ASSERT_EQ(probes[0]->getValues().size(), 1u);
      EXPECT_EQ(probedIU(*probes[0], 0), grouped);
   }
}

TEST_F(EarlyProbePlacementTest, TheBuildSideOfAnInnerJoinOnTheProbeSideIsFilteredWhereItProducesTheKey) {
   auto left = leaf(10, 10);
   // The inner join below expects many partners per row, so it places no probe of its own.
   auto inner = leaf(5000, 1000), outer = leaf(100000, 10);
   const IU *key = left->column(0), *probed = inner->column(0), *innerKey = inner->column(0), *outerKey = outer->column(0);
   Operator* innerAddress = inner.get();
   auto below = hashJoin(JoinType::Inner, std::move(inner), std::move(outer), equal(innerKey, outerKey));
   std::unique_ptr<Operator> plan = hashJoin(JoinType::Inner, std::move(left), std::move(below), equal(key, probed));
   Operator* join = plan.get();
   auto probes = probesAfterPhysicalPass(plan);
   ASSERT_EQ(probes.size(), 1u);
   EXPECT_EQ(probes[0]->getBuilder(), join);
   EXPECT_EQ(probes[0]->getInput().get(), innerAddress);
}

TEST_F(EarlyProbePlacementTest, TheProbeGoesThroughLinearOperatorsOfTheProbeSide) {
   auto left = leaf(10, 10);
   auto source = leaf(100000, 1000);
   const IU *key = left->column(0), *grouped = source->column(0);
   Operator* sourceAddress = source.get();
   auto grouping = std::make_unique<GroupBy>(std::move(source), AggregationLogic::Behavior::Regular);
   const IU* groupKey = grouping->getAggregation().addAggregate(std::make_unique<IURef>(grouped), nullptr);
   // About half of the groups pass.
   auto positive = std::make_unique<Comparison>(std::make_unique<IURef>(groupKey), Const::createInt(0, Type(TypeTag::Integer, false)),
                                                Comparison::Mode::Greater, nullptr);
   auto filtered = std::make_unique<Select>(std::move(grouping), std::move(positive));
   std::unique_ptr<Operator> plan = hashJoin(JoinType::LeftSemi, std::move(left), std::move(filtered), equal(key, groupKey));
   auto probes = probesAfterPhysicalPass(plan);
   ASSERT_EQ(probes.size(), 1u);
   EXPECT_EQ(probes[0]->getInput().get(), sourceAddress);
}

TEST_F(EarlyProbePlacementTest, NoProbeIsPlacedWhereItCannotPay) {
   // The probe side: a plain leaf, a grouping by the probed column, the same under a filter that keeps one group, or
   // a grouping probed by its aggregate.
   enum class Side { Leaf, GroupedByKey, GroupedAndFiltered, GroupedAggregate };
   struct Case {
      const char* name;
      JoinType type;
      double leftRows;
      Side side;
      bool disabled;
      bool nullable;
   };
   const Case cases[] = {
      {"about one partner per probe row", JoinType::Inner, 1000, Side::GroupedByKey, false, false},
      {"a plain leaf on the probe side: the join probes right there anyway", JoinType::Inner, 10, Side::Leaf, false, false},
      {"the probed value is an aggregate, not a grouping key", JoinType::Inner, 10, Side::GroupedAggregate, false, false},
      // The key keeps the grouping's 1000 distinct values, but one row has at most one.
      {"one probe row against ten build rows", JoinType::Inner, 10, Side::GroupedAndFiltered, false, false},
      {"no_early_probes", JoinType::Inner, 10, Side::GroupedByKey, true, false},
      {"a right outer join keeps its unmatched probe rows", JoinType::RightOuter, 10, Side::GroupedByKey, false, false},
      {"a right anti join outputs its unmatched probe rows", JoinType::RightAnti, 10, Side::GroupedByKey, false, false},
      {"a three-valued left mark is NULL for probe rows that compare as NULL", JoinType::LeftMark, 10, Side::GroupedByKey, false, true},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ScopedSetting<bool> disabled(noEarlyProbes, c.disabled);
      auto left = leaf(c.leftRows, c.leftRows, 1, c.nullable);
      const IU* key = left->column(0);
      auto source = leaf(100000, 1000, 2, c.nullable);
      const IU *grouped = source->column(0), *summed = source->column(1);
      std::unique_ptr<Operator> right;
      const IU* probed = grouped;
      if (c.side == Side::Leaf) {
         right = std::move(source);
      } else {
         auto grouping = std::make_unique<GroupBy>(std::move(source), AggregationLogic::Behavior::Regular);
         const IU* groupKey = grouping->getAggregation().addAggregate(std::make_unique<IURef>(grouped), nullptr);
         const IU* maximum = grouping->getAggregation().addMax(std::make_unique<IURef>(summed), nullptr);
         probed = c.side == Side::GroupedAggregate ? maximum : groupKey;
         right = std::move(grouping);
         if (c.side == Side::GroupedAndFiltered) {
            auto keepsOne = std::make_unique<Comparison>(std::make_unique<IURef>(groupKey), Const::createInt(7, Type(TypeTag::Integer, false)),
                                                         Comparison::Mode::Equal, nullptr);
            right = std::make_unique<Select>(std::move(right), std::move(keepsOne));
         }
      }
      std::unique_ptr<Operator> plan = hashJoin(c.type, std::move(left), std::move(right), equal(key, probed));
      if (c.type == JoinType::LeftMark) {
         EXPECT_EQ(static_cast<Join&>(*plan).getMarker()->getType().isNullable(), c.nullable);
      }
      EXPECT_TRUE(probesAfterPhysicalPass(plan).empty());
   }
}

}
}
