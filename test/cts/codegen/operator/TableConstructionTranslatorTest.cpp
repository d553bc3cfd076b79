// Tests of VALUES lists compiled to code and run in the VM (the first also as machine code): their rows reach a callback consumer and a debug
// consumer in row order, in the single-row shape and the row loop; their pipeline runs through the query's plan.
#include "cts/codegen/operator/TableConstructionTranslator.hpp"

#include "cts/algebra/ErrorExpression.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/operator/TableConstruction.hpp"
#include "cts/codegen/querycompilation/CompiledQuery.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/statement/ExecutionGraph.hpp"
#include "rts/statement/Statement.hpp"
#include "test/cts/codegen/querycompilation/QueryRunSupport.hpp"
#include "test/infra/parallel/CurrentTransaction.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/ir/IRTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using test::bigint;
using test::nullText;
using test::text;

// At 42 bytes this goes past the twelve bytes a string can hold inline, so the cases cover both
// string forms. The expected debug output in the cases below spells the same text out again, so
// the two must be changed together. The constant must stay above those cases, since their
// initializers read it.
const std::string longText = "a text longer than the twelve inline bytes";

// A delivered value: bigint values by number, json ones by text; NULL as "NULL".
std::string shown(const norda::SqlValue& value) {
   // NULL is handled first, so the type checks below only meet values that hold something.
   if (value.isNull()) return "NULL";
   if (value.getType() == Type(TypeTag::BigInt, false)) return std::to_string(value.getIntegerValue(value.getType()));
   // The quotes keep a text apart from a number or a NULL: the text 42 shows as '42', the bigint
   // as 42.
   if (value.getType() == Type(TypeTag::JSON, false)) return "'" + value.getPayload() + "'";
   // A value delivered in any other type gives a line that no case expects, so a change of the
   // delivered types fails the comparison instead of passing unnoticed.
   return "?";
}

// One VALUES list with its results for both consumers. Each row is a pair of constant expressions
// in JSON, for the columns a and b. The callback test compares the delivered lines, one per row in
// row order; the debug test compares the printed text as a whole, header line included.
struct Case {
   const char* name;
   std::vector<std::pair<std::string, std::string>> rows;
   std::vector<std::string> delivered;
   const char* printed;
};

// The two expectations differ in form: delivered lines quote texts, printed lines do not. The
// printed text starts with the header of column names even when the list has no rows, while the
// delivered lines are then empty.
const Case cases[] = {
   {"one row", {{bigint(42), text("x")}}, {"42 'x'"}, "a b\n42 x\n"},
   {"several rows",
    {{bigint(1), text("short")}, {bigint(-7), nullText()}, {bigint(9000000000), text(longText)}},
    {"1 'short'", "-7 NULL", "9000000000 '" + longText + "'"},
    "a b\n1 short\n-7 NULL\n9000000000 a text longer than the twelve inline bytes\n"},
   // Rows of other types than the first are not stored as one table.
   {"rows of different types",
    {{bigint(1), text("n")}, {bigint(2), R"({"expression": "const", "value": {"type": ["Varchar"], "value": "m"}})"}},
    {"1 'n'", "2 'm'"},
    "a b\n1 n\n2 m\n"},
   {"no rows", {}, {}, "a b\n"},
};

