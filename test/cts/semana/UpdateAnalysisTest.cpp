// Tests of UPDATE analysis over tables of a real catalog: the Update over the target's scan, FROM and
// WHERE, the descriptions of the assigned columns in table order with their converted values, DEFAULT,
// the row and subquery forms, RETURNING with the new values, the privilege and every refusal.
#include "cts/algebra/Const.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/algebra/OperatorKind.hpp"
#include "cts/algebra/operator/TableScan.hpp"
#include "cts/algebra/operator/Update.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "test/cts/semana/CatalogAnalysisTest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

// Builds the tables once per test and gives the tests two ways into the analysed plan: to the
// Update itself and to the scan of its target.
class UpdateAnalysis : public test::CatalogAnalysisTest {
   protected:
   UpdateAnalysis() {
      // The attribute numbers used below follow from this order: a is 0, b is 1 and s is 2. The
      // types differ so that a value stored under the wrong attribute or left unconverted shows
      // up.
      table = addTable(transaction, "t",
         {Column("a", Type(TypeTag::Integer, true)), Column("b", Type(TypeTag::BigInt, false)), Column("s", Type(TypeTag::Varchar, true))});
      addTable(transaction, "u", {Column("k", Type(TypeTag::Integer, false)), Column("v", Type(TypeTag::Integer, true))});
      // A view, needed for the case where the target exists but is not a table.
      addView(transaction, "v");
   }
   // Map operators can lie above the Update, so they are skipped first. The kind is checked before
   // the cast, which does no check of its own.
   static const algebra::Update& updateOf(const algebra::Operator& root) {
      const algebra::Operator* op = &root;
      while (op->getKind() == algebra::OperatorKind::Map) op = static_cast<const algebra::UnaryOperator&>(*op).getInput();
      EXPECT_EQ(op->getKind(), algebra::OperatorKind::Update);
      return static_cast<const algebra::Update&>(*op);
   }
   // The scan of the target, the deepest first input.
   static const algebra::TableScan& targetScan(const algebra::Update& update) {
      const algebra::Operator* op = update.getInput();
      // Each round moves op to its first input, and descended makes the callback ignore the other
      // inputs. A round without any input leaves it false and ends the loop at a leaf. For a join
      // of t and u this follows the side of t.
      for (bool descended = true; descended;) {
         descended = false;
         op->enumerateInputs([&](const algebra::Operator& input) {
            if (!descended) op = &input;
            descended = true;
         });
      }
      EXPECT_EQ(op->getKind(), algebra::OperatorKind::TableScan);
      return static_cast<const algebra::TableScan&>(*op);
   }

   SchemaObjectId table;
};

TEST_F(UpdateAnalysis, AssignedColumnsGetOneDescriptionEachInTableOrderWithTheColumnsType) {
   struct Case {
      const char* text;
      std::vector<uint32_t> attributes;
   };
   // The expected numbers are in table order, not in the order of the statement: assigning s and
   // then a gives 0, 2. In the subquery form values pair up by position, so b takes k and a takes
   // v, and the result is still listed as 0, 1.
   const Case cases[] = {
      {"UPDATE t SET a = 1", {0}},
      {"UPDATE t SET s = 'x', a = a + 1 WHERE b > 2", {0, 2}},
      {"UPDATE t SET (s, b) = ('y', 7)", {1, 2}},
      {"UPDATE t SET (b, a) = (SELECT k, v FROM u WHERE u.k = t.a)", {0, 1}},
      {"UPDATE t AS x SET b = u.k FROM u WHERE x.a = u.v", {1}},
      {"UPDATE t SET a = DEFAULT, b = NULL", {0, 1}},
   };
   // Indexed by attribute number, so it must match the column order of t.
   const Type types[] = {Type(TypeTag::Integer, true), Type(TypeTag::BigInt, false), Type(TypeTag::Varchar, true)};
   for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      Outcome outcome = analyze(c.text);
      // Stops here on an error, since everything below reads the plan.
      ASSERT_EQ(outcome.error, "");
      const algebra::Update& update = updateOf(treeOf(outcome));
      EXPECT_EQ(update.getRelationId(), (algebra::TableId{&catalog(), table}));
      EXPECT_EQ(update.getName(), "t");
      std::vector<uint32_t> attributes;
      for (const auto& description : update.getValues()) {
         attributes.push_back(description.attribute);
         // A NOT NULL column may take a nullable value: the check is the run time's.
         EXPECT_EQ(description.value->getType().withNullable(true), types[description.attribute].withNullable(true));
         // The result IU carries the new value to RETURNING, so it has to have exactly the type of
         // the converted value, including whether it may be null.
         EXPECT_EQ(description.result->getType(), description.value->getType());
      }
      EXPECT_EQ(attributes, c.attributes);
      const algebra::TableScan& scan = targetScan(update);
      ASSERT_EQ(update.getTid()->getKind(), algebra::ExpressionKind::IURef);
      // The rows to change are identified by the tid that the target's own scan produces. With
      // FROM or a subquery in the plan, a tid from another scan would address the wrong table.
      EXPECT_EQ(static_cast<const algebra::IURef&>(*update.getTid()).getIU(), scan.getTid());
      const CompiledStatementContext& context = *outcome.analyzed.context;
      EXPECT_EQ(context.statementKind, CompiledStatementContext::Update);
      // Without RETURNING the statement yields no rows. The RETURNING test expects 1 here.
      EXPECT_EQ(context.producesRows, 0);
      EXPECT_TRUE(context.indirectDependencies.contains({&catalog(), table, SchemaEntryKind::TableData}));
   }
   // FROM joins on true.
   Outcome outcome = analyze("UPDATE t SET a = 1 FROM u");
   // There is no WHERE to link the two tables, so each row of t meets every row of u.
   const algebra::Update& joined = updateOf(treeOf(outcome));
   ASSERT_EQ(joined.getInput()->getKind(), algebra::OperatorKind::Join);
   EXPECT_TRUE(static_cast<const algebra::Join&>(*joined.getInput()).getCondition()->evaluate().isTrue());
}

