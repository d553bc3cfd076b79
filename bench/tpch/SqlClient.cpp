// The libpq client: asynchronous sends and reads on a non-blocking connection, so that every wait has its deadline.
#include "bench/tpch/SqlClient.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>

namespace norda::tpch {

namespace {

constexpr const char* modulePath = "bench/tpch/SqlClient";

// libpq returns null for a field the server did not send, and a std::string must not be built from
// null.
std::string field(const PGresult* result, int code) {
   const char* text = PQresultErrorField(result, code);
   return text ? text : "";
}

// Accepts the null connection that cancelled() leaves behind, so a call after a timeout gets an
// error with the fallback text. libpq ends its messages with a newline, which is stripped.
SqlError connectionError(pg_conn* connection) {
   std::string message = connection ? PQerrorMessage(connection) : "";
   while (!message.empty() && message.back() == '\n') message.pop_back();
   return {"08006", message.empty() ? "the connection was lost" : message, "", ""};
}

// Copies everything out, so the caller can clear the PGresult afterwards. NULL becomes nullopt and
// stays distinct from an empty string.
QueryResult readResult(const PGresult* result) {
   QueryResult rows;
   int columns = PQnfields(result);
   for (int c = 0; c < columns; ++c) {
      rows.columnNames.emplace_back(PQfname(result, c));
      rows.columnTypes.push_back(PQftype(result, c));
      rows.typeModifiers.push_back(PQfmod(result, c));
   }
   int count = PQntuples(result);
   rows.rows.reserve(static_cast<size_t>(count));
   for (int r = 0; r < count; ++r) {
      QueryResult::Row& row = rows.rows.emplace_back();
      row.reserve(static_cast<size_t>(columns));
      for (int c = 0; c < columns; ++c) {
         if (PQgetisnull(result, r, c))
            row.emplace_back(std::nullopt);
         else
            row.emplace_back(std::string(PQgetvalue(result, r, c), static_cast<size_t>(PQgetlength(result, r, c))));
      }
   }
   rows.commandTag = PQcmdStatus(const_cast<PGresult*>(result));
   return rows;
}

}

std::string SqlError::describe() const { return state + ": " + message; }

SqlConnection::SqlConnection(const std::string& connectionInfo) : connection(PQconnectdb(connectionInfo.c_str())) {
   // Connecting itself blocks; non-blocking mode begins here, and the deadlines of the later calls
   // depend on it.
   if (PQstatus(connection) != CONNECTION_OK || PQsetnonblocking(connection, 1) != 0) {
      // The message is copied before PQfinish frees it. The connection is closed here because a
      // constructor that throws gets no destructor call.
      std::string message = connectionError(connection).message;
      PQfinish(connection);
      throw RuntimeException(makeSqlstate("08001"), LocalizedString(modulePath, "cannot connect with \"{0}\": {1}", connectionInfo, message));
   }
   cancelHandle = PQgetCancel(connection);
}

SqlConnection::~SqlConnection() {
   if (cancelHandle) PQfreeCancel(cancelHandle);
   if (connection) PQfinish(connection);
}

bool SqlConnection::requestCancel() const {
   // PQcancel writes its error text here; it is dropped, and the caller learns just success or
   // failure.
   char buffer[256];
   return cancelHandle && PQcancel(cancelHandle, buffer, sizeof(buffer)) == 1;
}

bool SqlConnection::alive() const { return connection && PQstatus(connection) == CONNECTION_OK; }

void SqlConnection::sever() {
   // Shuts the socket down but leaves the descriptor open, since libpq still owns it and closes it
   // in PQfinish.
   if (connection && PQsocket(connection) >= 0) ::shutdown(PQsocket(connection), SHUT_RDWR);
}

// False stands for a passed deadline and for a failed poll alike, and callers answer both with
// cancelled(). An error or hangup on the socket counts as ready, so the libpq call that follows
// reports it.
bool SqlConnection::waitFor(bool forWrite, std::chrono::steady_clock::time_point deadline) {
   for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) return false;
      pollfd entry{PQsocket(connection), static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
      // Waits at most a second at a time, which also keeps a long deadline within poll's int; the
      // loop then works out the remaining time again.
      int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left, 1000)));
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) return false;
   }
}