// On both backends: the stored rows of constants keep every byte of their images, the last row's string bytes
// at the very end of them included.
TEST(TableConstructionTranslatorTest, RowsReachTheCallbackConsumerInOrder) {
   // The backend is the outer loop, so each case is compiled and run from scratch for the VM and
   // again for machine code.
   for (test::BackendKind backend : {test::BackendKind::VM, test::BackendKind::MachineCode})
      for (const Case& c : cases) {
         SCOPED_TRACE(std::string(c.name) + (backend == test::BackendKind::VM ? ", VM" : ", machine code"));
         std::vector<std::string> delivered;
         CallbackConsumer consumer([&](std::vector<norda::SqlValue> row) {
            std::string line;
            // An empty line marks the first value. This works because shown never returns an empty
            // string; even an empty text comes back as two quotes.
            for (const norda::SqlValue& value : row) line += (line.empty() ? "" : " ") + shown(value);
            delivered.push_back(line);
         });
         auto plan = test::planOf(test::valuesOf(c.rows), {"a", "b"});
         std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
         std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(*plan, *target, test::backendOf(backend));
         // The plan is destroyed before the query runs, so the compiled query has to own
         // everything it needs, the constants included. A pointer left into the plan would dangle
         // in both runs below.
         plan.reset();
         test::QueryRun run;
         run.run(*query);
         EXPECT_EQ(delivered, c.delivered);
         // With the callback consumer the query reports no result count at all, unlike the debug
         // consumer, which gives a number even for zero rows.
         EXPECT_FALSE(query->getResultCount());
         // The compiled code runs again with the same result.
         delivered.clear();
         run.run(*query);
         EXPECT_EQ(delivered, c.delivered);
      }
}

TEST(TableConstructionTranslatorTest, TheDebugConsumerPrintsTheRowsAndCountsThem) {
   for (const Case& c : cases) {
      // A silent consumer prints nothing, not even the header, but must still count the rows.
      for (bool silent : {false, true}) {
         SCOPED_TRACE(std::string(c.name) + (silent ? ", silent" : ""));
         DebugConsumer consumer(silent);
         auto plan = test::planOf(test::valuesOf(c.rows), {"a", "b"});
         std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
         std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(*plan, *target);
         test::QueryRun run;
         // Capturing starts after the compilation, so the comparison sees just what the run writes
         // to stderr.
         testing::internal::CaptureStderr();
         run.run(*query);
         std::string printed = testing::internal::GetCapturedStderr();
         EXPECT_EQ(printed, silent ? "" : c.printed);
         // The header line is not counted: the case without rows prints "a b" and still reports 0.
         EXPECT_EQ(query->getResultCount(), c.rows.size());
      }
   }
}

TEST(TableConstructionTranslatorTest, ARootWithoutColumnsPrintsAnEmptyLinePerRow) {
   auto values = test::planOf(test::valuesOf({{bigint(1), text("a")}, {bigint(2), text("b")}, {bigint(3), text("c")}}), {"a", "b"});
   // The helper's root is used just to build the VALUES list. Its input is moved under a new root
   // that reads no columns and has no names, and the emptied helper root is not used again.
   algebra::ExecutionTarget plan(std::move(values->getInput()), true, std::vector<const algebra::IU*>{}, {});
   DebugConsumer consumer(false);
   std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
   std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(plan, *target);
   test::QueryRun run;
   testing::internal::CaptureStderr();
   run.run(*query);
   // Three rows give exactly three newlines. A header line for the empty list of names would show
   // up as a fourth.
   EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n\n\n");
   EXPECT_EQ(query->getResultCount(), 3u);
}

TEST(TableConstructionTranslatorTest, ARootThatProducesNoRowsOnlyCountsThem) {
   DebugConsumer consumer(false);
   // The last argument makes a root that does not produce its rows. The header is still printed
   // and both rows are counted, but no row line follows.
   auto plan = test::planOf(test::valuesOf({{bigint(1), text("a")}, {bigint(2), text("b")}}), {"a", "b"}, false);
   std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
   std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(*plan, *target);
   test::QueryRun run;
   testing::internal::CaptureStderr();
   run.run(*query);
   EXPECT_EQ(testing::internal::GetCapturedStderr(), "a b\n");
   EXPECT_EQ(query->getResultCount(), 2u);
}

