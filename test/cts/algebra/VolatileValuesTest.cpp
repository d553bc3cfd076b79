// Tests that two computations of a volatile value are never taken for one: comparisons of such values stay for the run time.
#include "ExpressionFixtures.hpp"

#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/ExpressionAnalysisContext.hpp"

namespace norda::algebra::test {
namespace {

class VolatileValuesTest : public ExpressionTest {};

TEST_F(VolatileValuesTest, SelfComparisonsOfVolatileValuesAreNotSettled) {
   for (auto mode : {Comparison::Mode::Less, Comparison::Mode::Is, Comparison::Mode::IsNot, Comparison::Mode::NotEqual}) {
      auto call = volatileCall(integerType);
      auto copy = call->clone();
      std::unique_ptr<Expression> comparison = std::make_unique<Comparison>(std::move(call), std::move(copy), mode, nullptr);
      optimizeIn(comparison, OptimizerPass::PredicatePushdown, true);
      EXPECT_EQ(comparison->getKind(), ExpressionKind::Comparison) << expressionText(*comparison);
   }
   NonCachingExpressionAnalysisContext context;
   auto call = volatileCall(integerType);
   EXPECT_FALSE(context.equals(*call, *call->clone()));
}

}
}
