// Tests of DELETE and TRUNCATE analysis over tables of a real catalog: the Delete operator over the
// target's scan, USING and WHERE, RETURNING, TRUNCATE as the same Delete, the privileges each
// needs, the recorded catalog objects and every refusal.
#include "cts/algebra/operator/Delete.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/algebra/OperatorKind.hpp"
#include "cts/algebra/operator/Select.hpp"
#include "cts/algebra/operator/TableScan.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "test/cts/semana/CatalogAnalysisTest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

// Analyses DELETE and TRUNCATE statements and checks the Delete operator, what lies below it and
// the context recorded beside it. The constructor creates two tables and a view; deleteOf() takes
// the Delete from an outcome, and inputKinds() and targetScan() walk from its input along the
// first inputs, where the target's scan sits even under a join. These helpers return references
// into the outcome's plan, so the outcome has to stay alive while they are used. Privilege and
// refusal tests need no tree and compare only the error text.
class DeleteAnalysis : public test::CatalogAnalysisTest {
   protected:
   // The base class's transaction is already constructed when this body runs, so the schema can be
   // built here. Table t and u both have a column a, which forces statements over both to qualify
   // it, and v gives the refusals a relation that is not a table.
   DeleteAnalysis() {
      table = addTable(transaction, "t", {Column("a", Type(TypeTag::Integer, true)), Column("flag", Type(TypeTag::Bool, false))});
      other = addTable(transaction, "u", {Column("a", Type(TypeTag::Integer, false))});
      addView(transaction, "v");
   }
   // treeOf() throws for an outcome without a plan, so a refused statement ends the test with its
   // error text. This fits statements whose root is the Delete itself; with RETURNING other
   // operators may lie above it.
   static const algebra::Delete& deleteOf(const Outcome& outcome) {
      const algebra::Operator& root = treeOf(outcome);
      EXPECT_EQ(root.getKind(), algebra::OperatorKind::Delete);
      return static_cast<const algebra::Delete&>(root);
   }
   // The operator kinds from the Delete's input down its first inputs.
   static std::vector<algebra::OperatorKind> inputKinds(const algebra::Delete& deletion) {
      std::vector<algebra::OperatorKind> kinds;
      // Each round records one operator and moves to its first input. For a DELETE with USING and
      // WHERE that gives Select, Join, TableScan: the scan of u is the join's second input and
      // does not appear.
      for (const algebra::Operator* op = deletion.getInput(); op;) {
         kinds.push_back(op->getKind());
         const algebra::Operator* first = nullptr;
         op->enumerateInputs([&](const algebra::Operator& input) {
            // The enumeration visits each input, so the test on first keeps a join's second input
            // from replacing the one already found.
            if (!first) first = &input;
         });
         // An operator without inputs leaves first null, which ends the loop.
         op = first;
      }
      return kinds;
   }
   // The scan of the target, the deepest first input.
   static const algebra::TableScan& targetScan(const algebra::Delete& deletion) {
      const algebra::Operator* op = deletion.getInput();
      // descended is cleared before each step and set again by any input, so the loop stops at the
      // first operator that has none.
      for (bool descended = true; descended;) {
         descended = false;
         op->enumerateInputs([&](const algebra::Operator& input) {
            // Only the first input is followed. op may change while the enumeration is running,
            // because that call was already made on the previous operator.
            if (!descended) op = &input;
            descended = true;
         });
      }
      EXPECT_EQ(op->getKind(), algebra::OperatorKind::TableScan);
      return static_cast<const algebra::TableScan&>(*op);
   }

   // The id of t, compared with the relation in the Delete, in its scan and in the recorded
   // objects, and used to find the entry whose grants a test sets.
   SchemaObjectId table;
   SchemaObjectId other;
};

