// Rowsets: the first result, the prefetch task, chunk hand-out and the close that ends only its own statement.
#include "api/Rowset.hpp"

#include "api/Logging.hpp"

#include <thread>

namespace nordaapi {

namespace pq = norda::pq;

namespace {

std::unique_ptr<RowsetChunk> fetchNextChunk(Connection& connection) {
   Result result = nextResult(connection.protocol());
   if (!result) return nullptr;
   return std::make_unique<RowsetChunk>(std::move(result));
}

}

class Rowset::AsyncResultPrefetcher {
   public:
   AsyncResultPrefetcher(Connection& connection, uint64_t threshold, std::atomic<uint64_t>& bufferedBytes,
      std::atomic<bool>& stopRequested, std::atomic<bool>& resultsComplete)
      : connection(connection), threshold(threshold), stopRequested(stopRequested), resultsComplete(resultsComplete),
        queue(256, [&stopRequested] { return stopRequested.load(); }), bufferedBytes(bufferedBytes) {
      task = std::async(std::launch::async, [this] { run(); });
   }

   ~AsyncResultPrefetcher() {
      if (task.valid()) task.wait();
      std::unique_ptr<RowsetChunk> left;
      while (queue.tryPop(left)) left.reset();
   }

   // False when stop was requested or the task has ended without a further item; a failure of
   // the task is rethrown once.
   bool pop(std::unique_ptr<RowsetChunk>& item) {
      for (;;) {
         if (queue.tryPop(item)) return true;
         if (stopRequested.load() || !task.valid()) return false;
         if (task.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready) {
            // The task ended: either its end marker is in the queue by now, or it failed.
            if (queue.tryPop(item)) return true;
            task.get();
            return false;
         }
         std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
   }

   private:
   void run() {
      while (!stopRequested.load()) {
         while (!stopRequested.load() && bufferedBytes.load() >= threshold)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
         if (stopRequested.load()) return;
         std::unique_ptr<RowsetChunk> chunk = fetchNextChunk(connection);
         if (!chunk) {
            resultsComplete = true;
            break;
         }
         bufferedBytes += static_cast<uint64_t>(chunk->dataSize);
         queue.push(std::move(chunk));
      }
      queue.push(nullptr);
   }

   Connection& connection;
   uint64_t threshold;
   std::atomic<bool>& stopRequested;
   std::atomic<bool>& resultsComplete;
   ConcurrentQueue<std::unique_ptr<RowsetChunk>> queue;
   std::atomic<uint64_t>& bufferedBytes;
   std::future<void> task;
};

Rowset::Rowset(Connection& connection) : connection(connection) {
   if (!connection.protocol() || isBad(connection.protocol())) {
      Error error("22023", "The connection is in an error state.", 0xe79f27b8);
      error.SetCause(Error::FromConnection(connection.protocol(), 0xf628980b));
      throw error;
   }
   initialize();
   connection.ready = false;
}

namespace {

Connection& sentQuery(Connection& connection, const std::string& query, bool checkReady) {
   if (checkReady) connection.checkReady();
   sendQuery(connection.protocol(), query);
   return connection;
}

}

Rowset::Rowset(Connection& connection, const std::string& query, bool checkReady)
   : Rowset(sentQuery(connection, query, checkReady)) {}

Rowset::~Rowset() {
   close();
   connection.ready = true;
}

void Rowset::initialize() {
   try {
      if (connection.chunkedMode) {
         logEvent(NORDA_LOG_TRACE, "rowset-chunked-mode", "Setting query result rowset chunked mode.");
         try {
            setSingleRowMode(connection.protocol(), 256);
         } catch (const Error& error) {
            logEvent(NORDA_LOG_TRACE, "rowset-chunked-mode", error.message());
         }
      }
      currentChunk = std::make_unique<RowsetChunk>(fetchFirstResult(connection));
      bufferedBytes += static_cast<uint64_t>(currentChunk->dataSize);
      int status = currentChunk->status;
      // A whole result is the statement's last; only the end of the results is left to take.
      resultsComplete = status != pq::PGRES_SINGLE_TUPLE;
      definition.emplace(std::string(), NORDA_PERMANENT, false);
      if (status == pq::PGRES_TUPLES_OK || status == pq::PGRES_SINGLE_TUPLE) {
         const pq::PGresult* first = currentChunk->get();
         for (int column = 0; column < pq::PQnfields(first); ++column) {
            uint32_t oid = pq::PQftype(first, column);
            definition->AddColumn(pq::PQfname(first, column), typeTagOfOid(oid), oid, pq::PQfmod(first, column), "", false);
         }
      }
      affectedRows = affectedRowCount(currentChunk->result.get());
      if (connection.prefetchThreshold != 0 && status == pq::PGRES_SINGLE_TUPLE)
         prefetcher = std::make_unique<AsyncResultPrefetcher>(connection, connection.prefetchThreshold, bufferedBytes,
            stopRequested, resultsComplete);
   } catch (...) {
      close();
      throw;
   }
}

bool Rowset::hasCopyData() const { return currentChunk && currentChunk->status == pq::PGRES_COPY_OUT; }

bool Rowset::statementRunning() const { return currentChunk && !resultsComplete.load(); }

std::unique_ptr<RowsetChunk> Rowset::nextChunk() {
   for (;;) {
      if (!currentChunk) return nullptr;
      bufferedBytes -= static_cast<uint64_t>(currentChunk->dataSize);
      std::unique_ptr<RowsetChunk> taken = std::move(currentChunk);
      if (!isGoodStatus(taken->status)) throw Error::FromResult(taken->get(), 0xfa6b0e2f);
      if (prefetcher) {
         prefetcher->pop(currentChunk);
      } else if (taken->status == pq::PGRES_SINGLE_TUPLE) {
         currentChunk = fetchNextChunk(connection);
         if (currentChunk)
            bufferedBytes += static_cast<uint64_t>(currentChunk->dataSize);
         else
            resultsComplete = true;
      }
      if (taken->rowCount > 0) return taken;
   }
}

void Rowset::close() noexcept {
   bool running = statementRunning();
   if (currentChunk) {
      stopRequested.exchange(true);
      currentChunk.reset();
   }
   // The task is the only reader of the connection while it runs; it ends within 100 ms of the
   // stop, or when its pending PQgetResult returns.
   if (running) {
      try {
         connection.cancel();
      } catch (...) {
         // The statement then runs to its end, and its results are drained below.
      }
   }
   prefetcher.reset();
   try {
      if (connection.protocol()) {
         Result pending = nextResult(connection.protocol());
         if (pending && pq::PQresultStatus(pending.get()) == pq::PGRES_COPY_OUT) {
            endCopyOut();
            pending = nextResult(connection.protocol());
         }
         discardPendingResults(connection.protocol(), std::move(pending));
      }
   } catch (...) {
      // Draining allocates nothing that can fail here; a broken connection shows at the next statement.
   }
}

void Rowset::endCopyOut() {
   // The protocol has no way for a client to end COPY OUT data early: the statement is cancelled
   // so that the server stops sending, and what it had sent already is read and dropped.
   try {
      connection.cancel();
   } catch (...) {
      // The data then runs to its end.
   }
   for (;;) {
      auto [bytes, length] = getCopyData(connection.protocol());
      if (!bytes) return;
      pq::PQfreemem(bytes);
   }
}

}
