// Connections: creation with create modes, notices, close with detach, commands.
#include "api/Connection.hpp"

#include "api/ConnectionKeywords.hpp"
#include "api/Logging.hpp"

namespace nordaapi {

namespace pq = norda::pq;

Connection::Connection(const Parameters& parameters, norda_create_mode_t mode) {
   logEvent(NORDA_LOG_INFO, "connection-parameters", sanitizedParametersJson(parameters));
   applyCreateMode(parameters, mode);
   ConnectionKeywords keywords = toConnectionKeywords(parameters);
   connection = connectWithArrays(keywords.keywords(), keywords.values());
   if (isBad(connection.get())) {
      Error error = Error::FromConnection(connection.get(), 0xd6232f85);
      connection.reset();
      throw error;
   }
   noticeHandler = [this](Error notice) {
      if (!noticeReceiver) return;
      auto* record = new (std::nothrow) Error(std::move(notice));
      if (record) noticeReceiver(noticeContext, record);
   };
   installNoticeReceiver(connection.get(), &noticeHandler);
   ready = true;
}

Connection::~Connection() { close(); }

void Connection::applyCreateMode(const Parameters& parameters, norda_create_mode_t mode) {
   if (mode == NORDA_CREATE_NONE) return;
   if (mode < NORDA_CREATE_NONE || mode > NORDA_CREATE_REPLACE)
      throw Error("22023", "Invalid `norda_create_mode_t` value", 0xa813f981);
   Parameters withoutDatabase = parameters;
   withoutDatabase.set("dbname", "[]");
   Connection temporary(withoutDatabase, NORDA_CREATE_NONE);
   std::string name = quoteIdentifier(parameters.get("dbname"));
   if (mode == NORDA_CREATE_REPLACE) executeCommand(temporary, "DROP DATABASE IF EXISTS " + name, true);
   executeCommand(temporary, (mode == NORDA_CREATE_IF_NOT_EXISTS ? "CREATE DATABASE IF NOT EXISTS " : "CREATE DATABASE ") + name,
      true);
}

void Connection::close() noexcept {
   if (!connection) return;
   try {
      consumeInput(connection.get());
      try {
         executeCommand(*this, "DETACH DATABASE *", false);
      } catch (const Error& error) {
         logEvent(NORDA_LOG_ERROR, "connection-close-detach-failed", error.ToString());
      } catch (...) {
         logEvent(NORDA_LOG_ERROR, "connection-close-detach-failed", "unknown exception");
      }
   } catch (const Error& error) {
      logEvent(NORDA_LOG_WARNING, "connection-close-detach-skipped", error.ToString());
   } catch (...) {
      logEvent(NORDA_LOG_WARNING, "connection-close-detach-skipped", "unknown exception");
   }
   connection.reset();
}

void Connection::cancel() { sendCancel(connection.get()); }

void Connection::checkReady() const {
   if (!ready)
      throw Error("55006", "The connection is not ready.", 0xe9bec0b1)
         .withHint("Make sure that all inserters and results associated with the connection are closed before attempting a "
                   "new operation on it.");
}

Result fetchFirstResult(Connection& connection) {
   pq::PGconnection* protocol = connection.protocol();
   if (!protocol || isBad(protocol)) throw Error::FromConnection(protocol, 0xea4d190c);
   Result first = nextResult(protocol);
   if (!first) throw Error::FromConnection(protocol, 0xfd1c5d35);
   if (isGoodStatus(pq::PQresultStatus(first.get()))) return first;
   Error error = Error::FromResult(first.get(), 0x5fdfad59);
   discardPendingResults(protocol, std::move(first));
   throw error;
}

std::optional<int64_t> executeCommand(Connection& connection, const std::string& text, bool checkReady) {
   if (checkReady) connection.checkReady();
   sendQuery(connection.protocol(), text);
   Result first = fetchFirstResult(connection);
   std::optional<int64_t> count = affectedRowCount(first.get());
   discardPendingResults(connection.protocol(), std::move(first));
   return count;
}

}