TEST_F(UpdateAnalysis, ReturningReadsNewValuesOfAssignedColumnsAndOldOnesOfTheOthers) {
   Outcome outcome = analyze("UPDATE t SET a = 5 FROM u RETURNING a, b, u.k");
   ASSERT_EQ(outcome.error, "");
   EXPECT_EQ(outcome.analyzed.context->producesRows, 1);
   // The qualified u.k is named by its column alone.
   EXPECT_EQ(outcome.analyzed.context->resultColumnNames, (std::vector<std::string>{"a", "b", "k"}));
   const algebra::Update& update = updateOf(treeOf(outcome));
   std::vector<const algebra::IU*> returned;
   // The cast relies on the outputs being plain column references, which holds for this RETURNING
   // list.
   for (const auto& output : outcome.analyzed.plan->getOutputs()) returned.push_back(static_cast<const algebra::IURef&>(*output).getIU());
   ASSERT_EQ(returned.size(), 3u);
   // Only a is assigned, so the single description at index 0 is its own, and RETURNING a must
   // read the new value.
   EXPECT_EQ(returned[0], update.getValues().at(0).result.get());
   const algebra::TableScan& scan = targetScan(update);
   // b is not assigned, so it comes straight from the scan, where it has index 1 as in the table.
   EXPECT_EQ(returned[1], scan.getValues().at(1).iu.get());
}

TEST_F(UpdateAnalysis, RefusalsNameTheirStateAndReason) {
   struct Case {
      const char* text;
      const char* error;
   };
   // Each error starts with its SQL state, so a missing table (42P01) is told apart from a
   // relation of the wrong kind (55000). A WITH query is no possible target: w is reported as
   // missing although the name is defined. The count check covers both directions, with too few
   // values as well as too many. DATE has no accepted conversion to the integer column a, and the
   // integer a does not serve as a WHERE condition.
   const Case cases[] = {
      {"UPDATE missing SET a = 1", "42P01 table \"missing\" does not exist"},
      {"UPDATE v SET a = 1", "55000 cannot update \"v\" since it is not a table"},
      {"WITH w AS (SELECT 1 AS a) UPDATE w SET a = 2", "42P01 table \"w\" does not exist"},
      {"UPDATE t SET a = 1 WHERE CURRENT OF c", "0A000 CURRENT OF in update not implemented yet"},
      {"UPDATE t SET zz = 1", "42601 unknown attribute 'zz'"},
      {"UPDATE t SET a = 1, a = 2", "42601 attribute 'a' already set"},
      {"UPDATE t SET a[1] = 1", "42601 invalid target column after 'a'"},
      {"UPDATE t SET (a, b) = (1)", "42601 number of columns does not match number of values"},
      {"UPDATE t SET (a) = (1, 2)", "42601 number of columns does not match number of values"},
      {"UPDATE t SET (a, b) = (SELECT 1, 2, 3)", "42601 number of columns does not match number of values"},
      {"UPDATE t SET a = DATE '2020-01-01'", "42601 invalid data type for attribute 'a'"},
      {"UPDATE t SET a = 1 WHERE a", "42601 boolean expression requires as argument for where"},
   };
   for (const Case& c : cases) EXPECT_EQ(analyze(c.text).error, c.error) << c.text;
}

TEST_F(UpdateAnalysis, UpdateNeedsTheUpdatePrivilege) {
   // From here on statements are analysed as this role, so the grants below decide the outcome.
   uint32_t role = actAsNewRole("dave");
   // Separate bits of one mask, so both privileges together are 2 | 4 = 6.
   constexpr uint32_t selectBit = 2, updateBit = 4;
   // Being allowed to read the table is not enough to update it.
   setGrants(catalog().getRelations()[table], {{role, selectBit}});
   EXPECT_EQ(analyze("UPDATE t SET a = 1").error, "42501 permission denied to update \"t\"");
   // The select bit stays set, so the added update bit is the sole difference from the refused
   // attempt.
   setGrants(catalog().getRelations()[table], {{role, selectBit | updateBit}});
   EXPECT_EQ(analyze("UPDATE t SET a = 1").error, "");
}

}
}
