// The spooling fallback of a client connection: a statement that ran out of memory before it sent any row runs once more with operators that spool to disk.
#include "tools/nordad/ClientConnection.hpp"

#include "cts/compiler/CompilationOptions.hpp"
#include "infra/osdep/Timestamp.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LogEntries.hpp"
#include "infra/util/Setting.hpp"
#include "rts/runtime/session/GlobalInfrastructure.hpp"
#include "rts/statement/Statement.hpp"
#include "tools/nordad/ConnectionSettings.hpp"
#include "tools/nordad/LibpqConsumer.hpp"
#include "tools/nordad/QueryPlanLog.hpp"

namespace server {

namespace {

using norda::logging::Level;
using norda::logging::Log;

// Spooling stays on for the second run only, whichever way it ends.
class SpoolingOperatorsScope {
   public:
   // The session is held by reference and must outlive the scope. The setting has to be on before
   // the statement is compiled again.
   explicit SpoolingOperatorsScope(norda::Session& session) : session(session) {
      session.setParameter("use_spooling_operators", {"1"});
   }
   // Writes a plain 0 instead of the earlier value. That is right because
   // shouldUseSpoolingFallback agrees to a second run only while the setting is off.
   ~SpoolingOperatorsScope() { session.setParameter("use_spooling_operators", {"0"}); }
   // A copy would switch the setting off when it ends, while the first scope is still in use.
   SpoolingOperatorsScope(const SpoolingOperatorsScope&) = delete;
   SpoolingOperatorsScope& operator=(const SpoolingOperatorsScope&) = delete;

   private:
   norda::Session& session;
};

}

// 53200 is PostgreSQL's out_of_memory; the other two states are treated the same way.
bool ClientConnection::isMemoryShortage(const norda::RuntimeException& error) {
   return error.state == norda::makeSqlstate("53200") || error.state == norda::makeSqlstate("53S02") ||
      error.state == norda::makeSqlstate("53S03");
}

// The four conditions are evaluated up front, without short-circuit, so that the verbose record
// can show each of them.
bool ClientConnection::shouldUseSpoolingFallback(const norda::Statement& statement) {
   bool fallbackOn = norda::useSpoolingFallback.get();
   bool spoolingNotUsed = !session.getUseSpoolingOperators();
   bool allows = statement.allowsSpooling();
   // A row may already have reached the client once the result pipeline has started.
   bool noRowSent = !session.getLastPipelineReached();
   if (norda::Session::getBoolSetting(&session, norda::logSpoolingFallbackVerbose)) {
      Log log(Level::info, "spooling-fallback-check", std::nullopt, &getLogContext());
      if (log.active) {
         writeEntry(log, "spooling-use-fallback", fallbackOn);
         writeEntry(log, "spooling-not-used", spoolingNotUsed);
         writeEntry(log, "statement-allows-spooling", allows);
         writeEntry(log, "last-pipeline-not-reached", noRowSent);
         log.writer().objectEntry("statement-id");
         log.writer().uintValue(statement.getId());
      }
   }
   return fallbackOn && spoolingNotUsed && allows && noRowSent;
}

// Expects that shouldUseSpoolingFallback agreed. Returns what executeQuery returns, or false if
// checkTransactionState stops the run.
bool ClientConnection::runWithSpoolingFallback(SerialLock& lock, Query& record) {
   // Comes before the new compilation, while the record still describes the run that failed.
   logTroublesomeQueryPlan("query-plan-spooling", session, record, getLogContext());
   {
      Log log(Level::info, "spooling-fallback", std::nullopt, &getLogContext());
      if (log.active) {
         log.writer().objectEntry("statement-id");
         log.writer().uintValue(record.statement->getId());
         log.writer().objectEntry("elapsed-in-memory");
         log.writer().doubleValue(record.start ? norda::Timestamp::now().delta(*record.start) / 1000.0 : 0.0);
         writeExecutionStatistics(log.writer(), record.getExecutionTime(), record.getCpuTime());
         log.writer().objectEntry("query-trunc");
         writeQueryText(log.writer(), record, true);
      }
   }
   SpoolingOperatorsScope spooling(session);
   // Restarts the clock for the second run. The log block above must come first, as it reports the
   // time of the failed attempt from the old start.
   record.start = norda::Timestamp::now();
   startStatement();
   norda::CompilationOptions options(session.getGlobalInfrastructure().getPlanCache(), compilationFlags());
   options.consumer = std::make_unique<LibpqConsumer>();
   // The setting works through the compiled operators, so the statement is compiled anew; running
   // the old code once more would need the same memory.
   compileQuery(lock, record, options);
   if (checkTransactionState(lock, record)) return false;
   return executeQuery(lock, record);
}

}
