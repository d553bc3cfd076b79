// Tests of the EXPLAIN ANALYZE operator: its estimates, the operators whose tuples are counted, the
// optimizer stopping at it, unnesting and JSON.
#include "FixedEstimateScan.hpp"

#include "cts/algebra/operator/ExplainAnalyze.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "cts/optimizer/ValueDistribution.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

// Tests the operator that runs a plan and reports on it as text. Small trees of test operators are
// put below it, with raw pointers kept to the inner ones so that the tests can see which are
// counted and whether the optimizer reached them. Unnesting is checked by looking at the tree that
// replaces the operator, and JSON by writing, reading and writing again.
const Type integerType(TypeTag::Integer, false);

TEST(ExplainAnalyzeTest, EstimatesAreFixedAndCostsFollowTheInput) {
   ExplainAnalyze explain(std::make_unique<FixedEstimateScan>(5000));
   // The estimate stays at 100 although the scan below was given 5000.
   EXPECT_DOUBLE_EQ(explain.estimateOutputCardinality(), 100);
   EXPECT_EQ(explain.getPlanIU()->getDistribution()->getKind(), ValueDistribution::Kind::DistinctCount);
   EXPECT_EQ(explain.getPlanIU()->getType(), Type(TypeTag::Varchar, false));
   double lower = 0, upper = 0;
   explain.estimateCostBounds(lower, upper);
   EXPECT_DOUBLE_EQ(lower, 10);
   EXPECT_DOUBLE_EQ(upper, 60);
   EXPECT_FALSE(explain.isSingleton(false));
}

TEST(ExplainAnalyzeTest, TupleCountsSkipExecutionTargetsAndTheOptimizerStops) {
   auto scan = std::make_unique<FixedEstimateScan>(5);
   FixedEstimateScan* leaf = scan.get();
   auto map = std::make_unique<TestMap>(std::move(scan));
   TestMap* middle = map.get();
   auto target = std::make_unique<TestMap>(std::move(map));
   target->add(std::make_unique<IURef>(leaf->column(0)));
   // A test operator under the kind the plan-running root has.
   class Target final : public TestOperatorBase<UnaryOperator> {
      public:
      using TestOperatorBase::TestOperatorBase;
      bool isLinear() const override { return true; }
      void enumerateExpressions(const ExpressionSlotCallback&) override {}
      void getProduced(IUSet& out) const override { input->getProduced(out); }
      void getProducedIUs(std::vector<std::unique_ptr<IU>*>&) override {}
      // Reporting this kind is what makes the operator count as the plan's root. It passes its
      // input's columns through and defines none itself.
      OperatorKind getKind() const override { return OperatorKind::ExecutionTarget; }
      void read(json::IO&) override {}
      void write(json::IO&) const override {}
   };
   std::unique_ptr<Operator> plan = std::make_unique<ExplainAnalyze>(std::make_unique<Target>(std::move(target)));
   auto& explain = static_cast<ExplainAnalyze&>(*plan);
   std::vector<const Operator*> counted = explain.getTupleCountOperators();
   ASSERT_EQ(counted.size(), 3u);
   EXPECT_EQ(counted[1], middle);
   EXPECT_EQ(counted[2], leaf);
   plan->optimize(OptimizerPass::Reordering, plan, OptimizerContext(IUSet()));
   // A scan that a pass had visited would have a count above zero, so zero shows that the pass
   // ended above it.
   EXPECT_EQ(leaf->optimized, 0u);
   unsigned inputs = 0;
   plan->enumerateInputs([&](Operator&) { ++inputs; });
   // Walks over inputs see a leaf here, which hides the explained plan from code that descends
   // through them.
   EXPECT_EQ(inputs, 0u);
}

// A correlated use is not unnested into: the operator is cross-joined with the outer values' domain.
TEST(ExplainAnalyzeTest, CorrelatedUseIsCrossJoinedWithTheDomain) {
   IU outerIU(integerType);
   UnnestingInfo root(nullptr);
   // The outer column is entered before the nested info is derived from this one.
   root.outer.insert(&outerIU);
   UnnestingInfo info(root);
   std::unique_ptr<Operator> plan = std::make_unique<ExplainAnalyze>(std::make_unique<FixedEstimateScan>(5));
   Operator* explain = plan.get();
   // The slot is handed over so that the operator can put a join in its own place. The raw pointer
   // stays usable because the join takes the operator over as its right input.
   plan->unnest(info, plan);
   ASSERT_EQ(plan->getKind(), OperatorKind::Join);
   auto& join = static_cast<Join&>(*plan);
   EXPECT_EQ(join.getLeft()->getKind(), OperatorKind::ExplicitScan);
   EXPECT_EQ(join.getRight().get(), explain);
   // After the cross join the outer column is represented by a different one, so users above can
   // be redirected to it.
   EXPECT_NE(info.getReplacement(&outerIU), &outerIU);
}

TEST(ExplainAnalyzeTest, JsonRoundTrip) {
   registerTestOperators();
   ExplainAnalyze explain(std::make_unique<TestScan>(std::vector<Type>{integerType}));
   std::string text = planText(explain);
   PlanReader reader(nullptr);
   auto read = reader.readPlan(text);
   ASSERT_EQ(read->getKind(), OperatorKind::ExplainAnalyze);
   EXPECT_TRUE(static_cast<ExplainAnalyze&>(*read).getPlanIU());
   EXPECT_EQ(planText(*read), text);
}

}
}
