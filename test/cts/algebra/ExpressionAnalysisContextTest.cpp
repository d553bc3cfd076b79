// Tests of the analysis contexts: memoised hashes, equality classes, unremembered inequality and IU mappings.
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IURef.hpp"
#include "infra/osdep/Thread.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

// Tests the contexts through which expressions are hashed and compared. A leaf expression counts
// its own hash and equality calls, and the tests read these counters to tell an answer from memory
// from a fresh computation. The caching context remembers hashes and proven equalities but not
// inequalities, while the plain one asks the expression again. The last test uses real column
// references to show how a mapping changes both operations. The fixture marks the stack base
// first, as equality checks depend on it.
const Type integerType(TypeTag::Integer, false);

// A leaf that counts how often its structural operations run; leaves with the same label are equal.
class CountingLeaf final : public Expression {
   public:
   explicit CountingLeaf(int label) : Expression(integerType), label(label) {}

   // A clone keeps the label, and so equals its source, but starts with both counters at zero.
   std::unique_ptr<Expression> clone() const override { return std::make_unique<CountingLeaf>(label); }
   void read(json::IO&) override {}
   void write(json::IO&) const override {}
   void optimize(OptimizerPass, std::unique_ptr<Expression>&, bool, const InlineableExpressions&) override {}
   std::shared_ptr<const ValueDistribution> getValueDistribution() const override { return cachedOrUnknownDistribution(); }
   ExpressionKind getKind() const override { return ExpressionKind::Parameter; }
   void enumerateInputs(const SlotCallback&) override {}
   bool canThrow() const override { return false; }
   bool isVolatile() const override { return false; }
   using Expression::evaluate;
   SqlValue evaluate(const IUBindings*) const override { return SqlValue::fromInteger(label, integerType); }
   bool isNullRejecting() const override { return false; }
   // The hash is the label itself, so equal leaves hash alike and tests can predict the value. The
   // counter is mutable because hashing is a const operation.
   uint64_t hash(ExpressionAnalysisContext&) const override {
      ++hashCalls;
      return static_cast<uint64_t>(label);
   }
   // The counter that rises is that of the left operand, so tests must look at the leaf on that
   // side or sum over all of them.
   bool equals(const Expression& other, ExpressionAnalysisContext&) const override {
      ++equalsCalls;
      auto* leaf = dynamic_cast<const CountingLeaf*>(&other);
      return leaf && leaf->label == label;
   }

   int label;
   mutable int hashCalls = 0;
   mutable int equalsCalls = 0;
};

// Equality checks the stack depth against the base a compiling thread marks.
class ExpressionAnalysisContextTest : public ::testing::Test {
   protected:
   void SetUp() override { Thread::markStackBase(); }
};

TEST_F(ExpressionAnalysisContextTest, CachingContextHashesEachExpressionOnce) {
   CountingLeaf leaf(7);
   CachingExpressionAnalysisContext caching;
   EXPECT_EQ(caching.hash(leaf), 7u);
   EXPECT_EQ(caching.hash(leaf), 7u);
   EXPECT_EQ(leaf.hashCalls, 1);
   NonCachingExpressionAnalysisContext plain;
   plain.hash(leaf);
   plain.hash(leaf);
   // One call came from the caching context, which answered its second request from memory, and
   // two from the plain one: 1 + 2 = 3.
   EXPECT_EQ(leaf.hashCalls, 3);
}

TEST_F(ExpressionAnalysisContextTest, SelfEqualityNeedsNoComparisonOnlyWhenCaching) {
   CountingLeaf leaf(1);
   CachingExpressionAnalysisContext caching;
   EXPECT_TRUE(caching.equals(leaf, leaf));
   // Identity is enough for the caching context. The plain one runs the comparison even for the
   // same object, since some expressions do not equal themselves.
   EXPECT_EQ(leaf.equalsCalls, 0);
   NonCachingExpressionAnalysisContext plain;
   EXPECT_TRUE(plain.equals(leaf, leaf));
   EXPECT_EQ(leaf.equalsCalls, 1);
}

