// The plan records of compiled statements and of troublesome queries: slow ones, canceled ones and those run
// again with spooling operators.
#pragma once

namespace norda {
class Session;
class Statement;
namespace logging {
struct LogContext;
}
}

namespace server {

class QueryBase;

// "query-plan" with the statement's id and plan when the session's log_query_plans is on and the
// statement has a plan.
void logCompiledQueryPlan(const norda::Session& session, const norda::Statement& statement,
   const norda::logging::LogContext& context);

// "query-plan-slow" when the record's execution took at least the session's
// troublesome_query_execution_threshold, log_troublesome_query_plans is on and its statement
// has a plan.
void logSlowQueryPlan(const norda::Session& session, const QueryBase& record, const norda::logging::LogContext& context);
// The record of the key ("query-plan-canceled", "query-plan-spooling") when
// log_troublesome_query_plans is on and the statement has a plan.
void logTroublesomeQueryPlan(const char* key, const norda::Session& session, const QueryBase& record,
   const norda::logging::LogContext& context);

}
