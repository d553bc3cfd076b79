// CREATE TABLE and DROP TABLE over psql on a database file: their answers, transaction blocks,
// a restart of the server on the same file, two sessions racing for one name and a database
// opened read-only; rows inserted into and selected from tables of both layouts, also in order; ANALYZE of tables.
#include "test/tools/nordad/ConnectionTestSupport.hpp"
#include "test/tools/nordad/ProgramRunner.hpp"
#include "test/tools/nordad/StartupClient.hpp"

#include "cts/compiler/DdlSettings.hpp"
#include "infra/util/Encryption.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/StorageProviders.hpp"
#include "rts/database/storage/StorageResource.hpp"
#include "rts/database/storage/StorageTarget.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/infra/util/WaitTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace server::test {
namespace {

class TableStatements : public testing::Test {
   protected:
   void SetUp() override {
      start();
      // A database file of trusty's with a redo log, closed again before any client uses it.
      norda::ServerInfrastructure& infrastructure = server->environment.getInfrastructure();
      auto storage = infrastructure.getStorageProviders().getCanonicalPath(
         norda::StorageTarget{norda::StorageTarget::Kind::Default, {databasePath(), {}}});
      norda::LimitingTracker tracker{"table-statements-test", 0, nullptr};
      norda::Database database(tracker, "trusty", norda::DatabaseAccessMode::ReadWrite, true, 1);
      database.bindToStorageResource(storage.create(true, false, 0), storage.getRedoLogPath(), norda::EncryptionParameter());
      database.saveAndClose();
   }

   void start() {
      server.emplace();
      ASSERT_TRUE(server->listening);
      server->authenticator.setUsers(testUsers());
   }
   // Stops the server and starts another one, which opens the file afresh.
   void restart() {
      server.reset();
      start();
   }

   std::string databasePath() const { return (folder.path / "tables.db").string(); }
   std::string connection(const std::string& options = {}) const {
      std::string info = "host=127.0.0.1 port=" + std::to_string(server->port) + " user=trusty dbname=" + databasePath() +
         " sslmode=disable connect_timeout=30 application_name=table-statements";
      if (!options.empty()) info += " options=" + options;
      return info;
   }
   // Runs each statement in turn in one quiet psql session; killed at the deadline.
   ProgramResult psql(const std::vector<std::string>& statements, const std::string& options = {}) const {
      return runPsql({"-X", "-w", "-q", connection(options)}, statements);
   }
   // Like psql, with unaligned rows and no headers, and the command tags left in.
   ProgramResult rows(const std::vector<std::string>& statements) const {
      return runPsql({"-X", "-w", "-A", "-t", "-F", "|", connection()}, statements);
   }
   static ProgramResult runPsql(std::vector<std::string> arguments, const std::vector<std::string>& statements) {
      ScratchDirectory home;
      for (const std::string& statement : statements) {
         arguments.push_back("-c");
         arguments.push_back(statement);
      }
      return runClient(PSQL_PROGRAM, arguments,
         {"HOME=" + home.path.string(), "PGCONNECT_TIMEOUT=30", "PATH=/usr/bin:/bin"}, patience);
   }
   // Whether the table exists, told by the answer to creating it again.
   bool tableExists(const std::string& name) {
      auto probe = psql({"CREATE TABLE " + name + " (a integer)", "DROP TABLE " + name});
      bool exists = probe.err.find("ERROR:  table '" + name + "' already exists") != std::string::npos;
      // The DROP succeeds either way; any error but the clash is no answer to the question.
      EXPECT_EQ(probe.exitCode, 0) << probe.err;
      EXPECT_EQ(exists, !probe.err.empty()) << probe.err;
      if (exists) {
         // The probe's DROP removed the table; it is made again as it was.
         auto remade = psql({"CREATE TABLE " + name + " (a integer)"});
         EXPECT_EQ(remade.exitCode, 0) << remade.err;
      }
      return exists;
   }