// Plain, filtered, aliased and fully qualified statements have to agree on the target, its scan
// and the recorded objects; they differ just in the operators between and in the statement kind.
TEST_F(DeleteAnalysis, DeleteAndTruncateDeleteTheRowsAScanOfTheTargetFinds) {
   using Kind = algebra::OperatorKind;
   struct Case {
      const char* text;
      // The kinds from the top down, in the order inputKinds() returns them.
      std::vector<Kind> input;
      uint8_t statementKind;
   };
   const Case cases[] = {
      {"DELETE FROM t", {Kind::TableScan}, CompiledStatementContext::Delete},
      {"DELETE FROM t WHERE flag", {Kind::Select, Kind::TableScan}, CompiledStatementContext::Delete},
      {"DELETE FROM ONLY public.t AS x USING u WHERE x.a IS NULL", {Kind::Select, Kind::Join, Kind::TableScan},
         CompiledStatementContext::Delete},
      {"TRUNCATE t", {Kind::TableScan}, CompiledStatementContext::Truncate},
      {"TRUNCATE TABLE db.public.t RESTRICT", {Kind::TableScan}, CompiledStatementContext::Truncate},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      Outcome outcome = analyze(c.text);
      const algebra::Delete& deletion = deleteOf(outcome);
      EXPECT_EQ(deletion.getRelationId(), (algebra::TableId{&catalog(), table}));
      // The table's own name is kept: neither the alias x nor the qualification db.public shows up
      // here.
      EXPECT_EQ(deletion.getFrom(), "t");
      EXPECT_EQ(inputKinds(deletion), c.input);
      const algebra::TableScan& scan = targetScan(deletion);
      EXPECT_EQ(scan.getRelationId(), table);
      ASSERT_EQ(deletion.getTid()->getKind(), algebra::ExpressionKind::IURef);
      // The Delete finds its rows by the tuple id that the target's scan produces. Comparing
      // addresses ensures that under USING the id comes from t's scan and not from u's.
      EXPECT_EQ(static_cast<const algebra::IURef&>(*deletion.getTid()).getIU(), scan.getTid());
      const CompiledStatementContext& context = *outcome.analyzed.context;
      EXPECT_EQ(context.statementKind, c.statementKind);
      // Without RETURNING neither statement gives rows to the client.
      EXPECT_EQ(context.producesRows, 0);
      // The table's definition and its data are recorded as separate entries, so both are looked
      // up; a statement that lost one would no longer be tied to changes of that entry.
      EXPECT_TRUE(context.referencedObjects.contains({&catalog(), table, SchemaEntryKind::Table}));
      EXPECT_TRUE(context.referencedObjects.contains({&catalog(), table, SchemaEntryKind::TableData}));
      EXPECT_TRUE(context.indirectDependencies.contains({&catalog(), table, SchemaEntryKind::TableData}));
   }
   // USING joins on true.
   Outcome outcome = analyze("DELETE FROM t USING u");
   const algebra::Delete& joined = deleteOf(outcome);
   ASSERT_EQ(joined.getInput()->getKind(), algebra::OperatorKind::Join);
   const auto& join = static_cast<const algebra::Join&>(*joined.getInput());
   EXPECT_EQ(join.getJoinType(), algebra::JoinType::Inner);
   // The condition can be evaluated without a row because it is a constant; a condition that read
   // a column could not be tested this way.
   EXPECT_TRUE(join.getCondition()->evaluate().isTrue());
}

// RETURNING may read the deleted table and the USING items alike. Both returned columns are called
// a in their tables, so the alias and the addresses of their IUs are what tells them apart.
TEST_F(DeleteAnalysis, ReturningReadsTheDeletedRowsAndTheUsingItems) {
   Outcome outcome = analyze("DELETE FROM t USING u AS w RETURNING t.a, w.a AS other");
   ASSERT_EQ(outcome.error, "");
   const CompiledStatementContext& context = *outcome.analyzed.context;
   EXPECT_EQ(context.producesRows, 1);
   EXPECT_EQ(context.resultColumnNames, (std::vector<std::string>{"a", "other"}));
   // Map operators may lie between the plan root and the Delete when rows are returned, so they
   // are stepped over before the kind is checked.
   const algebra::Operator* op = &treeOf(outcome);
   while (op->getKind() == algebra::OperatorKind::Map) op = static_cast<const algebra::UnaryOperator&>(*op).getInput();
   ASSERT_EQ(op->getKind(), algebra::OperatorKind::Delete);
   const auto& deletion = static_cast<const algebra::Delete&>(*op);
   const auto& join = static_cast<const algebra::Join&>(*deletion.getInput());
   // Collects the first column of each scan in the order of the join's inputs: t.a, then u.a. That
   // is also the order of the RETURNING list, so the two vectors can be compared directly.
   std::vector<const algebra::IU*> expected;
   join.enumerateInputs([&](const algebra::Operator& input) {
      expected.push_back(static_cast<const algebra::TableScan&>(input).getValues().at(0).iu.get());
   });
   std::vector<const algebra::IU*> returned;
   for (const auto& output : outcome.analyzed.plan->getOutputs()) returned.push_back(static_cast<const algebra::IURef&>(*output).getIU());
   EXPECT_EQ(returned, expected);
}

