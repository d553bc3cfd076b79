// Crash test of the redo log: a child process of this program commits in a loop and is killed at random points; every acknowledged commit must survive the replay, and none may survive in part.
#include "infra/osdep/ChildProcess.hpp"
#include "rts/transaction/Transaction.hpp"
#include "test/infra/util/SeedTestSupport.hpp"
#include "test/rts/log/RedoLogTestSupport.hpp"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <thread>

namespace norda {
namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;

constexpr uint32_t tableId = 7;
constexpr const char* childFlag = "--redo-crash-child=";
// Row 0 holds the number of the last commit; the others the number of the commit that inserted them.
constexpr uint64_t counterRow = 0;

// Commit n inserts this many rows, so that some runs span several chunks and can be torn.
uint32_t rowsOf(uint64_t commit) { return 1 + static_cast<uint32_t>((commit * 7919) % 700); }

// The directory given to this process as a crash child, or empty.
std::string childDirectory() {
   std::ifstream in("/proc/self/cmdline", std::ios::binary);
   for (std::string argument; std::getline(in, argument, '\0');)
      if (argument.rfind(childFlag, 0) == 0) return argument.substr(std::strlen(childFlag));
   return {};
}

// A database whose file is a snapshot of its rows in the directory and whose redo log lies beside it.
class DurableDatabase {
   public:
   DurableDatabase(test::TransactionEnvironment& environment, const fs::path& directory)
      : directory(directory),
        database(std::make_unique<test::SaveWatchingDatabase>(environment.tracker, 1, [this](uint64_t number) { save(number); })),
        table(*database, tableId) {
      load();
      database->openOrCreateRedoLog((directory / "db.redo").string(), false, test::makeUUID(5));
   }
   ~DurableDatabase() { database->getTransactionManager().clearTransactions(); }

   const fs::path directory;
   std::unique_ptr<Database> database;
   test::TestTable table;