TEST(TableConstructionTranslatorTest, AConstantThatFailsRaisesItsErrorWhenItsRowIsReached) {
   // One row takes the single-row shape and two rows take the row loop, so the error is raised
   // from both.
   for (size_t rows : {1, 2}) {
      SCOPED_TRACE(rows);
      std::vector<std::pair<std::string, std::string>> values(rows, {bigint(5), text("v")});
      auto plan = test::planOf(test::valuesOf(values), {"a", "b"});
      auto& construction = static_cast<algebra::TableConstruction&>(*plan->getInput());
      // The constant is swapped for a failing expression in the finished plan, in the second
      // column of the last row. Compiling must still succeed; the error is expected from the run
      // alone.
      construction.getRows().back()[1] = std::make_unique<algebra::ErrorExpression>(
         Type(TypeTag::Varchar, true), RuntimeException(makeSqlstate("22012"), LocalizedString("norda/test", "division by zero")));
      size_t delivered = 0;
      CallbackConsumer consumer([&](std::vector<norda::SqlValue>) { ++delivered; });
      std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
      std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(*plan, *target);
      test::QueryRun run;
      EXPECT_EQ(ir::test::sqlstateOf([&] { run.run(*query); }), "22012");
      // The rows before the failing one were delivered.
      EXPECT_EQ(delivered, rows - 1);
   }
}

// A serial pipeline started directly by its start function stops before its first row once the query is canceled,
// on both backends; the same query runs when it is not.
TEST(TableConstructionTranslatorTest, ACanceledQuerysSerialPipelineDoesNotStart) {
   for (test::BackendKind backend : {test::BackendKind::VM, test::BackendKind::MachineCode})
      for (bool canceled : {false, true}) {
         SCOPED_TRACE(std::string(canceled ? "canceled" : "running") + (backend == test::BackendKind::VM ? ", VM" : ", machine code"));
         auto plan = test::planOf(test::valuesOf({{bigint(1), text("x")}, {bigint(2), text("y")}}), {"a", "b"});
         size_t delivered = 0;
         CallbackConsumer consumer([&](std::vector<norda::SqlValue>) { ++delivered; });
         std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
         std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(*plan, *target, test::backendOf(backend));
         test::QueryRun run;
         if (canceled) {
            // The cancellation is set before the run begins, so the check at the start of the
            // pipeline has to notice it. SQLSTATE 57014 is the code for a canceled query.
            run.resources.cancel();
            EXPECT_EQ(ir::test::sqlstateOf([&] { run.run(*query); }), "57014");
         } else {
            run.run(*query);
         }
         // Zero deliveries show that the pipeline stopped ahead of its first row, not between the
         // two.
         EXPECT_EQ(delivered, canceled ? 0u : 2u);
      }
}

// With an input, every shape of rows is produced again for each input tuple, and the rows may read its columns.
TEST(TableConstructionTranslatorTest, AValuesListWithAnInputProducesItsRowsForEachInputTuple) {
   const std::string column = R"({"expression": "iuref", "iu": "a"})";
   // Each string is the single expression of a one-column row. The input below has two tuples with
   // a = 1 and a = 3, and the whole list is repeated per tuple: the rows {a, 10} give 1, 10 and
   // then 3, 10. An empty list delivers nothing, however many tuples come in.
   const struct {
      const char* name;
      std::vector<std::string> rows;
      std::vector<std::string> delivered;
   } shapes[] = {
      {"one row", {column}, {"1", "3"}},
      {"constant rows", {bigint(2), bigint(5)}, {"2", "5", "2", "5"}},
      {"rows reading the input", {column, bigint(10)}, {"1", "10", "3", "10"}},
      {"no rows", {}, {}},
   };
   for (const auto& shape : shapes) {
      SCOPED_TRACE(shape.name);
      std::string rows;
      // Each expression is wrapped in an array of its own, so two expressions become two rows and
      // not one row of two columns. The outer brackets are added with the plan text.
      for (const std::string& row : shape.rows) rows += (rows.empty() ? "[" : ", [") + row + "]";
      std::string plan = R"({"operator": "tableconstruction", "input": )" + test::valuesOf({{bigint(1), text("a")}, {bigint(3), text("b")}}) +
                         R"(, "output": [["c", ["BigInt"]]], "values": [)" + rows + "]}";
      std::unique_ptr<algebra::Operator> tree = algebra::PlanReader(nullptr).readPlan(plan);
      // The output column is looked up before the tree is moved into the root, since the tree
      // pointer is null afterwards. The column pointer stays valid because the move hands over the
      // operator without relocating it.
      std::vector<const algebra::IU*> result{static_cast<algebra::TableConstruction&>(*tree).getOutput()[0].get()};
      algebra::ExecutionTarget target(std::move(tree), true, std::move(result), {"c"});
      std::vector<std::string> delivered;
      CallbackConsumer consumer([&](std::vector<norda::SqlValue> row) { delivered.push_back(shown(row[0])); });
      std::unique_ptr<ExecutionTarget> executionTarget = consumer.createExecutionTarget({});
      std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(target, *executionTarget);
      test::QueryRun run;
      run.run(*query);
      EXPECT_EQ(delivered, shape.delivered);
   }
}

