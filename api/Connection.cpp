// Connections: creation with create modes, notices, close with detach, commands.
#include "api/Connection.hpp"

#include "api/ConnectionKeywords.hpp"
#include "api/Logging.hpp"

namespace nordaapi {

namespace pq = norda::pq;

// Opens protocol connections, runs commands on them and closes them after detaching their
// databases. Both constructors log sanitized parameters and end in open, which sets ready last;
// the one with a create mode first creates the database over a short-lived helper connection.
// Commands go out with sendQuery, fetchFirstResult turns a failed first result into an Error, and
// executeCommand discards the pending results so that the next command can be sent.
Connection::Connection(const Parameters& parameters, norda_create_mode_t mode) {
   logEvent(NORDA_LOG_INFO, "connection-parameters", sanitizedParametersJson(parameters));
   applyCreateMode(parameters, mode);
   open(toConnectionKeywords(parameters));
}

// Goes through Parameters just for the log, so that a clone's keywords are sanitized like those of
// a first connection.
Connection::Connection(const std::map<std::string, std::string>& keywords) {
   Parameters logged;
   for (const auto& [name, value] : keywords) logged.set(name, value);
   logEvent(NORDA_LOG_INFO, "connection-parameters", sanitizedParametersJson(logged));
   open(ConnectionKeywords(std::vector<std::pair<std::string, std::string>>(keywords.begin(), keywords.end())));
}

void Connection::open(const ConnectionKeywords& keywords) {
   connection = connectWithArrays(keywords.keywords(), keywords.values());
   if (isBad(connection.get())) {
      // The error is taken from the connection and must be built before the reset frees it.
      Error error = Error::FromConnection(connection.get(), 0xd6232f85);
      connection.reset();
      throw error;
   }
   // The handler captures this and its own address is installed below, so the object must stay
   // where it is. The receiver is read at each notice and can therefore be set after opening. A
   // notice is dropped when no receiver is set or no memory is left; otherwise the record passes
   // to the receiver.
   noticeHandler = [this](Error notice) {
      if (!noticeReceiver) return;
      auto* record = new (std::nothrow) Error(std::move(notice));
      if (record) noticeReceiver(noticeContext, record);
   };
   installNoticeReceiver(connection.get(), &noticeHandler);
   ready = true;
}

// Closing here, before the members are destroyed, keeps noticeHandler alive for notices that
// arrive during the detach.
Connection::~Connection() { close(); }

void Connection::applyCreateMode(const Parameters& parameters, norda_create_mode_t mode) {
   if (mode == NORDA_CREATE_NONE) return;
   // A C caller can pass any integer, so the range is checked. This relies on NONE and REPLACE
   // being the lowest and highest modes.
   if (mode < NORDA_CREATE_NONE || mode > NORDA_CREATE_REPLACE)
      throw Error("22023", "Invalid `norda_create_mode_t` value", 0xa813f981);
   Parameters withoutDatabase = parameters;
   withoutDatabase.set("dbname", "[]");
   // The key and the access mode belong to the database the connection attaches; the helper attaches none, and
   // as its start-up options they would be refused.
   withoutDatabase.erase("encryption_key");
   withoutDatabase.erase("access_mode");
   // An empty key counts as no key, and the database is then created without the encryption
   // clause.
   const bool encrypted = parameters.contains("encryption_key") && !parameters.get("encryption_key").empty();
   // The library's sessions may not name encryption in SQL; the helper that creates an encrypted database is
   // this library's own, so it goes without that marker. The key travels only inside the statement, which the
   // server masks in its logs.
   if (encrypted) withoutDatabase.erase("extract_api");
   // Mode NONE ends the recursion after one level. The helper closes when this function returns,
   // before open connects to the new database.
   Connection temporary(withoutDatabase, NORDA_CREATE_NONE);
   std::string name = quoteIdentifier(parameters.get("dbname"));
   if (mode == NORDA_CREATE_REPLACE) executeCommand(temporary, "DROP DATABASE IF EXISTS " + name, true);
   std::string create = (mode == NORDA_CREATE_IF_NOT_EXISTS ? "CREATE DATABASE IF NOT EXISTS " : "CREATE DATABASE ") + name;
   // The one method the server encrypts with.
   if (encrypted) create += " WITH encryption_method = aes_256_gcm encryption_key = " + quoteLiteral(parameters.get("encryption_key"));
   executeCommand(temporary, create, true);
}

// A failure to read pending input skips the detach with a warning, and a failed detach is logged
// as an error; the connection is released in both cases. A second call finds no connection and
// does nothing.
void Connection::close() noexcept {
   if (!connection) return;
   try {
      consumeInput(connection.get());
      try {
         // Passes false because closing must also work while an inserter or rowset has left the
         // connection not ready.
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

// Has no readiness check, since a running command is what there is to cancel.
void Connection::cancel() { sendCancel(connection.get()); }

std::string cloneOptions(const std::string& options) {
   std::string remaining = options;
   size_t marker = remaining.find("extract_api=1");
   if (marker == std::string::npos) throw std::out_of_range("invalid string position");
   // 13 is the length of extract_api=1. From the items extract_api=1 a=b allow_redirects=true, the
   // result is a=b allow_redirects=false. Options without the marker throw std::out_of_range,
   // which clone does not wrap.
   remaining.erase(marker, 13);
   std::string rebuilt;
   for (const auto& [name, value] : parseOptionsString(remaining)) {
      if (name == "allow_redirects") continue;
      rebuilt += (rebuilt.empty() ? "" : " ") + name + "=" + value;
   }
   return rebuilt + (rebuilt.empty() ? "" : " ") + "allow_redirects=false";
}

// The copy starts with default settings: the notice receiver, chunked mode and prefetch threshold
// are not carried over.
std::unique_ptr<Connection> Connection::clone() {
   if (!connection) return nullptr;
   if (isBad(connection.get())) {
      Error error("08001", "Cloning the connection failed.", 0x3b09644);
      error.SetCause(Error::FromConnection(connection.get(), 0xaef5ca61));
      throw error;
   }
   std::map<std::string, std::string> keywords = connectionOptions(connection.get());
   std::string& options = keywords["options"];
   try {
      options = cloneOptions(options);
      // Host and port are those of the live connection, so the clone reaches the same server even
      // if the original keywords listed several.
      keywords["host"] = pq::PQhost(connection.get());
      keywords["port"] = pq::PQport(connection.get());
      // An empty keyword would stand for nothing but its default.
      for (auto entry = keywords.begin(); entry != keywords.end();)
         entry = entry->second.empty() ? keywords.erase(entry) : std::next(entry);
      auto copy = std::make_unique<Connection>(keywords);
      return copy;
   } catch (const Error& cause) {
      // The failure to connect becomes the cause under the same 08001 that a bad source connection
      // gives.
      Error error("08001", "Cloning the connection failed.", 0x3b09644);
      error.SetCause(Error(cause));
      throw error;
   }
}

void Connection::checkReady() const {
   if (!ready)
      throw Error("55006", "The connection is not ready.", 0xe9bec0b1)
         .withHint("Make sure that all inserters and results associated with the connection are closed before attempting a "
                   "new operation on it.");
}

// Expects a command to have been sent. On success, further results stay pending and the caller
// must read or discard them.
Result fetchFirstResult(Connection& connection) {
   pq::PGconnection* protocol = connection.protocol();
   if (!protocol || isBad(protocol)) throw Error::FromConnection(protocol, 0xea4d190c);
   Result first = nextResult(protocol);
   if (!first) throw Error::FromConnection(protocol, 0xfd1c5d35);
   if (isGoodStatus(pq::PQresultStatus(first.get()))) return first;
   // Built before the result is handed over to be discarded, as its message comes from there.
   Error error = Error::FromResult(first.get(), 0x5fdfad59);
   discardPendingResults(protocol, std::move(first));
   throw error;
}

std::optional<int64_t> executeCommand(Connection& connection, const std::string& text, bool checkReady) {
   if (checkReady) connection.checkReady();
   sendQuery(connection.protocol(), text);
   Result first = fetchFirstResult(connection);
   // Read before the result is moved away; it is the count of the first result.
   std::optional<int64_t> count = affectedRowCount(first.get());
   discardPendingResults(connection.protocol(), std::move(first));
   return count;
}

}
