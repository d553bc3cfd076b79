// Tests of the analysis of EXPLAIN over a real catalog: the option errors with their states, the
// listing of result columns and parameters, the printed plan as one row per line in each print mode,
// and the EXPLAIN ANALYZE operator over the explained plan.
#include "cts/algebra/Const.hpp"
#include "cts/algebra/operator/ExplainAnalyze.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/operator/TableConstruction.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "infra/parallel/Transaction.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"
#include "test/cts/semana/CatalogAnalysisTest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

// Analyses EXPLAIN statements and reads their answer straight from the plan: for the listings and
// printed plans the analysis has already produced the rows, which lie in the tree as a constant
// table. rowsOf() turns that table into strings and planText() joins the first column back into
// one text, so the tests can compare cells or search the plan. EXPLAIN ANALYZE gives an operator
// instead of a constant table, so its test inspects the tree and does not use these helpers.
class ExplainAnalysis : public test::CatalogAnalysisTest {
   protected:
   // The nullable a and s and the NOT NULL b give the listing columns of differing nullability,
   // and integer and text columns give it both a fixed and a variable type length.
   void SetUp() override {
      addTable(transaction, "t", {Column("a", Type(TypeTag::Integer, true)), Column("b", Type(TypeTag::Integer, false)),
                                   Column("s", Type(TypeTag::Varchar, true))});
   }
   // The cells of the statement's constant result table, each as text.
   std::vector<std::vector<std::string>> rowsOf(const Outcome& outcome) {
      // Declared ahead of the loop so that it is in force while the cells are evaluated and cast
      // below.
      CurrentTransactionScope current(transaction);
      // The cast to a reference throws std::bad_cast if the tree is another operator, such as the
      // one EXPLAIN ANALYZE yields, so the test fails here instead of reading wrong memory.
      auto& table = dynamic_cast<const algebra::TableConstruction&>(treeOf(outcome));
      std::vector<std::vector<std::string>> rows;
      for (const auto& row : table.getRows()) {
         std::vector<std::string> cells;
         // Each cell is a constant expression and can be evaluated without input. Casting to
         // varchar gives numbers and booleans one textual form, so the type id 23 is compared as
         // "23".
         for (const auto& cell : row)
            cells.push_back(cell->evaluate().castTo(Type(TypeTag::Varchar, false), ErrorHandling::Trap).getPayload());
         rows.push_back(std::move(cells));
      }
      return rows;
   }
   // The text of the printed plan, its lines joined again.
   std::string planText(const Outcome& outcome) {
      std::string text;
      // A line feed follows each row, the last one included, so even terse JSON on a single row
      // ends in one. at() throws if a row has no column.
      for (const auto& row : rowsOf(outcome)) text += row.at(0) + "\n";
      return text;
   }
};

// Shows the difference between options that are known but unsupported (0A000, even when switched
// off, as with BUFFERS false) and names that are not known at all (42601). Conflicting flags carry
// either state, depending on the pair.
TEST_F(ExplainAnalysis, OptionErrorsCarryTheirStates) {
   struct Case {
      const char* text;
      const char* error;
   };
   const Case cases[] = {
      {"EXPLAIN (FORMAT JSON) SELECT 1", "0A000 unsupported explain option"},
      {"EXPLAIN (TIMING) SELECT 1", "0A000 unsupported explain option"},
      {"EXPLAIN (BUFFERS false) SELECT 1", "0A000 unsupported explain option"},
      {"EXPLAIN (foo) SELECT 1", "42601 unknown explain option 'foo'"},
      {"EXPLAIN (COSTS maybe) SELECT 1", "42601 invalid boolean option value 'maybe'"},
      {"EXPLAIN (VERBOSE, TERSE) SELECT 1", "42601 Unsupported combination of EXPLAIN flags"},
      {"EXPLAIN ANALYZE SELECT 1", "0A000 EXPLAIN ANALYZE without VERBOSE not implemented yet"},
      {"EXPLAIN (ANALYZE) SELECT 1", "0A000 EXPLAIN ANALYZE without VERBOSE not implemented yet"},
      // The combination is tested before the missing VERBOSE.
      {"EXPLAIN (ANALYZE, COSTS) SELECT 1", "0A000 The specified combination of EXPLAIN flags is not supported."},
      {"EXPLAIN (ANALYZE, VERBOSE, OPTIMIZERSTEPS) SELECT 1", "0A000 The specified combination of EXPLAIN flags is not supported."},
      {"EXPLAIN (SCHEMA, VERBOSE) SELECT 1", "0A000 The specified combination of EXPLAIN flags is not supported."},
      {"EXPLAIN (SCHEMA, COSTS) SELECT 1", "0A000 The specified combination of EXPLAIN flags is not supported."},
      {"EXPLAIN EXECUTE p", "0A000 EXPLAIN cannot be used for this particular statement."},
      // The explained statement's own errors pass unchanged.
      {"EXPLAIN SELECT nothing FROM t", "42601 unknown column 'nothing'"},
   };
   // The accepted combinations are tested separately, so each case here expects a non-empty error.
   for (const Case& c : cases) EXPECT_EQ(analyze(c.text).error, c.error) << c.text;
}