TEST_F(ExpressionAnalysisContextTest, ProvenEqualitiesAreTransitive) {
   CountingLeaf a(1), b(1), c(1);
   CachingExpressionAnalysisContext caching;
   EXPECT_TRUE(caching.equals(a, b));
   EXPECT_TRUE(caching.equals(b, c));
   int calls = a.equalsCalls + b.equalsCalls + c.equalsCalls;
   // Two comparisons, a with b and b with c, place all three leaves in one class. The pair a and c
   // is then answered from it in either order without a third.
   EXPECT_EQ(calls, 2);
   EXPECT_TRUE(caching.equals(a, c));
   EXPECT_TRUE(caching.equals(c, a));
   EXPECT_EQ(a.equalsCalls + b.equalsCalls + c.equalsCalls, calls);
}

TEST_F(ExpressionAnalysisContextTest, InequalityIsNotRemembered) {
   CountingLeaf a(1), b(1), c(2);
   CachingExpressionAnalysisContext caching;
   EXPECT_TRUE(caching.equals(a, b));
   EXPECT_FALSE(caching.equals(b, c));
   // a and c were never compared: the comparison runs.
   int before = a.equalsCalls;
   // Although a equals b and b differs from c, nothing is derived for a and c. Each of the two
   // requests runs a comparison, which raises the counter of a by one each time.
   EXPECT_FALSE(caching.equals(a, c));
   EXPECT_EQ(a.equalsCalls, before + 1);
   EXPECT_FALSE(caching.equals(a, c));
   EXPECT_EQ(a.equalsCalls, before + 2);
}

TEST_F(ExpressionAnalysisContextTest, ClassesMergeAcrossLongChains) {
   // Unions in both directions and of classes of equal rank, then every pair answers from the forest.
   std::vector<std::unique_ptr<CountingLeaf>> leaves;
   for (int i = 0; i < 16; ++i) leaves.push_back(std::make_unique<CountingLeaf>(5));
   CachingExpressionAnalysisContext caching;
   // Builds pairs such as {0,1} and {2,3}, which takes 8 comparisons.
   for (int i = 0; i < 16; i += 2) EXPECT_TRUE(caching.equals(*leaves[i], *leaves[i + 1]));
   // Joins pairs into fours, with the later leaf on the left: 3 with 0 merges {2,3} and {0,1}.
   for (int i = 0; i < 16; i += 4) EXPECT_TRUE(caching.equals(*leaves[i + 3], *leaves[i]));
   // Joins fours into eights through members in the middle: 0 with 5 merges {0..3} and {4..7}.
   for (int i = 0; i < 16; i += 8) EXPECT_TRUE(caching.equals(*leaves[i], *leaves[i + 5]));
   // Joins the two eights. In all, 8 + 4 + 2 + 1 = 15 merges turn 16 single leaves into one class.
   EXPECT_TRUE(caching.equals(*leaves[15], *leaves[0]));
   int calls = 0;
   for (auto& leaf : leaves) calls += leaf->equalsCalls;
   for (auto& x : leaves)
      for (auto& y : leaves) EXPECT_TRUE(caching.equals(*x, *y));
   int after = 0;
   for (auto& leaf : leaves) after += leaf->equalsCalls;
   // The 256 ordered pairs, including each leaf with itself, must be answered without one more
   // comparison.
   EXPECT_EQ(after, calls);
}

TEST_F(ExpressionAnalysisContextTest, IUReferencesCompareUnderTheMapping) {
   IU x(integerType), y(integerType);
   IURef rx(&x), ry(&y);
   IUMapping mapping;
   // Makes x stand for y, so that references to the two different columns count as the same.
   mapping.set(&x, &y);
   for (bool caching : {false, true}) {
      SCOPED_TRACE(caching);
      std::unique_ptr<ExpressionAnalysisContext> mapped, plain;
      if (caching) {
         mapped = std::make_unique<CachingExpressionAnalysisContext>(&mapping);
         plain = std::make_unique<CachingExpressionAnalysisContext>();
      } else {
         mapped = std::make_unique<NonCachingExpressionAnalysisContext>(&mapping);
         plain = std::make_unique<NonCachingExpressionAnalysisContext>();
      }
      EXPECT_TRUE(mapped->equals(rx, ry));
      // The hash must follow the mapping too, or expressions that compare equal under it would
      // have different hashes.
      EXPECT_EQ(mapped->hash(rx), mapped->hash(ry));
      // Without the mapping the references differ by the identity of their columns, even though
      // both have the same type.
      EXPECT_FALSE(plain->equals(rx, ry));
      EXPECT_NE(plain->hash(rx), plain->hash(ry));
   }
}

}
}
