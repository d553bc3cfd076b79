// Tests of TABLE name: the visible columns of the table in table order, read by a scan of it.
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/TableScan.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "test/cts/semana/CatalogAnalysisTest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

// Checks that a bare TABLE statement is analysed as a query over a scan of the named table. The
// first test walks from the plan's root down to the scan and then compares the result names and
// the output values with the scan's own. The second checks the state, message and position given
// for a name that does not exist.
class ExplicitTable : public test::CatalogAnalysisTest {};

TEST_F(ExplicitTable, ReadsTheVisibleColumnsInTableOrder) {
   SchemaObjectId table = addTable(transaction, "t", {Column("b", Type(TypeTag::Varchar, true)), Column("a", Type(TypeTag::Integer, false))});
   Outcome outcome = analyze("TABLE t");
   const algebra::Operator* op = &treeOf(outcome);
   while (op->getKind() != algebra::OperatorKind::TableScan) {
      const algebra::Operator* next = nullptr;
      // The callback keeps the address of the last input it is given. An operator without inputs
      // leaves next null, so the assertion below ends the test instead of the loop dereferencing
      // null.
      op->enumerateInputs([&](const algebra::Operator& input) { next = &input; });
      ASSERT_TRUE(next);
      op = next;
   }
   const auto& scan = static_cast<const algebra::TableScan&>(*op);
   EXPECT_EQ(scan.getRelationId(), table);
   const CompiledStatementContext& context = *outcome.analyzed.context;
   EXPECT_EQ(context.statementKind, CompiledStatementContext::Query);
   EXPECT_EQ(context.resultColumnNames, (std::vector<std::string>{"b", "a"}));
   std::vector<const algebra::IU*> outputs;
   for (const auto& output : outcome.analyzed.plan->getOutputs()) outputs.push_back(static_cast<const algebra::IURef&>(*output).getIU());
   // Compares addresses, so an output passes only if it refers to the very IU the scan produces, b
   // first and then a.
   EXPECT_EQ(outputs, (std::vector<const algebra::IU*>{scan.getValues()[0].iu.get(), scan.getValues()[1].iu.get()}));
}

TEST_F(ExplicitTable, AnUnknownTableIsReportedAtItsName) {
   Outcome outcome = analyze("TABLE missing");
   EXPECT_EQ(outcome.error, "42P01 table \"missing\" does not exist");
   // Positions count from 1: "TABLE " takes six characters, so the name starts at 7.
   EXPECT_EQ(outcome.position, 7u);
}

}
}
