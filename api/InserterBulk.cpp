// The inserter's bulk path: an insertion stream fed over a dedicated connection, read by INSERT BULK.
#include "api/Inserter.hpp"

#include "api/Logging.hpp"
#include "api/Rowset.hpp"

#include <chrono>
#include <sstream>
#include <thread>

namespace nordaapi {

namespace pq = norda::pq;

namespace {

// Column 0 of row 0, and whether there was a row, of a query run without the ready check. The
// rowset leaves the connection busy again when it ends, as the inserter keeps it.
std::optional<std::string> firstText(Connection& connection, const std::string& query) {
   std::optional<std::string> text;
   {
      // The inner block ends the rowset before ready is cleared below; in the other order its end
      // would leave the connection marked ready.
      Rowset rowset(connection, query, false);
      if (auto chunk = rowset.nextChunk()) {
         auto value = fieldValue(chunk->get(), 0, 0);
         // A null field becomes an empty string, so that an empty optional means that there was no
         // row.
         text = value ? std::string(value->first, value->second) : std::string();
      }
   }
   connection.ready = false;
   return text;
}

}

// Reads the value from the caller's session and sets it in the dedicated one. A search path is
// passed unquoted because it is a list: as one literal it would count as a single name.
void Inserter::copySetting(const std::string& name, bool quote) {
   std::string value = firstText(connection, "SHOW " + name).value_or("");
   executeCommand(*bulkConnection, "SET " + name + " = " + (quote ? quoteLiteral(value) : value), false);
}

void Inserter::CreateInsertionStream(const TableDefinition& streamDefinition) {
   std::string base = "__Insert_Stream__" + tableName + "__";
   // The table orders gives __Insert_Stream__orders__. Quotes inside the name are dropped here, as
   // quoting comes later.
   std::erase(base, '"');
   std::string database = databaseName;
   // Without a database the schema is left out as well, and the stream's name stays unqualified.
   std::string schema = databaseName.empty() ? std::string() : schemaName;
   auto create = [&](const std::string& name) {
      std::string statement = streamDefinition.CreateStreamStatement(database, schema, name, false);
      logEvent(NORDA_LOG_TRACE, "inserter-bulk-insert-stream-create", statement);
      executeCommand(connection, statement, false);
   };
   try {
      create(base);
   } catch (const Error& error) {
      logEvent(NORDA_LOG_TRACE, "inserter-bulk-insert-stream-create-error", error.ToString());
      std::string catalog = database.empty() ? "" : quoteIdentifier(database) + ".pg_catalog.";
      // Tries __Insert_Stream__orders__0__, then 1 and so on. Names of existing streams are
      // skipped; if creating a free name fails, the error is thrown, so a cause other than a name
      // clash does not loop forever.
      for (uint64_t i = 0;; ++i) {
         std::string candidate = base + std::to_string(i) + "__";
         if (firstText(connection, "SELECT 1 FROM " + catalog + "pg_class r WHERE r.relname = " + quoteLiteral(candidate) +
                                      " AND r.relkind = 'x'"))
            continue;
         try {
            create(candidate);
         } catch (const Error& failure) {
            logEvent(NORDA_LOG_TRACE, "inserter-bulk-insert-stream-create-error", failure.ToString());
            throw;
         }
         base = candidate;
         break;
      }
   }
   // Assigned after a successful create. FlushBulk takes an empty name to mean that there is no
   // stream to close or drop.
   streamName = qualifiedName(database, schema, base);
}

void Inserter::InitBulkInsert(const TableDefinition& streamDefinition, const std::string& selectList) {
   // A repeated call changes nothing while the bulk connection exists.
   if (bulkConnection) return;
   try {
      bulkConnection = connection.clone();
   } catch (const Error& cause) {
      Error error("08001", "Failed to create a connection for the bulk insertion stream.", 0xb4a8482c);
      error.SetCause(Error(cause));
      throw error;
   }
   copySetting("search_path", false);
   copySetting("schema_search_path", false);
   copySetting("external_client_context", true);
   // The stream has to exist before the INSERT BULK that reads it is started.
   CreateInsertionStream(streamDefinition);
   std::string statement = "INSERT BULK INTO " + qualifiedTableName + " (" + tableDefinition.ColumnNameList() + ") (SELECT " +
      selectList + " FROM EXTERNAL STREAM " + streamName + ")";
   // The async policy forces a thread of its own; a deferred task would not start before get(),
   // and nothing would read the stream meanwhile. From here until the task ends the caller's
   // connection is busy with this statement, so chunks need the other one.
   bulkInsertResult = std::async(std::launch::async, [this, statement] {
      logEvent(NORDA_LOG_TRACE, "inserter-bulk-insert-begin", statement);
      bulkInsertFailed = false;
      try {
         executeCommand(connection, statement, false);
      } catch (...) {
         // Tells the sending thread to stop; the exception itself is kept in the future until
         // get().
         bulkInsertFailed = true;
         throw;
      }
      logEvent(NORDA_LOG_TRACE, "inserter-bulk-insert-end", statement);
   });
   // Looks without waiting whether the statement is already over. get() rethrows its error; ending
   // without one is a failure too, because the stream is still open and the statement should be
   // reading it.
   if (bulkInsertResult.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      bulkInsertResult.get();
      throw Error::FromConnection(connection.protocol(), 0x51d2cd35);
   }
   dataConnection = bulkConnection.get();
   // Replaces the statement for the target table: StartCopy now fills the stream, whose columns
   // may differ from the target's.
   copyStatement = "COPY " + streamName + " FROM STDIN WITH (FORMAT NORDABINARY, SANITIZE)";
}

void Inserter::InsertBulkChunk(const uint8_t* data, uint64_t size) {
   StartCopy();
   SendCopyData(data, size);
   while (copyInProgress) {
      Result result = nextResult(dataConnection->protocol());
      // The end of the results without a failure means that the chunk's COPY is complete, so it is
      // counted now.
      if (!result) {
         copyInProgress = false;
         chunkCount += 1;
         byteCount += static_cast<uint32_t>(size);
         return;
      }
      int status = pq::PQresultStatus(result.get());
      if (status == pq::PGRES_BAD_RESPONSE || status == pq::PGRES_NONFATAL_ERROR || status == pq::PGRES_FATAL_ERROR) {
         // The request to slow down can also arrive after the data was sent. The remaining results
         // are then read to free the connection, and the whole chunk is sent again in a new COPY.
         if (WaitOutThrottling(result.get())) {
            discardPendingResults(dataConnection->protocol(), std::move(result));
            StartCopy();
            SendCopyData(data, size);
            continue;
         }
         copyInProgress = false;
         Error error = Error::FromResult(result.get(), 0x13f24940);
         discardPendingResults(dataConnection->protocol(), std::move(result));
         throw error;
      }
   }
}

void Inserter::FlushBulk(bool insertData) {
   // Taking the connection out makes a second Flush follow the plain path, and closes it by
   // ownership if something below throws.
   std::unique_ptr<Connection> dedicated = std::move(bulkConnection);
   if (isBad(dedicated->protocol()))
      throw Error("08006", "Insert failed: The internal connection is in a bad state.", 0xd406b94f);
   std::optional<Error> saved;
   if (!insertData && bulkInsertResult.valid()) {
      // Repeated every 100 ms because a cancel request that arrives before the statement runs has
      // no effect.
      do connection.cancel();
      while (bulkInsertResult.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready);
      try {
         // get() also makes the future invalid, so the wait further down is skipped.
         bulkInsertResult.get();
      } catch (const Error&) {
         // The cancelled statement's error is what was asked for.
      }
   }
   if (!streamName.empty()) {
      logEvent(NORDA_LOG_TRACE, "inserter-flush", "Closing insertion stream" + streamName);
      std::string close = "CLOSE EXTERNAL STREAM " + streamName;
      try {
         // Closing tells the reader that no more rows follow, which lets the INSERT BULK finish;
         // it must therefore precede the wait for the task. It uses the dedicated connection,
         // since the caller's may still be running that statement.
         executeCommand(*dedicated, close, false);
      } catch (const Error& error) {
         logEvent(NORDA_LOG_WARNING, "inserter-error",
            "`Inserter::Flush()` got a `nordaapi::Error` during `CLOSE EXTERNAL STREAM`:\n\n" + error.ToString());
         std::unique_ptr<Connection> fresh;
         try {
            fresh = connection.clone();
         } catch (const Error& failure) {
            logEvent(NORDA_LOG_WARNING, "inserter-error",
               "`Inserter::Flush()` got a `nordaapi::Error` while establishing a dedicated connection:\n\n" + failure.ToString());
            saved.emplace(failure);
         }
         if (fresh) {
            try {
               executeCommand(*fresh, close, false);
               logEvent(NORDA_LOG_TRACE, "inserter-flush", "`CLOSE EXTERNAL STREAM` with dedicated connection succeeded for " + streamName);
            } catch (const Error& failure) {
               logEvent(NORDA_LOG_WARNING, "inserter-error",
                  "`Inserter::Flush()` got a `nordaapi::Error` during `CLOSE EXTERNAL STREAM` over dedicated connection:\n\n" +
                     failure.ToString());
               saved.emplace(failure);
               try {
                  // With the stream still open the INSERT BULK would go on waiting for rows, so it
                  // is cancelled to let the get() below return.
                  connection.cancel();
               } catch (...) {
                  // The wait for the task below then lasts until its statement ends.
               }
            }
            fresh->close();
         }
      }
   }
   if (bulkInsertResult.valid()) {
      try {
         bulkInsertResult.get();
      } catch (const Error& error) {
         // Replaces an error saved while closing, so the statement's own failure is the one
         // reported. emplace is used because Error has no assignment.
         saved.emplace(error);
      }
   }
   if (!streamName.empty()) {
      logEvent(NORDA_LOG_TRACE, "inserter-flush", "Dropping the bulk insertion stream " + streamName + ".");
      // Runs after the task has ended, when its statement no longer reads the stream.
      executeCommand(*dedicated, "DROP EXTERNAL STREAM IF EXISTS " + streamName, false);
   }
   logEvent(NORDA_LOG_TRACE, "inserter-flush", "Closing the connection for the bulk insertion stream " + streamName + ".");
   dedicated->close();
   // Thrown last, so that a failed insert does not keep the stream from being dropped or the
   // connection from being closed.
   if (saved) throw Error(*saved);
}

}