// Options given as false must behave as if they were absent, both for the print mode and for the
// conflict rules.
TEST_F(ExplainAnalysis, LaterOptionsOverwriteEarlierOnes) {
   // VERBOSE FALSE leaves TERSE alone, and the plan is terse JSON on one line.
   Outcome terse = analyzed("EXPLAIN (VERBOSE FALSE, TERSE) SELECT a FROM t");
   // Terse output has no line breaks, so the whole plan fits in one row; the checks below rely on
   // its first character and on a quoted operator name.
   ASSERT_EQ(rowsOf(terse).size(), 1u);
   EXPECT_EQ(planText(terse).front(), '{');
   EXPECT_NE(planText(terse).find("\"tablescan\""), std::string::npos);
   // TERSE wins over COSTS.
   EXPECT_EQ(rowsOf(analyzed("EXPLAIN (COSTS, TERSE) SELECT a FROM t")), rowsOf(terse));
   // SCHEMA is refused beside VERBOSE or COSTS, but an option that is switched off takes no part
   // in that check.
   EXPECT_EQ(analyze("EXPLAIN (SCHEMA, ANALYZE FALSE) SELECT a FROM t").error, "");
   // The counterpart of the refused (VERBOSE, TERSE): with TERSE off the two no longer conflict.
   EXPECT_EQ(analyze("EXPLAIN (VERBOSE, TERSE off) SELECT a FROM t").error, "");
}

// One row describes each result column, followed by one for each parameter. Positions start at 0
// again for the parameters, and the last column tells the two groups apart.
TEST_F(ExplainAnalysis, SchemaListsResultColumnsThenParameters) {
   Outcome listed = analyzed("EXPLAIN (SCHEMA) SELECT a, s AS label FROM t WHERE b = $1");
   // 23 and 25 are PostgreSQL's type ids for integer and text; the length is 4 bytes for the
   // former and -1, meaning variable, for the latter. The parameter has no name, so it is listed
   // as '?', and its integer type comes from the comparison with b.
   std::vector<std::vector<std::string>> expected = {
      {"a", "integer", "23", "-1", "4", "", "0", "false"},
      {"label", "text", "25", "-1", "-1", "", "1", "false"},
      {"?", "integer", "23", "-1", "4", "", "0", "true"},
   };
   std::vector<std::vector<std::string>> rows = rowsOf(listed);
   // Asserted because the loop indexes expected with the positions of rows.
   ASSERT_EQ(rows.size(), expected.size());
   for (size_t i = 0; i < rows.size(); ++i) {
      // The type text ends in " not null" for a column known to have no NULLs.
      std::string type = rows[i][1];
      // The suffix is 9 characters long, so "integer not null" (16) shrinks to "integer" (7). Both
      // forms are accepted, which leaves nullability out of this comparison.
      if (type.ends_with(" not null")) type.resize(type.size() - 9);
      rows[i][1] = type;
      EXPECT_EQ(rows[i], expected[i]) << i;
   }
   // The names of the eight cells, in the order used by the rows above.
   EXPECT_EQ(listed.analyzed.plan->getOutputNames(),
      (std::vector<std::string>{"name", "type", "typeid", "typemod", "typelen", "collate", "position", "input"}));
   EXPECT_EQ(listed.analyzed.context->statementKind, CompiledStatementContext::Explain);
   // Unlike the DML it may describe, an EXPLAIN returns rows to the client.
   EXPECT_EQ(listed.analyzed.context->producesRows, 1);
}

// Repeats the listing with declared types and bound values, which must not make the parameters
// vanish from it. The fixture's analyze() passes no parameter types, so the analysis is set up by
// hand.
TEST_F(ExplainAnalysis, SchemaListsParametersWhoseValuesAreBound) {
   // Kept in a variable so that the tree stays valid while analyzeStatement() reads it.
   test::ParsedStatement parsed("EXPLAIN (SCHEMA) SELECT a FROM t WHERE s = $2 AND b = $1");
   // As a statement is compiled again with its values: every parameter's type declared.
   SemanticAnalysis analysis(&transaction, {Type(TypeTag::Integer, true), Type(TypeTag::Varchar, true)});
   // Binding comes before the analysis, so the values are known while the statement is being
   // analysed. The order matches the declared types: $1 integer, then $2 varchar.
   analysis.bindParameterValues({SqlValue::fromData({}, true, Type(TypeTag::Integer, true)), SqlValue::fromData({}, true, Type(TypeTag::Varchar, true))});
   // Only the analysed part is filled, because rowsOf() takes an Outcome. There is no catch here:
   // an error would leave the test as an exception.
   Outcome listed;
   listed.analyzed = analysis.analyzeStatement(parsed.tree());
   std::vector<std::vector<std::string>> rows = rowsOf(listed);
   // One result column and two parameters. Row 0 is a, so the parameters start at row 1.
   ASSERT_EQ(rows.size(), 3u);
   // Parameters are listed by number, not by their place in the text: $2 is written first, yet row
   // 1 is $1 with type id 23, and row 2 is $2 with type id 25 and position 1.
   EXPECT_EQ(rows[1][0], "?");
   EXPECT_EQ(rows[1][2], "23");
   EXPECT_EQ(rows[1][7], "true");
   EXPECT_EQ(rows[2][2], "25");
   EXPECT_EQ(rows[2][6], "1");
}

