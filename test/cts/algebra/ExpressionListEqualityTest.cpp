// Tests of the order-free comparison of expression lists: lengths, orders, hash collisions and the runs of
// equal hash in which the sorted orders disagree.
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/ExpressionListEquality.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "infra/osdep/Thread.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace norda::algebra::test {
namespace {

// Checks that equalsUnordered finds two lists equal when their members match in whatever order
// they stand, and how much work it does for that. The lists hold leaves whose hash and equality
// are set separately, so a test can make unequal leaves collide. Lists builds and owns the leaves
// and hands out raw pointers to them, which go into the comparison together with a context. Where
// the number of calls matters, a counting context sits between the comparison and the leaves.
const Type integerType(TypeTag::Integer, false);

// A leaf whose hash is its bucket and whose equality is its label, so collisions are chosen by the test.
class BucketLeaf final : public Expression {
   public:
   BucketLeaf(uint64_t bucket, int label) : Expression(integerType), bucket(bucket), label(label) {}

   std::unique_ptr<Expression> clone() const override { return std::make_unique<BucketLeaf>(bucket, label); }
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
   uint64_t hash(ExpressionAnalysisContext&) const override { return bucket; }
   // The bucket is left out: leaves 2:2 and 4:2 are equal here although their hashes differ, so a
   // test can show that a differing hash is enough to separate two lists.
   bool equals(const Expression& other, ExpressionAnalysisContext&) const override {
      auto* leaf = dynamic_cast<const BucketLeaf*>(&other);
      return leaf && leaf->label == label;
   }

   uint64_t bucket;
   int label;
};

// Counts the context's equality calls.
class CountingContext final : public ExpressionAnalysisContext {
   public:
   CountingContext() : ExpressionAnalysisContext(nullptr) {}
   // Counts and then forwards to the base, so results stay those of the base context. A comparison
   // made directly on the expressions would not be counted.
   bool equals(const Expression& a, const Expression& b) override {
      ++equalsCalls;
      return ExpressionAnalysisContext::equals(a, b);
   }
   uint64_t hash(const Expression& expression) override {
      ++hashCalls;
      return ExpressionAnalysisContext::hash(expression);
   }
   int equalsCalls = 0;
   int hashCalls = 0;
};

// Leaves written "bucket:label".
struct Lists {
   // A deque keeps its elements in place when it grows at the end; a vector could move the leaves
   // and leave pointers already handed out dangling. The Lists object must outlive those pointers.
   std::deque<BucketLeaf> leaves;
   std::vector<const Expression*> make(const std::vector<std::pair<uint64_t, int>>& items) {
      std::vector<const Expression*> list;
      for (auto [bucket, label] : items) list.push_back(&leaves.emplace_back(bucket, label));
      return list;
   }
};

class ExpressionListEqualityTest : public ::testing::Test {
   protected:
   void SetUp() override { Thread::markStackBase(); }
};

TEST_F(ExpressionListEqualityTest, ListsAreComparedAsTheirMembersRegardlessOfOrder) {
   using Items = std::vector<std::pair<uint64_t, int>>;
   struct Case {
      const char* name;
      Items a;
      Items b;
      bool equal;
   };
   // With one shared hash the labels decide: 1, 1, 2 against 2, 2, 1 is equal because each label
   // occurs on both sides, while against 2, 2, 2 the label 1 has no partner.
   const Case cases[] = {
      {"two empty lists", {}, {}, true},
      {"one element each", {{1, 1}}, {{1, 1}}, true},
      {"the same elements in another order", {{1, 1}, {2, 2}, {3, 3}}, {{3, 3}, {1, 1}, {2, 2}}, true},
      {"a shorter list contained in the other", {{1, 1}, {2, 2}}, {{1, 1}, {2, 2}, {3, 3}}, false},
      {"different hashes", {{1, 1}, {2, 2}}, {{1, 1}, {4, 2}}, false},
      {"colliding hashes of unequal expressions", {{7, 1}, {7, 2}}, {{7, 1}, {7, 3}}, false},
      {"colliding hashes, equal members in another order", {{7, 1}, {7, 2}, {7, 3}}, {{7, 3}, {7, 1}, {7, 2}}, true},
      // Once the sorted orders disagree inside a run, only membership is compared there.
      {"repeats counted differently inside a run", {{7, 1}, {7, 1}, {7, 2}}, {{7, 2}, {7, 2}, {7, 1}}, true},
      {"a member missing inside a run", {{7, 1}, {7, 1}, {7, 2}}, {{7, 2}, {7, 2}, {7, 2}}, false},
   };
   for (const Case& c : cases) {
      Lists lists;
      std::vector<const Expression*> a = lists.make(c.a), b = lists.make(c.b);
      NonCachingExpressionAnalysisContext context;
      EXPECT_EQ(equalsUnordered(a, b, context), c.equal) << c.name;
      // Both directions are needed: in the case of the missing member each 2 of b is found in a,
      // so a search from that side alone would report equality.
      EXPECT_EQ(equalsUnordered(b, a, context), c.equal) << c.name << " (swapped)";
   }
}

TEST_F(ExpressionListEqualityTest, ListsOfDifferentLengthAreNotHashed) {
   Lists lists;
   std::vector<const Expression*> a = lists.make({{1, 1}}), b = lists.make({{1, 1}, {2, 2}});
   CountingContext context;
   EXPECT_FALSE(equalsUnordered(a, b, context));
   // Lengths 1 and 2 already settle the answer.
   EXPECT_EQ(context.hashCalls, 0);
}

TEST_F(ExpressionListEqualityTest, EqualityRunsOnlyBetweenExpressionsOfEqualHash) {
   Lists lists;
   std::vector<const Expression*> a = lists.make({{1, 1}, {2, 2}, {3, 3}, {4, 4}});
   std::vector<const Expression*> b = lists.make({{4, 4}, {3, 3}, {2, 2}, {1, 1}});
   CountingContext context;
   EXPECT_TRUE(equalsUnordered(a, b, context));
   // Every hash is distinct: one comparison per position.
   EXPECT_EQ(context.equalsCalls, 4);
   // Four leaves on each side, hashed once: 4 + 4 = 8. Hashing again inside a sort's comparator
   // would raise the count.
   EXPECT_EQ(context.hashCalls, 8);
}

}
}
