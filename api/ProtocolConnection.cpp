// Error translation, ownership and the health check over the protocol client.
#include "api/ProtocolConnection.hpp"

#include "api/Logging.hpp"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace nordaapi {

namespace pq = norda::pq;

namespace {

// An absent field comes back as a null pointer, which std::string must not be built from, so it
// becomes the empty text.
std::string field(const pq::PGresult* result, char code) {
   const char* text = pq::PQresultErrorField(result, code);
   return text ? text : "";
}

// The argument is the handler pointer given to installNoticeReceiver. An empty function drops the
// notice. The result stays the protocol client's property and must not be cleared here.
void noticeCallback(void* argument, const pq::PGresult* result) {
   auto* handler = static_cast<std::function<void(Error)>*>(argument);
   if (handler && *handler) (*handler)(Error::FromResult(result, 0x59972702));
}

}

Error Error::FromConnection(const pq::PGconnection* connection, uint32_t contextId) noexcept {
   const char* text = connection ? pq::PQerrorMessage(connection) : nullptr;
   return FromStructuredText(text ? text : "", contextId);
}

Error Error::FromResult(const pq::PGresult* result, uint32_t contextId) noexcept {
   try {
      std::string primary = field(result, 'M'), detail = field(result, 'D'), state = field(result, 'C');
      // A missing SQLSTATE becomes HY000 and one of the wrong length 08P01, so "42P01" is kept
      // while "42P" turns into 08P01.
      std::error_code code = state.empty() ? sqlstateCode("HY000")
         : state.size() != 5               ? sqlstateCode("08P01")
                                           : sqlstateCode(state.c_str());
      // The offset marks where the primary message ends inside the joined text: "no table" with
      // detail "x" gives "no table: x" and offset 8.
      size_t offset = primary.size();
      std::string message = detail.empty() ? primary : primary + ": " + detail;
      Error error(code, message, contextId, offset);
      error.withHint(field(result, 'H'));
      std::string severity = field(result, 'S');
      error.severityValue = severity == "FATAL" ? 1 : severity == "PANIC" ? 2 : 0;
      return error;
   } catch (...) {
      // Building the texts can run out of memory; as the method is noexcept, that ends in a 53200
      // error with an empty message.
      return Error(sqlstateCode("53200"), std::string(), contextId);
   }
}

bool isGoodStatus(int status) { return status < pq::PGRES_BAD_RESPONSE || status == pq::PGRES_SINGLE_TUPLE; }

ProtocolConnection connectWithArrays(const char* const* keywords, const char* const* values) {
   ProtocolConnection connection(pq::PQconnectdbParams(keywords, values, 0));
   // Null means only that no connection object could be allocated. A failed connection attempt
   // still returns an object, so callers have to test it with isBad.
   if (!connection) throw std::bad_alloc();
   return connection;
}

int pingWithArrays(const char* const* keywords, const char* const* values) {
   return pq::PQpingParams(keywords, values, 0);
}

bool isBad(pq::PGconnection* connection) { return pq::PQstatus(connection) != pq::ConnOk; }

bool isAlive(pq::PGconnection* connection) { return !isBad(connection) && pq::pqCheckConnectionAlive(connection); }