   ScratchDirectory folder;
   std::optional<LiveServer> server;
};

TEST_F(TableStatements, CreateTwiceDropAndDropIfExistsAnswerAsTheyShould) {
   struct Step {
      const char* text;
      int exitCode;
      const char* error;
   };
   const Step steps[] = {
      {"CREATE TABLE t (a integer, b text)", 0, ""},
      {"CREATE TABLE t (a integer)", 1, "ERROR:  table 't' already exists"},
      {"CREATE TABLE IF NOT EXISTS t (a integer)", 0, "NOTICE:  relation \"t\" already exists, skipping\n"},
      {"DROP TABLE t", 0, ""},
      {"DROP TABLE t", 1, "ERROR:  table \"t\" does not exist"},
      {"DROP TABLE IF EXISTS t", 0, "NOTICE:  table \"t\" does not exist, skipping\n"},
   };
   for (const Step& step : steps) {
      auto result = psql({step.text});
      EXPECT_EQ(result.exitCode, step.exitCode) << step.text << ": " << result.err;
      if (step.exitCode == 0)
         EXPECT_EQ(result.err, step.error) << step.text;
      else
         EXPECT_NE(result.err.find(step.error), std::string::npos) << step.text << ": " << result.err;
   }
   EXPECT_TRUE(server->waitForOpen(0));
}

TEST_F(TableStatements, ATableCreatedInsideATransactionBlockGoesWithTheBlock) {
   // The block's ROLLBACK takes the table back; its COMMIT keeps it.
   for (const char* end : {"ROLLBACK", "COMMIT"}) {
      auto result = psql({"BEGIN", "CREATE TABLE inblock (a integer)", end});
      EXPECT_EQ(result.exitCode, 0) << end << ": " << result.err;
      EXPECT_EQ(result.err, "") << end;
      EXPECT_EQ(tableExists("inblock"), std::string(end) == "COMMIT") << end;
   }
}

TEST_F(TableStatements, AFailedCreateLeavesTheCatalogAsItWas) {
   ASSERT_EQ(psql({"CREATE TABLE t (a integer)"}).exitCode, 0);
   auto failed = psql({"CREATE TABLE t (x integer, y text)"});
   EXPECT_EQ(failed.exitCode, 1) << failed.err;
   // Only the first definition is there: dropping it leaves no table of that name behind.
   auto dropped = psql({"DROP TABLE t", "DROP TABLE t"});
   EXPECT_NE(dropped.err.find("ERROR:  table \"t\" does not exist"), std::string::npos) << dropped.err;
   EXPECT_EQ(dropped.err.find("already exists"), std::string::npos) << dropped.err;
}

TEST_F(TableStatements, TablesSurviveARestartOnTheSameFile) {
   ASSERT_EQ(psql({"CREATE TABLE kept (a integer)", "CREATE TABLE gone (a integer)", "DROP TABLE gone"}).exitCode, 0);
   restart();
   EXPECT_TRUE(tableExists("kept"));
   EXPECT_FALSE(tableExists("gone"));
   // The state the second server saved opens a third time.
   restart();
   EXPECT_TRUE(tableExists("kept"));
}

TEST_F(TableStatements, TwoSessionsCreatingOneTableGetOneTableAndOneClash) {
   auto create = [this] { return std::async(std::launch::async, [this] { return psql({"CREATE TABLE raced (a integer)"}); }); };
   auto first = create();
   auto second = create();
   // psql is killed at its own deadline, so both futures become ready.
   std::vector<ProgramResult> results{first.get(), second.get()};
   int succeeded = 0;
   for (const ProgramResult& result : results) {
      if (result.exitCode == 0) {
         ++succeeded;
      } else {
         EXPECT_NE(result.err.find("ERROR:  table 'raced' already exists"), std::string::npos) << result.err;
      }
   }
   EXPECT_EQ(succeeded, 1);
   EXPECT_TRUE(tableExists("raced"));
}

TEST_F(TableStatements, ADatabaseOpenedReadOnlyRefusesTableChanges) {
   ASSERT_EQ(psql({"CREATE TABLE t (a integer)"}).exitCode, 0);
   restart();
   for (const char* text : {"CREATE TABLE u (a integer)", "DROP TABLE t"}) {
      auto result = psql({text}, "access_mode=readonly");
      EXPECT_EQ(result.exitCode, 1) << text << ": " << result.err;
      EXPECT_NE(result.err.find("ERROR:  cannot execute this statement in a read-only connection"), std::string::npos)
         << text << ": " << result.err;
   }
   restart();
   EXPECT_TRUE(tableExists("t"));
   EXPECT_FALSE(tableExists("u"));
}

TEST_F(TableStatements, AnalyzeOfTablesAnswersAlsoOnAReadOnlyConnection) {
   ASSERT_EQ(psql({"CREATE TABLE t (a integer)", "INSERT INTO t VALUES (1), (2)"}).exitCode, 0);
   auto named = rows({"ANALYZE t", "ANALYZE", "ANALYZE t (a)"});
   EXPECT_EQ(named.exitCode, 0) << named.err;
   EXPECT_EQ(named.out, "ANALYZE\nANALYZE\nANALYZE\n");
   auto missing = psql({"ANALYZE t (b)"});
   EXPECT_EQ(missing.exitCode, 1);
   EXPECT_NE(missing.err.find("ERROR:  column b of table \"t\" does not exist"), std::string::npos) << missing.err;
   restart();
   auto readOnly = psql({"ANALYZE t"}, "access_mode=readonly");
   EXPECT_EQ(readOnly.exitCode, 0) << readOnly.err;
}

TEST_F(TableStatements, AggregatesOfAColumnLayoutTableAreGroupedAndCounted) {
   norda::test::ScopedSetting<bool> options{norda::storageOptionsFeature, true};
   norda::test::ScopedSetting<bool> columnDynamic{norda::layoutColumnDynamicFeature, true};
   struct Step {
      const char* text;
      const char* out;
   };
   const Step steps[] = {
      {"CREATE TABLE t (a int, b int) WITH (layout = columndynamic)", "CREATE TABLE\n"},
      // An empty table still has one count, and no group.
      {"SELECT count(*) FROM t", "0\n"},
      {"SELECT a, count(*) FROM t GROUP BY a", ""},
      {"INSERT INTO t VALUES (1, 10), (2, 20), (1, 10), (NULL, 5), (2, NULL), (NULL, 7), (1, 30)", "INSERT 0 7\n"},
      {"SELECT count(*) FROM t", "7\n"},
      {"SELECT count(b), sum(b) FROM t", "6|82\n"},
      // Groups come in no particular order: the lines are compared sorted. NULL keys form one group.
      {"SELECT a, count(*), sum(b) FROM t GROUP BY a", "1|3|50\n2|2|20\n|2|12\n"},
      {"SELECT a, count(*), sum(b) FROM t GROUP BY a HAVING a = 1", "1|3|50\n"},
      {"SELECT a, count(DISTINCT b) FROM t GROUP BY a", "1|2\n2|1\n|2\n"},
      {"SELECT count(DISTINCT a) FROM t", "2\n"},
      {"SELECT a FROM t GROUP BY a HAVING count(*) > 2", "1\n"},
      // Text keys, one longer than a string kept inline.
      {"CREATE TABLE u (s text, n int) WITH (layout = columndynamic)", "CREATE TABLE\n"},
      {"INSERT INTO u VALUES ('x', 1), ('a rather long text key', 2), ('x', 3), (NULL, 4), ('a rather long text key', 5)", "INSERT 0 5\n"},
      {"SELECT s, count(*), sum(n) FROM u GROUP BY s", "x|2|4\na rather long text key|2|7\n|1|4\n"},
      {"SELECT count(DISTINCT s) FROM u", "2\n"},
   };
   auto sortedLines = [](const std::string& text) {
      std::vector<std::string> lines;
      std::istringstream stream(text);
      for (std::string line; std::getline(stream, line);) lines.push_back(line);
      std::sort(lines.begin(), lines.end());
      return lines;
   };
   for (const Step& step : steps) {
      auto result = rows({step.text});
      EXPECT_EQ(result.exitCode, 0) << step.text << ": " << result.err;
      EXPECT_EQ(result.err, "") << step.text;
      EXPECT_EQ(sortedLines(result.out), sortedLines(step.out)) << step.text;
   }
}

TEST_F(TableStatements, RowsOfAColumnLayoutTableAreInsertedSelectedRolledBackAndKeptAcrossARestart) {
   // The layout is a WITH option, and both the options and the layout are switched on here.
   norda::test::ScopedSetting<bool> options{norda::storageOptionsFeature, true};
   norda::test::ScopedSetting<bool> columnDynamic{norda::layoutColumnDynamicFeature, true};
   struct Step {
      const char* text;
      const char* out;
   };
   const Step filling[] = {
      {"CREATE TABLE t (a int, b text) WITH (layout = columndynamic)", "CREATE TABLE\n"},
      {"INSERT INTO t VALUES (1, 'x'), (2, NULL)", "INSERT 0 2\n"},
   };
   // Rows come back in the order they were inserted: a scan of one partition keeps it.
   const Step reading[] = {
      {"SELECT a, b FROM t", "1|x\n2|\n"},
      {"SELECT * FROM t WHERE a = 1", "1|x\n"},
      {"SELECT b FROM t LIMIT 1", "x\n"},
   };
   auto run = [this](const Step& step) {
      auto result = rows({step.text});
      EXPECT_EQ(result.exitCode, 0) << step.text << ": " << result.err;
      EXPECT_EQ(result.err, "") << step.text;
      EXPECT_EQ(result.out, step.out) << step.text;
   };
   for (const Step& step : filling) run(step);
   for (const Step& step : reading) run(step);

   auto rolledBack = rows({"BEGIN", "INSERT INTO t VALUES (3, 'gone')", "ROLLBACK", "SELECT a FROM t"});
   EXPECT_EQ(rolledBack.exitCode, 0) << rolledBack.err;
   EXPECT_EQ(rolledBack.out, "BEGIN\nINSERT 0 1\nROLLBACK\n1\n2\n");

   restart();
   for (const Step& step : reading) run(step);
   run({"DROP TABLE t", "DROP TABLE\n"});
   EXPECT_FALSE(tableExists("t"));
}

TEST_F(TableStatements, StringLiteralsGoIntoAJsonColumnAsTheirText) {
   norda::test::ScopedSetting<bool> options{norda::storageOptionsFeature, true};
   norda::test::ScopedSetting<bool> columnDynamic{norda::layoutColumnDynamicFeature, true};
   auto filled = rows({"CREATE TEMPORARY TABLE s (state json, n int) WITH (layout = columndynamic)",
                       "INSERT INTO s VALUES ('{\"a\": 1}', 1), ('[true, null]', 2)", "SELECT state FROM s WHERE n = 2",
                       "INSERT INTO s (n) VALUES (3)", "SELECT n, state FROM s"});
   EXPECT_EQ(filled.exitCode, 0) << filled.err;
   EXPECT_EQ(filled.err, "");
   EXPECT_EQ(filled.out, "CREATE TABLE\nINSERT 0 2\n[true, null]\nINSERT 0 1\n1|{\"a\": 1}\n2|[true, null]\n3|\n");

   // Text that is no JSON is refused with the input's SQL state, and no row of the statement is kept.
   auto refused = psql({"CREATE TABLE s (state json) WITH (layout = columndynamic)", "\\set VERBOSITY verbose",
                        "INSERT INTO s VALUES ('[1]'), ('{\"a\":}')"});
   EXPECT_EQ(refused.exitCode, 1) << refused.err;
   EXPECT_NE(refused.err.find("ERROR:  22P02: invalid JSON document"), std::string::npos) << refused.err;
   auto left = rows({"SELECT state FROM s"});
   EXPECT_EQ(left.exitCode, 0) << left.err;
   EXPECT_EQ(left.out, "");
}

// The table's rows follow a change of its columns: old rows show an added column's default, a dropped column
// is gone from them, and both survive a restart.
TEST_F(TableStatements, ColumnsAddedToAndDroppedFromAColumnLayoutTableChangeItsRows) {
   norda::test::ScopedSetting<bool> options{norda::storageOptionsFeature, true};
   norda::test::ScopedSetting<bool> columnDynamic{norda::layoutColumnDynamicFeature, true};
   auto run = [this](const char* text, const char* out) {
      auto result = rows({text});
      EXPECT_EQ(result.exitCode, 0) << text << ": " << result.err;
      EXPECT_EQ(result.err, "") << text;
      EXPECT_EQ(result.out, out) << text;
   };
   run("CREATE TABLE t (a int, b text) WITH (layout = columndynamic)", "CREATE TABLE\n");
   // Strings longer than twelve bytes live outside the row: they move to the new rows too.
   run("INSERT INTO t VALUES (1, 'a string of some length'), (2, NULL)", "INSERT 0 2\n");
   run("ALTER TABLE t ADD COLUMN c int DEFAULT 7, ADD COLUMN d text DEFAULT 'a default of some length'", "ALTER TABLE\n");
   run("SELECT a, b, c, d FROM t", "1|a string of some length|7|a default of some length\n2||7|a default of some length\n");
   run("INSERT INTO t VALUES (3, 'y', 8, 'z')", "INSERT 0 1\n");
   run("ALTER TABLE t DROP COLUMN a, DROP COLUMN d", "ALTER TABLE\n");
   const char* after = "a string of some length|7\n|7\ny|8\n";
   run("SELECT * FROM t", after);
   restart();
   run("SELECT * FROM t", after);
   auto missing = psql({"ALTER TABLE t DROP COLUMN a"});
   EXPECT_NE(missing.err.find("ERROR:  column 'a' does not exist"), std::string::npos) << missing.err;
}

// The primary key and unique keys of a column-layout table with hash indexes refuse duplicates (NULLs never
// conflict), free a key again when its row goes or its insert is rolled back, and keep doing so after a change
// of the table's columns and a restart.
TEST_F(TableStatements, UniqueKeysOfAColumnLayoutTableRefuseDuplicates) {
   norda::test::ScopedSetting<bool> options{norda::storageOptionsFeature, true};
   norda::test::ScopedSetting<bool> columnDynamic{norda::layoutColumnDynamicFeature, true};
   norda::test::ScopedSetting<bool> indexes{norda::indexCreationFeature, true};
   auto run = [this](const char* text, const char* out) {
      auto result = rows({text});
      EXPECT_EQ(result.exitCode, 0) << text << ": " << result.err;
      EXPECT_EQ(result.err, "") << text;
      EXPECT_EQ(result.out, out) << text;
   };
   auto refused = [this](const char* text) {
      auto result = psql({"\\set VERBOSITY verbose", text});
      EXPECT_NE(result.err.find("ERROR:  23505: unique constraint violation"), std::string::npos) << text << ": " << result.err;
   };
   run("CREATE TABLE k (id int PRIMARY KEY, name text UNIQUE, n int) WITH (layout = columndynamic, keyindextype = hash)",
       "CREATE TABLE\n");
   run("INSERT INTO k VALUES (1, 'a', 1), (2, NULL, 2), (3, NULL, 3)", "INSERT 0 3\n");
   refused("INSERT INTO k VALUES (1, 'b', 4)");
   refused("INSERT INTO k VALUES (4, 'a', 5)");
   refused("INSERT INTO k VALUES (5, 'x', 1), (5, 'y', 2)");
   auto rolledBack = rows({"BEGIN", "INSERT INTO k VALUES (6, 'six', 6)", "ROLLBACK", "INSERT INTO k VALUES (6, 'six', 6)"});
   EXPECT_EQ(rolledBack.exitCode, 0) << rolledBack.err;
   EXPECT_EQ(rolledBack.out, "BEGIN\nINSERT 0 1\nROLLBACK\nINSERT 0 1\n");
   run("SELECT count(*) FROM k", "4\n");
   run("ALTER TABLE k ADD COLUMN c int DEFAULT 0", "ALTER TABLE\n");
   refused("INSERT INTO k VALUES (2, 'two', 2, 2)");
   refused("INSERT INTO k VALUES (7, 'six', 7, 7)");
   restart();
   refused("INSERT INTO k VALUES (3, 'three', 3, 3)");
   run("INSERT INTO k VALUES (7, 'seven', 7, 7)", "INSERT 0 1\n");
   run("SELECT id, name FROM k WHERE n = 7", "7|seven\n");
}

// Updates and deletes of a column-layout table keep its keys: a changed key that another row holds is refused
// and changes nothing, the key a row leaves (by its update or its delete) is free again, and the rows survive a
// restart.
TEST_F(TableStatements, UpdatesAndDeletesOfAColumnLayoutTableKeepItsKeys) {
   norda::test::ScopedSetting<bool> options{norda::storageOptionsFeature, true};
   norda::test::ScopedSetting<bool> columnDynamic{norda::layoutColumnDynamicFeature, true};
   norda::test::ScopedSetting<bool> indexes{norda::indexCreationFeature, true};
   auto run = [this](const char* text, const char* out) {
      auto result = rows({text});
      EXPECT_EQ(result.exitCode, 0) << text << ": " << result.err;
      EXPECT_EQ(result.err, "") << text;
      EXPECT_EQ(result.out, out) << text;
   };
   auto refused = [this](const char* text) {
      auto result = psql({"\\set VERBOSITY verbose", text});
      EXPECT_NE(result.err.find("ERROR:  23505: unique constraint violation"), std::string::npos) << text << ": " << result.err;
   };
   run("CREATE TABLE k (id int PRIMARY KEY, name text UNIQUE, n int) WITH (layout = columndynamic, keyindextype = hash)",
       "CREATE TABLE\n");
   run("INSERT INTO k VALUES (1, 'a', 1), (2, 'b', 2), (3, NULL, 3)", "INSERT 0 3\n");
   run("UPDATE k SET n = n * 10 WHERE id <= 2", "UPDATE 2\n");
   refused("UPDATE k SET id = 1 WHERE id = 2");
   refused("UPDATE k SET name = 'a' WHERE id = 3");
   const char* kept = "1|a|10\n2|b|20\n3||3\n";
   run("SELECT id, name, n FROM k ORDER BY id", kept);
   run("UPDATE k SET id = 4, name = 'a string beyond the inline form' WHERE id = 1", "UPDATE 1\n");
   run("INSERT INTO k VALUES (1, 'a', 5)", "INSERT 0 1\n");
   run("DELETE FROM k WHERE id = 2", "DELETE 1\n");
   run("INSERT INTO k VALUES (2, 'b', 6)", "INSERT 0 1\n");
   run("UPDATE k SET n = NULL WHERE name IS NULL", "UPDATE 1\n");
   const char* changed = "1|a|5\n2|b|6\n3||\n4|a string beyond the inline form|10\n";
   run("SELECT id, name, n FROM k ORDER BY id", changed);
   restart();
   run("SELECT id, name, n FROM k ORDER BY id", changed);
   refused("INSERT INTO k VALUES (4, 'd', 7)");
}

// A key another session inserted and has not committed conflicts at once (the engine does not wait for the
// other transaction to end); once that session commits the key stays taken, once it rolls back it is free.
TEST_F(TableStatements, AKeyInsertedByAnotherOpenTransactionConflictsUntilItEnds) {
   norda::test::ScopedSetting<bool> options{norda::storageOptionsFeature, true};
   norda::test::ScopedSetting<bool> columnDynamic{norda::layoutColumnDynamicFeature, true};
   norda::test::ScopedSetting<bool> indexes{norda::indexCreationFeature, true};
   auto created = rows({"CREATE TABLE k (id int PRIMARY KEY, n int) WITH (layout = columndynamic, keyindextype = hash)"});
   ASSERT_EQ(created.exitCode, 0) << created.err;
   // A conflict with a transaction the inserting one cannot see ("... with uncommitted, concurrent transaction",
   // or "... with concurrent transaction" when the other one holds the first transaction id of the database,
   // which has no high bit), as opposed to a duplicate of a visible row.
   const std::string uncommitted = "ERROR:  23505: unique constraint violation with ";
   auto insert = [this](int id) { return psql({"\\set VERBOSITY verbose", "INSERT INTO k VALUES (" + std::to_string(id) + ", 2)"}); };
   struct Case {
      int id;
      const char* end;
      const char* afterwards;
   };
   for (const Case& c : {Case{1, "COMMIT", "ERROR:  23505: unique constraint violation"}, Case{2, "ROLLBACK", ""}}) {
      // The other session holds its transaction open until the test lets it go on: it says so by one file
      // and waits for another, for a minute at most.
      const auto begun = folder.path / (std::string("begun-") + c.end), go = folder.path / (std::string("go-") + c.end);
      const std::string wait = "\\! touch " + begun.string() + "; i=0; while [ ! -e " + go.string() +
         " ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done";
      auto other = std::async(std::launch::async, [&, wait] {
         return rows({"BEGIN", "INSERT INTO k VALUES (" + std::to_string(c.id) + ", 1)", wait, c.end});
      });
      // Lets the other session end on every way out of this block, before its result is awaited.
      struct LetGo {
         boost::filesystem::path file;
         ~LetGo() { writeFile(file, ""); }
      } letGo{go};
      ASSERT_TRUE(norda::test::waitUntil([&] { return boost::filesystem::exists(begun); })) << c.end;
      auto whileOpen = insert(c.id);
      EXPECT_NE(whileOpen.err.find(uncommitted), std::string::npos) << c.end << ": " << whileOpen.err;
      writeFile(go, "");
      auto ended = other.get();
      EXPECT_EQ(ended.out, "BEGIN\nINSERT 0 1\n" + std::string(c.end) + "\n") << ended.err;
      auto afterwards = insert(c.id);
      if (*c.afterwards)
         EXPECT_NE(afterwards.err.find(c.afterwards), std::string::npos) << c.end << ": " << afterwards.err;
      else
         EXPECT_EQ(afterwards.err, "") << c.end;
   }
   auto kept = rows({"SELECT n FROM k WHERE id = 1", "SELECT n FROM k WHERE id = 2", "SELECT count(*) FROM k"});
   EXPECT_EQ(kept.out, "1\n2\n2\n") << kept.err;
}

// A key the inserting transaction repeats itself (two rows of one statement, or a row of an earlier statement of
// its block) is a plain duplicate, never a conflict with a concurrent transaction: in both layouts, for the
// primary key and for a unique column.
TEST_F(TableStatements, AKeyRepeatedByTheInsertingTransactionIsAPlainDuplicate) {
   norda::test::ScopedSetting<bool> options{norda::storageOptionsFeature, true};
   norda::test::ScopedSetting<bool> columnDynamic{norda::layoutColumnDynamicFeature, true};
   norda::test::ScopedSetting<bool> indexes{norda::indexCreationFeature, true};
   const std::string plain = "ERROR:  23505: unique constraint violation\n";
   for (const char* layout : {"", " WITH (layout = columndynamic, keyindextype = hash)"}) {
      auto created = rows({"DROP TABLE IF EXISTS d", std::string("CREATE TABLE d (id int PRIMARY KEY, u text UNIQUE)") + layout,
                           "INSERT INTO d VALUES (1, 'one')"});
      ASSERT_EQ(created.exitCode, 0) << layout << ": " << created.err;
      for (const std::vector<std::string>& statements : std::vector<std::vector<std::string>>{
              {"INSERT INTO d VALUES (2, 'a'), (2, 'b')"},
              {"INSERT INTO d VALUES (3, 'c'), (4, 'c')"},
              {"INSERT INTO d SELECT 5 + g % 2, 'g' || g FROM generate_series(1, 3) g"},
              {"BEGIN", "INSERT INTO d VALUES (7, 'e')", "INSERT INTO d VALUES (7, 'f')"},
              {"BEGIN", "INSERT INTO d VALUES (8, 'h')", "INSERT INTO d VALUES (9, 'h')"},
              {"INSERT INTO d VALUES (1, 'i')"}}) {
         std::vector<std::string> script{"\\set VERBOSITY verbose"};
         script.insert(script.end(), statements.begin(), statements.end());
         auto refused = psql(script);
         EXPECT_NE(refused.err.find(plain), std::string::npos) << layout << ": " << statements.back() << ": " << refused.err;
      }
      auto kept = rows({"SELECT id, u FROM d"});
      EXPECT_EQ(kept.out, "1|one\n") << layout << ": " << kept.err;
   }
}

// A transaction whose snapshot is older than another's committed changes of rows (one changed, one deleted)
// reads both as they were, by its key as by a scan, and the changes after its end: in the column layout, which
// changes the row in place, and in the default one, which replaces it.
TEST_F(TableStatements, AnOlderSnapshotReadsChangedRowsAsItSawThem) {
   norda::test::ScopedSetting<bool> options{norda::storageOptionsFeature, true};
   norda::test::ScopedSetting<bool> columnDynamic{norda::layoutColumnDynamicFeature, true};
   norda::test::ScopedSetting<bool> indexes{norda::indexCreationFeature, true};
   for (const char* layout : {" WITH (layout = columndynamic, keyindextype = tree)", ""}) {
      auto created = rows({"DROP TABLE IF EXISTS c", std::string("CREATE TABLE c (id int PRIMARY KEY, v text, n int)") + layout,
                           "INSERT INTO c SELECT g, 'v' || g, g FROM generate_series(1, 10) g"});
      ASSERT_EQ(created.exitCode, 0) << created.err;
      // The reading session holds its snapshot until the test lets it go on: it says so by one file and waits
      // for another, for a minute at most.
      const auto begun = folder.path / (std::string("begun") + (*layout ? "-c" : "-b")), go = folder.path / (std::string("go") + (*layout ? "-c" : "-b"));
      const std::string wait = "\\! touch " + begun.string() + "; i=0; while [ ! -e " + go.string() +
         " ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done";
      auto reader = std::async(std::launch::async, [&] {
         return rows({"BEGIN ISOLATION LEVEL REPEATABLE READ", "SELECT v FROM c WHERE id = 3", wait, "SELECT v, n FROM c WHERE id = 3",
                      "SELECT v FROM c WHERE id = 4", "SELECT id, v, n FROM c WHERE id BETWEEN 3 AND 4 ORDER BY id", "COMMIT",
                      "SELECT v, n FROM c WHERE id = 3", "SELECT count(*) FROM c WHERE id = 4"});
      });
      // Lets the reader end on every way out of this block, before its result is awaited.
      struct LetGo {
         boost::filesystem::path file;
         ~LetGo() { writeFile(file, ""); }
      } letGo{go};
      ASSERT_TRUE(norda::test::waitUntil([&] { return boost::filesystem::exists(begun); })) << layout;
      auto changed = rows({"UPDATE c SET v = 'a new value longer than twelve bytes', n = NULL WHERE id = 3", "DELETE FROM c WHERE id = 4"});
      EXPECT_EQ(changed.out, "UPDATE 1\nDELETE 1\n") << changed.err;
      writeFile(go, "");
      auto read = reader.get();
      EXPECT_EQ(read.out, "BEGIN\nv3\nv3|3\nv4\n3|v3|3\n4|v4|4\nCOMMIT\na new value longer than twelve bytes|\n0\n") << layout << read.err;
   }
}

// Tables of the default layout take rows, undo a rolled-back insert, answer queries of their rows, change
// their columns and keep their rows across a restart.
TEST_F(TableStatements, RowsOfABlockLayoutTableAreInsertedSelectedRolledBackAndKeptAcrossARestart) {
   auto expect = [this](const std::vector<std::string>& statements, const std::string& out) {
      auto result = rows(statements);
      EXPECT_EQ(result.exitCode, 0) << statements.back() << ": " << result.err;
      EXPECT_EQ(result.err, "") << statements.back();
      EXPECT_EQ(result.out, out) << statements.back();
   };
   expect({"CREATE TABLE t (a int, b text)"}, "CREATE TABLE\n");
   expect({"INSERT INTO t VALUES (1, 'x'), (2, NULL)"}, "INSERT 0 2\n");
   expect({"BEGIN", "INSERT INTO t VALUES (3, 'gone')", "ROLLBACK", "SELECT a FROM t"}, "BEGIN\nINSERT 0 1\nROLLBACK\n1\n2\n");
   // Rows come back in the order they were inserted: a scan of one partition keeps it.
   auto reading = [&] {
      expect({"SELECT a, b FROM t"}, "1|x\n2|\n");
      expect({"SELECT * FROM t WHERE a = 1"}, "1|x\n");
      expect({"SELECT a FROM t WHERE a < 2"}, "1\n");
      expect({"SELECT a FROM t WHERE a < CAST(2 AS bigint)"}, "1\n");
      expect({"SELECT a FROM t WHERE a >= CAST(2 AS smallint)"}, "2\n");
      expect({"SELECT b FROM t LIMIT 1"}, "x\n");
   };
   reading();
   restart();
   reading();
   expect({"INSERT INTO t VALUES (4, 'y')"}, "INSERT 0 1\n");
   expect({"SELECT a, b FROM t WHERE a > 1 LIMIT 2"}, "2|\n4|y\n");
   // A change of its columns migrates its rows; the new code takes rows of the new columns, also after a restart.
   expect({"ALTER TABLE t ADD COLUMN c int DEFAULT 7, ADD COLUMN d text DEFAULT 'a default of some length'"}, "ALTER TABLE\n");
   expect({"SELECT a, c, d FROM t WHERE a = 2"}, "2|7|a default of some length\n");
   expect({"INSERT INTO t VALUES (5, 'w', 8, 'z')"}, "INSERT 0 1\n");
   expect({"ALTER TABLE t DROP COLUMN a, DROP COLUMN d"}, "ALTER TABLE\n");
   expect({"ALTER TABLE t ADD ASSUMED UNIQUE (c)"}, "ALTER TABLE\n");
   restart();
   expect({"INSERT INTO t VALUES ('v', 9)"}, "INSERT 0 1\n");
   expect({"SELECT * FROM t"}, "x|7\n|7\ny|7\nw|8\nv|9\n");
   auto missing = psql({"ALTER TABLE t DROP COLUMN a"});
   EXPECT_NE(missing.err.find("ERROR:  column 'a' does not exist"), std::string::npos) << missing.err;
   expect({"DROP TABLE t"}, "DROP TABLE\n");
   EXPECT_FALSE(tableExists("t"));
   // A temporary table lives in the session's own database, which has no file.
   expect({"CREATE TEMPORARY TABLE s (a int, b text)", "INSERT INTO s VALUES (5, 'z')"}, "CREATE TABLE\nINSERT 0 1\n");
}

TEST_F(TableStatements, OrderByLimitOffsetAndDistinctGiveTheRowsOfPostgreSQL) {
   struct Step {
      const char* text;
      const char* out;
   };
   // The answers are PostgreSQL 15's, in its order.
   const Step steps[] = {
      {"CREATE TABLE t (x int)", "CREATE TABLE\n"},
      {"INSERT INTO t VALUES (1), (2), (3), (4), (5), (6), (7), (8), (9), (10)", "INSERT 0 10\n"},
      {"SELECT x FROM t ORDER BY x DESC LIMIT 3 OFFSET 2", "8\n7\n6\n"},
      {"SELECT x FROM t ORDER BY x LIMIT 0", ""},
      {"SELECT x FROM t ORDER BY x OFFSET 20", ""},
      {"SELECT x FROM t OFFSET 7", "8\n9\n10\n"},
      {"SELECT x FROM t LIMIT 2 OFFSET 1", "2\n3\n"},
      {"SELECT x FROM t ORDER BY x LIMIT 20 OFFSET 8", "9\n10\n"},
      {"CREATE TABLE s (a text, b int)", "CREATE TABLE\n"},
      {"INSERT INTO s VALUES ('pear', 1), ('apple', 2), (NULL, 3), ('a fig that is long enough', 4), ('apple', 5)", "INSERT 0 5\n"},
      {"SELECT a, b FROM s ORDER BY a, b", "a fig that is long enough|4\napple|2\napple|5\npear|1\n|3\n"},
      {"SELECT a, b FROM s ORDER BY a NULLS FIRST, b DESC", "|3\na fig that is long enough|4\napple|5\napple|2\npear|1\n"},
      {"SELECT a, b FROM s ORDER BY a DESC, b", "|3\npear|1\napple|2\napple|5\na fig that is long enough|4\n"},
      // A key outside the select list.
      {"SELECT b FROM s ORDER BY a DESC NULLS LAST, b", "1\n2\n5\n4\n3\n"},
      {"SELECT a FROM s ORDER BY b DESC LIMIT 2", "apple\na fig that is long enough\n"},
      {"SELECT DISTINCT a FROM s ORDER BY a", "a fig that is long enough\napple\npear\n\n"},
      {"SELECT DISTINCT a FROM s ORDER BY a DESC LIMIT 2", "\npear\n"},
      {"SELECT DISTINCT ON (a) a, b FROM s ORDER BY a, b DESC", "a fig that is long enough|4\napple|5\npear|1\n|3\n"},
      // The groups are gone once sorted: the sort keeps the bytes of their keys.
      {"SELECT a, count(*) FROM s GROUP BY a ORDER BY a DESC", "|1\npear|1\napple|2\na fig that is long enough|1\n"},
      {"SELECT a, sum(b) FROM s GROUP BY a ORDER BY 2 DESC, 1 LIMIT 2", "apple|7\na fig that is long enough|4\n"},
      {"CREATE TABLE u (d date, f float8, g bool, h bigint)", "CREATE TABLE\n"},
      {"INSERT INTO u VALUES (DATE '2021-03-04', 1.5::float8, true, 10), (DATE '1999-12-31', -2.5::float8, false, -3), (NULL, NULL, NULL, NULL), "
       "(DATE '2021-03-04', 'NaN'::float8, true, 7), (DATE '2000-02-29', 0::float8, false, 10)",
       "INSERT 0 5\n"},
      {"SELECT d, h FROM u ORDER BY d, h", "1999-12-31|-3\n2000-02-29|10\n2021-03-04|7\n2021-03-04|10\n|\n"},
      {"SELECT f FROM u ORDER BY f DESC", "\nNaN\n1.5\n0\n-2.5\n"},
      {"SELECT g, h FROM u ORDER BY g NULLS FIRST, h DESC", "|\nf|10\nf|-3\nt|10\nt|7\n"},
      {"SELECT h FROM u ORDER BY h DESC NULLS LAST LIMIT 2 OFFSET 1", "10\n7\n"},
      {"SELECT DISTINCT g FROM u ORDER BY g", "f\nt\n\n"},
   };
   for (const Step& step : steps) {
      auto result = rows({step.text});
      EXPECT_EQ(result.exitCode, 0) << step.text << ": " << result.err;
      EXPECT_EQ(result.err, "") << step.text;
      EXPECT_EQ(result.out, step.out) << step.text;
   }
}

}
}
