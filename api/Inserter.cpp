// The inserter's plain path: one COPY FROM STDIN for all chunks, and its C exports.
#include "api/Inserter.hpp"

#include "api/Boundary.hpp"
#include "api/Logging.hpp"
#include "infra/util/JSONWriter.hpp"

#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>

namespace nordaapi {

namespace pq = norda::pq;

namespace {

// Sends ready-encoded chunks to the server through COPY statements. The constructor resolves the
// target, builds the statement and marks the connection busy; the first chunk then opens a COPY
// that later chunks continue, and Flush commits or aborts it. StartCopy, SendCopyData and EndCopy
// also serve the bulk path: they work on dataConnection, and when that is not the caller's
// connection a COPY lasts for one chunk. copyInProgress tells Flush and the destructor whether a
// COPY is still open and has to be ended.
constexpr uint64_t largestPiece = 134217728;
constexpr const char* abortText = "COPY-IN cancelled.";

// The steady clock does not jump when the system time is set, so differences between two calls
// cannot be negative.
int64_t now() {
   return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}


}

bool sendCopyBytes(Connection& connection, const uint8_t* data, uint64_t size, const std::atomic<bool>* interrupted) {
   for (uint64_t sent = 0; sent < size;) {
      // The flag is looked at between pieces, once something has been sent. The caller must then
      // abort the COPY, because the server has part of the chunk.
      if (sent > 0 && interrupted && *interrupted) return false;
      // Keeps the length within the int that putCopyData takes. 300 MiB goes out as 128, 128 and
      // 44 MiB.
      uint64_t piece = std::min(size - sent, largestPiece);
      // A result other than 1 leaves sent unchanged, so the same piece is offered again after the
      // pause.
      if (putCopyData(connection.protocol(), reinterpret_cast<const char*>(data + sent), static_cast<int>(piece)) == 1)
         sent += piece;
      else
         std::this_thread::sleep_for(std::chrono::milliseconds(50));
   }
   return true;
}

// Keeps references to both arguments: the caller's connection and table definition must outlive
// the inserter, since the bulk path and InsertComputedExpressions read the column names from the
// definition later.
Inserter::Inserter(Connection& connection, const TableDefinition& target)
   : connection(connection), dataConnection(&connection), databaseName(target.databaseName), schemaName(target.schemaName),
     tableName(target.tableName), tableDefinition(target) {
   connection.checkReady();
   connection.resolveTableLocation(databaseName, schemaName, tableName);
   qualifiedTableName = qualifiedName(databaseName, schemaName, tableName);
   for (const auto& column : target.columns)
      if (column.typeTag == NORDA_UNSUPPORTED)
         throw Error("0A000",
            "Cannot create an inserter for the table " + qualifiedTableName + ". The column " + quoteIdentifier(column.name) +
               " is of a type that is not supported.",
            0xefa77244);
   std::string columnList = !target.columns.empty() && !target.isStream ? " (" + target.ColumnNameList() + ")" : "";
   copyStatement = "COPY " + qualifiedTableName + columnList + " FROM STDIN WITH (FORMAT NORDABINARY, SANITIZE)";
   logEvent(NORDA_LOG_INFO, "inserter-begin", "{\"table-name\":" + norda::JSONWriter::quote(tableName) + "}");
   // Comes last because a constructor that throws gets no destructor call: after an earlier
   // failure nothing would set the connection ready again.
   connection.ready = false;
}

Inserter::~Inserter() {
   connection.ready = true;
   try {
      int64_t elapsed = now() - startTime;
      int64_t elapsedMs = elapsed / 1000000;
      std::string payload = "{\"table-name\":" + norda::JSONWriter::quote(tableName);
      if (elapsed > 0 && chunkCount > 0) payload += ",\"elapsed-msec\":" + std::to_string(elapsedMs);
      if (chunkCount > 0) payload += ",\"chunk-count\":" + std::to_string(chunkCount);
      if (byteCount > 0) {
         payload += ",\"byte-count\":" + std::to_string(byteCount);
         // From 1000000 ns on elapsedMs is at least 1, which keeps the division below from
         // dividing by zero.
         if (elapsed >= 1000000 && chunkCount > 0) {
            char rate[64];
            // Thousands of bytes per millisecond equal megabytes per second: 50000000 bytes in
            // 2000 ms give 50000 / 2000 = 25.00.
            std::snprintf(rate, sizeof(rate), "%.2f", byteCount / 1000.0 / static_cast<double>(elapsedMs));
            payload += ",\"mb-per-sec\":" + std::string(rate);
         }
      }
      if (dataConnection != &connection) payload += ",\"bulk\":\"true\"";
      if (throttledMs > 10) payload += ",\"throttled-msec\":" + std::to_string(throttledMs);
      payload += "}";
      logEvent(NORDA_LOG_INFO, "inserter-end", payload);
   } catch (...) {
      // The statistics are only logged.
   }
   if (copyInProgress) {
      // Destroyed without a flush: the rows sent are not inserted.
      try {
         EndCopy(abortText);
      } catch (...) {
         // 57014 is the expected outcome of the abort.
      }
      copyInProgress = false;
      try {
         discardPendingResults(dataConnection->protocol(), nextResult(dataConnection->protocol()));
      } catch (...) {
         // The connection shows a broken state at its next statement.
      }
   }
   // The future is valid while nobody has fetched its outcome; FlushBulk does so with get(), after
   // which this block is skipped.
   if (bulkInsertResult.valid()) {
      // The task still reads the stream: without a flush its rows are not wanted.
      try {
         connection.cancel();
      } catch (...) {
         // The wait below then lasts until the statement ends by itself.
      }
      // The task uses this object, so it must end before the members go away. wait() is used
      // rather than get(), which would rethrow the task's error out of the destructor.
      bulkInsertResult.wait();
   }
}

void Inserter::StartCopy() {
   // With the INSERT BULK already failed no COPY is opened, SendCopyData sends nothing and the
   // chunk is dropped without an error. The failure is reported by FlushBulk, which fetches the
   // task's outcome.
   if (bulkInsertFailed) return;
   for (;;) {
      pq::PGconnection* protocol = dataConnection->protocol();
      ensureConnectionAlive(protocol);
      Result result(pq::PQexec(protocol, copyStatement.c_str()));
      if (!result) throw Error::FromConnection(protocol, 0x13f24944);
      if (pq::PQresultStatus(result.get()) == pq::PGRES_COPY_IN) {
         copyInProgress = true;
         return;
      }
      if (!WaitOutThrottling(result.get())) {
         // The error is built before the result is moved into discardPendingResults, as its texts
         // come from that result.
         Error error = Error::FromResult(result.get(), 0x25a07c27);
         discardPendingResults(protocol, std::move(result));
         throw error;
      }
   }
}

bool isThrottling(const pq::PGresult* result) {
   const char* state = pq::PQresultErrorField(result, 'C');
   const char* message = pq::PQresultErrorField(result, 'M');
   // Either field may be absent, so both pointers are tested before use. The match depends on the
   // server's wording, backticks included.
   return state && std::string_view(state) == "53400" && message &&
      std::string_view(message).find("`stream_file_size_limit`") != std::string_view::npos;
}

bool Inserter::WaitOutThrottling(const pq::PGresult* result) {
   if (!isThrottling(result) || bulkInsertFailed) return false;
   auto current = std::chrono::steady_clock::now();
   // Set at the first refusal and cleared by InsertChunk, so repeated refusals of one chunk share
   // a single ten-minute limit, whether they come when the COPY starts or when it ends.
   if (!throttleDeadline) throttleDeadline = current + throttleLimit;
   if (current >= *throttleDeadline) return false;
   std::this_thread::sleep_for(std::chrono::milliseconds(100));
   throttledMs += 100;
   return true;
}

void Inserter::SendCopyData(const uint8_t* data, uint64_t size) {
   bool bulk = dataConnection != &connection;
   try {
      bool complete = !bulkInsertFailed && sendCopyBytes(*dataConnection, data, size, &bulkInsertFailed);
      // A bulk chunk is a COPY of its own and ends here; a plain COPY stays open for the next
      // chunk. If sending was interrupted, complete is false but copyInProgress still true, so the
      // COPY is ended with the abort text.
      if (bulk && (complete || copyInProgress)) EndCopy(bulkInsertFailed ? abortText : nullptr);
   } catch (const Error&) {
      try {
         EndCopy(abortText);
      } catch (...) {
         // The send error is the one to report.
      }
      // Cleared even if the abort failed too, so that the destructor does not try to end this COPY
      // a second time.
      copyInProgress = false;
      throw;
   }
}

void Inserter::EndCopy(const char* abortMessage) {
   // The background statement may fail after the caller chose a normal end; the flag then turns
   // that end into an abort.
   if (bulkInsertFailed) abortMessage = abortText;
   try {
      // 0 means the end marker could not be queued yet. After success copyInProgress stays true:
      // the caller still has to read the results and clear it.
      while (putCopyEnd(dataConnection->protocol(), abortMessage) == 0)
         std::this_thread::sleep_for(std::chrono::milliseconds(50));
   } catch (...) {
      copyInProgress = false;
      throw;
   }
}

void Inserter::InsertChunk(const uint8_t* data, uint64_t size) {
   if (chunkCount == 0) startTime = now();
   // Gives the new chunk its own waiting time, whatever the previous one used up.
   throttleDeadline.reset();
   if (bulkConnection) {
      InsertBulkChunk(data, size);
      return;
   }
   if (chunkCount > 0) {
      // Without this check the subtraction below would wrap around for a short chunk. A chunk of
      // 1019 bytes sends 1000; one of exactly 19 sends none.
      if (size < NORDA_COPY_HEADER_SIZE)
         throw Error("22P04", "A chunk of COPY data must begin with the 19-byte header.", 0x13f24945);
      data += NORDA_COPY_HEADER_SIZE;
      size -= NORDA_COPY_HEADER_SIZE;
   } else {
      StartCopy();
   }
   SendCopyData(data, size);
   // A COPY that the server already ended (a failed row) shows as a result other than COPY IN.
   Result state = nextResult(connection.protocol());
   if (!state) throw Error::FromConnection(connection.protocol(), 0x13f24943);
   if (pq::PQresultStatus(state.get()) != pq::PGRES_COPY_IN) {
      // With the flag cleared, a later Flush returns at once and the destructor does not abort a
      // COPY that the server has already ended.
      copyInProgress = false;
      Error error = Error::FromResult(state.get(), 0x13f24942);
      discardPendingResults(connection.protocol(), std::move(state));
      throw error;
   }
   // Reached when the server still accepts data. A bad row in this chunk can yet be reported by a
   // later chunk or by Flush.
   chunkCount += 1;
   byteCount += static_cast<uint32_t>(size);
}

void Inserter::Flush(bool insertData) {
   if (bulkConnection) {
      FlushBulk(insertData);
      return;
   }
   // Nothing was sent, or the COPY already failed and its error went to the caller of InsertChunk.
   if (!copyInProgress) return;
   if (!insertData) {
      // Aborting the COPY makes the server discard it whole: nothing of it is committed.
      try {
         EndCopy(abortText);
      } catch (const Error& error) {
         if (error.sqlstate() != "57014") throw;
      }
      copyInProgress = false;
      discardPendingResults(connection.protocol(), nextResult(connection.protocol()));
      return;
   }
   EndCopy(nullptr);
   copyInProgress = false;
   // The outcome of the COPY arrives as results, so success is known once they have been read to
   // the end. The first one that is not COMMAND_OK becomes the error.
   while (Result result = nextResult(connection.protocol())) {
      if (pq::PQresultStatus(result.get()) == pq::PGRES_COMMAND_OK) continue;
      Error error = Error::FromResult(result.get(), 0x13f24940);
      discardPendingResults(connection.protocol(), std::move(result));
      throw error;
   }
}

// The select list has no FROM clause here, so its expressions must not refer to stream columns.
void Inserter::InsertComputedExpressions(const std::string& selectList) {
   executeCommand(connection,
      "INSERT BULK INTO " + qualifiedTableName + " (" + tableDefinition.ColumnNameList() + ") (SELECT " + selectList + ")",
      false);
}

}

