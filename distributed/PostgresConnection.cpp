// The client wrapper of the PostgreSQL cluster state directory: connections, results and typed values.
#include "distributed/PostgresClusterStateDirectory.hpp"

#include "distributed/PostgresFaultInjection.hpp"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace norda::distributed {

namespace {

using Connection = PostgresClusterStateDirectory::Connection;
using Result = PostgresClusterStateDirectory::Result;

// The leading number of the text, as std::stoi and its kin read it; their failures become the
// store's own, so the frame retries them like a server error.
template <typename Convert>
auto converted(std::optional<std::string_view> text, const char* name, Convert convert)
   -> std::optional<decltype(convert(std::string()))> {
   if (!text) return std::nullopt;
   try {
      // Reading stops at the first character that is not part of the number, so "12.75" read with
      // std::stoi gives 12.
      return convert(std::string(*text));
   } catch (const std::invalid_argument&) {
      throw LibpqException(std::string("invalid ") + name + " argument", LibpqException::General);
   } catch (const std::out_of_range&) {
      throw LibpqException(std::string(name) + " argument out of range", LibpqException::General);
   } catch (const std::exception& error) {
      throw LibpqException(error.what(), LibpqException::General);
   }
}

std::string errorText(pg_conn* connection) {
   const char* text = connection ? PQerrorMessage(connection) : nullptr;
   return text && *text ? text : "connection closed";
}

}

Connection::Connection(const std::string& host, const std::string& port, const std::string& database, const std::string& user,
   const std::string& password, int64_t connectTimeout, PostgresSslMode sslMode, const std::string& sslRootCert)
   : resultWaitLimit(connectTimeout) {
   reachFaultPoint(libpqSpuriousException, "connect");
   std::string timeout = std::to_string(connectTimeout);
   std::string mode(enumMapperOf(sslMode).nameOf(static_cast<int32_t>(sslMode)));
   const char* keywords[] = {"host", "port", "dbname", "user", "password", "connect_timeout", "sslmode", "sslrootcert", nullptr};
   // The two arrays are matched by position and each ends with a null pointer. They only borrow
   // the characters, so timeout and mode must stay alive until the connect call returns.
   const char* values[] = {host.c_str(), port.c_str(), database.c_str(), user.c_str(), password.c_str(), timeout.c_str(),
      mode.c_str(), sslRootCert.c_str(), nullptr};
   connection = PQconnectdbParams(keywords, values, 0);
   if (!connection) throw std::bad_alloc();
   if (PQstatus(connection) == CONNECTION_BAD) {
      // The message lives in the connection object, so it is copied before close() frees it. The
      // close is needed here because the destructor does not run for a constructor that throws.
      std::string message = errorText(connection);
      close();
      throw LibpqException(std::move(message), LibpqException::General);
   }
}

Connection::~Connection() { close(); }

bool Connection::isUsable() const { return connection && PQstatus(connection) != CONNECTION_BAD; }

bool Connection::inTransaction() const {
   if (!connection) return false;
   PGTransactionStatusType status = PQtransactionStatus(connection);
   // While a command is still running libpq reports PQTRANS_ACTIVE, which counts as false here, so
   // the answer is meaningful only once the results have been read.
   return status == PQTRANS_INTRANS || status == PQTRANS_INERROR;
}

// May be called repeatedly: the reset pointer keeps the destructor from finishing the connection
// again after a failed wait has closed it, and the other methods test it.
void Connection::close() {
   if (connection) PQfinish(connection);
   connection = nullptr;
}

void Connection::fail(int32_t kind) { throw LibpqException(errorText(connection), kind); }

Result Connection::exec(const std::string& text) {
   reachFaultPoint(libpqSpuriousException, "exec");
   if (!connection || !PQsendQuery(connection, text.c_str())) fail(LibpqException::General);
   Result result(*this);
   try {
      result.next();
   } catch (...) {
      // The connection stays busy until PQgetResult has returned null. Reading the rest after a
      // failure is what lets the same connection accept another statement, for example a rollback.
      result.drain();
      throw;
   }
   return result;
}

std::string Connection::escapeIdentifier(std::string_view text) {
   char* escaped = connection ? PQescapeIdentifier(connection, text.data(), text.size()) : nullptr;
   if (!escaped) fail(LibpqException::General);
   // The escaped text already includes its surrounding quotes, so callers insert it as it is.
   // libpq allocated it, hence the copy and PQfreemem.
   std::string result(escaped);
   PQfreemem(escaped);
   return result;
}

std::string Connection::escapeLiteral(std::string_view text) {
   char* escaped = connection ? PQescapeLiteral(connection, text.data(), text.size()) : nullptr;
   if (!escaped) fail(LibpqException::General);
   std::string result(escaped);
   PQfreemem(escaped);
   return result;
}

