// Committed data survives a crash of the server: kill -9 against the real database file, in the default
// configuration, with DDL and DROP among the statements and another transaction open, and a seeded campaign
// of kills at random moments, some while the server replays its redo log, over rows written by INSERT, blocks,
// INSERT ... SELECT and COPY, that checks every acknowledged row is there exactly once; damaged saves and saves the
// disk fails.
#include "RestartedDatabase.hpp"
#include "test/infra/util/SeedTestSupport.hpp"

#include <boost/filesystem.hpp>
#include <boost/filesystem/fstream.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace server::test {
namespace {

using norda::tpch::Outcome;
using norda::tpch::SqlConnection;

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

// Creates kept (id integer, label text) with count rows: ids 0, 7, 14, … and labels of other lengths.
void fillKept(SqlConnection& connection, long count) {
   std::string values;
   for (long id = 0; id < count; ++id)
      values += (id ? ", (" : "(") + std::to_string(id * 7) + ", 'label " + std::to_string(id * 13) + "')";
   must(connection, "CREATE TABLE kept (id integer, label text)");
   must(connection, "INSERT INTO kept VALUES " + values);
}

// The one row a query must answer, its values as text; empty after a failure added to the test.
std::vector<std::string> onlyRow(SqlConnection& connection, const std::string& query) {
   std::vector<std::string> values;
   auto result = must(connection, query);
   if (!result || result->rows.size() != 1u) {
      ADD_FAILURE() << query << " did not answer one row";
      return values;
   }
   for (auto& value : result->rows[0]) values.push_back(value.value_or("NULL"));
   return values;
}

const std::string keptSums = "SELECT count(*), sum(id), sum(length(label)) FROM kept";

// The server's environment with the sync library preloaded. Ahead of AddressSanitizer's run-time (in a
// sanitized build), the library needs its link-order check off.
EnvironmentChanges syncLibraryPreloaded() {
   const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
   std::string preloadedSanitizer = std::string(sanitizerOptions ? sanitizerOptions : "") +
      (sanitizerOptions && *sanitizerOptions ? ":" : "") + "verify_asan_link_order=0";
   return {{"LD_PRELOAD", std::string(SYNC_FAILURE_LIBRARY)}, {"ASAN_OPTIONS", preloadedSanitizer}};
}

TEST(Durability, AcknowledgedCommitsSurviveKillInTheDefaultConfiguration) {
   RestartedDatabase database;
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
   RestartedDatabase database;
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

// Rows of the column layout changed in place (no key column among the changed ones) come back from the redo
// log after a kill and from the saved table after a clean stop; a rolled-back change does not.
TEST(Durability, UpdatesInPlaceSurviveKillAndAStop) {
   RestartedDatabase database({"--allow-experimental", "--experimental-index-creation=true", "--experimental-storage-options=true",
                               "--experimental-layout-columndynamic=true"});
   ASSERT_TRUE(database.start());
   const std::string sums = "SELECT count(*), count(label), sum(n), sum(length(label)), max(label) FROM inplace";
   {
      auto connection = database.connect();
      run(*connection, "CREATE TABLE inplace (id integer PRIMARY KEY, label text, n integer) WITH (layout = columndynamic, keyindextype = tree)");
      run(*connection, "INSERT INTO inplace SELECT g, 'row ' || g, g FROM generate_series(1, 2000) g");
      run(*connection, "UPDATE inplace SET label = 'a label longer than twelve bytes ' || id, n = NULL WHERE id % 3 = 0");
      run(*connection, "UPDATE inplace SET label = NULL, n = -n WHERE id % 7 = 0");
      run(*connection, "BEGIN");
      run(*connection, "UPDATE inplace SET label = 'rolled back', n = 0");
      run(*connection, "ROLLBACK");
   }
   const std::vector<std::string> expected = {"2000", "1715", "955617", "29329", "row 998"};
   for (bool killed : {true, false}) {
      if (killed)
         database.kill();
      else
         ASSERT_TRUE(database.stop());
      ASSERT_TRUE(database.start());
      auto connection = database.connect();
      EXPECT_EQ(onlyRow(*connection, sums), expected) << (killed ? "after the kill" : "after the stop");
      EXPECT_EQ(onlyRow(*connection, "SELECT label, n FROM inplace WHERE id = 21"), (std::vector<std::string>{"NULL", "NULL"}));
      EXPECT_EQ(onlyRow(*connection, "SELECT label, n FROM inplace WHERE id = 6"),
                (std::vector<std::string>{"a label longer than twelve bytes 6", "NULL"}));
   }
}

TEST(Durability, DdlAndDropWithAnotherTransactionOpenReplayWithTheIdsTheyTook) {
   RestartedDatabase database;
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
   RestartedDatabase database;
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

// Bytes of saved table objects changed on disk: the server refuses to start, or the query fails (XX001
// for a damaged object), but never answers with wrong values.
TEST(Durability, ByteFlipsInTheSavedDatabaseNeverServeWrongValues) {
   ScratchDirectory directory;
   std::vector<std::string> expected;
   {
      ServedNordad writer(directory.path, {});
      ASSERT_TRUE(writer.ready()) << writer.failure();
      SqlConnection connection(writer.connectionInfo());
      fillKept(connection, 4000);
      expected = onlyRow(connection, keptSums);
      ASSERT_FALSE(HasFailure());
      // A clean stop saves the tables into the database file's objects.
      ASSERT_EQ(writer.stop(SIGTERM, 60s), std::optional<int>(0)) << writer.output();
   }
   const auto file = directory.path / "main.norda";
   const std::string good = readFile(file);
   std::map<std::string, std::string> otherFiles;
   for (const auto& entry : boost::filesystem::directory_iterator(directory.path))
      if (boost::filesystem::is_regular_file(entry.path()) && entry.path() != file)
         otherFiles[entry.path().string()] = readFile(entry.path());
   // Bytes that are not zero past the file's header: object contents, the object map and the roots.
   std::vector<size_t> candidates;
   for (size_t offset = 4096; offset < good.size(); ++offset)
      if (good[offset] != 0) candidates.push_back(offset);
   ASSERT_FALSE(candidates.empty());

   norda::test::TestSeed seed(577);
   std::mt19937_64 random(seed.value);
   for (int round = 0; round < 10; ++round) {
      size_t offset = candidates[random() % candidates.size()];
      SCOPED_TRACE("byte " + std::to_string(offset) + " of " + std::to_string(good.size()));
      std::string damaged = good;
      damaged[offset] = static_cast<char>(damaged[offset] ^ (1 + random() % 255));
      writeFile(file, damaged);
      // The other files (the redo log) as the clean stop left them, so each round starts alike.
      for (const auto& [path, bytes] : otherFiles) writeFile(path, bytes);
      ServedNordad reader(directory.path, {});
      if (!reader.ready()) continue;
      SqlConnection connection(reader.connectionInfo());
      Outcome outcome = connection.run(keptSums, statementDeadline);
      if (!outcome.ok()) {
         EXPECT_EQ(outcome.error->state, "XX001") << outcome.error->describe();
         continue;
      }
      ASSERT_EQ(outcome.result->rows.size(), 1u);
      std::vector<std::string> answer;
      for (auto& value : outcome.result->rows[0]) answer.push_back(value.value_or("NULL"));
      EXPECT_EQ(answer, expected);
   }
}

// The newest save's root record damaged: the previous save opens, and validate says what was lost.
TEST(Durability, ADamagedNewestRootRecordIsReportedByValidate) {
   ScratchDirectory directory;
   for (const char* statement : {"CREATE TABLE kept (id integer)", "INSERT INTO kept VALUES (1), (2)"}) {
      ServedNordad writer(directory.path, {});
      ASSERT_TRUE(writer.ready()) << writer.failure();
      SqlConnection connection(writer.connectionInfo());
      ASSERT_TRUE(must(connection, statement));
      ASSERT_EQ(writer.stop(SIGTERM, 60s), std::optional<int>(0)) << writer.output();
   }
   const auto file = directory.path / "main.norda";
   std::string bytes = readFile(file);
   ASSERT_GT(bytes.size(), 8192u);
   auto sequence = [&](size_t slot) {
      uint64_t value = 0;
      std::memcpy(&value, bytes.data() + slot * 4096 + 48, sizeof(value));
      return value;
   };
   const size_t newest = sequence(1) > sequence(0) ? 1 : 0;
   const uint64_t lost = sequence(newest);
   bytes[newest * 4096 + 200] = static_cast<char>(bytes[newest * 4096 + 200] ^ 0x10);
   writeFile(file, bytes);

   boost::filesystem::create_directory(directory.path / "validate-log");
   ProgramResult validated =
      runNordad(directory, {"validate", "--database", "main.norda", "--log-dir", (directory.path / "validate-log").string()});
   EXPECT_EQ(validated.exitCode, 1) << validated.out << validated.err;
   EXPECT_NE(validated.out.find("has a damaged root record in slot " + std::to_string(newest) + " (it names save " +
                                std::to_string(lost) + "); the save " + std::to_string(lost - 1) + " of the other slot was opened"),
      std::string::npos)
      << validated.out << validated.err;
}

// The newest save's directory damaged while its root record is valid: the previous save opens, and validate
// names the save that was lost and why.
TEST(Durability, ADamagedDirectoryOfTheNewestSaveIsReportedByValidate) {
   ScratchDirectory directory;
   for (const char* statement : {"CREATE TABLE kept (id integer)", "INSERT INTO kept VALUES (1), (2)"}) {
      ServedNordad writer(directory.path, {});
      ASSERT_TRUE(writer.ready()) << writer.failure();
      SqlConnection connection(writer.connectionInfo());
      ASSERT_TRUE(must(connection, statement));
      ASSERT_EQ(writer.stop(SIGTERM, 60s), std::optional<int>(0)) << writer.output();
   }
   // The next start replays the last statement into the file, which is the newest save then.
   {
      ServedNordad writer(directory.path, {});
      ASSERT_TRUE(writer.ready()) << writer.failure();
   }
   const auto file = directory.path / "main.norda";
   std::string bytes = readFile(file);
   ASSERT_GT(bytes.size(), 8192u);
   auto field = [&](size_t slot, size_t offset) {
      uint64_t value = 0;
      std::memcpy(&value, bytes.data() + slot * 4096 + offset, sizeof(value));
      return value;
   };
   const size_t newest = field(1, 48) > field(0, 48) ? 1 : 0;
   const uint64_t lost = field(newest, 48);
   const uint64_t directoryStart = field(newest, 64);
   ASSERT_LT(directoryStart + 100, bytes.size());
   bytes[directoryStart + 100] = static_cast<char>(bytes[directoryStart + 100] ^ 0x08);
   writeFile(file, bytes);

   boost::filesystem::create_directory(directory.path / "validate-log");
   ProgramResult validated =
      runNordad(directory, {"validate", "--database", "main.norda", "--log-dir", (directory.path / "validate-log").string()});
   EXPECT_EQ(validated.exitCode, 1) << validated.out << validated.err;
   EXPECT_NE(validated.out.find("has a damaged directory for the save " + std::to_string(lost) + " of slot " +
                                std::to_string(newest) +
                                " (directory checksum invalid. The database is corrupt and needs to be re-created.); "
                                "the save " + std::to_string(lost - 1) + " of the other slot was opened"),
      std::string::npos)
      << validated.out << validated.err;
   // The server serves the previous save, and its log names the lost one.
   ServedNordad reader(directory.path, {});
   ASSERT_TRUE(reader.ready()) << reader.failure();
   SqlConnection connection(reader.connectionInfo());
   Outcome read = connection.run("SELECT count(*) FROM kept", statementDeadline);
   EXPECT_TRUE(read.ok() || read.error->state == "42P01") << read.error->describe();
   EXPECT_NE(reader.output().find("objstore-directory-damaged"), std::string::npos);
}

// A save that the disk fails: full (the size limit stands for it), or losing the flush after the save's root
// record. The start that saves what the redo log holds refuses to serve, naming the failure, and the next
// start serves every acknowledged row, whether the failed save's root reached its slot or not.
TEST(Durability, ASaveThatTheDiskFailsLosesNothing) {
   struct Case {
      const char* name;
      std::vector<std::string> arguments;
      EnvironmentChanges environment;
      const char* failure;
   };
   EnvironmentChanges lostFlush = syncLibraryPreloaded();
   lostFlush["NORDA_TEST_SYNC_FAILURE_FILE"] = "/main.norda";
   const Case cases[] = {
      {"a full disk", {"--db-size-limit=100000"}, {}, "The file exceeded its size limit"},
      {"a lost flush after the root record", {}, lostFlush, "Writing the root record of the database file"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ScratchDirectory directory;
      std::vector<std::string> expected;
      {
         ServedNordad writer(directory.path, {});
         ASSERT_TRUE(writer.ready()) << writer.failure();
         SqlConnection connection(writer.connectionInfo());
         fillKept(connection, 20000);
         expected = onlyRow(connection, keptSums);
         ASSERT_FALSE(HasFailure());
         writer.kill();
      }
      {
         // The file grows as the start saves the rows into it.
         ServedNordad failing(directory.path, c.arguments, c.environment);
         EXPECT_FALSE(failing.ready());
         EXPECT_NE(failing.failure().find(c.failure), std::string::npos) << failing.failure();
      }
      for (int start = 0; start < 2; ++start) {
         SCOPED_TRACE("start " + std::to_string(start));
         ServedNordad reader(directory.path, {});
         ASSERT_TRUE(reader.ready()) << reader.failure();
         SqlConnection connection(reader.connectionInfo());
         EXPECT_EQ(onlyRow(connection, keptSums), expected);
      }
   }
}

// A commit is seen by other sessions only once its redo run is on stable storage, so nobody acts on a commit a
// crash could still lose: while the disk holds the sync, the committing INSERT waits and another session reads
// the table as it was; once the sync completes, both see the row.
TEST(Durability, ACommitIsVisibleToOtherSessionsOnlyOnceItsRunIsSynced) {
   ScratchDirectory directory;
   const boost::filesystem::path gate = directory.path / "sync-gate";
   const boost::filesystem::path held = directory.path / "sync-gate.held";
   EnvironmentChanges environment = syncLibraryPreloaded();
   environment["NORDA_TEST_SYNC_HOLD_FILE"] = "/main.norda.dblog";
   environment["NORDA_TEST_SYNC_HOLD_GATE"] = gate.string();
   ServedNordad server(directory.path, {}, environment);
   ASSERT_TRUE(server.ready()) << server.failure();
   SqlConnection writer(server.connectionInfo());
   SqlConnection reader(server.connectionInfo());
   ASSERT_TRUE(must(writer, "CREATE TABLE kept (id integer)"));
   ASSERT_TRUE(must(writer, "INSERT INTO kept VALUES (1)"));

   boost::filesystem::ofstream{gate};
   std::optional<Outcome> committed;
   std::atomic<bool> returned{false};
   std::thread committing([&] {
      committed = writer.run("INSERT INTO kept VALUES (2)", statementDeadline);
      returned = true;
   });
   // The gate opens and the writer is joined on every way out of the test.
   struct OpenGate {
      const boost::filesystem::path& gate;
      std::thread& committing;
      ~OpenGate() {
         boost::system::error_code ignored;
         boost::filesystem::remove(gate, ignored);
         if (committing.joinable()) committing.join();
      }
   } openGate{gate, committing};

   const auto deadline = std::chrono::steady_clock::now() + 60s;
   while (!boost::filesystem::exists(held) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
   ASSERT_TRUE(boost::filesystem::exists(held)) << "the commit's sync never started";
   EXPECT_EQ(column(reader, "SELECT id FROM kept"), (std::multiset<long>{1}));
   EXPECT_FALSE(returned.load()) << "the commit returned before its sync completed";

   boost::filesystem::remove(gate);
   committing.join();
   ASSERT_TRUE(committed.has_value());
   EXPECT_TRUE(committed->ok()) << committed->error->describe();
   EXPECT_EQ(column(reader, "SELECT id FROM kept"), (std::multiset<long>{1, 2}));
   EXPECT_EQ(column(writer, "SELECT id FROM kept"), (std::multiset<long>{1, 2}));
}

// A directory sync that fails after a save (the one that makes the new redo log's entry durable) is an error the
// save reports: the stopping server names it and ends without a crash, and every committed row is there at the
// next start.
TEST(Durability, AFailedDirectorySyncAfterASaveIsReportedNotACrash) {
   ScratchDirectory directory;
   const boost::filesystem::path gate = directory.path / "directory-sync-gate";
   EnvironmentChanges environment = syncLibraryPreloaded();
   environment["NORDA_TEST_DIRECTORY_SYNC_FAILURE_GATE"] = gate.string();
   std::vector<std::string> expected;
   {
      ServedNordad server(directory.path, {}, environment);
      ASSERT_TRUE(server.ready()) << server.failure();
      {
         SqlConnection connection(server.connectionInfo());
         fillKept(connection, 500);
         expected = onlyRow(connection, keptSums);
      }
      ASSERT_FALSE(HasFailure());
      boost::filesystem::ofstream{gate};
      std::optional<int> status = server.stop(SIGTERM, 60s);
      boost::filesystem::remove(gate);
      ASSERT_TRUE(status.has_value()) << "the server did not stop";
      EXPECT_LT(*status, 128) << "the server ended with signal " << *status - 128 << ": " << server.output();
      EXPECT_NE(server.output().find("syncDirectory"), std::string::npos) << server.output();
   }
   ServedNordad reader(directory.path, {});
   ASSERT_TRUE(reader.ready()) << reader.failure();
   SqlConnection connection(reader.connectionInfo());
   EXPECT_EQ(onlyRow(connection, keptSums), expected);
}

// The redo log as a crash or a damaged disk leaves it: zeros after the last run (what a power loss leaves) are
// cut and every acknowledged commit is served; a byte changed before the end refuses the start with XX001
// naming the log and the offset, and the log is left as it was.
TEST(Durability, ARedoLogTailOfZerosIsCutAndDamageBeforeTheEndRefusesTheStart) {
   struct Case {
      const char* name;
      bool flipInTheMiddle;
   };
   for (const Case& c : {Case{"zeros after the last run", false}, Case{"a byte flipped in the middle", true}}) {
      SCOPED_TRACE(c.name);
      RestartedDatabase database;
      ASSERT_TRUE(database.start());
      std::multiset<long> expected;
      {
         auto connection = database.connect();
         ASSERT_TRUE(must(*connection, "CREATE TABLE kept (id integer)"));
         for (long id = 0; id < 40; ++id) {
            ASSERT_TRUE(must(*connection, "INSERT INTO kept VALUES (" + std::to_string(id) + ")"));
            expected.insert(id);
         }
      }
      database.kill();
      const auto log = database.path() / "main.norda.dblog";
      std::string bytes = readFile(log);
      ASSERT_GT(bytes.size(), 1000u);
      if (c.flipInTheMiddle) bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x04);
      else bytes += std::string(4096, '\0');
      writeFile(log, bytes);
      if (c.flipInTheMiddle) {
         ServedNordad refused(database.path(), {});
         EXPECT_FALSE(refused.ready());
         EXPECT_NE(refused.failure().find("The redo log " + log.string() + " is damaged at offset "), std::string::npos)
            << refused.failure();
         EXPECT_EQ(readFile(log), bytes);
         continue;
      }
      ASSERT_TRUE(database.start());
      auto connection = database.connect();
      EXPECT_EQ(column(*connection, "SELECT id FROM kept"), expected);
      EXPECT_NE(database.served().output().find("redolog-tail-cut"), std::string::npos);
   }
}

// validate checks the redo log the next start replays, and tells a file a server holds from a damaged one.
TEST(Durability, ValidateReadsTheRedoLogAndNamesALockedFile) {
   RestartedDatabase database;
   ASSERT_TRUE(database.start());
   {
      auto connection = database.connect();
      ASSERT_TRUE(must(*connection, "CREATE TABLE kept (id integer)"));
      for (int id = 0; id < 20; ++id) ASSERT_TRUE(must(*connection, "INSERT INTO kept VALUES (" + std::to_string(id) + ")"));
   }
   ScratchDirectory work;
   boost::filesystem::create_directory(work.path / "log");
   auto validate = [&] {
      return runNordad(work, {"validate", "--database", (database.path() / "main.norda").string(), "--log-dir",
                                (work.path / "log").string()});
   };
   ProgramResult held = validate();
   EXPECT_EQ(held.exitCode, 1);
   EXPECT_NE(held.err.find("is locked by another process"), std::string::npos) << held.err;

   database.kill();
   const auto log = database.path() / "main.norda.dblog";
   const std::string good = readFile(log);
   ProgramResult sound = validate();
   EXPECT_EQ(sound.exitCode, 0) << sound.out << sound.err;
   EXPECT_NE(sound.out.find("is valid"), std::string::npos) << sound.out;

   std::string damaged = good;
   damaged[good.size() / 2] = static_cast<char>(damaged[good.size() / 2] ^ 0x20);
   writeFile(log, damaged);
   ProgramResult corrupt = validate();
   EXPECT_EQ(corrupt.exitCode, 1);
   EXPECT_NE(corrupt.out.find("is corrupt: The redo log " + log.string() + " is damaged at offset "), std::string::npos)
      << corrupt.out << corrupt.err;
   // The file is left as it was, for the next start to refuse as well.
   EXPECT_EQ(readFile(log), damaged);
}

// A database opened read-only after a crash cannot save the commits its redo log holds: it refuses to
// start rather than serve less than was acknowledged, and leaves every file for the read-write start.
TEST(Durability, ADatabaseOpenedReadOnlyAfterACrashNeverHidesAcknowledgedCommits) {
   ScratchDirectory directory;
   {
      ServedNordad writer(directory.path, {});
      ASSERT_TRUE(writer.ready()) << writer.failure();
      SqlConnection connection(writer.connectionInfo());
      ASSERT_TRUE(must(connection, "CREATE TABLE kept (id integer)"));
      ASSERT_TRUE(must(connection, "INSERT INTO kept VALUES (1), (2)"));
      ASSERT_TRUE(must(connection, "INSERT INTO kept VALUES (3)"));
      writer.kill();
   }
   std::map<std::string, std::string> before;
   for (const auto& entry : boost::filesystem::directory_iterator(directory.path))
      if (boost::filesystem::is_regular_file(entry.path())) before[entry.path().string()] = readFile(entry.path());
   const auto log = directory.path / "main.norda.dblog";
   ASSERT_TRUE(before.contains(log.string()));
   {
      ServedNordad reader(directory.path, {"--read-only"});
      EXPECT_FALSE(reader.ready());
      EXPECT_NE(reader.failure().find("the redo log " + log.string() +
                                      " holds commits that the database file does not have yet: open the database once "
                                      "read-write to save them"),
         std::string::npos)
         << reader.failure();
   }
   for (const auto& [path, bytes] : before) EXPECT_EQ(readFile(path), bytes) << path;
   {
      ServedNordad writer(directory.path, {});
      ASSERT_TRUE(writer.ready()) << writer.failure();
      SqlConnection connection(writer.connectionInfo());
      EXPECT_EQ(column(connection, "SELECT id FROM kept"), (std::multiset<long>{1, 2, 3}));
      ASSERT_EQ(writer.stop(SIGTERM, 60s), std::optional<int>(0)) << writer.output();
   }
   ServedNordad reader(directory.path, {"--read-only"});
   ASSERT_TRUE(reader.ready()) << reader.failure();
   SqlConnection connection(reader.connectionInfo());
   EXPECT_EQ(column(connection, "SELECT id FROM kept"), (std::multiset<long>{1, 2, 3}));
}

// The rows of a COPY into (id integer, label text) whose redo run takes tens of megabytes: ids from first on,
// labels of 60 to 160 bytes.
std::string copyRows(long first, long count) {
   std::string rows;
   for (long id = first; id < first + count; ++id)
      rows += std::to_string(id) + '\t' + std::string(60 + id % 101, static_cast<char>('a' + id % 26)) + '\n';
   return rows;
}

// "count, sum(id), sum(length(label))" of copyRows(first, count).
std::vector<std::string> copySums(long first, long count) {
   long ids = 0, lengths = 0;
   for (long id = first; id < first + count; ++id) ids += id, lengths += 60 + id % 101;
   return {std::to_string(count), std::to_string(ids), std::to_string(lengths)};
}

// A load whose redo run is written in many pieces: acknowledged, it is all there after a kill; killed while its
// run is being written, none of it or all of it is, and what was committed before it is.
TEST(Durability, ALargeCopyIsWholeAfterAKillAndNeverInPartWhenKilledWhileItsRunIsWritten) {
   constexpr long rows = 250000;
   RestartedDatabase database;
   ASSERT_TRUE(database.start());
   const auto log = database.path() / "main.norda.dblog";
   std::vector<std::string> keptBefore;
   {
      auto connection = database.connect();
      fillKept(*connection, 20);
      keptBefore = onlyRow(*connection, keptSums);
      ASSERT_TRUE(must(*connection, "CREATE TABLE loaded (id integer, label text)"));
      ASSERT_TRUE(must(*connection, "CREATE TABLE cut (id integer, label text)"));
      std::istringstream data(copyRows(0, rows));
      Outcome copied = connection->copyIn("COPY loaded FROM STDIN", data, statementDeadline);
      ASSERT_TRUE(copied.ok()) << copied.error->describe();
   }
   database.kill();
   ASSERT_TRUE(database.start());
   {
      auto connection = database.connect();
      EXPECT_EQ(onlyRow(*connection, "SELECT count(*), sum(id), sum(length(label)) FROM loaded"), copySums(0, rows));
   }
   // The second load is killed once its run has begun to reach the file and before it ends.
   uint64_t before = boost::filesystem::file_size(log);
   std::atomic<bool> acknowledged{false};
   {
      auto connection = database.connect();
      std::jthread loader([&] {
         std::istringstream data(copyRows(rows, rows));
         acknowledged = connection->copyIn("COPY cut FROM STDIN", data, statementDeadline).ok();
      });
      auto deadline = std::chrono::steady_clock::now() + statementDeadline;
      while (!acknowledged && std::chrono::steady_clock::now() < deadline) {
         boost::system::error_code error;
         uint64_t size = boost::filesystem::file_size(log, error);
         if (!error && size > before + (4u << 20)) break;
         std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      database.kill();
   }
   ASSERT_TRUE(database.start());
   auto connection = database.connect();
   EXPECT_EQ(onlyRow(*connection, keptSums), keptBefore);
   EXPECT_EQ(onlyRow(*connection, "SELECT count(*), sum(id), sum(length(label)) FROM loaded"), copySums(0, rows));
   std::vector<std::string> cut = onlyRow(*connection, "SELECT count(*), coalesce(sum(id), 0), coalesce(sum(length(label)), 0) FROM cut");
   // A load killed before its answer reached the client may have become durable first: all of it or none.
   if (acknowledged || cut != std::vector<std::string>{"0", "0", "0"}) {
      EXPECT_EQ(cut, copySums(rows, rows));
   }
}

// What one round's writer had acknowledged when the server was killed, and what was in flight.
struct RoundLedger {
   std::mutex mutex;
   std::set<long> acknowledged;
   std::set<long> inFlight;
};

// The forms a unit of ids reaches the table in; each unit is acknowledged, or lost, as a whole.
enum class WriteForm { Single, Block, InsertSelect, Copy };

WriteForm drawForm(std::mt19937_64& random) {
   switch (random() % 8) {
      case 0: case 1: case 2: case 3: return WriteForm::Single;
      case 4: case 5: return WriteForm::Block;
      case 6: return WriteForm::InsertSelect;
      default: return WriteForm::Copy;
   }
}

// Writes one unit of ids; whether its answer said it was committed.
bool writeUnit(SqlConnection& connection, const std::string& table, WriteForm form, const std::vector<long>& ids) {
   const std::string insert = "INSERT INTO " + table + " VALUES (";
   switch (form) {
      case WriteForm::Single: return connection.run(insert + std::to_string(ids[0]) + ")", statementDeadline).ok();
      case WriteForm::Block: {
         bool ok = connection.run("BEGIN", statementDeadline).ok();
         for (long id : ids) ok = ok && connection.run(insert + std::to_string(id) + ")", statementDeadline).ok();
         return ok && connection.run("COMMIT", statementDeadline).ok();
      }
      case WriteForm::InsertSelect:
         return connection
            .run("INSERT INTO " + table + " SELECT g FROM generate_series(" + std::to_string(ids.front()) + ", " +
                    std::to_string(ids.back()) + ") AS g",
               statementDeadline)
            .ok();
      case WriteForm::Copy: {
         std::string rows;
         for (long id : ids) rows += std::to_string(id) + "\n";
         std::istringstream data(rows);
         return connection.copyIn("COPY " + table + " FROM STDIN", data, statementDeadline).ok();
      }
   }
   return false;
}

// Writes ids into the table until the connection fails: single INSERTs, small blocks of them, INSERT ... SELECT of
// a range and COPY, drawn at random.
void write(SqlConnection& connection, const std::string& table, long firstId, std::mt19937_64& random, RoundLedger& ledger,
   std::atomic<bool>& stop) {
   long next = firstId;
   while (!stop.load()) {
      const WriteForm form = drawForm(random);
      const size_t count = form == WriteForm::Single ? 1
         : form == WriteForm::Block                  ? 1 + random() % 5
         : form == WriteForm::InsertSelect           ? 1 + random() % 2000
                                                     : 1 + random() % 500;
      std::vector<long> ids;
      for (size_t i = 0; i < count; ++i) ids.push_back(next++);
      {
         std::lock_guard lock(ledger.mutex);
         ledger.inFlight.insert(ids.begin(), ids.end());
      }
      if (!writeUnit(connection, table, form, ids)) return;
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
   RestartedDatabase database;
   ASSERT_TRUE(database.start());
   {
      auto connection = database.connect();
      ASSERT_TRUE(must(*connection, "CREATE TABLE ledger (id integer)"));
   }
   // Every id ever acknowledged, and those whose commit was in flight at a kill (either outcome is right).
   std::set<long> acknowledged, uncertain;
   constexpr int rounds = 8;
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
      // Every other round the server is killed again while it opens the file and replays its redo log.
      if (round % 2 == 1) {
         database.killWhileStarting(std::chrono::milliseconds(random() % 800));
         if (HasFailure()) return;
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
