// Tests of what plan construction reports: the durations of its phases where compiling took the threshold at
// least (also when it failed), the measurements of the code where the session asks for them, and the plan
// printed where show_plan is set; and that the latches it is given are taken once and held to its end.
#include "cts/codegen/backend/CodeMetrics.hpp"
#include "cts/codegen/querycompilation/CompiledQuery.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "cts/codegen/querycompilation/ShowPlan.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/statement/Statement.hpp"
#include "test/cts/codegen/querycompilation/QueryRunSupport.hpp"
#include "test/infra/parallel/CurrentTransaction.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/ir/IRTestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

// The keys of a record's value, in their order.
std::vector<std::string> keysOf(const JSONNode& record) {
   std::vector<std::string> keys;
   // Members hang in a linked list, so following nextSibling yields the keys in the order they
   // appear in the record; a "v" without members gives an empty vector.
   for (const JSONNode* member = record.findChild("v").firstChild.get(); member; member = member->nextSibling.get()) keys.push_back(member->key);
   return keys;
}

// Compared with the record key by key, so both the names and their order matter: a phase that is
// added, renamed or moved in plan construction has to change here too.
const std::vector<std::string> phases{"acquire-locks",                "prepare-translators",          "declare-query-state",     "construct-helper-functions",
                                      "declare-pipeline-dependencies", "produce-execution-graph", "initialize-functions",
                                      "tag-functions",                 "introduce-local-thread-state", "codegen",
                                      "resolve-function-tags",         "pick-execution-plan"};

TEST(PlanConstructionLogTest, ACompilationAtTheThresholdLogsItsPhasesInOrder) {
   norda::test::LogCapture capture;
   test::QueryRun run;
   norda::test::CurrentTransaction current(run.transaction);
   CallbackConsumer consumer([](std::vector<norda::SqlValue>) {});
   std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
   auto plan = test::planOf(test::valuesOf({{test::bigint(1), test::text("x")}}), {"a", "b"});
   {
      // No compilation here takes an hour, so this one stays under the threshold and leaves no
      // record. The block ends the setting before the next one is made.
      norda::test::ScopedSetting<std::chrono::milliseconds> never(compilationSlowThreshold, std::chrono::hours(1));
      CompiledQuery::compile(*plan, *target);
      EXPECT_TRUE(capture.records("compilation-slow").empty());
   }
   norda::test::ScopedSetting<std::chrono::milliseconds> always(compilationSlowThreshold, std::chrono::milliseconds(0));
   CompiledQuery::compile(*plan, *target);
   // Only the second compilation may have left a record, the first having stayed below its
   // threshold.
   auto record = capture.only("compilation-slow");
   std::vector<std::string> expected = phases;
   expected.insert(expected.end(), {"spooling", "elapsed"});
   EXPECT_EQ(keysOf(*record), expected);
   EXPECT_EQ(record->findChild("sev").readString(), "info");
   // Durations differ from run to run, so only their sign is checked; a phase too short to measure
   // may read 0.
   for (const std::string& phase : phases) EXPECT_GE(record->findChild("v").findChild(phase).readDouble(), 0.0) << phase;
   EXPECT_FALSE(record->findChild("v").findChild("spooling").readBool());
   // The statement the query is compiled for is named after the phases.
   const uint64_t statement = Statement::reserveId();
   CompiledQuery::compile(*plan, *target, nullptr, nullptr, statement);
   // The capture keeps what it has already returned, so the record of the previous compilation is
   // still there and the new one comes last.
   std::vector<std::unique_ptr<JSONNode>> records = capture.records("compilation-slow");
   ASSERT_EQ(records.size(), 2u);
   record = std::move(records.back());
   // Two places before the end is the spot between the last phase and "spooling": with 12 phases
   // and 2 trailing keys, the id goes to index 12.
   expected.insert(expected.end() - 2, "statement-id");
   EXPECT_EQ(keysOf(*record), expected);
   EXPECT_EQ(record->findChild("v").findChild("statement-id").readInt(), static_cast<int64_t>(statement));
   EXPECT_GT(Statement::reserveId(), statement);
}

