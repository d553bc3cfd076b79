// Tests of the plan records of troublesome queries: when a slow query's plan is written, and that the plan is JSON inside the record.
#include "tools/nordad/QueryPlanLog.hpp"

#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include "infra/util/JSONNode.hpp"
#include "cts/compiler/Compiler.hpp"
#include "rts/statement/Statement.hpp"
#include "tools/nordad/ConnectionSettings.hpp"
#include "tools/nordad/QueryRecord.hpp"

#include <gtest/gtest.h>

namespace server::test {
namespace {

// A statement with a plan, as compiled queries have.
class PlannedStatement final : public norda::Statement {
   public:
   explicit PlannedStatement(std::string plan) : plan(std::move(plan)) {}
   uint64_t execute(norda::TransactionBase&, norda::ExecutionInputInfo&) override { return 0; }
   norda::StatementKind getKindCode() const override { return norda::StatementKind::Select; }
   bool allowsSpooling() const override { return true; }
   LatchRequirements getLatchRequirements() const override { return {}; }
   // An empty text stands for a statement without a plan, for which no record may be written.
   std::string getPlanText() const override { return plan; }

   private:
   std::string plan;
};

struct SlowCase {
   const char* name;
   // Without a value the query record gets no executionStatistics at all, which differs from a
   // time of 0.
   std::optional<double> executionMs;
   std::string plan;
   bool logPlans;
   bool written;
};

class SlowQueryPlans : public testing::TestWithParam<SlowCase> {};

TEST_P(SlowQueryPlans, AreWrittenFromTheThresholdOnWhenThereIsAPlan) {
   const SlowCase& slow = GetParam();
   norda::test::LogCapture capture;
   norda::test::ScopedSetting<bool> logPlans(norda::logTroublesomeQueryPlans, slow.logPlans);
   norda::test::ConfigurationSession session;
   Query record{std::string("SELECT 1")};
   record.statement = std::make_unique<PlannedStatement>(slow.plan);
   // The last member is the execution time in milliseconds, the one the threshold is compared
   // with.
   if (slow.executionMs) record.executionStatistics = ExecutionStatistics{1, 0, 0, *slow.executionMs};
   logSlowQueryPlan(session, record, session.context);
   auto records = capture.records("query-plan-slow");
   // This must be an ASSERT, because records[0] is read next and would be out of range if nothing
   // was written.
   ASSERT_EQ(records.size(), slow.written ? 1u : 0u);
   if (slow.written) {
      // The lookup of op below plan works only if the plan was embedded as a JSON object; a quoted
      // string would have no such child.
      EXPECT_EQ(records[0]->findChild("v").findChild("plan").findChild("op").readString(), "tablescan");
   }
}

// The threshold of 10000 ms is inclusive. A time of 9999.9 ms stays below it, so the time must not
// be rounded up before the comparison. The two cases with 20000 ms are well above it, which leaves
// the missing plan or the disabled setting as the reason for writing nothing.
INSTANTIATE_TEST_SUITE_P(QueryPlanLog, SlowQueryPlans,
   testing::Values(SlowCase{"AtTheThreshold", 10000.0, R"({"op": "tablescan"})", true, true},
      SlowCase{"JustBelowInWholeMilliseconds", 9999.9, R"({"op": "tablescan"})", true, false},
      SlowCase{"WithoutExecutionTime", std::nullopt, R"({"op": "tablescan"})", true, false},
      SlowCase{"WithoutPlan", 20000.0, "", true, false},
      SlowCase{"PlansNotLogged", 20000.0, R"({"op": "tablescan"})", false, false}),
   [](const auto& info) { return std::string(info.param.name); });

TEST(QueryPlanLog, ACompiledStatementWritesItsPlanWhilePlansAreLogged) {
   struct Case {
      bool logPlans;
      std::string plan;
      bool written;
   };
   // Both conditions are needed: the first case has the setting and a plan, the second lacks the
   // setting and the third lacks the plan.
   for (const Case& c : {Case{true, R"({"op": "tablescan"})", true}, Case{false, R"({"op": "tablescan"})", false},
           Case{true, "", false}}) {
      // Capture, setting and session are made anew in each round, so a record from one case is not
      // counted in the next.
      norda::test::LogCapture capture;
      norda::test::ScopedSetting<bool> logPlans(norda::logQueryPlans, c.logPlans);
      norda::test::ConfigurationSession session;
      PlannedStatement statement(c.plan);
      logCompiledQueryPlan(session, statement, session.context);
      auto records = capture.records("query-plan");
      ASSERT_EQ(records.size(), c.written ? 1u : 0u) << c.logPlans << " " << c.plan;
      if (!c.written) continue;
      EXPECT_EQ(records[0]->findChild("v").findChild("plan").findChild("op").readString(), "tablescan");
      // The record carries the id of the statement, which ties the plan to other mentions of the
      // same statement.
      EXPECT_EQ(records[0]->findChild("v").findChild("statement-id").readInt(), static_cast<int64_t>(statement.getId()));
   }
}

TEST(QueryPlanLog, ACanceledQueryWritesItsPlanWhateverItsTime) {
   norda::test::LogCapture capture;
   norda::test::ConfigurationSession session;
   Query record{std::string("SELECT 1")};
   record.statement = std::make_unique<PlannedStatement>(R"({"op": "tablescan"})");
   // The record has no executionStatistics, a state in which logSlowQueryPlan writes nothing. This
   // function does not ask for a time, and it takes the name of the log record from its caller.
   logTroublesomeQueryPlan("query-plan-canceled", session, record, session.context);
   EXPECT_EQ(capture.only("query-plan-canceled")->findChild("v").findChild("plan").findChild("op").readString(), "tablescan");
}

}
}
