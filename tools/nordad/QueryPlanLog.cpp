// Writing the plans of compiled statements and of troublesome queries into the log, the plan as JSON inside the record.
#include "tools/nordad/QueryPlanLog.hpp"

#include "tools/nordad/ConnectionSettings.hpp"
#include "tools/nordad/QueryRecord.hpp"

#include "cts/compiler/Compiler.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/Setting.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/statement/Statement.hpp"

#include <cmath>
#include <string>

namespace server {

// Writes plans into the log as JSON nested in the record. Both writing functions test the
// session's setting before they ask for the plan text, so a switched-off setting costs no plan,
// and they open a record only for a plan that is not empty. logSlowQueryPlan merely puts a time
// test in front of logTroublesomeQueryPlan.
void logCompiledQueryPlan(const norda::Session& session, const norda::Statement& statement,
   const norda::logging::LogContext& context) {
   if (!norda::Session::getBoolSetting(&session, norda::logQueryPlans)) return;
   std::string plan = statement.getPlanText();
   if (plan.empty()) return;
   norda::logging::Log log(norda::logging::Level::info, "query-plan", std::nullopt, &context);
   if (!log.active) return;
   log.writer().objectEntry("statement-id");
   log.writer().uintValue(statement.getId());
   log.writer().objectEntry("plan");
   // The text is handed over as JSON, not as a string to be quoted, so it has to be well formed by
   // itself.
   log.writer().jsonValue(plan.data(), plan.size());
}

void logTroublesomeQueryPlan(const char* key, const norda::Session& session, const QueryBase& record,
   const norda::logging::LogContext& context) {
   if (!norda::Session::getBoolSetting(&session, norda::logTroublesomeQueryPlans)) return;
   std::string plan = record.getPlanText();
   if (plan.empty()) return;
   norda::logging::Log log(norda::logging::Level::info, key, std::nullopt, &context);
   if (!log.active) return;
   log.writer().objectEntry("plan");
   log.writer().jsonValue(plan.data(), plan.size());
}

void logSlowQueryPlan(const norda::Session& session, const QueryBase& record, const norda::logging::LogContext& context) {
   std::optional<double> executionTime = record.getExecutionTime();
   // A record without an execution time is not slow, whatever the threshold.
   if (!executionTime) return;
   auto threshold = norda::Session::getDurationSetting(&session, norda::troublesomeQueryExecutionThreshold);
   // A time equal to the threshold counts as slow: with 100, a time of 99.9 floors to 99 and is
   // passed over, while 100.0 is logged.
   if (std::floor(*executionTime) < static_cast<double>(threshold.count())) return;
   logTroublesomeQueryPlan("query-plan-slow", session, record, context);
}

}
