// Speed of one-row commits through a transaction into a database that keeps a redo log (each waits until its run is
// on stable storage), from one session and from many at once (whose commits share syncs), beside a plain 4 KiB write
// and fdatasync loop on the same disk.
#include "bench/BenchDirectory.hpp"
#include "infra/osdep/File.hpp"
#include "rts/transaction/Transaction.hpp"
#include "test/rts/transaction/TransactionTestSupport.hpp"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using norda::bench::BenchDirectory;

// Times durable one-row inserts against the bare cost of syncing a page. Both commit benchmarks
// set up a database with a redo log in a scratch directory, then for each row prepare undo
// logging, fill the bytes prepareInsert returns, store the row with its new version and commit.
// Tables, sessions and transactions live in an inner block, so they are gone before
// clearTransactions runs and the database is destroyed after that. syncedPageWrites uses no
// database and gives the disk's own pace.
void oneRowCommits(benchmark::State& state) {
   BenchDirectory directory("norda-redo-bench");
   norda::test::TransactionEnvironment environment;
   norda::test::TestGlobals globals(environment);
   norda::Database database(environment.tracker, "alice", norda::DatabaseAccessMode::ReadWrite, false, 1);
   const std::string logPath = (directory.path / "db.redo").string();
   const norda::UUID uuid{};
   database.createRedoLog(logPath, uuid);
   {
      norda::test::TestTable table(database, 7);
      norda::Session session(globals, norda::SessionId{1});
      session.attachDatabase(norda::DatabaseAttachment("a", database, database.getCatalog()));
      norda::Transaction transaction(session);
      uint64_t commits = 0;
      for (auto _ : state) {
         auto value = static_cast<int32_t>(commits);
         // Reuses 1024 row slots in turn: commit 1024 writes slot 0 again, so the table does not
         // grow with the iteration count.
         uint64_t row = commits % 1024;
         transaction.prepareUndoLogging(database, 7);
         std::memcpy(transaction.prepareInsert(sizeof(value), database, 7), &value, sizeof(value));
         table.rows.row(row) = {value, true, transaction.createInsertVersion(database, row)};
         transaction.commit();
         // Keeps the file small: a new log every 2^16 commits.
         if (++commits % 65536 == 0) {
            // Reached after commits 65536, 131072 and so on; creating the log is not part of a
            // commit, so the clock stands still meanwhile.
            state.PauseTiming();
            database.createRedoLog(logPath, uuid);
            state.ResumeTiming();
         }
      }
      state.SetItemsProcessed(static_cast<int64_t>(commits));
   }
   database.getTransactionManager().clearTransactions();
}
// A commit mostly waits for the disk, which CPU time would hardly show, so the rate is taken from
// wall time.
BENCHMARK(oneRowCommits)->UseRealTime();

// Each iteration: every session commits commitsPerSession one-row transactions into its own table at once.
void concurrentOneRowCommits(benchmark::State& state) {
   constexpr uint64_t commitsPerSession = 64;
   const auto sessions = static_cast<uint32_t>(state.range(0));
   BenchDirectory directory("norda-redo-bench");
   norda::test::TransactionEnvironment environment;
   norda::test::TestGlobals globals(environment);
   norda::Database database(environment.tracker, "alice", norda::DatabaseAccessMode::ReadWrite, false, 1);
   const std::string logPath = (directory.path / "db.redo").string();
   const norda::UUID uuid{};
   database.createRedoLog(logPath, uuid);
   {
      // Held through pointers, so tables and sessions keep their addresses while the vectors grow.
      std::vector<std::unique_ptr<norda::test::TestTable>> tables;
      std::vector<std::unique_ptr<norda::Session>> running;
      for (uint32_t s = 0; s < sessions; ++s) {
         // Each session gets its own table and ids: with 8 sessions, tables 7 to 14 and sessions 1
         // to 8. No two threads write the same rows.
         tables.push_back(std::make_unique<norda::test::TestTable>(database, 7 + s));
         running.push_back(std::make_unique<norda::Session>(globals, norda::SessionId{1 + s}));
         running.back()->attachDatabase(norda::DatabaseAttachment("a", database, database.getCatalog()));
      }
      uint64_t commits = 0;
      for (auto _ : state) {
         // Threads are started and joined within the timed loop, so their cost is part of each
         // iteration; 64 commits per thread spread it.
         std::vector<std::thread> threads;
         for (uint32_t s = 0; s < sessions; ++s)
            threads.emplace_back([&, s] {
               // Created in the thread that uses it, and destroyed there before the join returns.
               // The index s is captured by value because the loop goes on changing it while
               // threads run.
               norda::Transaction transaction(*running[s]);
               for (uint64_t i = 0; i < commitsPerSession; ++i) {
                  auto value = static_cast<int32_t>(i);
                  transaction.prepareUndoLogging(database, 7 + s);
                  std::memcpy(transaction.prepareInsert(sizeof(value), database, 7 + s), &value, sizeof(value));
                  // Rows 0 to 63 are written again in each iteration.
                  tables[s]->rows.row(i) = {value, true, transaction.createInsertVersion(database, i)};
                  transaction.commit();
               }
            });
         // The threads use tables and running by reference, so all must finish before the
         // iteration ends.
         for (std::thread& thread : threads) thread.join();
         // With 8 sessions this adds 512 commits per iteration.
         commits += sessions * commitsPerSession;
      }
      state.SetItemsProcessed(static_cast<int64_t>(commits));
   }
   database.getTransactionManager().clearTransactions();
}
// One session runs with the same thread overhead as eight, which isolates the gain from shared
// syncs. Wall time is needed because the main thread only waits in join.
BENCHMARK(concurrentOneRowCommits)->Arg(1)->Arg(8)->UseRealTime();

void syncedPageWrites(benchmark::State& state) {
   BenchDirectory directory("norda-redo-bench");
   norda::File file;
   file.create(directory.path / "pages", false, norda::AccessMode::ReadWrite);
   std::vector<char> page(4096, 'x');
   uint64_t writes = 0;
   for (auto _ : state) {
      // Writes the same page at offset 0 each time, so the file grows only on the first write.
      file.pwrite(page.data(), page.size(), 0);
      if (::fdatasync(file.getHandle()) != 0) state.SkipWithError("fdatasync failed");
      ++writes;
   }
   state.SetItemsProcessed(static_cast<int64_t>(writes));
}
BENCHMARK(syncedPageWrites)->UseRealTime();

}
