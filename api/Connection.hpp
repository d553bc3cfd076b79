// One client connection of the C interface, and the holders through which handles share it.
#pragma once

#include "api/Parameters.hpp"
#include "api/ProtocolConnection.hpp"
#include "api/TableDefinition.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace nordaapi {

class ConnectionKeywords;

class Connection {
   public:
   // Logs the sanitized parameters, applies the create mode on a connection of its own, connects.
   Connection(const Parameters& parameters, norda_create_mode_t mode);
   // From the protocol keywords of a live connection (a clone).
   explicit Connection(const std::map<std::string, std::string>& keywords);
   // close().
   ~Connection();
   Connection(const Connection&) = delete;
   Connection& operator=(const Connection&) = delete;

   // Detaches every database and closes; never throws.
   void close() noexcept;
   void cancel();
   // 55006 while an inserter or a rowset holds the connection.
   void checkReady() const;
   // A second connection to the same server with the same options, redirects off; null when
   // this connection has none.
   std::unique_ptr<Connection> clone();

   norda::pq::PGconnection* protocol() const { return connection.get(); }

   // Database and schema of a table, completed from the server when missing.
   void resolveTableLocation(std::string& database, std::string& schema, const std::string& table);
   // Column 0 of row 0 of the query's first chunk; no value for NULL.
   std::optional<std::string> querySingleText(const std::string& statement);
   TableDefinition getTableDefinition(const std::string& database, const std::string& schema, const std::string& table);
   bool hasTable(std::string database, std::string schema, const std::string& table);

   bool chunkedMode = true;
   uint64_t prefetchThreshold = 268435456;
   norda_notice_receiver_t noticeReceiver = nullptr;
   void* noticeContext = nullptr;
   bool ready = false;

   private:
   void applyCreateMode(const Parameters& parameters, norda_create_mode_t mode);
   void open(const ConnectionKeywords& keywords);

   ProtocolConnection connection;
   std::function<void(Error)> noticeHandler;
};

// The start-up options of a clone: those of a connection made by norda_connect without its
// extract_api=1 item, and with redirects off.
std::string cloneOptions(const std::string& options);
// The first result of the command just sent, or its failure (pending results discarded).
Result fetchFirstResult(Connection& connection);
// Runs a command whose rows nobody reads; its affected row count.
std::optional<int64_t> executeCommand(Connection& connection, const std::string& text, bool checkReady);

}

// Handles share ownership of the object behind them; a dependent handle also keeps its connection.
template <class T>
struct norda_external_ptr {
   explicit norda_external_ptr(std::shared_ptr<T> object) : object(std::move(object)) {}
   virtual ~norda_external_ptr() = default;
   std::shared_ptr<T> object;
};

struct norda_connection : norda_external_ptr<nordaapi::Connection> {
   using norda_external_ptr::norda_external_ptr;
};

template <class T>
struct norda_connection_dependent_ptr : norda_external_ptr<T> {
   norda_connection_dependent_ptr(std::shared_ptr<T> object, const norda_connection& connection)
      : norda_external_ptr<T>(std::move(object)), connection(connection) {}
   // The object goes first, so that it returns the connection to the ready state while the
   // connection surely still exists.
   ~norda_connection_dependent_ptr() override { this->object.reset(); }
   norda_connection connection;
};
