// A client connection over the PostgreSQL wire protocol (libpq) for the TPC-H loader, the runner and the
// differential tests: statements with a deadline, results as text with their column names and types, the
// server's errors as values (their SQL state and message), and COPY FROM STDIN.
#pragma once

#include <chrono>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

struct pg_conn;
struct pg_cancel;

namespace norda::tpch {

// An error the server answered with, or one of the connection (state 08006) or of the deadline (57014).
struct SqlError {
   std::string state;
   std::string message;
   // The server's DETAIL and HINT lines, empty when it sent none.
   std::string detail;
   std::string hint;

   // "STATE: message".
   std::string describe() const;
   // Whether the server refused the statement as something it does not support yet.
   bool isNotSupported() const { return state == "0A000"; }
};

// The rows of a statement in text form; a missing value is NULL.
struct QueryResult {
   using Row = std::vector<std::optional<std::string>>;
   std::vector<std::string> columnNames;
   std::vector<uint32_t> columnTypes;
   std::vector<int32_t> typeModifiers;
   std::vector<Row> rows;
   std::string commandTag;
};

// What a statement gave: its result, or the error it raised.
struct Outcome {
   std::optional<QueryResult> result;
   std::optional<SqlError> error;

   bool ok() const { return !error; }
};

class SqlConnection {
   public:
   // Connects with a libpq connection string; throws a RuntimeException (08001) when it cannot.
   explicit SqlConnection(const std::string& connectionInfo);
   ~SqlConnection();
   SqlConnection(const SqlConnection&) = delete;
   SqlConnection& operator=(const SqlConnection&) = delete;

   // Runs one statement through the simple query protocol. At the deadline the statement is cancelled
   // and answered with 57014, and the connection is closed; a lost connection gives 08006.
   Outcome run(const std::string& statement, std::chrono::steady_clock::duration timeout = std::chrono::minutes(10));
   // The same through the extended query protocol (Parse, Bind, Execute, Sync), without parameters.
   Outcome runExtended(const std::string& statement, std::chrono::steady_clock::duration timeout = std::chrono::minutes(10));
   // Sends the server a CancelRequest for this connection; callable from another thread while a
   // statement runs. False when the request could not be sent.
   bool requestCancel() const;
   // Runs a COPY ... FROM STDIN statement and sends it the data, in chunks, when the server asks for it.
   Outcome copyIn(const std::string& statement, std::istream& data,
      std::chrono::steady_clock::duration timeout = std::chrono::minutes(30));

   // Whether the connection still works.
   bool alive() const;
   // Cuts the connection's socket without a goodbye to the server, as a client that crashed would; the
   // connection is dead afterwards.
   void sever();

   private:
   // Waits until the connection's socket is ready for the direction or the deadline passed.
   bool waitFor(bool forWrite, std::chrono::steady_clock::time_point deadline);
   // Reads results until the last one; the first error or the last result with rows is kept.
   Outcome collect(std::chrono::steady_clock::time_point deadline);
   Outcome cancelled();
   Outcome sendAndCollect(bool sent, std::chrono::steady_clock::time_point deadline);

   pg_conn* connection;
   // Made with the connection, so that a cancel from another thread does not touch the connection.
   pg_cancel* cancelHandle = nullptr;
};

}
