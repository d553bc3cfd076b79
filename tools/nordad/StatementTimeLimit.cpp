// Arming a statement's time limit and naming it in the statement's error.
#include "tools/nordad/StatementTimeLimit.hpp"

#include "infra/parallel/Transaction.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/query/QueryTask.hpp"
#include "rts/runtime/session/Session.hpp"

#include <any>

namespace server {

namespace {

constexpr const char* modulePath = "tools/nordad/ClientConnection";
// The level of a cancellation by the server itself.
constexpr uint8_t canceledBySystem = 2;

}

StatementTimeLimit::StatementTimeLimit(const norda::Session& session, norda::TransactionBase& transaction) {
   std::chrono::milliseconds statement = session.getStatementTimeout();
   auto total = std::any_cast<std::chrono::milliseconds>(session.getSettingValue(norda::queryTotalTimeLimit));
   // The total time of all threads is at least the wall-clock time, so a statement is never
   // ended before its total time would have ended it; parallel work meets its own check earlier.
   if (statement.count() <= 0 && total.count() <= 0) return;
   byStatementTimeout = statement.count() > 0 && (total.count() <= 0 || statement <= total);
   std::chrono::milliseconds limit = byStatementTimeout ? statement : total;
   deadline = std::make_unique<norda::StatementDeadline>(norda::StatementDeadline::Clock::now() + limit, [&transaction] {
      transaction.setCanceledState(canceledBySystem);
      // A producer waiting for the client wakes and meets the cancellation.
      if (transaction.errorCallback) transaction.errorCallback();
   });
}

StatementTimeLimit::~StatementTimeLimit() = default;

void StatementTimeLimit::rethrowAsTimeout(const norda::RuntimeException& error) const {
   if (!deadline || error.state != norda::makeSqlstate("57014") || !deadline->fired()) return;
   throw norda::RuntimeException(norda::makeSqlstate("57014"),
      norda::LocalizedString(modulePath, byStatementTimeout ? "canceling statement due to statement timeout"
                                                            : "canceling statement due to query_total_time_limit"));
}

}
