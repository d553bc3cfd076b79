// Tests of the optimisation barrier, the single-row assertion and the temporary: what the optimizer may
// do below and with them, their estimates, equivalence, unnesting and JSON form.
#include "FixedEstimateScan.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/operator/EquivalenceInfo.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/operator/PassThroughOperators.hpp"
#include "cts/algebra/operator/UnnestingInfo.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

// Checks three operators with one input that hand its rows on: OptimizationBarrier, AssertSingle
// and Temp. FixedEstimateScan serves as the leaf with a chosen estimate and counts how often a
// pass reaches it. Each plan is passed to optimize as its own slot, so an operator can remove or
// replace itself; the tests notice this by comparing the slot with raw pointers taken before the
// operators were moved into the plan. The last test looks at Temp from the side of the explicit
// scan that reads it.
const Type integerType(TypeTag::Integer, false);

// Runs the Reordering pass with nothing required from above. The plan may be a different operator
// afterwards, so callers have to look at the slot again.
void optimize(std::unique_ptr<Operator>& plan) { plan->optimize(OptimizerPass::Reordering, plan, OptimizerContext(IUSet())); }

TEST(PassThroughOperatorsTest, BarrierKeepsTheOptimizerOutOfItsInput) {
   Thread::markStackBase();
   auto scan = std::make_unique<FixedEstimateScan>(5);
   std::vector<Map::Column> columns;
   // Nothing above requires this column, so a pass that reached the Map could drop it. That makes
   // the column a probe for whether the barrier holds.
   columns.push_back({std::make_unique<IU>(integerType), Const::create(SqlValue::fromInteger(1, integerType))});
   auto map = std::make_unique<Map>(std::move(scan), std::move(columns));
   Map* below = map.get();
   std::unique_ptr<Operator> plan = std::make_unique<OptimizationBarrier>(std::move(map));
   Operator* barrier = plan.get();
   for (auto pass : {OptimizerPass::Unnesting, OptimizerPass::PredicatePushdown, OptimizerPass::Reordering, OptimizerPass::ChoosePhysical})
      plan->optimize(pass, plan, OptimizerContext(IUSet()));
   EXPECT_EQ(plan.get(), barrier);
   ASSERT_EQ(static_cast<OptimizationBarrier&>(*plan).getInput().get(), below);
   // The Map's column has no user, yet the Map was never optimized.
   EXPECT_EQ(below->getValues().size(), 1u);
   // The barrier blocks rewrites but not estimates: the 5 rows of the scan show through the Map
   // and the barrier.
   EXPECT_EQ(plan->estimateOutputCardinality(), 5);
   EquivalenceInfo info;
   // The other barrier has no equivalence recorded for its input. Neither a mapping nor an equal
   // signature may result, or two barriers could be merged into one.
   OptimizationBarrier other(std::make_unique<FixedEstimateScan>(5));
   EXPECT_FALSE(plan->establishEquivalenceMapping(other, info).has_value());
   EXPECT_NE(plan->getSignature({}), other.getSignature({}));
}

TEST(PassThroughOperatorsTest, CorrelationAcrossABarrierIsNotSupported) {
   IU outerIU(integerType);
   UnnestingInfo root(nullptr);
   root.outer.insert(&outerIU);
   // The outer IU is recorded at the root, and the info handed to unnest is derived from that
   // root. The barrier has to find the correlation through this chain.
   UnnestingInfo info(root);
   auto map = std::make_unique<TestMap>(std::make_unique<FixedEstimateScan>(5));
   // This reference below the barrier is what makes the plan correlated.
   map->add(std::make_unique<IURef>(&outerIU));
   std::unique_ptr<Operator> plan = std::make_unique<OptimizationBarrier>(std::move(map));
   try {
      plan->unnest(info, plan);
      // Reached only if unnest returns normally; without it a missing error would go unnoticed.
      ADD_FAILURE() << "no error";
   } catch (const RuntimeException& error) {
      // 0A000 is the SQLSTATE for an unsupported feature, so the user sees a limitation and not an
      // internal error.
      EXPECT_EQ(error.state, makeSqlstate("0A000"));
      EXPECT_STREQ(error.message.original(), "Correlated queries across optimization boundaries are not supported.");
   }
   // Without outer references there is nothing to unnest.
   UnnestingInfo uncorrelated(nullptr);
   EXPECT_NO_THROW(plan->unnest(uncorrelated, plan));
}

