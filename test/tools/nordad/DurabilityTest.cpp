// Committed data survives a crash of the server: kill -9 against the real database file, in the default
// configuration, with DDL and DROP among the statements and another transaction open, and a seeded campaign
// of kills at random moments that checks every acknowledged row is there exactly once.
#include "ServedNordad.hpp"

#include "bench/tpch/SqlClient.hpp"
#include "test/infra/util/SeedTestSupport.hpp"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace server::test {
namespace {

using namespace std::chrono_literals;
using norda::tpch::Outcome;
using norda::tpch::SqlConnection;

constexpr auto statementDeadline = 60s;

// A served database that a test kills and starts again on the same file.
class CrashedDatabase {
   public:
   explicit CrashedDatabase(std::vector<std::string> arguments = {}) : arguments(std::move(arguments)) {}

   // Starts (or starts again) the server; false, with the reason added to the test, when it does not start.
   bool start() {
      server.reset();
      server = std::make_unique<ServedNordad>(directory.path, arguments);
      if (!server->ready()) {
         ADD_FAILURE() << server->failure();
         return false;
      }
      return true;
   }
   void kill() { server->kill(); }
   std::unique_ptr<SqlConnection> connect() { return std::make_unique<SqlConnection>(server->connectionInfo()); }
   ServedNordad& served() { return *server; }
   const boost::filesystem::path& path() const { return directory.path; }