TEST(PlanConstructionLogTest, AFailedCompilationLogsThePhasesBeforeItsError) {
   norda::test::LogCapture capture;
   norda::test::ScopedSetting<std::chrono::milliseconds> always(compilationSlowThreshold, std::chrono::milliseconds(0));
   // A grouping without input is refused while its translators are created.
   auto plan = test::planOf(R"({"operator": "groupby", "behavior": "static", "values": [], "aggregates": [)"
                            R"({"source": 4294967295, "operation": {"aggregate": "count"}, "iu": ["rows", ["BigInt"]]}]})",
                            {"rows"});
   DebugConsumer consumer(true);
   std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
   // sqlstateOf runs the lambda and gives the SQLSTATE of the error it raises; 0A000 is the SQL
   // standard's code for a feature that is not supported.
   EXPECT_EQ(ir::test::sqlstateOf([&] { CompiledQuery::compile(*plan, *target); }), "0A000");
   auto record = capture.only("compilation-slow");
   // The error comes up inside "prepare-translators", so that phase is missing, along with the
   // later ones and "spooling". "acquire-locks" is reported even though no acquisition was passed,
   // and "elapsed" still closes the record.
   EXPECT_EQ(keysOf(*record), (std::vector<std::string>{"acquire-locks", "elapsed"}));
}

// The acquisition runs once, before anything is translated, and what it returned is released by the time
// compile returns or fails.
TEST(PlanConstructionLogTest, TheLatchesAreTakenOnceAndReleasedWhenTheCompilationEnds) {
   test::QueryRun run;
   norda::test::CurrentTransaction current(run.transaction);
   struct Case {
      std::string plan;
      std::vector<std::string> columns;
      const char* sqlstate;
   };
   // An empty sqlstate marks a plan that has to compile. The two cases cover both ways out of
   // compile, the normal return and the error.
   const Case cases[] = {
      {test::valuesOf({{test::bigint(1), test::text("x")}}), {"a", "b"}, ""},
      // A grouping without input is refused while its translators are created.
      {R"({"operator": "groupby", "behavior": "static", "values": [], "aggregates": [)"
       R"({"source": 4294967295, "operation": {"aggregate": "count"}, "iu": ["rows", ["BigInt"]]}]})",
         {"rows"}, "0A000"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.plan);
      auto plan = test::planOf(c.plan, c.columns);
      DebugConsumer consumer(true);
      std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
      int taken = 0;
      // A weak pointer watches the latches without keeping them alive, so it can tell when compile
      // lets go of them.
      std::weak_ptr<void> held;
      // Any object will do for the latches, since compile sees them only as shared_ptr<void>. The
      // local pointer ends with the lambda, which leaves the returned one as the only owner.
      CompiledQuery::LockAcquisition acquire = [&]() -> std::shared_ptr<void> {
         ++taken;
         auto latches = std::make_shared<int>(0);
         held = latches;
         return latches;
      };
      auto compile = [&] { CompiledQuery::compile(*plan, *target, nullptr, nullptr, 0, acquire); };
      // The first character of "" is the terminating zero, so the plan that expects no error takes
      // the else branch.
      if (*c.sqlstate)
         EXPECT_EQ(ir::test::sqlstateOf(compile), c.sqlstate);
      else
         compile();
      // Needed beside the next check: if acquire were never called, held would be empty and would
      // count as expired as well.
      EXPECT_EQ(taken, 1);
      EXPECT_TRUE(held.expired());
   }
}

