// The streaming result of one statement: chunks of 256 rows, prefetched in the background up to a byte budget.
#pragma once

#include "api/ConcurrentQueue.hpp"
#include "api/Connection.hpp"
#include "api/RowsetChunk.hpp"
#include "api/TableDefinition.hpp"

#include <atomic>
#include <future>
#include <memory>
#include <optional>

namespace nordaapi {

class Rowset {
   public:
   // For a command already sent on the connection; takes the first result at once.
   explicit Rowset(Connection& connection);
   // Sends the text as a simple query first.
   Rowset(Connection& connection, const std::string& query, bool checkReady);
   // close(), then the connection is ready again.
   ~Rowset();
   Rowset(const Rowset&) = delete;
   Rowset& operator=(const Rowset&) = delete;

   // The next chunk with rows; null when the result is exhausted.
   std::unique_ptr<RowsetChunk> nextChunk();
   // Stops the prefetching and ends the statement. A statement still running (COPY OUT data
   // included) is cancelled;
   // the cancel request is handled by the server before the results are drained, so it can
   // never reach a statement sent after this.
   void close() noexcept;

   // The C handle type itself, so that the rowset can hand it out.
   const norda_table_definition& tableDefinition() const { return *definition; }
   std::optional<int64_t> affectedRows;
   bool hasCopyData() const;
   Connection& connection;

   private:
   class AsyncResultPrefetcher;

   void initialize();
   // Reads the rest of a COPY OUT the caller left unread, so that the connection takes statements again.
   void endCopyOut();
   // Whether the statement may still produce results that nobody has taken from the connection.
   bool statementRunning() const;

   std::atomic<bool> stopRequested{false};
   std::unique_ptr<RowsetChunk> currentChunk;
   std::atomic<uint64_t> bufferedBytes{0};
   std::unique_ptr<AsyncResultPrefetcher> prefetcher;
   std::optional<norda_table_definition> definition;
   // Set once the last result of the statement has been taken from the connection.
   std::atomic<bool> resultsComplete{false};
};

}

struct norda_rowset : norda_connection_dependent_ptr<nordaapi::Rowset> {
   using norda_connection_dependent_ptr::norda_connection_dependent_ptr;
};