   private:
   ScratchDirectory directory;
   std::vector<std::string> arguments;
   std::unique_ptr<ServedNordad> server;
};

// Runs a statement that must succeed; its result, or none after a failure added to the test.
std::optional<norda::tpch::QueryResult> must(SqlConnection& connection, const std::string& statement) {
   Outcome outcome = connection.run(statement, statementDeadline);
   if (!outcome.ok()) {
      ADD_FAILURE() << statement << ": " << outcome.error->describe();
      return std::nullopt;
   }
   return outcome.result;
}

// The first column of every row, as numbers.
std::multiset<long> column(SqlConnection& connection, const std::string& query) {
   std::multiset<long> values;
   if (auto result = must(connection, query))
      for (auto& row : result->rows) values.insert(std::stol(row.at(0).value_or("-1")));
   return values;
}

TEST(Durability, AcknowledgedCommitsSurviveKillInTheDefaultConfiguration) {
   CrashedDatabase database;
   ASSERT_TRUE(database.start());
   std::multiset<long> expected;
   {
      auto connection = database.connect();
      ASSERT_TRUE(must(*connection, "CREATE TABLE kept (id integer, label text)"));
      for (long id = 0; id < 300; ++id) {
         ASSERT_TRUE(must(*connection, "INSERT INTO kept VALUES (" + std::to_string(id) + ", 'row " + std::to_string(id) + "')"));
         expected.insert(id);
      }
      // A block of several statements, committed, and one rolled back, which must not come back.
      std::string values;
      for (long id = 0; id < 50; ++id)
         values += (id ? ", (" : "(") + std::to_string(id + 1000) + ", 'row " + std::to_string(id) + "')";
      for (const char* end : {"COMMIT", "ROLLBACK"}) {
         ASSERT_TRUE(must(*connection, "BEGIN"));
         ASSERT_TRUE(must(*connection, "INSERT INTO kept VALUES " + values));
         ASSERT_TRUE(must(*connection, "INSERT INTO kept VALUES (7000, 'seven thousand')"));
         ASSERT_TRUE(must(*connection, end));
      }
      for (long id = 0; id < 50; ++id) expected.insert(id + 1000);
      expected.insert(7000);
   }
   database.kill();
   ASSERT_TRUE(database.start());
   auto connection = database.connect();
   EXPECT_EQ(column(*connection, "SELECT id FROM kept"), expected);
   auto labels = must(*connection, "SELECT label FROM kept WHERE id = 1007");
   ASSERT_TRUE(labels);
   ASSERT_EQ(labels->rows.size(), 1u);
   EXPECT_EQ(labels->rows[0][0], "row 7");
}

TEST(Durability, UpdatesAndDeletesSurviveKillAndARolledBackOneDoesNotComeBack) {
   CrashedDatabase database;
   ASSERT_TRUE(database.start());
   {
      auto connection = database.connect();
      ASSERT_TRUE(must(*connection, "CREATE TABLE changed (id integer, label text)"));
      std::string values;
      for (long id = 1; id <= 200; ++id) values += (id > 1 ? ", (" : "(") + std::to_string(id) + ", 'row " + std::to_string(id) + "')";
      ASSERT_TRUE(must(*connection, "INSERT INTO changed VALUES " + values));
      ASSERT_TRUE(must(*connection, "UPDATE changed SET id = id + 1000, label = label || ' changed' WHERE id % 2 = 0"));
      ASSERT_TRUE(must(*connection, "DELETE FROM changed WHERE id % 5 = 0"));
      ASSERT_TRUE(must(*connection, "BEGIN"));
      ASSERT_TRUE(must(*connection, "UPDATE changed SET id = -id"));
      ASSERT_TRUE(must(*connection, "DELETE FROM changed WHERE id < -100"));
      ASSERT_TRUE(must(*connection, "ROLLBACK"));
   }
   std::multiset<long> expected;
   for (long id = 1; id <= 200; ++id) {
      long kept = id % 2 == 0 ? id + 1000 : id;
      if (kept % 5 != 0) expected.insert(kept);
   }
   database.kill();
   ASSERT_TRUE(database.start());
   auto connection = database.connect();
   EXPECT_EQ(column(*connection, "SELECT id FROM changed"), expected);
   auto labels = must(*connection, "SELECT label FROM changed WHERE id = 1002");
   ASSERT_TRUE(labels);
   ASSERT_EQ(labels->rows.size(), 1u);
   EXPECT_EQ(labels->rows[0][0], "row 2 changed");
}

TEST(Durability, DdlAndDropWithAnotherTransactionOpenReplayWithTheIdsTheyTook) {
   CrashedDatabase database;
   ASSERT_TRUE(database.start());
   {
      auto other = database.connect();
      auto connection = database.connect();
      ASSERT_TRUE(must(*connection, "CREATE TABLE t (a integer)"));
      // Open while the tables below come and go: the dropped table's id stays taken while it runs.
      ASSERT_TRUE(must(*other, "BEGIN"));
      ASSERT_TRUE(must(*other, "INSERT INTO t VALUES (1)"));
      for (const char* statement : {"CREATE TABLE d2 (a integer)", "INSERT INTO d2 VALUES (2)", "DROP TABLE d2",
              "CREATE TABLE d3 (a integer)", "INSERT INTO d3 VALUES (3)", "CREATE TABLE d4 (b text, a integer)",
              "INSERT INTO d4 VALUES ('four', 4)", "INSERT INTO t VALUES (10)"})
         ASSERT_TRUE(must(*connection, statement));
      database.kill();
   }
   ASSERT_TRUE(database.start()) << "the log did not replay";
   auto connection = database.connect();
   EXPECT_EQ(column(*connection, "SELECT a FROM t"), std::multiset<long>{10});
   EXPECT_EQ(column(*connection, "SELECT a FROM d3"), std::multiset<long>{3});
   EXPECT_EQ(column(*connection, "SELECT a FROM d4"), std::multiset<long>{4});
   Outcome dropped = connection->run("SELECT a FROM d2", statementDeadline);
   ASSERT_FALSE(dropped.ok());
   EXPECT_EQ(dropped.error->state, "42P01");
   // The replayed catalog goes on taking changes that survive the next crash.
   ASSERT_TRUE(must(*connection, "CREATE TABLE d5 (a integer)"));
   ASSERT_TRUE(must(*connection, "INSERT INTO d5 VALUES (5)"));
   database.kill();
   ASSERT_TRUE(database.start());
   connection = database.connect();
   EXPECT_EQ(column(*connection, "SELECT a FROM d5"), std::multiset<long>{5});
   EXPECT_EQ(column(*connection, "SELECT a FROM d3"), std::multiset<long>{3});
}

TEST(Durability, AFileThatIsNoDatabaseIsLeftAsItWas) {
   ScratchDirectory directory;
   const std::string notes = "notes that are no database\n" + std::string(70000, 'n');
   auto path = directory.path / "notes.txt";
   writeFile(path, notes);
   std::string logDir = "--log-dir=" + directory.path.string();
   for (const std::vector<std::string>& command :
      {std::vector<std::string>{logDir, "run", "--database", path.string(), "--no-password", "--listen-connection",
          "krv.tcp://127.0.0.1:auto"},
         std::vector<std::string>{logDir, "validate", "--database", path.string()}}) {
      SCOPED_TRACE(command[1]);
      ProgramResult result = runNordad(directory, command);
      EXPECT_NE(result.exitCode, 0) << result.out << result.err;
      EXPECT_EQ(readFile(path), notes);
   }
}

TEST(Durability, TheDatabaseFileAndItsRedoLogAreTheOwnersAlone) {
   CrashedDatabase database;
   ASSERT_TRUE(database.start());
   auto connection = database.connect();
   ASSERT_TRUE(must(*connection, "CREATE TABLE private (secret text)"));
   for (const char* name : {"main.norda", "main.norda.dblog"}) {
      SCOPED_TRACE(name);
      boost::system::error_code error;
      auto status = boost::filesystem::status(database.path() / name, error);
      ASSERT_FALSE(error) << error.message();
      EXPECT_EQ(static_cast<unsigned>(status.permissions()) & 0777u, 0600u);
   }
}

TEST(Durability, ADatabaseServedReadOnlyIsReadAndLeftAsItWas) {
   ScratchDirectory directory;
   {
      ServedNordad writer(directory.path, {});
      ASSERT_TRUE(writer.ready()) << writer.failure();
      SqlConnection connection(writer.connectionInfo());
      ASSERT_TRUE(must(connection, "CREATE TABLE kept (id integer)"));
      ASSERT_TRUE(must(connection, "INSERT INTO kept VALUES (1), (2)"));
   }
   std::map<std::string, std::string> before;
   for (const char* name : {"main.norda", "main.norda.dblog"}) {
      auto path = directory.path / name;
      if (!boost::filesystem::exists(path)) continue;
      before[name] = readFile(path);
      boost::filesystem::permissions(path, boost::filesystem::perms::owner_read | boost::filesystem::perms::group_read |
            boost::filesystem::perms::others_read);
   }
   ASSERT_TRUE(before.contains("main.norda"));
   {
      ServedNordad reader(directory.path, {"--read-only"});
      ASSERT_TRUE(reader.ready()) << reader.failure();
      SqlConnection connection(reader.connectionInfo());
      EXPECT_EQ(column(connection, "SELECT id FROM kept"), (std::multiset<long>{1, 2}));
      Outcome created = connection.run("CREATE TABLE refused (a integer)", statementDeadline);
      ASSERT_FALSE(created.ok());
      EXPECT_EQ(created.error->state, "25006");
   }
   for (const auto& [name, bytes] : before) EXPECT_EQ(readFile(directory.path / name), bytes) << name;
}

// What one round's writer had acknowledged when the server was killed, and what was in flight.
struct RoundLedger {
   std::mutex mutex;
   std::set<long> acknowledged;
   std::set<long> inFlight;
};

// Inserts ids into the table until the connection fails, one statement or a small block at a time.
void write(SqlConnection& connection, const std::string& table, long firstId, std::mt19937_64& random, RoundLedger& ledger,
   std::atomic<bool>& stop) {
   long next = firstId;
   while (!stop.load()) {
      bool block = random() % 4 == 0;
      std::vector<long> ids;
      for (size_t i = 0, n = block ? 1 + random() % 5 : 1; i < n; ++i) ids.push_back(next++);
      {
         std::lock_guard lock(ledger.mutex);
         ledger.inFlight.insert(ids.begin(), ids.end());
      }
      bool ok = true;
      if (block) ok = connection.run("BEGIN", statementDeadline).ok();
      for (long id : ids)
         ok = ok && connection.run("INSERT INTO " + table + " VALUES (" + std::to_string(id) + ")", statementDeadline).ok();
      if (block) ok = ok && connection.run("COMMIT", statementDeadline).ok();
      if (!ok) return;
      std::lock_guard lock(ledger.mutex);
      for (long id : ids) {
         ledger.inFlight.erase(id);
         ledger.acknowledged.insert(id);
      }
   }
}

TEST(Durability, CrashCampaignKeepsEveryAcknowledgedRowExactlyOnce) {
   norda::test::TestSeed seed(31);
   std::mt19937_64 random(seed.value);
   CrashedDatabase database;
   ASSERT_TRUE(database.start());
   {
      auto connection = database.connect();
      ASSERT_TRUE(must(*connection, "CREATE TABLE ledger (id integer)"));
   }
   // Every id ever acknowledged, and those whose commit was in flight at a kill (either outcome is right).
   std::set<long> acknowledged, uncertain;
   constexpr int rounds = 6;
   for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      std::string scratch = "scratch" + std::to_string(round);
      {
         auto connection = database.connect();
         auto open = database.connect();
         // DDL among the statements: a table made and filled, the previous round's dropped, while another
         // transaction holds uncommitted rows.
         ASSERT_TRUE(must(*open, "BEGIN"));
         ASSERT_TRUE(must(*open, "INSERT INTO ledger VALUES (-1)"));
         ASSERT_TRUE(must(*connection, "CREATE TABLE " + scratch + " (id integer)"));
         ASSERT_TRUE(must(*connection, "INSERT INTO " + scratch + " VALUES (" + std::to_string(round) + ")"));
         if (round > 0) {
            ASSERT_TRUE(must(*connection, "DROP TABLE scratch" + std::to_string(round - 1)));
         }
         RoundLedger ledger;
         std::atomic<bool> stop{false};
         std::mt19937_64 writerRandom(random());
         long firstId = 1000000L * (round + 1);
         std::thread writer([&] { write(*connection, "ledger", firstId, writerRandom, ledger, stop); });
         std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 700));
         database.kill();
         stop = true;
         writer.join();
         std::lock_guard lock(ledger.mutex);
         acknowledged.insert(ledger.acknowledged.begin(), ledger.acknowledged.end());
         uncertain.insert(ledger.inFlight.begin(), ledger.inFlight.end());
      }
      ASSERT_TRUE(database.start()) << "the log did not replay";
      auto connection = database.connect();
      std::multiset<long> found = column(*connection, "SELECT id FROM ledger");
      std::set<long> distinct(found.begin(), found.end());
      EXPECT_EQ(distinct.size(), found.size()) << "a row was replayed twice";
      for (long id : acknowledged) EXPECT_TRUE(distinct.contains(id)) << "acknowledged id " << id << " was lost";
      for (long id : distinct)
         EXPECT_TRUE(acknowledged.contains(id) || uncertain.contains(id)) << "id " << id << " was never written";
      EXPECT_EQ(column(*connection, "SELECT id FROM " + scratch), std::multiset<long>{round});
      // What the kill left uncertain is settled now: the next rounds expect what is there.
      for (long id : uncertain)
         if (distinct.contains(id)) acknowledged.insert(id);
      uncertain.clear();
      if (HasFailure()) return;
   }
}

}
}
