// Tests of built-in table function calls: whether a call hands over its rows on demand (a call in a select list)
// and whether it numbers its rows survive the JSON form and tell calls apart in signatures and equivalence.
#include "FixedEstimateScan.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/operator/EquivalenceInfo.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/operator/TableFunction.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/JSONException.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

const Type integerType(TypeTag::Integer, false);

std::unique_ptr<TableFunction> sequence(bool onDemand, std::unique_ptr<Operator> input = std::make_unique<FixedEstimateScan>(1)) {
   std::vector<std::unique_ptr<Expression>> arguments;
   for (int64_t value : {1, 5, 1, 0}) arguments.push_back(Const::createInt(value, integerType));
   std::vector<std::unique_ptr<IU>> produced;
   produced.push_back(std::make_unique<IU>(integerType));
   auto call = std::make_unique<TableFunction>(TableFunctionKind::Sequence, std::move(input), std::move(arguments),
                                               std::move(produced));
   call->setRowsOnDemand(onDemand);
   return call;
}

class TableFunctionTest : public ::testing::Test {
   protected:
   void SetUp() override {
      Thread::markStackBase();
      registerTestOperators();
   }
};

TEST_F(TableFunctionTest, RowsOnDemandSurviveTheJsonForm) {
   for (bool onDemand : {false, true}) {
      auto call = sequence(onDemand);
      std::string text = planText(*call);
      // Only where set: the plans of calls in FROM read as before.
      EXPECT_EQ(text.find("\"rowsOnDemand\"") != std::string::npos, onDemand) << text;
      PlanReader reader(nullptr);
      auto read = reader.readPlan(text);
      ASSERT_EQ(read->getKind(), OperatorKind::TableFunction);
      EXPECT_EQ(static_cast<TableFunction&>(*read).producesRowsOnDemand(), onDemand);
      EXPECT_EQ(planText(*read), text);
   }
}

TEST_F(TableFunctionTest, RowsOnDemandTellCallsApart) {
   auto fromList = sequence(false);
   auto selectList = sequence(true);
   EXPECT_NE(fromList->getSignature({}), selectList->getSignature({}));
   EXPECT_EQ(selectList->getSignature({}), sequence(true)->getSignature({}));
   // Over equivalent inputs, the same call is equivalent; one that hands over its rows on demand is not.
   auto scanA = std::make_unique<FixedEstimateScan>(1);
   auto scanB = std::make_unique<FixedEstimateScan>(1);
   auto scanC = std::make_unique<FixedEstimateScan>(1);
   EquivalenceInfo info;
   IUMapping columnsB, columnsC;
   columnsB.set(scanB->column(0), scanA->column(0));
   columnsC.set(scanC->column(0), scanA->column(0));
   info.addEquivalence(scanB.get(), scanA.get(), columnsB);
   info.addEquivalence(scanC.get(), scanA.get(), columnsC);
   auto a = sequence(true, std::move(scanA));
   auto b = sequence(true, std::move(scanB));
   auto c = sequence(false, std::move(scanC));
   EXPECT_TRUE(a->establishEquivalenceMapping(*b, info).has_value());
   EXPECT_FALSE(a->establishEquivalenceMapping(*c, info).has_value());
}

TEST_F(TableFunctionTest, RowNumbersSurviveTheJsonFormAndTellCallsApart) {
   auto numbered = sequence(true);
   const IU& number = numbered->addRowNumber();
   EXPECT_EQ(number.getType(), Type(TypeTag::BigInt, false));
   // Asked again, the call keeps its one row number.
   EXPECT_EQ(&numbered->addRowNumber(), &number);
   ASSERT_EQ(numbered->getProducedColumns().size(), 2u);
   std::string text = planText(*numbered);
   EXPECT_NE(text.find("\"ordinality\""), std::string::npos) << text;
   PlanReader reader(nullptr);
   auto read = reader.readPlan(text);
   ASSERT_EQ(read->getKind(), OperatorKind::TableFunction);
   EXPECT_TRUE(static_cast<TableFunction&>(*read).numbersRows());
   EXPECT_EQ(planText(*read), text);
   EXPECT_NE(numbered->getSignature({}), sequence(true)->getSignature({}));
   // A row number of another type than bigint is no plan.
   std::string wrong = planText(*sequence(true));
   std::string::size_type at = wrong.find("\"rowsOnDemand\"");
   ASSERT_NE(at, std::string::npos);
   wrong.insert(at, "\"ordinality\": true, ");
   EXPECT_THROW(PlanReader(nullptr).readPlan(wrong), JSONException);
}

}
}