Outcome SqlConnection::cancelled() {
   // The request goes out before the connection is closed, while the statement may still be
   // running on the server.
   requestCancel();
   // The connection's state after a cancel that may not have arrived is unknown: it is not used again.
   PQfinish(connection);
   // Null makes alive() false, so later statements are answered with 08006, and keeps the
   // destructor from finishing the connection twice.
   connection = nullptr;
   return {std::nullopt, SqlError{"57014", "the statement did not end before its deadline", "", ""}};
}

Outcome SqlConnection::collect(std::chrono::steady_clock::time_point deadline) {
   Outcome outcome;
   for (;;) {
      // PQgetResult would block without a deadline while the answer is incomplete, so input is
      // read here until libpq has a whole result.
      while (PQisBusy(connection)) {
         if (!waitFor(false, deadline)) return cancelled();
         if (!PQconsumeInput(connection)) return {std::nullopt, connectionError(connection)};
      }
      PGresult* result = PQgetResult(connection);
      // Null marks the end of the statement's results. libpq accepts no new statement before it
      // has been read, which is why the loop goes on after an error.
      if (!result) break;
      ExecStatusType status = PQresultStatus(result);
      if (status == PGRES_FATAL_ERROR || status == PGRES_NONFATAL_ERROR) {
         if (!outcome.error)
            outcome.error = SqlError{field(result, PG_DIAG_SQLSTATE), field(result, PG_DIAG_MESSAGE_PRIMARY),
               field(result, PG_DIAG_MESSAGE_DETAIL), field(result, PG_DIAG_MESSAGE_HINT)};
         // An error that libpq makes itself, such as for a lost connection, carries no SQL state;
         // it is replaced by one with 08006.
         if (outcome.error->state.empty()) outcome.error = connectionError(connection);
      } else if (status == PGRES_COPY_IN) {
         // Only copyIn sends data; elsewhere the copy is ended at once.
         PQclear(result);
         // Ending the copy with a message makes the server fail it, and that error arrives as a
         // later result of this loop.
         PQputCopyEnd(connection, "no data is sent for this statement");
         continue;
      } else if (!outcome.error && (!outcome.result || status == PGRES_TUPLES_OK)) {
         // The first result is kept until one with rows replaces it: for "CREATE ...; SELECT ...;
         // INSERT ..." the SELECT's rows remain.
         outcome.result = readResult(result);
      }
      PQclear(result);
   }
   // Results that came before an error are dropped, so an outcome does not hold both.
   if (outcome.error) outcome.result.reset();
   if (!outcome.error && !outcome.result && !alive()) outcome.error = connectionError(connection);
   return outcome;
}

Outcome SqlConnection::run(const std::string& statement, std::chrono::steady_clock::duration timeout) {
   auto deadline = std::chrono::steady_clock::now() + timeout;
   if (!alive()) return {std::nullopt, connectionError(connection)};
   return sendAndCollect(PQsendQuery(connection, statement.c_str()) == 1, deadline);
}

