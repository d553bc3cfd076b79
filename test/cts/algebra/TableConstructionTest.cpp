// Tests of the VALUES operator: the empty relation that replaces an operator, and its JSON form.
#include "TestOperators.hpp"

#include "cts/algebra/IURef.hpp"
#include "cts/algebra/OperatorReference.hpp"
#include "cts/algebra/operator/TableConstruction.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "infra/util/JSONException.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

// Checks the operator that stands in for a plan part that yields no rows. One test empties a scan
// and follows its columns and the references to it into the replacement; the other writes such an
// operator as JSON, reads it back and compares the texts. The reader builds operators through
// registered factories, so registration comes before readPlan.
const Type integerType(TypeTag::Integer, false);

TEST(TableConstructionTest, EmptyRelationTakesOverTheIUsAndReferences) {
   auto scan = std::make_unique<TestScan>(std::vector<Type>{integerType, Type(TypeTag::Varchar, true, 255)});
   const IU* first = scan->column(0);
   const IU* second = scan->column(1);
   IURef reader(first);
   OperatorReference cell(scan.get());
   std::unique_ptr<Operator> empty = TableConstruction::makeEmpty(std::move(scan));
   auto& table = static_cast<TableConstruction&>(*empty);
   ASSERT_EQ(table.getOutput().size(), 2u);
   // The IU objects themselves move into the table, so pointers taken before the scan was given
   // away stay valid and expressions like reader need no rewriting.
   EXPECT_EQ(table.getOutput()[0].get(), first);
   EXPECT_EQ(table.getOutput()[1].get(), second);
   EXPECT_EQ(reader.getIU(), first);
   EXPECT_EQ(cell.get(), empty.get());
   EXPECT_EQ(first->getDistribution()->getDistinctCount(), 1.0);
   EXPECT_EQ(empty->estimateOutputCardinality(), 0);
}

TEST(TableConstructionTest, RoundTripsThroughJSONAndRejectsRowsOfTheWrongWidth) {
   registerTestOperators();
   PlanReader::registerOperator(OperatorKind::TableConstruction, [](PlanReader&) -> std::unique_ptr<Operator> { return std::make_unique<TableConstruction>(); });
   std::unique_ptr<Operator> empty = TableConstruction::makeEmpty(std::make_unique<TestScan>(std::vector<Type>{integerType}));
   std::string text = planText(*empty);
   EXPECT_NE(text.find(R"("output": [["v", ["Integer"]]])"), std::string::npos) << text;
   PlanReader reader(nullptr);
   EXPECT_EQ(planText(*reader.readPlan(text)), text);
   PlanReader other(nullptr);
   // The row in values has no entries while output declares one column.
   EXPECT_THROW(other.readPlan(R"({"operator": "tableconstruction", "output": [["x", ["Integer"]]], "values": [[]]})"), JSONException);
}

}
}