void ensureConnectionAlive(pq::PGconnection* connection) {
   if (isAlive(connection)) return;
   // Without migration switched on there is no waiting: a dead connection goes straight to the
   // 08006 error.
   const char* migration = pq::PQparameterStatus(connection, "connection_migration");
   if (migration && std::strcmp(migration, "on") == 0) {
      using Clock = std::chrono::steady_clock;
      auto start = Clock::now();
      const char* timeoutText = pq::PQparameterStatus(connection, "connection_migration_timeout");
      char* end = nullptr;
      // Turned into a number before the loop, since the text belongs to the connection and a reset
      // can release it. "30" opens a window of 30 seconds; an absent text or one without leading
      // digits gives 0, so the loop below never runs.
      long long timeout = timeoutText ? std::strtoll(timeoutText, &end, 10) : 0;
      if (!timeoutText || end == timeoutText) timeout = 0;
      auto deadline = start + std::chrono::seconds(timeout);
      while (Clock::now() < deadline) {
         auto expired = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
         logEvent(NORDA_LOG_WARNING, "connection-alive-check-failed-will-reconnect",
            "{expired-seconds: " + std::to_string(expired) + ", timeout-seconds: " + std::to_string(timeout) + "}");
         // Resets the same object in place, so the callers' pointer stays valid. The call blocks
         // and the deadline is tested only between attempts, so the last attempt can end after the
         // window.
         pq::PQreset(connection);
         if (!isBad(connection)) return;
         std::this_thread::sleep_for(std::chrono::seconds(1));
      }
   }
   logEvent(NORDA_LOG_ERROR, "connection-alive-check-failed-fatal", "{}");
   throw Error("08006",
      "Cannot reach the nordad server. Check your network connection and if the nordad server is up and running.", 0x3b9cd2e);
}

void consumeInput(pq::PGconnection* connection) {
   ensureConnectionAlive(connection);
   if (!pq::PQconsumeInput(connection)) throw Error::FromConnection(connection, 0xc50b814c);
}

void sendQuery(pq::PGconnection* connection, const std::string& text) {
   ensureConnectionAlive(connection);
   if (!pq::PQsendQuery(connection, text.c_str())) throw Error::FromConnection(connection, 0x43da522a);
}

void sendQueryParams(pq::PGconnection* connection, const std::string& text, int resultFormat) {
   ensureConnectionAlive(connection);
   if (!pq::PQsendQueryParams(connection, text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, resultFormat))
      throw Error::FromConnection(connection, 0x34092392);
}

void sendPrepare(pq::PGconnection* connection, const std::string& name, const std::string& text) {
   ensureConnectionAlive(connection);
   if (!pq::PQsendPrepare(connection, name.c_str(), text.c_str(), 0, nullptr))
      throw Error::FromConnection(connection, 0xe580198d);
}

void sendQueryPrepared(pq::PGconnection* connection, const std::string& name, int resultFormat) {
   ensureConnectionAlive(connection);
   if (!pq::PQsendQueryPrepared(connection, name.c_str(), 0, nullptr, nullptr, nullptr, resultFormat))
      throw Error::FromConnection(connection, 0xbef7b2ba);
}

void setSingleRowMode(pq::PGconnection* connection, int rows) {
   // Takes effect only between sending a query and taking its first result; at other times the
   // protocol client refuses it.
   if (!pq::PQsetSingleRowMode(connection, rows)) throw Error::FromConnection(connection, 0x458e8ce1);
}

// Blocks until a result arrives. Null means the command is finished, and it has to be reached
// before the next command can be sent.
Result nextResult(pq::PGconnection* connection) { return Result(pq::PQgetResult(connection)); }

std::pair<char*, int64_t> getCopyData(pq::PGconnection* connection) {
   ensureConnectionAlive(connection);
   char* buffer = nullptr;
   // The last argument 0 asks for a blocking read, so the call waits for a whole row. After -1 the
   // COPY's final status is still to be taken with nextResult.
   int length = pq::PQgetCopyData(connection, &buffer, 0);
   if (length == -1) return {nullptr, 0};
   if (length == -2) throw Error::FromConnection(connection, 0xaff5ca61);
   return {buffer, length};
}

int putCopyData(pq::PGconnection* connection, const char* bytes, int length) {
   ensureConnectionAlive(connection);
   int result = pq::PQputCopyData(connection, bytes, length);
   if (result == -1) throw Error::FromConnection(connection, 0xdc3c1e26);
   return result;
}

namespace {

// Takes results until none is left or a COPY state was reached.
void drainAfterCopyEnd(pq::PGconnection* connection) {
   while (Result result = nextResult(connection)) {
      int status = pq::PQresultStatus(result.get());
      // During a COPY, PQgetResult reports the same state again and again and never null, so
      // without this return the loop would not end.
      if (status == pq::PGRES_COPY_IN || status == pq::PGRES_COPY_OUT) return;
   }
}

}