Outcome SqlConnection::runExtended(const std::string& statement, std::chrono::steady_clock::duration timeout) {
   auto deadline = std::chrono::steady_clock::now() + timeout;
   if (!alive()) return {std::nullopt, connectionError(connection)};
   // Zero parameters with null arrays, and a final 0 that asks for results in text, the form
   // readResult expects. This protocol takes a single statement per call.
   return sendAndCollect(
      PQsendQueryParams(connection, statement.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 1, deadline);
}

Outcome SqlConnection::sendAndCollect(bool sent, std::chrono::steady_clock::time_point deadline) {
   if (!sent) return {std::nullopt, connectionError(connection)};
   // PQflush gives 1 while data is still queued, 0 when all is sent and -1 on failure. The wait
   // for answers starts after the whole statement has left.
   while (int pending = PQflush(connection)) {
      if (pending < 0) return {std::nullopt, connectionError(connection)};
      if (!waitFor(true, deadline)) return cancelled();
   }
   return collect(deadline);
}

Outcome SqlConnection::copyIn(const std::string& statement, std::istream& data, std::chrono::steady_clock::duration timeout) {
   // One deadline covers the whole copy: the statement, the chunks and the final answer.
   auto deadline = std::chrono::steady_clock::now() + timeout;
   if (!alive()) return {std::nullopt, connectionError(connection)};
   if (!PQsendQuery(connection, statement.c_str())) return {std::nullopt, connectionError(connection)};
   auto flush = [&] {
      while (int pending = PQflush(connection)) {
         if (pending < 0 || !waitFor(true, deadline)) return false;
         // Reads what the server sends meanwhile; otherwise both sides could block, each waiting
         // for the other to read.
         PQconsumeInput(connection);
      }
      return true;
   };
   if (!flush()) return cancelled();
   // The server must first agree to the copy, so its first answer is awaited before data goes out.
   while (PQisBusy(connection)) {
      if (!waitFor(false, deadline)) return cancelled();
      if (!PQconsumeInput(connection)) return {std::nullopt, connectionError(connection)};
   }
   PGresult* first = PQgetResult(connection);
   if (!first) return {std::nullopt, connectionError(connection)};
   if (PQresultStatus(first) != PGRES_COPY_IN) {
      // An error (or a statement that is no COPY FROM STDIN): its answer is the outcome.
      Outcome outcome;
      if (PQresultStatus(first) == PGRES_FATAL_ERROR)
         outcome.error = SqlError{field(first, PG_DIAG_SQLSTATE), field(first, PG_DIAG_MESSAGE_PRIMARY),
            field(first, PG_DIAG_MESSAGE_DETAIL), field(first, PG_DIAG_MESSAGE_HINT)};
      else
         outcome.result = readResult(first);
      PQclear(first);
      // Reads the remaining results so the connection can take another statement; an error among
      // them replaces a first answer that was none.
      Outcome rest = collect(deadline);
      if (!outcome.error && rest.error) outcome = rest;
      return outcome;
   }
   PQclear(first);
   std::string buffer(1 << 20, '\0');
   while (data) {
      data.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      auto got = static_cast<int>(data.gcount());
      // A short last read sets the stream's fail state but still has its bytes sent: 2.5 MiB go as
      // 1, 1 and 0.5 MiB. With exactly 2 MiB the third read gets nothing and ends here.
      if (got == 0) break;
      for (;;) {
         // 0 means libpq could not queue the chunk without blocking and took none of it, so the
         // same chunk is offered again once the socket is writable.
         int sent = PQputCopyData(connection, buffer.data(), got);
         if (sent < 0) return {std::nullopt, connectionError(connection)};
         if (sent == 1) break;
         if (!waitFor(true, deadline)) return cancelled();
         PQconsumeInput(connection);
         PQflush(connection);
      }
      // Emptying the queue after each chunk keeps libpq's buffer from growing with the size of the
      // input.
      if (!flush()) return cancelled();
   }
   for (;;) {
      // Null ends the copy normally, where a text would make the server fail it.
      int ended = PQputCopyEnd(connection, nullptr);
      if (ended < 0) return {std::nullopt, connectionError(connection)};
      if (ended == 1) break;
      if (!waitFor(true, deadline)) return cancelled();
   }
   if (!flush()) return cancelled();
   // The server reports the copy's success or a rejected row after the end marker, so the outcome
   // is read here.
   return collect(deadline);
}

}