TEST(TableConstructionTranslatorTest, TheQuerysPipelineRunsThroughItsPlanWhichLogsIt) {
   norda::test::LogCapture capture;
   norda::test::ScopedSetting<bool> logged(logPipelines, true);
   auto plan = test::planOf(test::valuesOf({{test::bigint(1), test::text("x")}, {test::bigint(2), test::nullText()}}), {"a", "b"});
   std::vector<std::string> rows;
   CallbackConsumer consumer([&](std::vector<norda::SqlValue> row) { rows.push_back(shown(row[0])); });
   std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
   std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(*plan, *target);
   test::QueryRun run;
   run.run(*query);
   EXPECT_EQ(rows, (std::vector<std::string>{"1", "2"}));
   auto begin = capture.only("pipeline-begin");
   auto end = capture.only("pipeline-end");
   // The begin and end records must agree on the pipeline's id, name and parallel flag, so one
   // loop checks both. The name lists the operators from the source of the rows to the root.
   for (const JSONNode* record : {begin.get(), end.get()}) {
      const JSONNode& value = record->findChild("v");
      EXPECT_EQ(value.findChild("pipeline-id").readInt(), 0);
      EXPECT_EQ(value.findChild("pipeline-name").readString(), "tableconstruction --> executiontarget");
      EXPECT_FALSE(value.findChild("parallel").readBool());
   }
   // The elapsed time is read from the end record alone. It varies from run to run, so the check
   // merely rules out a negative value.
   EXPECT_GE(end->findChild("v").findChild("elapsed").readDouble(), 0.0);
}

TEST(TableConstructionTranslatorTest, TheSessionAsksForTheLogOfThePipelineDependencies) {
   norda::test::LogCapture capture;
   test::QueryRun run;
   // The compile calls below are given no session. Making this run's transaction current ties them
   // to the session whose setting is overridden further down.
   norda::test::CurrentTransaction current(run.transaction);
   CallbackConsumer consumer([](std::vector<norda::SqlValue>) {});
   std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
   auto plan = test::planOf(test::valuesOf({{bigint(1), text("x")}}), {"a", "b"});
   // The query is compiled and dropped without being run, so a dependency record can come from
   // compilation alone. This first compile, before the override, must leave none.
   CompiledQuery::compile(*plan, *target);
   EXPECT_TRUE(capture.records("pipeline-dependency-graph").empty());
   run.session.setGlobalSettingOverride(logPipelineDependencies, "true");
   CompiledQuery::compile(*plan, *target);
   auto record = capture.only("pipeline-dependency-graph");
   const JSONNode* nodes = record->findChild("v").findChild("nodes").firstChild.get();
   // This has to be an assertion that ends the test, because the lines after it dereference the
   // first node. The missing sibling then shows that the graph has a single pipeline.
   ASSERT_TRUE(nodes);
   EXPECT_FALSE(nodes->nextSibling);
   const JSONNode& node = *nodes;
   EXPECT_EQ(node.findChild("id").readInt(), 0);
   EXPECT_EQ(node.findChild("type").readString(), "Normal");
   EXPECT_EQ(node.findChild("name").readString(), "tableconstruction --> executiontarget");
   // The only pipeline has nothing to wait for, so its list of dependencies is empty.
   EXPECT_FALSE(node.findChild("dependencies").firstChild);
   EXPECT_EQ(record->findChild("sess").readString(), "7");
}

}
}