std::string Connection::escapeOptionalLiteral(const std::optional<std::string>& text) {
   return text ? escapeLiteral(*text) : std::string("NULL");
}

// Keeps a plain pointer to the connection, so a Result must not outlive it, and it must be drained
// or destroyed before the next exec() on that connection.
Result::Result(Connection& owner) : owner(&owner), resultWaitLimit(owner.resultWaitLimit) {}

Result::Result(Result&& other) noexcept : owner(other.owner), current(other.current), resultWaitLimit(other.resultWaitLimit) {
   // Without an owner the destructor of the moved-from object reads nothing; otherwise it would
   // consume results that now belong to the new object.
   other.owner = nullptr;
   other.current = nullptr;
}

Result::~Result() { drain(); }

void Result::clear() noexcept {
   if (current) PQclear(current);
   current = nullptr;
}

void Result::drain() noexcept {
   clear();
   if (!owner) return;
   // A broken connection yields no more results; a stalled one is closed by the wait's limit.
   try {
      while (owner->connection) {
         waitForResult();
         pg_result* pending = PQgetResult(owner->connection);
         if (!pending) break;
         PQclear(pending);
      }
   } catch (const LibpqException&) {
   }
}

void Result::waitForResult() {
   if (resultWaitLimit == 0) return;
   pg_conn* connection = owner->connection;
   // The limit applies to one wait, not to the whole text: with a limit of 5, a text of three
   // statements may take up to 5 seconds for each result.
   auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(resultWaitLimit);
   while (true) {
      if (!PQconsumeInput(connection)) {
         std::string message = errorText(connection);
         owner->close();
         throw LibpqException(std::move(message), LibpqException::General);
      }
      // Once the library is not busy, PQgetResult returns without blocking, which is what makes
      // the limit hold. With a limit of 0 this method returns at once and PQgetResult itself
      // blocks.
      if (!PQisBusy(connection)) return;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
         owner->close();
         throw LibpqException("Query timed out", LibpqException::Timeout);
      }
      pollfd descriptor{PQsocket(connection), POLLIN, 0};
      int ready = ::poll(&descriptor, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno != EINTR) {
         std::string message = std::strerror(errno);
         owner->close();
         throw LibpqException(std::move(message), LibpqException::General);
      }
   }
}

bool Result::next() {
   // The statement has already been sent at this point, so an injected failure here can hide work
   // that the server still completes.
   reachFaultPoint(libpqSpuriousException, "result");
   if (!owner->connection) throw LibpqException(errorText(nullptr), LibpqException::General);
   waitForResult();
   pg_result* fetched = PQgetResult(owner->connection);
   // The old result is freed only after the new one is fetched. Views handed out by getString()
   // point into it and end here.
   clear();
   current = fetched;
   if (!current) return false;
   ExecStatusType status = PQresultStatus(current);
   if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return true;
   const char* state = PQresultErrorField(current, PG_DIAG_SQLSTATE);
   // "40001" gives Rollback and "57P03" gives General. An error raised by libpq itself carries no
   // SQLSTATE, so the null state counts as General too.
   bool rollback = state && std::strlen(state) >= 2 && state[0] == '4' && state[1] == '0';
   const char* message = PQresultErrorMessage(current);
   throw LibpqException(message && *message ? message : errorText(owner->connection),
      rollback ? LibpqException::Rollback : LibpqException::General);
}

int32_t Result::rowCount() const { return current ? PQntuples(current) : 0; }

std::optional<std::string_view> Result::getString(int32_t row, int32_t column) const {
   // A missing row or column reads as NULL.
   if (!current || PQgetisnull(current, row, column)) return std::nullopt;
   return std::string_view(PQgetvalue(current, row, column), PQgetlength(current, row, column));
}

std::optional<bool> Result::getBool(int32_t row, int32_t column) const {
   auto text = getString(row, column);
   if (!text) return std::nullopt;
   // PostgreSQL sends a boolean as the text "t" or "f"; any other text reads as false instead of
   // throwing.
   return *text == "t";
}

std::optional<int32_t> Result::getInt(int32_t row, int32_t column) const {
   return converted(getString(row, column), "stoi", [](const std::string& text) { return int32_t(std::stoi(text)); });
}

std::optional<int64_t> Result::getInt64(int32_t row, int32_t column) const {
   return converted(getString(row, column), "stoll", [](const std::string& text) { return int64_t(std::stoll(text)); });
}

std::optional<double> Result::getDouble(int32_t row, int32_t column) const {
   return converted(getString(row, column), "stod", [](const std::string& text) { return std::stod(text); });
}

}