TEST(PassThroughOperatorsTest, AssertSingleDisappearsOverAProvenSingleRow) {
   struct Case {
      const char* name;
      bool inputSingleton;
      bool removed;
   };
   for (const Case& c : {Case{"many rows", false, false}, Case{"single row", true, true}}) {
      SCOPED_TRACE(c.name);
      // The estimate is one row in both cases and only the proof differs. An estimate can be
      // wrong, so it must not be enough to remove the assertion.
      auto scan = std::make_unique<FixedEstimateScan>(1, 1, c.inputSingleton);
      Operator* leaf = scan.get();
      std::unique_ptr<Operator> plan = std::make_unique<AssertSingle>(std::move(scan));
      optimize(plan);
      // The leaf was moved into the plan and not copied, so the slot holds this very pointer once
      // the assertion is gone.
      EXPECT_EQ(plan.get() == leaf, c.removed);
      // The input has to be optimized exactly once, whether or not the assertion above it
      // disappears.
      EXPECT_EQ(static_cast<FixedEstimateScan*>(leaf)->optimized, 1u);
   }
   // Over another assertion the outer one goes; strictly, neither proves a single row by itself.
   auto scan = std::make_unique<FixedEstimateScan>(1);
   std::unique_ptr<Operator> inner = std::make_unique<AssertSingle>(std::move(scan));
   // An assertion delivers at most one row because it fails otherwise. The plain question accepts
   // that, while the strict one wants a proof that doesn't rest on the check itself.
   EXPECT_TRUE(inner->isSingleton(false));
   EXPECT_FALSE(inner->isSingleton(true));
   Operator* innerOp = inner.get();
   std::unique_ptr<Operator> plan = std::make_unique<AssertSingle>(std::move(inner));
   EXPECT_FALSE(plan->isSingleton(true));
   // The inner assertion already performs the check, so the weaker answer is enough to drop the
   // outer one. The inner one has to stay, since nothing proves that the scan below it returns a
   // single row.
   optimize(plan);
   EXPECT_EQ(plan.get(), innerOp);
}

TEST(PassThroughOperatorsTest, EstimatesOfTheAssertionAndTheTemporary) {
   auto assertion = AssertSingle(std::make_unique<FixedEstimateScan>(1000));
   double lower = 0, upper = 0;
   // The input is estimated at 1000 rows, but no more than one can leave the assertion.
   EXPECT_EQ(assertion.estimateOutputCardinality(), 1);
   assertion.estimateCostBounds(lower, upper);
   EXPECT_DOUBLE_EQ(lower, 1.0);
   EXPECT_DOUBLE_EQ(upper, 50);
   // The empty set is a key: every produced IU is determined.
   const FDInfo& fds = assertion.getFDs();
   // With at most one row no column is needed to tell rows apart, so even the empty set identifies
   // a row.
   EXPECT_TRUE(fds.isKey(IUSet()));

   Temp temp(std::make_unique<FixedEstimateScan>(1000));
   // Storing rows doesn't change their number, so the estimate of the input is passed on.
   EXPECT_EQ(temp.estimateOutputCardinality(), 1000);
   temp.estimateCostBounds(lower, upper);
   EXPECT_DOUBLE_EQ(lower, 10);
   EXPECT_DOUBLE_EQ(upper, 60);
   EXPECT_TRUE(temp.materializesInput());
   EXPECT_FALSE(assertion.materializesInput());
}

TEST(PassThroughOperatorsTest, TempStaysAndPassesTheContextOn) {
   auto scan = std::make_unique<FixedEstimateScan>(3);
   FixedEstimateScan* leaf = scan.get();
   std::unique_ptr<Operator> plan = std::make_unique<Temp>(std::move(scan));
   Operator* temp = plan.get();
   optimize(plan);
   EXPECT_EQ(plan.get(), temp);
   // The pass has to go through the Temp to its input once, although the Temp itself stays where
   // it is.
   EXPECT_EQ(leaf->optimized, 1u);
}