extern "C" {

norda_error_t* norda_create_inserter(norda_connection_t* connection, const norda_table_definition_t* target,
   norda_inserter_t** out) {
   return nordaapi::guardExport(0xb6b38f09, [&] {
      nordaapi::requireArgument(connection, "connection", 0xb6b38f09);
      nordaapi::requireArgument(target, "target", 0xb6b38f09);
      nordaapi::requireArgument(out, "out", 0xb6b38f09);
      connection->object->checkReady();
      // If construction throws, out is left as the caller set it.
      auto inserter = std::make_shared<nordaapi::Inserter>(*connection->object, *target);
      *out = new norda_inserter(std::move(inserter), *connection);
   });
}

norda_error_t* norda_init_bulk_insert(norda_inserter_t* inserter, const norda_table_definition_t* stream,
   const char* select_list) {
   return nordaapi::guardExport(0xf6d4acf2, [&] {
      nordaapi::requireArgument(inserter, "inserter", 0xf6d4acf2);
      nordaapi::requireArgument(stream, "stream", 0xf6d4acf2);
      nordaapi::requireArgument(select_list, "select_list", 0xf6d4acf2);
      inserter->object->InitBulkInsert(*stream, select_list);
   });
}

norda_error_t* norda_insert_computed_expressions(norda_inserter_t* inserter, const char* select_list) {
   return nordaapi::guardExport(0x3aa32694, [&] {
      nordaapi::requireArgument(inserter, "inserter", 0x3aa32694);
      nordaapi::requireArgument(select_list, "select_list", 0x3aa32694);
      inserter->object->InsertComputedExpressions(select_list);
   });
}

norda_error_t* norda_inserter_insert_chunk(norda_inserter_t* inserter, const uint8_t* data, size_t size) {
   return nordaapi::guardExport(0x5a374737, [&] {
      nordaapi::requireArgument(inserter, "inserter", 0x5a374737);
      // A null pointer is accepted together with size 0.
      if (size) nordaapi::requireArgument(data, "data", 0x5a374737);
      inserter->object->InsertChunk(data, size);
   });
}

norda_error_t* norda_close_inserter(norda_inserter_t* inserter, bool insert_data) {
   norda_error_t* error = nordaapi::guardExport(0x609da04a, [&] {
      nordaapi::requireArgument(inserter, "inserter", 0x609da04a);
      inserter->object->Flush(insert_data);
   });
   // The handle is freed even when Flush failed, so the caller must not use or close it again. The
   // destructor runs after Flush and aborts a COPY that is still open.
   delete inserter;
   return error;
}

norda_error_t* norda_copy_data(norda_connection_t* connection, const uint8_t* data, size_t size) {
   return nordaapi::guardExport(0x01c774c7, [&] {
      nordaapi::requireArgument(connection, "connection", 0x01c774c7);
      connection->object->checkReady();
      // Works without an inserter: the caller must have opened the COPY with a statement of its
      // own. No flag is passed, so sending is not interrupted.
      nordaapi::sendCopyBytes(*connection->object, data, size, nullptr);
   });
}

norda_error_t* norda_copy_end(norda_connection_t* connection) {
   return nordaapi::guardExport(0xbfb61508, [&] {
      nordaapi::requireArgument(connection, "connection", 0xbfb61508);
      nordaapi::Connection& target = *connection->object;
      target.checkReady();
      while (nordaapi::putCopyEnd(target.protocol(), nullptr) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // Reads the results up to the end, which frees the connection for its next statement.
      nordaapi::discardPendingResults(target.protocol(), nordaapi::fetchFirstResult(target));
   });
}

}