TEST(PlanConstructionLogTest, TheSessionAsksForTheCodeMetrics) {
   norda::test::LogCapture capture;
   test::QueryRun run;
   norda::test::CurrentTransaction current(run.transaction);
   CallbackConsumer consumer([](std::vector<norda::SqlValue>) {});
   std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
   auto plan = test::planOf(test::valuesOf({{test::bigint(1), test::text("x")}, {test::bigint(2), test::nullText()}}), {"a", "b"});
   CodeMetrics metrics;
   // Measurements are collected here, but the session has not asked for them yet, so nothing is
   // logged.
   CompiledQuery::compile(*plan, *target, nullptr, &metrics);
   EXPECT_TRUE(capture.records("code-metrics").empty());
   run.session.setGlobalSettingOverride(logCodeMetrics, "true");
   // Without measurements there is nothing to log.
   CompiledQuery::compile(*plan, *target);
   EXPECT_TRUE(capture.records("code-metrics").empty());
   CompiledQuery::compile(*plan, *target, nullptr, &metrics);
   auto record = capture.only("code-metrics");
   EXPECT_EQ(record->findChild("sev").readString(), "trace");
   const std::vector<std::string> expected{"cardinality",
                                           "leaf-cardinality",
                                           "costs",
                                           "has-operator-requesting-compilation",
                                           "module-size-bytes",
                                           "num-functions",
                                           "num-basic-blocks",
                                           "num-instructions",
                                           "max-basic-blocks-per-function",
                                           "max-instructions-per-function",
                                           "max-instructions-per-basic-block",
                                           "codegen-time"};
   EXPECT_EQ(keysOf(*record), expected);
   EXPECT_EQ(record->findChild("v").findChild("num-instructions").readInt(), static_cast<int64_t>(metrics.statistics.instructions));
   EXPECT_GE(record->findChild("v").findChild("codegen-time").readDouble(), 0.0);
}

TEST(PlanConstructionLogTest, ShowPlanTextsNeverFail) {
   using Verbosity = algebra::PlanWriter::Verbosity;
   const VerbositySettingInterpreter interpreter;
   // Only "t" and "terse" in lower case name a verbosity; other text is read as a number, with
   // leading blanks, a sign and trailing characters tolerated. 2 gives Detailed and 3 or more
   // Verbose, while lower numbers and text without a number fall to Overview: " +3" is Verbose,
   // "2x" Detailed, "-5" and "T" Overview.
   const std::pair<const char*, Verbosity> cases[] = {
      {"t", Verbosity::Terse},        {"terse", Verbosity::Terse},     {"2", Verbosity::Detailed},    {"3", Verbosity::Verbose},
      {"7", Verbosity::Verbose},      {" +3", Verbosity::Verbose},     {"0", Verbosity::Overview},    {"1", Verbosity::Overview},
      {"x", Verbosity::Overview},     {"", Verbosity::Overview},       {"-5", Verbosity::Overview},   {"T", Verbosity::Overview},
      {"2x", Verbosity::Detailed},
   };
   for (const auto& [text, expected] : cases) {
      auto result = interpreter.interpret(text);
      ASSERT_TRUE(result.isSuccess()) << text;
      EXPECT_EQ(result.value, expected) << "'" << text << "'";
   }
   // Writing picks one spelling per verbosity, "t" rather than "terse" and "1" rather than "0",
   // and reading that spelling back has to give the same value.
   const std::pair<Verbosity, const char*> written[] = {
      {Verbosity::Verbose, "3"}, {Verbosity::Detailed, "2"}, {Verbosity::Terse, "t"}, {Verbosity::Overview, "1"}};
   for (const auto& [value, text] : written) {
      EXPECT_EQ(interpreter.toString(value), text);
      EXPECT_EQ(interpreter.interpret(text).value, value) << text;
   }
}

TEST(PlanConstructionLogTest, APlanIsPrintedOnlyWhereShowPlanIsSet) {
   CallbackConsumer consumer([](std::vector<norda::SqlValue>) {});
   std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
   auto plan = test::planOf(test::valuesOf({{test::bigint(1), test::text("x")}}), {"a", "b"});
   // Capturing has to begin before compile and ends with GetCapturedStderr, so each compilation
   // gets a capture of its own.
   testing::internal::CaptureStderr();
   CompiledQuery::compile(*plan, *target);
   EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
   // Set to its default value, overview, it prints too.
   for (auto verbosity : {algebra::PlanWriter::Verbosity::Overview, algebra::PlanWriter::Verbosity::Verbose}) {
      norda::test::ScopedSetting<algebra::PlanWriter::Verbosity> shown(showPlan, verbosity);
      LeanStringStream<256> expected;
      // The expected text comes from the plan writer itself, at the same verbosity, so the test
      // does not depend on how a plan is laid out.
      algebra::writePlan(expected, *plan, nullptr, verbosity);
      testing::internal::CaptureStderr();
      CompiledQuery::compile(*plan, *target);
      // The whole of stderr is compared: the plan once, followed by a newline that the writer does
      // not add itself.
      EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(expected.view()) + "\n");
   }
}

}
}
