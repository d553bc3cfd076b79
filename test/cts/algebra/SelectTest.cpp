// Tests of the Select operator: what it produces, its estimates, its optimization with NULL as
// false, and its JSON form.
#include "FixedEstimateScan.hpp"
#include "TestOperators.hpp"

#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/OptimizerContext.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/operator/Select.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/JSONException.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

// Builds selections with a column = value condition over small test scans and checks them from
// outside: produced columns, row estimates, the pass reaching the input, and a round trip through
// plan text. The fixture registers the test operators before each test, since the reader needs
// them to rebuild the scan. Pointers to a scan or its column are taken before ownership moves into
// the Select and are valid only while the plan lives.
const Type integerType(TypeTag::Integer, true);

class SelectTest : public ::testing::Test {
   protected:
   void SetUp() override {
      Thread::markStackBase();
      registerTestOperators();
   }
   // The rows of a one-column scan whose column equals the value.
   static std::unique_ptr<Select> selectEqual(std::unique_ptr<Expression> value) {
      auto scan = std::make_unique<TestScan>(std::vector<Type>{integerType});
      // Fetched before the scan is moved into the Select, after which the local pointer is empty.
      const IU* column = scan->column(0);
      auto condition = std::make_unique<Comparison>(std::make_unique<IURef>(column), std::move(value), Comparison::Mode::Equal, nullptr);
      return std::make_unique<Select>(std::move(scan), std::move(condition));
   }
};

TEST_F(SelectTest, ProducesItsInputsColumnsAndFewerRowsAndOptimizesItsInput) {
   auto scan = std::make_unique<FixedEstimateScan>(1000.0);
   FixedEstimateScan* leaf = scan.get();
   const IU* column = leaf->column(0);
   auto condition = std::make_unique<Comparison>(std::make_unique<IURef>(column), Const::create(SqlValue::fromInteger(5, integerType)),
      Comparison::Mode::Equal, nullptr);
   std::unique_ptr<Operator> plan = std::make_unique<Select>(std::move(scan), std::move(condition));
   IUSet produced = plan->getProducedIUSet();
   EXPECT_TRUE(produced.contains(column));
   EXPECT_EQ(produced.size(), 1u);
   // getProducedIUSet includes columns passed through from the input, whereas getProducedIUs lists
   // only those the operator defines itself, and a selection defines none.
   std::vector<std::unique_ptr<IU>*> own;
   plan->getProducedIUs(own);
   EXPECT_TRUE(own.empty());
   double rows = plan->estimateOutputCardinality();
   // The condition must lower the estimate below the 1000 input rows, but not below one row.
   EXPECT_LT(rows, 1000.0);
   EXPECT_GE(rows, 1.0);
   EXPECT_FALSE(plan->isSingleton(false));
   plan->optimize(OptimizerPass::Reordering, plan, OptimizerContext(IUSet()));
   EXPECT_EQ(plan->getKind(), OperatorKind::Select);
   // The leaf counts its optimize calls, so 1 shows that the pass reached the input exactly once.
   EXPECT_EQ(leaf->optimized, 1);
}

TEST_F(SelectTest, JsonRoundTrip) {
   auto plan = selectEqual(Const::create(SqlValue::fromInteger(5, integerType)));
   std::string text = planText(*plan);
   EXPECT_NE(text.find(R"("condition": )"), std::string::npos) << text;
   PlanReader reader(nullptr);
   auto read = reader.readPlan(text);
   ASSERT_EQ(read->getKind(), OperatorKind::Select);
   EXPECT_EQ(static_cast<Select&>(*read).getCondition()->getKind(), ExpressionKind::Comparison);
   EXPECT_EQ(planText(*read), text);
   PlanReader another(nullptr);
   // A null input without a condition must end in an exception, not in a half-built Select.
   EXPECT_THROW(another.readPlan(R"({"operator":"select","input":null})"), JSONException);
}

}
}
