// Tests of the domain of outer values: the one group-by every domain scan of a dependent join
// reads, the replacements the scans set, and its hand-over to the dependent join.
#include "ExpressionFixtures.hpp"
#include "JoinFixtures.hpp"

#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/operator/ExplicitScan.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/algebra/SharedOperatorHolder.hpp"

namespace norda::algebra::test {
namespace {

const IU* readIU(const Expression& expression) { return static_cast<const IURef&>(expression).getIU(); }

// A dependent left outer join whose left side produces the outer IUs.
class UnnestingDomainTest : public ::testing::Test {
   protected:
   explicit UnnestingDomainTest(size_t outerCount = 2) : dependent(std::make_unique<FixedEstimateScan>(500, outerCount), std::make_unique<TestScan>(), Const::createBool(true)) {
      auto& left = static_cast<FixedEstimateScan&>(*dependent.getLeft());
      for (size_t i = 0; i < outerCount; ++i) outerIUs.push_back(left.column(i));
      for (const IU* o : outerIUs) root.outer.insert(o);
   }
   void SetUp() override { Thread::markStackBase(); }

   Join::LeftOuter dependent;
   std::vector<const IU*> outerIUs;
   UnnestingInfo root{&dependent};
};

TEST_F(UnnestingDomainTest, TwoLeavesReadOneDomainThroughTwoScans) {
   UnnestingInfo first(root), second(root);
   std::unique_ptr<Operator> a = std::make_unique<TestScan>(std::vector<Type>{integerType});
   std::unique_ptr<Operator> b = std::make_unique<TestScan>(std::vector<Type>{integerType});
   EXPECT_TRUE(first.resolveOuter(a));
   EXPECT_TRUE(second.resolveOuter(b));
   auto& scanA = static_cast<ExplicitScan&>(*static_cast<Join&>(*a).getLeft());
   auto& scanB = static_cast<ExplicitScan&>(*static_cast<Join&>(*b).getLeft());
   EXPECT_NE(&scanA, &scanB);
   ASSERT_TRUE(root.getDomain());
   EXPECT_EQ(scanA.getHolder(), root.getDomain());
   EXPECT_EQ(scanB.getHolder(), root.getDomain());
   auto& domain = static_cast<GroupBy&>(*root.getDomain()->op);
   EXPECT_EQ(domain.getInput(), nullptr);
   EXPECT_EQ(domain.getAggregation().getBehavior(), AggregationLogic::Behavior::Regular);
   ASSERT_EQ(domain.getAggregation().getEntries().size(), outerIUs.size());
   ASSERT_EQ(root.getDomainColumns().size(), outerIUs.size());
   // The domain groups by the outer IUs; each scan defines its own copies of the domain's columns.
   IUMapping keys = domain.getKeyIUMapping();
   size_t position = 0;
   for (const IU* o : root.outer) {
      const IU* column = root.getDomainColumns()[position++];
      EXPECT_EQ(keys.find(o), column);
      const IU* inA = first.getReplacement(o);
      const IU* inB = second.getReplacement(o);
      EXPECT_NE(inA, inB);
      EXPECT_EQ(inA->getType(), o->getType());
      EXPECT_EQ(LeafOperator::buildIUMap(scanA).find(inA), column);
      EXPECT_EQ(LeafOperator::buildIUMap(scanB).find(inB), column);
   }
   // Estimated once, from the dependent join's left side: at most 0.9 of its rows.
   EXPECT_DOUBLE_EQ(domain.estimateOutputCardinality(), 450);
   // A scan of a group-by without input reports no input of its own.
   size_t inputs = 0;
   scanA.enumerateInputs([&](std::unique_ptr<Operator>&) { ++inputs; });
   EXPECT_EQ(inputs, 0u);
}

TEST_F(UnnestingDomainTest, AnEqualColumnOfTheSameTypeNeedsNoDomain) {
   struct Case {
      const char* name;
      Type inner;
      bool needsDomain;
   };
   for (const Case& c : {Case{"same type", integerType, false}, Case{"bigint against integer", Type(TypeTag::BigInt, false), true}}) {
      SCOPED_TRACE(c.name);
      UnnestingInfo info(root);
      std::unique_ptr<Operator> scan = std::make_unique<TestScan>(std::vector<Type>{c.inner, c.inner});
      auto& columns = static_cast<TestScan&>(*scan);
      const IU* b0 = columns.column(0);
      const IU* b1 = columns.column(1);
      info.addEquivalences(*equal(outerIUs[0], b0));
      info.addEquivalences(*equal(outerIUs[1], b1, Comparison::Mode::Is));
      Operator* before = scan.get();
      EXPECT_TRUE(info.resolveOuter(scan));
      EXPECT_EQ(scan.get() != before, c.needsDomain);
      EXPECT_EQ(root.getDomain() != nullptr, c.needsDomain);
      if (!c.needsDomain) {
         EXPECT_EQ(info.getReplacement(outerIUs[0]), b0);
         EXPECT_EQ(info.getReplacement(outerIUs[1]), b1);
      }
   }
}

// A scan of the domain of a join unnested before (the kept side of a group join, say) carries this join's outer
// values as any leaf does: joined with this join's domain.
TEST_F(UnnestingDomainTest, AScanOfAnEarlierDomainIsJoinedWithThisOne) {
   Join::LeftOuter earlier(std::make_unique<FixedEstimateScan>(20, 1), std::make_unique<TestScan>(), Const::createBool(true));
   UnnestingInfo earlierRoot(&earlier);
   earlierRoot.outer.insert(static_cast<FixedEstimateScan&>(*earlier.getLeft()).column(0));
   UnnestingInfo earlierChild(earlierRoot);
   std::unique_ptr<Operator> scan = earlierChild.createDomainScan();
   Operator* before = scan.get();
   UnnestingInfo child(root);
   scan->unnest(child, scan);
   ASSERT_EQ(scan->getKind(), OperatorKind::Join);
   auto& join = static_cast<Join&>(*scan);
   EXPECT_EQ(join.getJoinType(), JoinType::Inner);
   EXPECT_EQ(join.getRight().get(), before);
   ASSERT_TRUE(root.getDomain());
   EXPECT_EQ(static_cast<ExplicitScan&>(*join.getLeft()).getHolder(), root.getDomain());
   IUSet produced = join.getLeft()->getProducedIUSet();
   for (const IU* o : outerIUs) EXPECT_TRUE(produced.contains(child.getReplacement(o)));
}

TEST_F(UnnestingDomainTest, FinishingHandsTheDomainToTheDependentJoinOnce) {
   UnnestingInfo child(root);
   std::unique_ptr<Operator> leaf = std::make_unique<TestScan>(std::vector<Type>{integerType});
   ASSERT_TRUE(child.resolveOuter(leaf));
   std::shared_ptr<SharedOperatorHolder> domain = root.getDomain();
   auto condition = root.finishDependentJoin(child);
   EXPECT_EQ(root.getDomain(), nullptr);
   ASSERT_TRUE(dependent.hasMagic());
   EXPECT_EQ(dependent.getMarkerRecord()->magic, domain);
   EXPECT_EQ(dependent.getMarker(), nullptr);
   // Every outer IU equals its replacement null-safely, in the order of the outer set.
   ASSERT_EQ(condition->getKind(), ExpressionKind::BuiltinFunction);
   auto& conjunction = static_cast<BuiltinExpression&>(*condition);
   EXPECT_TRUE(conjunction.isCallOf(FunctionDescriptor::andFunction));
   ASSERT_EQ(conjunction.getArguments().size(), 2u);
   size_t position = 0;
   for (const IU* o : root.outer) {
      auto& comparison = static_cast<Comparison&>(*conjunction.getArguments()[position++]);
      EXPECT_EQ(comparison.getMode(), Comparison::Mode::Is);
      EXPECT_EQ(readIU(comparison.getLeft()), o);
      EXPECT_EQ(readIU(comparison.getRight()), child.getReplacement(o));
   }
   // A second call builds the condition again and hands over nothing.
   auto again = root.finishDependentJoin(child);
   EXPECT_TRUE(sameTree(*again, *condition));
   EXPECT_EQ(dependent.getMarkerRecord()->magic, domain);
}

class UnnestingOneOuterTest : public UnnestingDomainTest {
   protected:
   UnnestingOneOuterTest() : UnnestingDomainTest(1) {}
};

TEST_F(UnnestingOneOuterTest, OneOuterIUCorrelatesWithOneComparison) {
   UnnestingInfo child(root);
   child.setReplacement(outerIUs[0], outerIUs[0]);
   auto condition = root.finishDependentJoin(child);
   ASSERT_EQ(condition->getKind(), ExpressionKind::Comparison);
   EXPECT_FALSE(dependent.hasMagic());
   EXPECT_EQ(dependent.getMarkerRecord(), nullptr);
}

}
}