// The same view is refused with different states: 55000 by DELETE and 42804 by TRUNCATE. The
// tables called missing in the last cases show the order of the checks, since a lookup made first
// would report 42P01.
TEST_F(DeleteAnalysis, RefusalsNameTheirStateAndReason) {
   struct Case {
      const char* text;
      const char* error;
   };
   const Case cases[] = {
      {"DELETE FROM missing", "42P01 table \"missing\" does not exist"},
      {"DELETE FROM v", "55000 cannot delete from \"v\" since it is not a table"},
      {"DELETE FROM pg_catalog.pg_stat_activity", "55000 cannot delete from \"pg_stat_activity\" since it is not a table"},
      {"DELETE FROM t WHERE CURRENT OF c", "0A000 CURRENT OF in delete not implemented yet"},
      {"WITH w(a, b) AS (SELECT 1) DELETE FROM t", "42P10 CTE \"w\" has 1 columns available but 2 columns specified"},
      {"TRUNCATE missing", "42P01 table \"missing\" does not exist"},
      {"TRUNCATE v", "42804 \"v\" is not a table"},
      // Refused before the table is looked up.
      {"TRUNCATE missing CASCADE", "0A000 CASCADE in truncate not implemented yet"},
      {"TRUNCATE missing RESTART IDENTITY", "0A000 restarting sequences in truncate not implemented yet"},
      {"TRUNCATE missing, t", "0A000 only one table supported in TRUNCATE"},
   };
   for (const Case& c : cases) EXPECT_EQ(analyze(c.text).error, c.error) << c.text;
}

// The cases walk through the combinations of the two bits. TRUNCATE with neither right is refused
// for truncate, and with the truncate bit alone for delete, so its own privilege is tested first.
TEST_F(DeleteAnalysis, DeleteNeedsTheDeletePrivilegeAndTruncateBothItsOwnAndDelete) {
   uint32_t role = actAsNewRole("carol");
   // A grant is a bit mask, so 8 | 16 = 24 gives both rights. The value 0 stands for an entry that
   // names the role but allows nothing.
   constexpr uint32_t deleteBit = 8;
   constexpr uint32_t truncateBit = 16;
   struct Case {
      const char* text;
      uint32_t granted;
      const char* error;
   };
   const Case cases[] = {
      {"DELETE FROM t", 0, "42501 permission denied to delete from \"t\""},
      {"DELETE FROM t", truncateBit, "42501 permission denied to delete from \"t\""},
      {"DELETE FROM t", deleteBit, ""},
      {"TRUNCATE t", deleteBit, "42501 permission denied to truncate \"t\""},
      {"TRUNCATE t", truncateBit, "42501 permission denied to delete from \"t\""},
      {"TRUNCATE t", truncateBit | deleteBit, ""},
      // The privilege is checked before the kind.
      {"TRUNCATE v", 0, "42501 permission denied to truncate \"v\""},
   };
   for (const Case& c : cases) {
      // Replaces the grants before each case, so none inherits rights from the one before. They
      // are set on t alone: the TRUNCATE v case runs without a grant on the view and is refused
      // for the privilege before its kind is looked at.
      setGrants(catalog().getRelations()[table], {{role, c.granted}});
      EXPECT_EQ(analyze(c.text).error, c.error) << c.text << " with " << c.granted;
   }
}

}
}
