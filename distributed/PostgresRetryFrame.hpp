// The retry loop that every statement sequence of the PostgreSQL cluster state directory runs in.
#pragma once

#include "distributed/PostgresClusterStateDirectory.hpp"
#include "distributed/PostgresFaultInjection.hpp"
#include "infra/net/ServerShutdownHandler.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <boost/format.hpp>

#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace norda::distributed {

inline constexpr const char* postgresDirectoryModule = "norda/distributed/PostgresClusterStateDirectory";

// The text of a template whose %1%, %2%, ... take the arguments in order.
template <typename... Arguments>
std::string formatStatement(const char* text, const Arguments&... arguments) {
   // The arguments go in as they print, without quoting. Boost.Format throws when their number
   // differs from the placeholders, and it does not expand placeholders that occur inside an
   // argument.
   boost::format format(text);
   (format % ... % arguments);
   return format.str();
}

inline void logLeaseExpired(const char* message) {
   logging::Log log(logging::Level::error, "cluster-lease-expired");
   if (!log.active) return;
   log.writer().objectEntry("msg");
   log.writer().stringValue(message);
}

// An operation that sends one statement built on the attempt's connection; its result is always true.
class StatementOperation final : public PostgresClusterStateDirectory::RetryableOperation<bool> {
   public:
   StatementOperation(PostgresClusterStateDirectory* directory, const char* name,
      std::function<std::string(PostgresClusterStateDirectory::Connection&)> statement)
      : RetryableOperation(directory), name(name), statement(std::move(statement)) {}

   protected:
   bool execute(PostgresClusterStateDirectory::Connection& connection) override {
      // The text is built anew on each attempt because a retry may run on a different connection,
      // and escaping depends on the connection in use.
      connection.exec(statement(connection));
      return true;
   }
   void describe(logging::Log& log) override {
      log.writer().objectEntry("operation");
      log.writer().stringValue(name);
   }

   private:
   // Only the pointer is kept, so the name has to outlive the operation, as a string literal does.
   const char* name;
   std::function<std::string(PostgresClusterStateDirectory::Connection&)> statement;
};

// Repeats execute() until it succeeds, the lease runs out or the server shuts down. There is no
// limit on the number of attempts, and each one starts execute() from the beginning. Only
// LibpqException leads to a retry; other exceptions leave the loop.
template <typename T>
T PostgresClusterStateDirectory::RetryableOperation<T>::run() {
   bool traced = !quiet();
   if (traced) {
      logging::Log begin(logging::Level::trace, "cluster-operation-begin");
      if (begin.active) describe(begin);
   }
   // Created outside the loop, so its timer spans all attempts and the pauses between them.
   logging::Log end(traced, logging::Level::trace, "cluster-operation-end");
   if (end.active) describe(end);
   logging::LogTimer endTimer(end);
   while (true) {
      // Checked before each attempt, the first included, so that a node without a valid lease does
      // not go on changing the cluster state.
      if (!directory->isLeaseValid()) {
         logLeaseExpired("Lease expired when trying to connect");
         throw RuntimeException(makeSqlstate("57P03"), LocalizedString(postgresDirectoryModule, "Cluster lease expired"));
      }
      std::optional<PooledConnection> connection;
      try {
         // Acquired inside the try, so a failure to connect is retried like a failed statement.
         // The slow timer starts after it and leaves out the wait for a connection.
         connection.emplace(directory->connectionPool().acquire());
         logging::Log slow(logging::Level::warning, "cluster-operation-slow");
         if (slow.active) describe(slow);
         logging::LogThresholdTimer slowTimer(slow, clusterSlowThreshold.get());
         // Placed inside the try so that a LibpqException injected here takes the same retry path
         // as a real one.
         reachFaultPoint(postgresCsdSpuriousException, "operation");
         T result = execute(connection->get());
         if (failedAttempts > 0) {
            logging::Log resolved(logging::Level::info, "cluster-operation-warning-resolved");
            if (resolved.active) {
               resolved.writer().objectEntry("failed-attempts");
               resolved.writer().uintValue(failedAttempts);
            }
         }
         return result;
      } catch (const LibpqException& error) {
         // A statement that failed inside a transaction leaves it open: the connection is not
         // given back so, or every later statement on it would fail too.
         if (connection && connection->held() && connection->get().inTransaction()) {
            try {
               connection->get().exec("rollback;");
            } catch (const LibpqException&) {
               // A connection that cannot even roll back is closed, so that its open transaction
               // does not reach the next user.
               connection->get().close();
            }
         }
         // Another node's transaction won the race: try again at once.
         if (error.getKind() != LibpqException::Rollback) {
            // Given back before the pause, so that a sleeping operation does not keep a connection
            // from others.
            connection.reset();
            // Only the first failure is logged. The later ones are just counted, and the count
            // appears in the resolved message once an attempt succeeds.
            if (failedAttempts == 0) {
               logging::Log warning(logging::Level::warning, "cluster-operation-warning");
               if (warning.active) {
                  warning << error;
                  describe(warning);
               }
            }
            // A timeout has already cost its waiting time, so no pause is added. The first failure
            // computes its delay with a count of 0, since the increment follows.
            if (error.getKind() != LibpqException::Timeout)
               std::this_thread::sleep_for(retryDelay(failedAttempts, baseDelay, maxDelay));
            ++failedAttempts;
         }
      }
      connection.reset();
      // Looked at only after a failed attempt: a shutdown stops the retries but does not keep a
      // first attempt from running.
      if (shutdownRequested.load())
         throw RuntimeException(makeSqlstate("57P03"), LocalizedString(postgresDirectoryModule, "Shutdown called before retry"));
   }
}

}