int putCopyEnd(pq::PGconnection* connection, const char* abortMessage) {
   ensureConnectionAlive(connection);
   int result = pq::PQputCopyEnd(connection, abortMessage);
   // Nothing was queued, so nothing is drained or thrown, even with an abort message; the caller
   // has to call again.
   if (result == 0) return 0;
   // With an abort message both remaining outcomes, 1 and -1, end in 57014, after the server's
   // answer to the abort has been dropped.
   if (abortMessage) {
      drainAfterCopyEnd(connection);
      throw Error("57014", abortMessage, 0x3df1553f);
   }
   if (result == -1) {
      // Taken before the draining, because reading further results can replace the error text held
      // by the connection.
      Error error = Error::FromConnection(connection, 0x509b2d85);
      drainAfterCopyEnd(connection);
      throw error;
   }
   return 1;
}

void sendCancel(pq::PGconnection* connection) {
   // The handle carries what is needed to reach the server over a separate connection, so
   // Rowset::close() can cancel while its prefetch task is still reading from this one.
   std::unique_ptr<pq::PGcancelHandle, void (*)(pq::PGcancelHandle*)> cancel(pq::PQgetCancel(connection), pq::PQfreeCancel);
   if (!cancel) throw std::bad_alloc();
   char errorText[256] = {};
   // PQcancel reports failure in the caller's buffer and not in the connection, so the error is
   // built from that text.
   if (!pq::PQcancel(cancel.get(), errorText, sizeof(errorText))) throw Error::FromStructuredText(errorText, 0xf67825b2);
}

// Only the pointer is stored: the handler must outlive the connection or the next installed
// receiver.
void installNoticeReceiver(pq::PGconnection* connection, std::function<void(Error)>* handler) {
   pq::PQsetNoticeReceiver(connection, &noticeCallback, handler);
}

std::optional<int64_t> affectedRowCount(pq::PGresult* result) {
   std::string tag = pq::PQcmdStatus(result);
   // "SELECT 5" carries a number but counts rows returned, so it gives no value. "INSERT 0 7"
   // gives 7, and "CREATE TABLE" has an empty count and gives none.
   if (tag.size() >= 6 && tag.compare(0, 6, "SELECT") == 0) return std::nullopt;
   std::string count = pq::PQcmdTuples(result);
   if (count.empty()) return std::nullopt;
   long long value = std::strtoll(count.c_str(), nullptr, 10);
   if (value > INT32_MAX) value = INT32_MAX;
   if (value < INT32_MIN) value = INT32_MIN;
   return static_cast<int64_t>(value);
}

// Takes ownership, so each assignment in the loop frees the result before it. A null argument
// returns at once without asking the connection for more, and on a COPY state the caller still has
// to end the COPY.
void discardPendingResults(pq::PGconnection* connection, Result current) {
   while (current) {
      int status = pq::PQresultStatus(current.get());
      if (status == pq::PGRES_COPY_IN || status == pq::PGRES_COPY_OUT) return;
      current = nextResult(connection);
   }
}

std::map<std::string, std::string> connectionOptions(pq::PGconnection* connection) {
   std::unique_ptr<pq::PGconnOption, void (*)(pq::PGconnOption*)> options(pq::PQconninfo(connection), pq::PQconninfoFree);
   if (!options) throw std::bad_alloc();
   std::map<std::string, std::string> result;
   // The array ends with an entry whose keyword is null. Its texts are copied into the map because
   // the whole array is freed on return.
   for (const pq::PGconnOption* option = options.get(); option->keyword; ++option)
      result[option->keyword] = option->value ? option->value : "";
   return result;
}

std::optional<std::pair<const char*, uint64_t>> fieldValue(const pq::PGresult* result, int row, int column) {
   // Asked first because PQgetvalue returns an empty text for NULL too. The returned pointer
   // refers to memory of the result and is valid only as long as that lives.
   if (pq::PQgetisnull(result, row, column)) return std::nullopt;
   return std::pair<const char*, uint64_t>{pq::PQgetvalue(result, row, column),
      static_cast<uint64_t>(pq::PQgetlength(result, row, column))};
}

}