   private:
   fs::path snapshot() const { return directory / "snapshot"; }
   void load() {
      std::ifstream in(snapshot().string(), std::ios::binary);
      if (!in) return;
      uint64_t number = 0, count = 0;
      in.read(reinterpret_cast<char*>(&number), sizeof(number));
      in.read(reinterpret_cast<char*>(&count), sizeof(count));
      database->setRedoFileSequenceNumber(number);
      for (uint64_t i = 0; i < count; ++i) {
         uint64_t row = 0;
         int32_t value = 0;
         in.read(reinterpret_cast<char*>(&row), sizeof(row));
         in.read(reinterpret_cast<char*>(&value), sizeof(value));
         table.rows.row(row) = {value, true, nullptr};
      }
      ASSERT_TRUE(in) << "torn snapshot";
   }
   void save(uint64_t number) {
      test::Bytes bytes;
      test::appendValue(bytes, number);
      uint64_t count = 0;
      for (const auto& row : table.rows.rows) count += row.present;
      test::appendValue(bytes, count);
      for (uint64_t row = 0; row < table.rows.rows.size(); ++row)
         if (table.rows.rows[row].present) {
            test::appendValue(bytes, row);
            test::appendValue(bytes, table.rows.rows[row].value);
         }
      test::writeFile(directory / "snapshot.new", bytes);
      fs::rename(directory / "snapshot.new", snapshot());
   }
};

// The child's work: opens the database (replaying what the last child left) and commits until it is killed,
// acknowledging each commit once commit() has returned.
[[noreturn]] void commitUntilKilled(const fs::path& directory) {
   test::TransactionEnvironment environment;
   test::TestGlobals globals(environment);
   DurableDatabase durable(environment, directory);
   Database& database = *durable.database;
   auto& rows = durable.table.rows;
   uint64_t commit = 0;
   for (const auto& row : rows.rows)
      if (row.present) commit = std::max<uint64_t>(commit, static_cast<uint64_t>(row.value));
   uint64_t nextRow = std::max<uint64_t>(rows.rows.size(), 1);
   Session session(globals, SessionId{1});
   session.attachDatabase(DatabaseAttachment("a", database, database.getCatalog()));
   Transaction transaction(session);
   int acks = ::open((directory / "acks").c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
   if (acks < 0) std::_Exit(2);
   static const uint32_t columns[] = {0};
   for (;;) {
      ++commit;
      auto value = static_cast<int32_t>(commit);
      // As a statement does, so that the prune job of an earlier commit never frees a version chained here.
      auto rowsLatch = test::latchRows(database);
      transaction.prepareUndoLogging(database, tableId);
      for (uint32_t i = 0; i < rowsOf(commit); ++i, ++nextRow) {
         std::memcpy(transaction.prepareInsert(sizeof(value), database, tableId), &value, sizeof(value));
         VersionRecord* version = transaction.createInsertVersion(database, nextRow);
         rows.row(nextRow) = {value, true, version};
      }
      auto& counter = rows.row(counterRow);
      if (!counter.present) {
         std::memcpy(transaction.prepareInsert(sizeof(value), database, tableId), &value, sizeof(value));
         counter = {value, true, transaction.createInsertVersion(database, counterRow)};
      } else {
         std::byte* redo = nullptr;
         VersionRecord* version = transaction.createUpdateVersion(counterRow, counter.newest, sizeof(value),
            sizeof(value), columns, 1, database, tableId, redo);
         std::memcpy(reinterpret_cast<std::byte*>(version) + 33, &counter.value, sizeof(value));
         std::memcpy(redo, &value, sizeof(value));
         counter.value = value;
         counter.newest = version;
      }
      rowsLatch.unlock();
      transaction.commit();
      if (::write(acks, &commit, sizeof(commit)) != sizeof(commit)) std::_Exit(3);
   }
}

uint64_t acknowledgedCount(const fs::path& directory) {
   boost::system::error_code error;
   uint64_t size = fs::file_size(directory / "acks", error);
   return error ? 0 : size / sizeof(uint64_t);
}

std::vector<uint64_t> acknowledged(const fs::path& directory) {
   test::Bytes bytes = test::readFile(directory / "acks");
   std::vector<uint64_t> commits(bytes.size() / sizeof(uint64_t));
   std::memcpy(commits.data(), bytes.data(), commits.size() * sizeof(uint64_t));
   return commits;
}

// After the replay: every acknowledged commit whole, every other commit whole or absent.
void checkCommits(DurableDatabase& durable, const std::vector<uint64_t>& acks) {
   const auto& rows = durable.table.rows.rows;
   std::map<uint64_t, uint32_t> found;
   for (uint64_t row = 1; row < rows.size(); ++row)
      if (rows[row].present) ++found[static_cast<uint64_t>(rows[row].value)];
   for (const auto& [commit, count] : found) EXPECT_EQ(count, rowsOf(commit)) << "commit " << commit << " is there in part";
   for (uint64_t commit : acks) EXPECT_EQ(found.count(commit), 1u) << "acknowledged commit " << commit << " is lost";
   if (!found.empty()) {
      ASSERT_FALSE(rows.empty());
      EXPECT_TRUE(rows[counterRow].present);
      EXPECT_EQ(static_cast<uint64_t>(rows[counterRow].value), found.rbegin()->first);
   }
}

TEST(RedoLogCrashTest, EveryAcknowledgedCommitSurvivesAKillAndNoneSurvivesInPart) {
   std::string childDir = childDirectory();
   // The parent shows the child's output when the child ends by itself, so the child names what ended it.
   if (!childDir.empty()) {
      try {
         commitUntilKilled(childDir);
      } catch (const RuntimeException& e) {
         std::fprintf(stderr, "the commit loop failed with %s: %s\n", toString(e.state).c_str(),
            e.getDebugStringRepresentation().c_str());
         std::_Exit(4);
      }
   }

   test::TemporaryDirectory directory;
   norda::test::TestSeed seed(20261228);
   std::mt19937 random(seed.value);
   for (int round = 0; round < 6; ++round) {
      SCOPED_TRACE(round);
      uint64_t before = acknowledgedCount(directory.path);
      uint64_t wanted = before + std::uniform_int_distribution<uint64_t>(1, 40)(random);
      {
         ChildProcess child;
         child.start("", {"/proc/self/exe", "--gtest_filter=RedoLogCrashTest.*", childFlag + directory.path.string()},
            {}, {}, {}, OutputCaptureMode::CaptureCombined, ProgramSearchMode::Default);
         auto deadline = std::chrono::steady_clock::now() + 60s;
         while (acknowledgedCount(directory.path) < wanted && child.alive() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(200us);
         std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(random)));
         bool wasAlive = child.alive();
         child.forceStop();
         auto code = child.waitForStop(10s);
         ASSERT_TRUE(wasAlive) << "the child ended by itself with " << (code ? *code : -1) << ":\n"
                               << child.getCapturedOutput();
         ASSERT_GE(acknowledgedCount(directory.path), wanted) << child.getCapturedOutput();
      }
      test::TransactionEnvironment environment;
      DurableDatabase durable(environment, directory.path);
      checkCommits(durable, acknowledged(directory.path));
      if (HasFatalFailure()) return;
   }
}

}
}
