// Tests of the physical pass's choice of a group join: a grouping over an equi-join whose keys are unique on one
// side becomes a GroupJoin with that side as its left input, a semantic from the join kind, and each aggregate on
// the side it reads; every shape it cannot answer keeps the grouping over the join.
#include "ExpressionFixtures.hpp"
#include "FixedEstimateScan.hpp"

#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/algebra/operator/GroupJoin.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PredicateList.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/Setting.hpp"

namespace norda::algebra::test {
namespace {

using Function = AggregationLogic::Function;

class GroupJoinChoiceTest : public ::testing::Test {
   protected:
   void SetUp() override {
      Thread::markStackBase();
      registerTestOperators();
   }
};

// The grouping by k of the join of o (unique on its column 0) and l on o.0 = l.0, with sum(l.1) and sum(o.1) unless
// the join keeps only o's columns; residual adds o.1 < l.1 to the condition, groupByOther groups by l.0 instead.
struct Plan {
   const IU* oKey = nullptr;
   const IU* oValue = nullptr;
   const IU* lKey = nullptr;
   const IU* lValue = nullptr;
   FixedEstimateScan* o = nullptr;
   const IU* key = nullptr;
   const IU* otherSum = nullptr;
   const IU* groupedSum = nullptr;
   // What lies above reads the results; unread aggregates would be dropped.
   std::vector<std::unique_ptr<Expression>> readers;
   std::unique_ptr<Operator> root;
};

Plan plan(JoinType type, bool uniqueSideIsLeft, bool residual = false, bool groupByOther = false) {
   Plan p;
   auto o = std::make_unique<FixedEstimateScan>(100, 2);
   o->addKey({0});
   auto l = std::make_unique<FixedEstimateScan>(1000, 2);
   // The join's own physical choice estimates from the columns' distributions.
   for (FixedEstimateScan* scan : {o.get(), l.get()})
      for (size_t i = 0; i < 2; ++i) const_cast<IU&>(*scan->column(i)).setDistribution(std::make_shared<ValueDistribution::DistinctCount>(50));
   p.o = o.get();
   p.oKey = o->column(0);
   p.oValue = o->column(1);
   p.lKey = l->column(0);
   p.lValue = l->column(1);
   std::unique_ptr<Expression> condition = std::make_unique<Comparison>(ref(*p.oKey), ref(*p.lKey), Comparison::Mode::Equal, nullptr);
   if (residual) {
      PredicateList both;
      both.push_back(std::move(condition));
      both.push_back(std::make_unique<Comparison>(ref(*p.oValue), ref(*p.lValue), Comparison::Mode::Less, nullptr));
      condition = makeConjunction(both);
   }
   std::unique_ptr<Operator> join = uniqueSideIsLeft ? Join::create(type, std::move(o), std::move(l), std::move(condition))
                                                     : Join::create(type, std::move(l), std::move(o), std::move(condition));
   bool onlyO = type == JoinType::LeftSemi || type == JoinType::LeftAnti;
   auto groupBy = std::make_unique<GroupBy>(std::move(join), AggregationLogic::Behavior::Regular);
   AggregationLogic& aggregation = groupBy->getAggregation();
   p.key = aggregation.addAggregate(ref(groupByOther ? *p.lKey : *p.oKey), nullptr);
   AggregateOperation sum;
   sum.function = Function::Sum;
   uint32_t oValue = aggregation.internValue(ref(*p.oValue), nullptr);
   p.groupedSum = aggregation.getOrAddAggregate(oValue, sum, Type(TypeTag::BigInt, true));
   if (!onlyO) {
      uint32_t lValue = aggregation.internValue(ref(*p.lValue), nullptr);
      p.otherSum = aggregation.getOrAddAggregate(lValue, sum, Type(TypeTag::BigInt, true));
   }
   for (const IU* iu : {p.key, p.groupedSum, p.otherSum})
      if (iu) p.readers.push_back(ref(*iu));
   p.root = std::move(groupBy);
   return p;
}

// Optimizes the plan's root for the physical pass with its aggregates required, as a consumer above would. A join
// that stays takes the hash method, which needs no catalog.
void choosePhysical(Plan& p) {
   ScopedSetting<Join::Method> hash(forceJoinMethod, Join::Method::Hash);
   IUSet required;
   for (const IU* iu : {p.key, p.otherSum, p.groupedSum})
      if (iu) required.insert(iu);
   p.root->optimize(OptimizerPass::ChoosePhysical, p.root, OptimizerContext(std::move(required)));
}

const GroupJoin::Aggregate* aggregateOf(const std::vector<GroupJoin::Aggregate>& aggregates, const IU* iu) {
   for (const auto& aggregate : aggregates)
      if (aggregate.iu.get() == iu) return &aggregate;
   return nullptr;
}

TEST_F(GroupJoinChoiceTest, TheUniqueSideIsGroupedWithTheSemanticOfTheJoin) {
   struct Case {
      JoinType type;
      bool uniqueSideIsLeft;
      GroupJoin::Semantic semantic;
   };
   const Case cases[] = {
      {JoinType::Inner, true, GroupJoin::Semantic::Inner},
      {JoinType::Inner, false, GroupJoin::Semantic::Inner},
      {JoinType::LeftOuter, true, GroupJoin::Semantic::Outer},
      {JoinType::RightOuter, false, GroupJoin::Semantic::Outer},
      {JoinType::LeftAnti, true, GroupJoin::Semantic::Anti},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.type));
      Plan p = plan(c.type, c.uniqueSideIsLeft);
      FixedEstimateScan* o = p.o;
      choosePhysical(p);
      ASSERT_EQ(p.root->getKind(), OperatorKind::GroupJoin);
      auto& groupJoin = static_cast<GroupJoin&>(*p.root);
      EXPECT_EQ(groupJoin.getSemantic(), c.semantic);
      EXPECT_EQ(groupJoin.getLeft().get(), o);
      ASSERT_EQ(groupJoin.getLeftKey().size(), 1u);
      EXPECT_EQ(referencedIU(*groupJoin.getLeftKey()[0]), p.oKey);
      EXPECT_EQ(referencedIU(*groupJoin.getRightKey()[0]), p.lKey);
      // The key is kept from the grouped side; each sum reads the expression of its own side behind the key.
      const GroupJoin::Aggregate* key = aggregateOf(groupJoin.getLeftAggregates(), p.key);
      ASSERT_TRUE(key);
      EXPECT_EQ(key->operation.function, Function::Keep);
      EXPECT_EQ(key->source, 0u);
      const GroupJoin::Aggregate* groupedSum = aggregateOf(groupJoin.getLeftAggregates(), p.groupedSum);
      ASSERT_TRUE(groupedSum);
      EXPECT_EQ(groupedSum->source, 1u);
      ASSERT_EQ(groupJoin.getLeftExpressions().size(), 1u);
      EXPECT_EQ(referencedIU(*groupJoin.getLeftExpressions()[0]), p.oValue);
      if (p.otherSum) {
         const GroupJoin::Aggregate* otherSum = aggregateOf(groupJoin.getRightAggregates(), p.otherSum);
         ASSERT_TRUE(otherSum);
         EXPECT_EQ(otherSum->source, 1u);
         ASSERT_EQ(groupJoin.getRightExpressions().size(), 1u);
         EXPECT_EQ(referencedIU(*groupJoin.getRightExpressions()[0]), p.lValue);
      }
      // The count of partners is the translator's own: no COUNT(*) is added.
      size_t aggregates = groupJoin.getLeftAggregates().size() + groupJoin.getRightAggregates().size();
      EXPECT_EQ(aggregates, p.otherSum ? 3u : 2u);
   }
}

