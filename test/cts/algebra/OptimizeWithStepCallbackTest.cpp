// Tests of the optimizer pass sequence with a step callback: the steps it reports, in order, and the
// roots it hands over.
#include "TestOperators.hpp"

#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/rewrite/OptimizerSettings.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda::algebra::test {
namespace {

// Records the passes it sees; in the pass given it puts a fresh copy of itself into its slot.
class PassRecorder final : public TestOperatorBase<LeafOperator> {
   public:
   // The vector is held by reference, so it has to outlive the recorder. A replacement made during
   // a pass writes to the same vector, which keeps the sequence of passes complete across the
   // swap.
   PassRecorder(std::vector<OptimizerPass>& seen, std::optional<OptimizerPass> replaceIn) : seen(seen), replaceIn(replaceIn) {}

   void enumerateExpressions(const ExpressionSlotCallback&) override {}
   void getProduced(IUSet&) const override {}
   void getProducedIUs(std::vector<std::unique_ptr<IU>*>&) override {}
   // The recorder is the root of the plan, so nothing above it requires columns or tolerates a
   // change in duplicates; the context has to arrive empty.
   void optimize(OptimizerPass pass, std::unique_ptr<Operator>& slot, OptimizerContext&& context) override {
      EXPECT_TRUE(context.required.empty());
      EXPECT_FALSE(context.duplicateInsensitive);
      seen.push_back(pass);
      // An empty optional equals no pass, so the copy, built with nullopt, never replaces itself
      // again. This comes last because the slot no longer holds this recorder afterwards.
      if (replaceIn == pass) Operator::replaceOperator(std::make_unique<PassRecorder>(seen, std::nullopt), slot);
   }
   // The estimate is computed once and then kept; a negative cardinality means there is none yet.
   double estimateOutputCardinality() const override {
      if (cardinality < 0) cardinality = 42;
      return cardinality;
   }
   OperatorKind getKind() const override { return OperatorKind::TableScan; }
   void read(json::IO&) override {}
   void write(json::IO& io) const override {
      auto state = beginOperatorObject(io, *this);
      endOperatorObject(io, *this, state);
   }

   std::vector<OptimizerPass>& seen;
   std::optional<OptimizerPass> replaceIn;
};

// One value of the deduplication setting with the step names expected under it.
struct StepCase {
   bool deduplicate;
   std::vector<std::string> steps;
};

class OptimizeWithStepCallbackTest : public ::testing::TestWithParam<StepCase> {};

TEST_P(OptimizeWithStepCallbackTest, ReportsEveryStepInOrder) {
   norda::test::ScopedSetting<bool> setting(deduplicateQueryFragments, GetParam().deduplicate);
   std::vector<OptimizerPass> passes;
   std::unique_ptr<Operator> plan = std::make_unique<PassRecorder>(passes, std::nullopt);
   Operator* root = plan.get();
   std::vector<std::string> steps;
   // No pass replaces the recorder in this test, so each step has to hand over the same root.
   Operator::optimizeWithStepCallback(plan, [&](const char* name, Operator* current) {
      steps.emplace_back(name);
      EXPECT_EQ(current, root);
   });
   EXPECT_EQ(steps, GetParam().steps);
   // The setting adds a reported step but no optimizer pass: the operator sees the same four
   // passes in both cases.
   EXPECT_EQ(passes, (std::vector<OptimizerPass>{OptimizerPass::Unnesting, OptimizerPass::PredicatePushdown, OptimizerPass::Reordering, OptimizerPass::ChoosePhysical}));
}

INSTANTIATE_TEST_SUITE_P(Settings, OptimizeWithStepCallbackTest,
                         ::testing::Values(StepCase{false, {"Initial", "Unnesting", "PredicatePushdown", "Reordering", "ChoosePhysical", "Final"}},
                                           StepCase{true, {"Initial", "Unnesting", "PredicatePushdown", "Reordering", "ChoosePhysical", "Deduplication", "Final"}}));

TEST(OptimizeWithStepCallback, LaterStepsSeeTheRootAPassPutInPlace) {
   std::vector<OptimizerPass> passes;
   std::unique_ptr<Operator> plan = std::make_unique<PassRecorder>(passes, OptimizerPass::PredicatePushdown);
   Operator* original = plan.get();
   std::vector<Operator*> roots;
   Operator::optimizeWithStepCallback(plan, [&](const char*, Operator* current) { roots.push_back(current); });
   // Stops the test before the indexing below could run past the end.
   ASSERT_GE(roots.size(), 3u);
   // The first two steps, Initial and Unnesting, still show the original. The third,
   // PredicatePushdown, already shows the copy made in that pass, so a step is reported after its
   // pass has run.
   EXPECT_EQ(roots[0], original);
   EXPECT_EQ(roots[1], original);
   for (size_t i = 2; i < roots.size(); ++i) EXPECT_EQ(roots[i], plan.get());
   // The copy was allocated while the original still existed, so the two addresses can't coincide
   // by chance.
   EXPECT_NE(plan.get(), original);
   // The final estimate stays cached, so the written plan carries it.
   EXPECT_EQ(plan->getStoredCardinality(), 42);
   EXPECT_NE(planText(*plan).find(R"("cardinality": 42)"), std::string::npos) << planText(*plan);
}

TEST(OptimizeWithStepCallback, EmptyCallbackFailsBeforeAnyPass) {
   std::vector<OptimizerPass> passes;
   std::unique_ptr<Operator> plan = std::make_unique<PassRecorder>(passes, std::nullopt);
   // Calling an empty std::function throws bad_function_call. As no pass was recorded, the Initial
   // step must be reported before the first pass starts.
   EXPECT_THROW(Operator::optimizeWithStepCallback(plan, {}), std::bad_function_call);
   EXPECT_TRUE(passes.empty());
}

}
}