// Equivalent inputs map through the pass-through operators of one kind only.
TEST(PassThroughOperatorsTest, EquivalenceMapsTheInputsForTheSameKind) {
   // Handles just the two kinds used in the cases below; anything other than Temp becomes an
   // AssertSingle.
   auto make = [](OperatorKind kind, std::unique_ptr<Operator> input) -> std::unique_ptr<Operator> {
      if (kind == OperatorKind::Temp) return std::make_unique<Temp>(std::move(input));
      return std::make_unique<AssertSingle>(std::move(input));
   };
   struct Case {
      OperatorKind first;
      OperatorKind second;
      bool maps;
   };
   for (const Case& c : {Case{OperatorKind::Temp, OperatorKind::Temp, true}, Case{OperatorKind::AssertSingle, OperatorKind::AssertSingle, true},
                         Case{OperatorKind::Temp, OperatorKind::AssertSingle, false}}) {
      auto scanA = std::make_unique<FixedEstimateScan>(5);
      auto scanB = std::make_unique<FixedEstimateScan>(5);
      // The columns are fetched before the scans are moved away. The pointers stay valid because
      // the scans live on inside the two operators.
      const IU* a = scanA->column(0);
      const IU* b = scanB->column(0);
      EquivalenceInfo info;
      IUMapping scans;
      // The inputs are recorded from b to a, whereas the mapping returned below is asked for a and
      // has to answer b. Confusing the two directions would make the lookup at the end fail.
      scans.set(b, a);
      info.addEquivalence(scanB.get(), scanA.get(), scans);
      // Both inputs get the same signature, so a difference between the two operators can only
      // come from the operators themselves.
      std::unordered_map<Operator*, uint64_t> signatures{{scanA.get(), 7}, {scanB.get(), 7}};
      auto first = make(c.first, std::move(scanA));
      auto second = make(c.second, std::move(scanB));
      auto mapping = first->establishEquivalenceMapping(*second, info);
      ASSERT_EQ(mapping.has_value(), c.maps);
      // Signature and mapping have to agree: if two equivalent operators had different signatures,
      // a search by signature would never compare them.
      EXPECT_EQ(first->getSignature(signatures) == second->getSignature(signatures), c.maps);
      if (c.maps) {
         EXPECT_EQ(mapping->find(a), b);
      }
   }
}

TEST(PassThroughOperatorsTest, JsonRoundTrip) {
   // The reader has to know the test operators first, because the input of each plan is a
   // TestScan.
   registerTestOperators();
   for (OperatorKind kind : {OperatorKind::OptimizationBarrier, OperatorKind::AssertSingle, OperatorKind::Temp}) {
      std::unique_ptr<Operator> input = std::make_unique<TestScan>(std::vector<Type>{integerType});
      std::unique_ptr<Operator> plan;
      // The kind matches exactly one of these three conditions, so the input is moved only once.
      if (kind == OperatorKind::OptimizationBarrier) plan = std::make_unique<OptimizationBarrier>(std::move(input));
      if (kind == OperatorKind::AssertSingle) plan = std::make_unique<AssertSingle>(std::move(input));
      if (kind == OperatorKind::Temp) plan = std::make_unique<Temp>(std::move(input));
      std::string text = planText(*plan);
      PlanReader reader(nullptr);
      auto read = reader.readPlan(text);
      // Stops here on a wrong kind, since the cast below relies on the operator having one input.
      ASSERT_EQ(read->getKind(), kind);
      ASSERT_TRUE(static_cast<UnaryOperator&>(*read).getInput());
      EXPECT_EQ(planText(*read), text);
   }
   PlanReader reader(nullptr);
   // A temp without an input is rejected while reading and doesn't become an operator with an
   // empty slot.
   EXPECT_THROW(reader.readPlan(R"({"operator": "temp"})"), JSONException);
}

}
}

#include "cts/algebra/operator/ExplicitScan.hpp"

namespace norda::algebra::test {
namespace {

// In the physical pass an explicit scan drops a Temp from its source only where the operator below
// stores its whole result anyway.
TEST(PassThroughOperatorsTest, ExplicitScanDropsATempOverAMaterialisingOperator) {
   struct Case {
      const char* name;
      bool materialisingBelow;
      OptimizerPass pass;
      bool dropped;
   };
   // In the first case the source is a Temp over a Temp: the lower one already stores the rows, so
   // the upper one goes. Over a scan the Temp is the only copy of the rows and has to stay. The
   // third case has the plan of the first, but the pass is too early.
   for (const Case& c : {Case{"over a temp", true, OptimizerPass::ChoosePhysical, true}, Case{"over a scan", false, OptimizerPass::ChoosePhysical, false},
                         Case{"earlier pass", true, OptimizerPass::Reordering, false}}) {
      SCOPED_TRACE(c.name);
      auto scan = std::make_unique<FixedEstimateScan>(4);
      const IU* column = scan->column(0);
      std::unique_ptr<Operator> below = std::move(scan);
      if (c.materialisingBelow) below = std::make_unique<Temp>(std::move(below));
      // This is the operator directly below the upper Temp. If that Temp is dropped, the holder
      // has to contain exactly this operator.
      Operator* expected = below.get();
      // The Temp under test sits at the top of the shared plan. The holder is shared with the
      // reader, so the test can see what the pass did to its contents.
      auto holder = std::make_shared<SharedOperatorHolder>(std::make_unique<Temp>(std::move(below)));
      std::unique_ptr<Operator> reader = std::make_unique<ExplicitScan>(holder, std::vector<const IU*>{column});
      reader->optimize(c.pass, reader, OptimizerContext(IUSet()));
      EXPECT_EQ(holder->op.get() == expected, c.dropped);
   }
}

}
}