TEST_F(GroupJoinChoiceTest, TheOtherSidesKeyOperandIsKeptOnlyUnderAnInnerJoin) {
   Plan inner = plan(JoinType::Inner, true, false, true);
   choosePhysical(inner);
   ASSERT_EQ(inner.root->getKind(), OperatorKind::GroupJoin);
   const GroupJoin::Aggregate* key = aggregateOf(static_cast<GroupJoin&>(*inner.root).getLeftAggregates(), inner.key);
   ASSERT_TRUE(key);
   EXPECT_EQ(key->source, 0u);

   Plan outer = plan(JoinType::LeftOuter, true, false, true);
   choosePhysical(outer);
   EXPECT_EQ(outer.root->getKind(), OperatorKind::GroupBy);
}

TEST_F(GroupJoinChoiceTest, ShapesWithoutAGroupJoinKeepTheGrouping) {
   struct Case {
      const char* name;
      JoinType type;
      bool uniqueSideIsLeft;
      bool residual;
   };
   const Case cases[] = {
      {"a residual predicate", JoinType::Inner, true, true},
      {"a semi join repeats no row per partner", JoinType::LeftSemi, true, false},
      {"the outer join keeps the side without a key", JoinType::RightOuter, true, false},
      {"a full outer join", JoinType::FullOuter, true, false},
   };
   for (const Case& c : cases) {
      Plan p = plan(c.type, c.uniqueSideIsLeft, c.residual);
      choosePhysical(p);
      EXPECT_EQ(p.root->getKind(), OperatorKind::GroupBy) << c.name;
   }
}

}
}
