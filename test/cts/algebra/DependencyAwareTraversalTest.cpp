// Tests of the bottom-up traversal: ready operators, pending counts, barriers and the order of explicit scans.
#include "TestOperators.hpp"

#include "cts/algebra/DependencyAwareTraversal.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

// Builds small operator trees, constructs a traversal over each and checks the sets it exposes.
// Construction alone must already fill ready, pending, consumers and explicitScans; markDone is
// then called by hand in place of a driver that would run the operators. The helper copies ready
// into a vector so that its contents and their order can be compared in one step.
std::vector<Operator*> readyOf(const DependencyAwareTraversal& traversal) { return {traversal.ready.begin(), traversal.ready.end()}; }

TEST(DependencyAwareTraversalTest, SingleLeaf) {
   TestScan leaf;
   DependencyAwareTraversal traversal(leaf);
   EXPECT_EQ(readyOf(traversal), std::vector<Operator*>{&leaf});
   EXPECT_TRUE(traversal.pending.empty());
   EXPECT_TRUE(traversal.consumers.empty());
   EXPECT_TRUE(traversal.explicitScans.empty());
}

TEST(DependencyAwareTraversalTest, ChainAndBinaryOperatorsWaitForTheirInputs) {
   auto scan = std::make_unique<TestScan>();
   Operator* scanPtr = scan.get();
   auto select = std::make_unique<TestMap>(std::move(scan));
   Operator* selectPtr = select.get();
   auto other = std::make_unique<TestScan>();
   Operator* otherPtr = other.get();
   TestBinary root{std::move(select), std::move(other)};
   DependencyAwareTraversal traversal(root);
   EXPECT_EQ(readyOf(traversal), (std::vector<Operator*>{scanPtr, otherPtr}));
   traversal.ready.clear();
   traversal.markDone(*scanPtr);
   EXPECT_EQ(readyOf(traversal), std::vector<Operator*>{selectPtr});
   traversal.markDone(*selectPtr);
   // The other scan is still open, so one of the root's two inputs remains pending. The single
   // ready entry is still select: markDone adds consumers that became ready but does not take out
   // the operator it is given.
   EXPECT_EQ(traversal.pending[&root], 1u);
   EXPECT_EQ(traversal.ready.size(), 1u);
   traversal.markDone(*otherPtr);
   EXPECT_EQ(traversal.ready.back(), &root);
}

TEST(DependencyAwareTraversalTest, BarrierNeverBecomesReady) {
   // Only the kind makes this operator a barrier; the other overrides are the minimum needed to
   // instantiate it.
   struct Barrier final : TestOperatorBase<UnaryOperator> {
      using TestOperatorBase::TestOperatorBase;
      bool isLinear() const override { return true; }
      void enumerateExpressions(const ExpressionSlotCallback&) override {}
      void getProduced(IUSet&) const override {}
      void getProducedIUs(std::vector<std::unique_ptr<IU>*>&) override {}
      OperatorKind getKind() const override { return OperatorKind::OptimizationBarrier; }
      void read(json::IO&) override {}
      void write(json::IO&) const override {}
   };
   Barrier root(std::make_unique<TestScan>());
   DependencyAwareTraversal traversal(root);
   // The scan below the barrier is never visited, so nothing is ready.
   EXPECT_TRUE(traversal.ready.empty());
   // The count stays at 1 because the scan below is never offered as ready, so nobody would report
   // it as done.
   EXPECT_EQ(traversal.pending[&root], 1u);
}

TEST(DependencyAwareTraversalTest, DeepestExplicitScanComesOutFirst) {
   // Depths: the left scan under three ancestors, the right ones under one and two.
   auto shared = share(std::make_unique<TestScan>());
   auto deep = std::make_unique<TestSharedScan>(shared);
   Operator* deepPtr = deep.get();
   auto left = std::make_unique<TestMap>(std::make_unique<TestMap>(std::move(deep)));
   auto shallowFirst = std::make_unique<TestSharedScan>(shared);
   Operator* shallowFirstPtr = shallowFirst.get();
   auto shallowSecond = std::make_unique<TestSharedScan>(shared);
   Operator* shallowSecondPtr = shallowSecond.get();
   auto right = std::make_unique<TestBinary>(std::move(shallowFirst), std::move(shallowSecond));
   TestBinary root{std::move(left), std::move(right)};
   DependencyAwareTraversal traversal(root);
   // The list runs from shallow to deep, so taking from its back yields the deepest scan first.
   // Here deep has three ancestors and the two right scans have two each; scans of equal depth
   // keep their left to right order.
   EXPECT_EQ(traversal.explicitScans, (std::vector<Operator*>{shallowFirstPtr, shallowSecondPtr, deepPtr}));
   // The shared scan feeds three consumers but is visited once.
   EXPECT_EQ(traversal.consumers[shared->op.get()].size(), 3u);
   EXPECT_EQ(readyOf(traversal), std::vector<Operator*>{shared->op.get()});
}

}
}
