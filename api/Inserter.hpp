// Loading rows in the engine's binary COPY format into one table through one COPY on the caller's connection.
#pragma once

#include "api/Connection.hpp"
#include "api/TableDefinition.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>

namespace nordaapi {

class Inserter {
   public:
   // Completes the table's database and schema, checks the column types; the connection is busy
   // from here until the inserter is destroyed.
   Inserter(Connection& connection, const TableDefinition& target);
   // Logs the statistics; the connection is ready again.
   ~Inserter();
   Inserter(const Inserter&) = delete;
   Inserter& operator=(const Inserter&) = delete;

   // Before the first chunk: the chunks go into an insertion stream over a dedicated connection,
   // one COPY each, while an INSERT BULK that reads the stream runs on the caller's connection in
   // a background task. The select list computes the target's columns from the stream's.
   void InitBulkInsert(const TableDefinition& streamDefinition, const std::string& selectList);
   // Every chunk begins with the 19-byte header. Plain: the first opens the COPY, later ones
   // lose their header.
   void InsertChunk(const uint8_t* data, uint64_t size);
   // Plain: ends the COPY; with insertData it is committed, without it the server discards every
   // row sent (the COPY is aborted, so nothing of it is ever visible). Bulk: closes the stream and
   // awaits the INSERT BULK, or cancels it without insertData, then drops the stream.
   void Flush(bool insertData);
   void InsertComputedExpressions(const std::string& selectList);

   private:
   void StartCopy();
   // After a 53400 answer to the chunk's COPY: true once it has slept 100 ms when the answer is the server's
   // request to slow down and the chunk has not waited throttleLimit for it yet; false for an answer to report.
   bool WaitOutThrottling(const norda::pq::PGresult* result);
   void SendCopyData(const uint8_t* data, uint64_t size);
   void EndCopy(const char* abortMessage);
   void CreateInsertionStream(const TableDefinition& streamDefinition);
   void copySetting(const std::string& name, bool quote);
   void InsertBulkChunk(const uint8_t* data, uint64_t size);
   void FlushBulk(bool insertData);

   Connection& connection;
   std::unique_ptr<Connection> bulkConnection;
   Connection* dataConnection;
   std::string databaseName, schemaName, tableName;
   std::string qualifiedTableName;
   const TableDefinition& tableDefinition;
   std::string streamName;
   std::future<void> bulkInsertResult;
   std::atomic<bool> bulkInsertFailed{false};
   std::string copyStatement;
   bool copyInProgress = false;
   int64_t startTime = 0;
   uint32_t chunkCount = 0;
   uint32_t byteCount = 0;
   uint32_t throttledMs = 0;
   // When the current chunk stops waiting for a full stream; unset until its first refusal.
   std::optional<std::chrono::steady_clock::time_point> throttleDeadline;
};

// How long one chunk waits for a bounded stream that stays full before the refusal is reported.
inline constexpr std::chrono::minutes throttleLimit{10};

// Whether a result is the server asking the client to slow down: 53400 for a bounded stream that holds its
// limit of data until its reader catches up. Other 53400 refusals (a statement over max_query_size, a size or
// disk limit) do not change by waiting.
bool isThrottling(const norda::pq::PGresult* result);

// Sends bytes of a COPY FROM STDIN in pieces of at most 128 MiB, retrying a piece not queued;
// false when interrupted was set before all were sent.
bool sendCopyBytes(Connection& connection, const uint8_t* data, uint64_t size, const std::atomic<bool>* interrupted);

}

struct norda_inserter : norda_connection_dependent_ptr<nordaapi::Inserter> {
   using norda_connection_dependent_ptr::norda_connection_dependent_ptr;
};