// Searches each print mode for a few telling fragments instead of comparing whole plans, so
// changes elsewhere in the layout do not break the test.
TEST_F(ExplainAnalysis, PlansArePrintedOneRowPerLine) {
   struct Case {
      const char* text;
      // Text that the printed plan holds.
      std::vector<std::string> holds;
      // Whether the text starts with '{', which separates the JSON modes from the readable tree.
      bool json;
   };
   // The spacing inside the fragments tells the modes apart: VERBOSE writes a space after the
   // colon in "operator": "tablescan", TERSE does not. Fragments with \n match because planText()
   // puts a line feed after each row.
   const Case cases[] = {
      {"EXPLAIN SELECT a FROM t WHERE b > 1", {"executiontarget", "tablescan"}, false},
      {"EXPLAIN SELECT a, count(*) FROM t GROUP BY a", {"groupby", "tablescan"}, false},
      {"EXPLAIN (COSTS) SELECT a FROM t", {"tablescan", "card"}, false},
      {"EXPLAIN VERBOSE SELECT a FROM t", {"\"operator\": \"tablescan\"", "\"from\": \"t\""}, true},
      {"EXPLAIN (TERSE) SELECT a FROM t", {"\"operator\":\"tablescan\""}, true},
      {"EXPLAIN INSERT INTO t VALUES (1, 2, 'x')", {"insert"}, false},
      {"EXPLAIN DELETE FROM t WHERE a = 1", {"delete"}, false},
      {"EXPLAIN (OPTIMIZERSTEPS) SELECT a FROM t", {"Step Initial\n", "Step Final\n", "tablescan"}, false},
      {"EXPLAIN (OPTIMIZERSTEPS, TERSE) SELECT a FROM t", {"{\"optimizersteps\": [{\"name\": \"Initial\", \"plan\": {"}, true},
   };
   for (const Case& c : cases) {
      Outcome outcome = analyzed(c.text);
      // Without a plan the output names below could not be read, so the test ends here.
      ASSERT_TRUE(outcome.analyzed.plan) << c.text;
      EXPECT_EQ(outcome.analyzed.plan->getOutputNames(), std::vector<std::string>{"plan"}) << c.text;
      std::string text = planText(outcome);
      for (const std::string& part : c.holds) EXPECT_NE(text.find(part), std::string::npos) << c.text << "\n" << text;
      EXPECT_EQ(text.front() == '{', c.json) << c.text;
      // No row holds a line feed, and the text does not end in an empty row.
      for (const auto& row : rowsOf(outcome)) EXPECT_EQ(row.at(0).find('\n'), std::string::npos) << c.text;
   }
}

// Fixes the exact start of the step listing: an empty line, a rule, the step's name, a second rule
// and another empty line.
TEST_F(ExplainAnalysis, OptimizerStepsAreFramedByRules) {
   std::string text = planText(analyzed("EXPLAIN (OPTIMIZERSTEPS) SELECT a FROM t"));
   // The count comes first in this constructor, so this is a line of 47 dashes.
   const std::string rule(47, '-');
   // rfind() with position 0 can match only at the very start, so a result of 0 means that the
   // text begins with this frame.
   EXPECT_EQ(text.rfind("\n" + rule + "\nStep Initial\n" + rule + "\n\n", 0), 0u) << text;
}

// Both spellings, keywords and option list, must lead to the same operator and the same single
// output.
TEST_F(ExplainAnalysis, AnalyzeVerbosePutsTheOperatorOverTheExplainedPlan) {
   for (const char* text : {"EXPLAIN ANALYZE VERBOSE SELECT a FROM t", "EXPLAIN (ANALYZE, VERBOSE) SELECT a FROM t"}) {
      Outcome outcome = analyzed(text);
      // A cast of a pointer gives null for another operator, which the assertion reports together
      // with the statement. The variable hides the fixture's analyze() within the loop body.
      auto* analyze = dynamic_cast<const algebra::ExplainAnalyze*>(&treeOf(outcome));
      ASSERT_NE(analyze, nullptr) << text;
      // The operators whose tuples are to be counted must already be recorded at analysis time; an
      // empty list would leave no counts to show.
      EXPECT_FALSE(analyze->getTupleCountOperators().empty()) << text;
      EXPECT_EQ(outcome.analyzed.plan->getOutputNames(), std::vector<std::string>{"plan"}) << text;
      // The client sees the same shape as for a plain EXPLAIN: one text column named plan, which
      // is never NULL.
      EXPECT_EQ(resultTypes(outcome), std::vector<Type>{Type(TypeTag::Varchar, false)}) << text;
   }
}

}
}
