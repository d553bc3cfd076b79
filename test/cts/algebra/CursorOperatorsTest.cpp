// Tests of the cursor operators: the scan's fixed estimates and its JSON form read back with fresh IUs, the
// filling operator's estimates and properties taken from its input, and a filling operator without values refused.
#include "FixedEstimateScan.hpp"

#include "cts/algebra/operator/CursorOperators.hpp"
#include "cts/algebra/IURef.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/JSONException.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

// A CursorScan is written to plan text and read back, and a CursorCreate is placed over a small
// scan and asked for its estimates, properties and expressions. Both go through PlanReader, so the
// operators are registered before each test. The last test alters the written text to show that
// the reader insists on the values of a CursorCreate.
class CursorOperatorsTest : public ::testing::Test {
   protected:
   void SetUp() override {
      Thread::markStackBase();
      registerTestOperators();
   }
};

TEST_F(CursorOperatorsTest, AScanReadBackHasTheSameColumnsInFreshIUs) {
   const std::vector<Type> types = {Type(TypeTag::Integer, false), Type(TypeTag::Varchar, true), Type(TypeTag::Double, true)};
   // The name "a" occurs twice and another contains quotes. Names therefore identify nothing, and
   // they must be escaped when written.
   CursorScan scan({"a", "name with \"quotes\"", "a"}, types);
   double lower = 0, upper = 0;
   scan.estimateCostBounds(lower, upper);
   EXPECT_DOUBLE_EQ(lower, 100.0);
   EXPECT_DOUBLE_EQ(upper, 100.0);
   EXPECT_DOUBLE_EQ(scan.estimateOutputCardinality(), 1.0);
   // An estimate of one row is no promise: the scan must not claim to be a singleton although its
   // cardinality is 1.
   EXPECT_FALSE(scan.isSingleton(false));
   EXPECT_EQ(scan.getProducedIUSet().size(), 3u);

   std::string text = planText(scan);
   PlanReader reader(nullptr);
   std::unique_ptr<Operator> read = reader.readPlan(text);
   ASSERT_EQ(read->getKind(), OperatorKind::CursorScan);
   const auto& readScan = static_cast<const CursorScan&>(*read);
   EXPECT_EQ(readScan.getNames(), scan.getNames());
   ASSERT_EQ(readScan.getTypes(), types);
   std::vector<const IU*> original = scan.listIUs(), fresh = readScan.listIUs();
   ASSERT_EQ(fresh.size(), types.size());
   for (size_t i = 0; i < fresh.size(); ++i) {
      // Both scans are alive here, so equal pointers would mean that the plan read back shares
      // columns with the original. Only types and positions have to agree.
      EXPECT_NE(fresh[i], original[i]) << i;
      EXPECT_EQ(fresh[i]->getType(), types[i]) << i;
   }
   EXPECT_EQ(planText(*read), text);
}

TEST_F(CursorOperatorsTest, FillingReportsWhatItsInputReports) {
   for (bool singleton : {false, true}) {
      auto input = std::make_unique<FixedEstimateScan>(4000, 2, singleton);
      std::vector<std::unique_ptr<Expression>> values;
      // The column and, below it, the address of the dependencies are taken while input still owns
      // the scan. After the move into CursorCreate, input is null.
      values.push_back(std::make_unique<IURef>(input->column(1)));
      const FDInfo* inputFDs = &input->getFDs();
      CursorCreate create(std::move(input), std::move(values));
      EXPECT_DOUBLE_EQ(create.estimateOutputCardinality(), 4000);
      double lower = 0, upper = 0;
      create.estimateCostBounds(lower, upper);
      EXPECT_DOUBLE_EQ(lower, 10);
      EXPECT_DOUBLE_EQ(upper, 60);
      // The addresses are compared, not the contents: the operator must hand out the very object
      // of its input and no copy.
      EXPECT_EQ(&create.getFDs(), inputFDs);
      EXPECT_EQ(create.isSingleton(false), singleton);
      // It produces its input's IUs and adds none.
      EXPECT_EQ(create.getProducedIUSet().size(), 2u);
      size_t enumerated = 0;
      // The callback must see the single value expression once, with a cost of 4000, which is one
      // evaluation per input row.
      create.enumerateExpressions([&](std::unique_ptr<Expression>&, const std::function<double()>& cost) {
         ++enumerated;
         EXPECT_DOUBLE_EQ(cost(), 4000);
      });
      EXPECT_EQ(enumerated, 1u);
   }
}

TEST_F(CursorOperatorsTest, FillingWithoutValuesIsRefusedWhenRead) {
   auto input = std::make_unique<TestScan>(std::vector<Type>{Type(TypeTag::Integer, false)});
   std::vector<std::unique_ptr<Expression>> values;
   values.push_back(std::make_unique<IURef>(input->column(0)));
   CursorCreate create(std::move(input), std::move(values));
   std::string text = planText(create);
   PlanReader reader(nullptr);
   std::unique_ptr<Operator> read = reader.readPlan(text);
   ASSERT_EQ(read->getKind(), OperatorKind::CursorCreate);
   EXPECT_EQ(static_cast<const CursorCreate&>(*read).getValues().size(), 1u);

   auto at = text.find("\"values\"");
   ASSERT_NE(at, std::string::npos) << text;
   std::string withoutValues = text;
   // The key with its quotes is 8 characters long. Renaming it keeps the JSON well-formed, so the
   // error must come from the absent member and not from the syntax.
   withoutValues.replace(at, 8, "\"other\"");
   PlanReader second(nullptr);
   // The message has to name the member, so the exception is caught and searched; merely expecting
   // a throw would not show which check fired.
   try {
      second.readPlan(withoutValues);
      ADD_FAILURE() << "no error";
   } catch (const JSONException& error) {
      EXPECT_NE(std::string(error.what()).find("values"), std::string::npos) << error.what();
   }
}

}
}
