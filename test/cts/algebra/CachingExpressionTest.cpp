// Tests of caching expressions: equality without cache parameters, the costing's recorded cost, no compile-time value, JSON.
#include "TestOperators.hpp"

#include "cts/algebra/CachingExpression.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/cost/ExpressionCost.hpp"
#include "cts/algebra/IURef.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

const Type integerType(TypeTag::Integer, false);

class CachingExpressionTest : public ::testing::Test {
   protected:
   void SetUp() override {
      // Comparing expressions checks the stack depth against this base, so it has to be marked
      // before a test body runs.
      Thread::markStackBase();
      registerTestOperators();
   }
};

TEST_F(CachingExpressionTest, CacheParametersTakeNoPartInEquality) {
   NonCachingExpressionAnalysisContext context;
   CachingExpression small(Const::createInt(1, integerType), 16, 4, 2.0);
   // Size, key estimate and cost all differ from those of small, while the wrapped constant is the
   // same. In other it is the reverse, so the input alone decides about equality and hash.
   CachingExpression large(Const::createInt(1, integerType), 4096, 900, 7.0);
   CachingExpression other(Const::createInt(2, integerType), 16, 4, 2.0);
   EXPECT_TRUE(context.equals(small, large));
   EXPECT_EQ(context.hash(small), context.hash(large));
   EXPECT_FALSE(context.equals(small, other));
   EXPECT_EQ(small.getType(), integerType);
   EXPECT_FALSE(small.isVolatile());
}

TEST_F(CachingExpressionTest, NeverEvaluatedAtCompileTime) {
   CachingExpression wrapper(Const::createInt(1, integerType), 16, 4, 2.0);
   // The wrapped input is a constant, but the wrapper denies being one, so that nobody folds it.
   EXPECT_FALSE(wrapper.isConstant());
   try {
      // Evaluating it directly is an internal error, reported as XX000, and not a way to reach the
      // value 1.
      wrapper.evaluate();
      ADD_FAILURE() << "evaluated";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(toString(e.state), "XX000");
   }
}

TEST_F(CachingExpressionTest, CostIsTheCreatorsAndZeroAfterReading) {
   auto scan = std::make_unique<TestScan>(std::vector<Type>{integerType});
   // Fetched before the scan is moved into the map. Moving the owning pointer leaves the scan
   // itself where it is, so the column stays valid.
   const IU* input = scan->column(0);
   TestMap map(std::move(scan));
   map.add(std::make_unique<CachingExpression>(std::make_unique<IURef>(input), 64, 10, 12.5));
   // The recorded 12.5 is returned as it is, with nothing added for the input.
   EXPECT_EQ(estimateExpressionCost(*map.expressions[0]), 12.5);
   std::string text = planText(map);
   // The cost does not appear in the text, which is why it cannot come back when the plan is read.
   EXPECT_NE(text.find(R"({"expression": "cachingexpression", "input": {"expression": "iuref", "iu": "v"}, "cacheSize": 64, "estimatedDistinctKeys": 10})"),
             std::string::npos)
      << text;
   PlanReader reader(nullptr);
   auto plan = reader.readPlan(text);
   EXPECT_EQ(planText(*plan), text);
   auto& read = static_cast<CachingExpression&>(*static_cast<TestMap&>(*plan).expressions[0]);
   EXPECT_EQ(read.getCacheSize(), 64);
   EXPECT_EQ(read.getEstimatedDistinctKeys(), 10);
   EXPECT_EQ(read.getType(), integerType);
   // Zero stands for the cost that was not written; size and key estimate, which were, survive
   // unchanged.
   EXPECT_EQ(estimateExpressionCost(read), 0.0);
}

}
}
