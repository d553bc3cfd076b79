// A transaction block creates tables, indexes and views and changes and drops what it created, and adds
// columns and indexes to committed tables: its COMMIT keeps them with their rows (also across a restart
// and a kill -9), its ROLLBACK takes them back, other sessions see nothing of them before the COMMIT, and
// a killed server leaves nothing of an open block. Where PostgreSQL 15 answers the same client, its
// answers are the reference.
#include "PsqlAnswer.hpp"
#include "RestartedDatabase.hpp"
#include "test/tools/nordad/PostgresCluster.hpp"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <future>
#include <string>
#include <vector>

namespace server::test {
namespace {

using norda::tpch::Outcome;
using norda::tpch::SqlConnection;

// Starting the interpreter and importing the driver takes long on a loaded machine.
constexpr auto clientPatience = std::chrono::seconds(120);

// Keys, indexes, views and savepoints, which the blocks below use.
const std::vector<std::string> serverSwitches = {"--allow-experimental", "--experimental-index-creation=true",
   "--experimental-view-creation=true", "--experimental-persisted-view-creation=true", "--experimental-savepoint=true"};

ProgramResult runPsycopg2(const std::string& connection, const std::string& mode = {}) {
   std::vector<std::string> arguments{std::string(CLIENT_SCRIPTS) + "/psycopg2_block_ddl.py", connection};
   if (!mode.empty()) arguments.push_back(mode);
   return runClient(DEBIAN_PYTHON, arguments, {"PATH=/usr/bin:/bin", "HOME=/nonexistent", "PYTHONDONTWRITEBYTECODE=1"},
      clientPatience);
}

// The SQL state a statement fails with, or "ok".
std::string stateOf(SqlConnection& connection, const std::string& statement) {
   Outcome outcome = connection.run(statement, statementDeadline);
   return outcome.ok() ? "ok" : outcome.error->state;
}

// Each read in a fresh session, the answers one after the other.
std::string answersOf(const std::string& connection, const std::vector<std::vector<std::string>>& reads) {
   std::string answers;
   for (const std::vector<std::string>& read : reads) answers += answerOf(connection, read) + "\n";
   return answers;
}

class BlockCatalogChanges : public testing::Test {
   protected:
   void SetUp() override { ASSERT_TRUE(database.start()); }

   // The reads answer as committed after a kill -9 (the redo log replayed) and after a clean stop (the saved file).
   void expectKeptAcrossRestarts(const std::vector<std::vector<std::string>>& reads, const std::string& committed) {
      for (bool killed : {true, false}) {
         SCOPED_TRACE(killed ? "after a kill" : "after a stop");
         if (killed)
            database.kill();
         else
            ASSERT_TRUE(database.stop());
         ASSERT_TRUE(database.start());
         EXPECT_EQ(answersOf(database.served().connectionInfo(), reads), committed);
      }
   }

   RestartedDatabase database{serverSwitches};
};

TEST_F(BlockCatalogChanges, Psycopg2InItsDefaultModeMakesTablesInBlocksAsPostgres) {
   PostgresCluster postgres;
   ASSERT_TRUE(postgres.ready()) << postgres.failure();
   ProgramResult reference = runPsycopg2(postgres.connectionInfo());
   ASSERT_EQ(reference.exitCode, 0) << reference.err;
   ProgramResult result = runPsycopg2(database.served().connectionInfo());
   ASSERT_EQ(result.exitCode, 0) << result.err << database.served().output();
   EXPECT_EQ(result.out, reference.out);
   EXPECT_NE(result.out.find("other before commit error 42P01"), std::string::npos) << result.out;
   ProgramResult kept = runPsycopg2(postgres.connectionInfo(), "read");
   ASSERT_EQ(kept.exitCode, 0) << kept.err;
   EXPECT_NE(kept.out.find("later rows [(7, 'seven', 70), (8, 'eight', None)]"), std::string::npos) << kept.out;
   // The committed blocks come back from the redo log after a kill, and from the saved file after a stop.
   for (bool killed : {true, false}) {
      SCOPED_TRACE(killed ? "after a kill" : "after a stop");
      if (killed)
         database.kill();
      else
         ASSERT_TRUE(database.stop());
      ASSERT_TRUE(database.start());
      ProgramResult read = runPsycopg2(database.served().connectionInfo(), "read");
      ASSERT_EQ(read.exitCode, 0) << read.err << database.served().output();
      EXPECT_EQ(read.out, kept.out);
   }
}

// psql -1 runs a script in one block: all of it commits, or none of it after an error. With ON_ERROR_ROLLBACK
// psql puts a savepoint before each statement and goes back to it after a failure, past the block's tables.
TEST_F(BlockCatalogChanges, PsqlSingleTransactionScriptsAsPostgres) {
   PostgresCluster postgres;
   ASSERT_TRUE(postgres.ready()) << postgres.failure();
   struct Case {
      const char* table;
      const char* script;
      std::vector<std::string> options;
      // The table afterwards, as PostgreSQL answers too.
      const char* kept;
   };
   const Case cases[] = {
      {"loaded", "CREATE TABLE loaded (id integer PRIMARY KEY, label text);\n"
                 "INSERT INTO loaded VALUES (1, 'one');\nINSERT INTO loaded VALUES (2, 'two'), (3, NULL);\n"
                 "CREATE VIEW loaded_view AS SELECT id FROM loaded WHERE label IS NOT NULL;\n"
                 "SELECT count(*) FROM loaded_view;\n", {}, "1|one\n2|two\n3|\n"},
      {"failed", "CREATE TABLE failed (id integer PRIMARY KEY);\nINSERT INTO failed VALUES (1);\n"
                 "INSERT INTO failed VALUES (1);\n", {}, "ERROR 42P01"},
      {"recovered", "CREATE TABLE recovered (id integer PRIMARY KEY);\nINSERT INTO recovered VALUES (1);\n"
                    "INSERT INTO recovered VALUES (1);\nCREATE TABLE recovered (id integer);\n"
                    "INSERT INTO recovered VALUES (2);\n",
         {"-v", "ON_ERROR_STOP=0", "-v", "ON_ERROR_ROLLBACK=on"}, "1\n2\n"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.table);
      ScratchDirectory folder;
      writeFile(folder.path / "script.sql", c.script);
      std::vector<std::string> arguments = c.options;
      arguments.insert(arguments.end(), {"-1", "-f", (folder.path / "script.sql").string()});
      std::string expected = answerOfPsql(postgres.connectionInfo(), arguments);
      EXPECT_EQ(answerOfPsql(database.served().connectionInfo(), arguments), expected);
      const std::vector<std::string> after{std::string("SELECT * FROM ") + c.table + " ORDER BY 1"};
      EXPECT_EQ(answerOf(postgres.connectionInfo(), after), c.kept);
      EXPECT_EQ(answerOf(database.served().connectionInfo(), after), c.kept);
   }
}

TEST_F(BlockCatalogChanges, OtherSessionsSeeAndChangeNothingOfThePendingTablesUntilTheCommit) {
   auto block = database.connect();
   auto other = database.connect();
   run(*block, "CREATE TABLE committed (a integer)");
   run(*block, "BEGIN");
   run(*block, "CREATE TABLE pending (a integer, b text)");
   run(*block, "INSERT INTO pending VALUES (1, 'one'), (2, 'two')");
   EXPECT_EQ(single(*block, "SELECT count(*) FROM pending"), "2");
   // The extended protocol, as JDBC and node-postgres use it, runs them in the block too.
   Outcome extended = block->runExtended("CREATE TABLE pending_extended (a integer)", statementDeadline);
   EXPECT_TRUE(extended.ok()) << (extended.ok() ? "" : extended.error->describe());
   EXPECT_EQ(stateOf(*other, "SELECT * FROM pending_extended"), "42P01");
   EXPECT_EQ(stateOf(*other, "SELECT * FROM pending"), "42P01");
   EXPECT_EQ(stateOf(*other, "INSERT INTO pending VALUES (3, 'three')"), "42P01");
   // Rows of committed tables change meanwhile; another catalog change waits for the block, here to its deadline.
   EXPECT_EQ(stateOf(*other, "INSERT INTO committed VALUES (7)"), "ok");
   run(*other, "SET statement_timeout = '300ms'");
   EXPECT_EQ(stateOf(*other, "CREATE TABLE pending (c integer)"), "57014");
   EXPECT_EQ(stateOf(*other, "CREATE TABLE unrelated (c integer)"), "57014");
   run(*other, "SET statement_timeout = 0");
   run(*block, "COMMIT");
   EXPECT_EQ(single(*other, "SELECT count(*) FROM pending WHERE b IN ('one', 'two')"), "2");
   EXPECT_EQ(stateOf(*other, "CREATE TABLE pending (c integer)"), "42P07");
   EXPECT_EQ(stateOf(*other, "CREATE TABLE unrelated (c integer)"), "ok");
   EXPECT_EQ(single(*other, "SELECT count(*) FROM pending_extended"), "0");
   EXPECT_EQ(single(*block, "SELECT count(*) FROM committed"), "1");
}

// What a block may do after it changed rows, and where a savepoint can take it back to.
TEST_F(BlockCatalogChanges, BlocksMixRowsAndCatalogChangesWhereTheyCanBeTakenBack) {
   auto connection = database.connect();
   struct Step {
      const char* statement;
      const char* state;
   };
   const std::vector<std::vector<Step>> blocks = {
      // A new table after rows; changing a table after rows would leave undo records of another layout.
      {{"BEGIN", "ok"}, {"CREATE TABLE first (a integer)", "ok"}, {"INSERT INTO first VALUES (1)", "ok"},
         {"CREATE TABLE second (a integer)", "ok"}, {"CREATE VIEW first_view AS SELECT a FROM first", "ok"},
         {"ALTER TABLE first ADD COLUMN b integer", "0A000"}, {"ROLLBACK", "ok"}},
      // A savepoint before a catalog change cannot take it back; the block stays aborted until its ROLLBACK.
      {{"BEGIN", "ok"}, {"SAVEPOINT before", "ok"}, {"CREATE TABLE third (a integer)", "ok"},
         {"ROLLBACK TO SAVEPOINT before", "0A000"}, {"SELECT * FROM third", "25P02"}, {"ROLLBACK", "ok"}},
      // One after it takes back the rows after it.
      {{"BEGIN", "ok"}, {"CREATE TABLE fourth (a integer)", "ok"}, {"SAVEPOINT after", "ok"},
         {"INSERT INTO fourth VALUES (1)", "ok"}, {"ROLLBACK TO SAVEPOINT after", "ok"},
         {"INSERT INTO fourth VALUES (2)", "ok"}, {"COMMIT", "ok"}},
      // Keys between the block's own tables hold; the rollback drops the referencing table with the referenced one.
      {{"CREATE TABLE committed_parent (id integer PRIMARY KEY)", "ok"}, {"BEGIN", "ok"},
         {"DROP TABLE IF EXISTS nothing_here", "ok"}, {"CREATE TABLE parent (id integer PRIMARY KEY)", "ok"},
         {"CREATE TABLE child (id integer REFERENCES parent (id))", "ok"}, {"INSERT INTO parent VALUES (1)", "ok"},
         {"INSERT INTO child VALUES (1)", "ok"}, {"INSERT INTO child VALUES (2)", "23503"}, {"ROLLBACK", "ok"}},
      // A key into a committed table is refused before it runs; a temporary table goes with the block.
      {{"BEGIN", "ok"}, {"CREATE TABLE keyed (id integer REFERENCES committed_parent (id))", "25001"}, {"ROLLBACK", "ok"},
         {"BEGIN", "ok"}, {"CREATE TEMPORARY TABLE scratch (a integer)", "ok"}, {"INSERT INTO scratch VALUES (1)", "ok"},
         {"ROLLBACK", "ok"}},
      // A committed table the block changed takes only further changes the rollback can take back, and none after
      // the block's rows; a dropped one keeps its name until the commit.
      {{"BEGIN", "ok"}, {"ALTER TABLE committed_parent ADD COLUMN note text", "ok"},
         {"CREATE INDEX committed_parent_note ON committed_parent (note)", "ok"},
         {"ALTER TABLE committed_parent ADD COLUMN extra integer", "ok"}, {"ALTER TABLE committed_parent DROP COLUMN note", "25001"},
         {"ROLLBACK", "ok"}, {"BEGIN", "ok"}, {"CREATE INDEX committed_parent_note ON committed_parent (note)", "42703"},
         {"ROLLBACK", "ok"}, {"BEGIN", "ok"}, {"ALTER TABLE committed_parent ADD COLUMN note text", "ok"},
         {"CREATE INDEX committed_parent_note ON committed_parent (note)", "ok"}, {"DROP INDEX committed_parent_note", "ok"},
         {"ROLLBACK", "ok"}, {"BEGIN", "ok"}, {"ALTER TABLE committed_parent ADD COLUMN note text", "ok"},
         {"CREATE TABLE keyed (id integer REFERENCES committed_parent (id))", "25001"}, {"ROLLBACK", "ok"},
         {"BEGIN", "ok"}, {"INSERT INTO committed_parent VALUES (1)", "ok"}, {"ALTER TABLE committed_parent ADD COLUMN note text", "0A000"},
         {"ROLLBACK", "ok"}, {"BEGIN", "ok"}, {"DROP TABLE committed_parent", "ok"}, {"SELECT * FROM committed_parent", "42P01"},
         {"ROLLBACK", "ok"}, {"BEGIN", "ok"}, {"DROP TABLE committed_parent", "ok"},
         {"CREATE TABLE committed_parent (id integer)", "42P07"}, {"ROLLBACK", "ok"}},
      // A dropped committed view keeps its name until the commit too; CASCADE takes the views reading it along.
      {{"CREATE VIEW committed_view AS SELECT id FROM committed_parent", "ok"}, {"BEGIN", "ok"},
         {"DROP VIEW committed_view", "ok"}, {"SELECT * FROM committed_view", "42P01"}, {"ROLLBACK", "ok"}, {"BEGIN", "ok"},
         {"DROP VIEW committed_view", "ok"}, {"DROP VIEW committed_view", "42P01"}, {"ROLLBACK", "ok"}, {"BEGIN", "ok"},
         {"DROP VIEW committed_view", "ok"}, {"CREATE VIEW committed_view AS SELECT 1 AS id", "42P07"}, {"ROLLBACK", "ok"},
         {"CREATE VIEW on_view AS SELECT id FROM committed_view", "ok"}, {"BEGIN", "ok"},
         {"DROP VIEW committed_view", "2BP01"}, {"ROLLBACK", "ok"}, {"BEGIN", "ok"}, {"DROP VIEW committed_view CASCADE", "ok"},
         {"SELECT * FROM on_view", "42P01"}, {"ROLLBACK", "ok"}, {"SELECT * FROM on_view", "ok"}, {"DROP VIEW on_view", "ok"},
         {"DROP VIEW committed_view", "ok"}},
   };
   for (const auto& steps : blocks)
      for (const Step& step : steps) EXPECT_EQ(stateOf(*connection, step.statement), step.state) << step.statement;
   for (const char* gone : {"first", "second", "first_view", "third", "parent", "child", "keyed", "scratch", "committed_view", "on_view"})
      EXPECT_EQ(stateOf(*connection, std::string("SELECT * FROM ") + gone), "42P01") << gone;
   EXPECT_EQ(single(*connection, "SELECT count(*) || ':' || max(a) FROM fourth"), "1:2");
   EXPECT_EQ(answerWithHeader(database.served().connectionInfo(), {"SELECT * FROM committed_parent"}), "id\n");
}

// A session that ends with its block open takes the block's tables with it, gives the committed tables it
// changed back as they were and lets other catalog changes run.
TEST_F(BlockCatalogChanges, ADisconnectedSessionLeavesNothingOfItsOpenBlock) {
   {
      auto block = database.connect();
      run(*block, "CREATE TABLE stays (a integer)");
      run(*block, "INSERT INTO stays VALUES (1)");
      run(*block, "BEGIN");
      run(*block, "ALTER TABLE stays ADD COLUMN b text DEFAULT 'new'");
      run(*block, "CREATE TABLE abandoned (a integer)");
      run(*block, "INSERT INTO abandoned VALUES (1)");
      run(*block, "INSERT INTO stays VALUES (2, 'two')");
   }
   auto other = database.connect();
   run(*other, "SET statement_timeout = '60s'");
   EXPECT_EQ(stateOf(*other, "CREATE TABLE abandoned (b text)"), "ok");
   EXPECT_EQ(single(*other, "SELECT count(*) FROM abandoned"), "0");
   EXPECT_EQ(answerOf(database.served().connectionInfo(), {"SELECT * FROM stays"}), "1\n");
}

TEST_F(BlockCatalogChanges, AKilledServerLeavesNothingOfAnOpenBlock) {
   {
      auto connection = database.connect();
      run(*connection, "CREATE TABLE kept (a integer)");
      run(*connection, "INSERT INTO kept VALUES (1), (2)");
      run(*connection, "CREATE TABLE old_rows (a integer)");
      run(*connection, "INSERT INTO old_rows VALUES (5)");
      run(*connection, "CREATE INDEX old_rows_a ON old_rows (a)");
      run(*connection, "CREATE TABLE viewed (a integer)");
      run(*connection, "INSERT INTO viewed VALUES (1), (2)");
      run(*connection, "CREATE VIEW old_view AS SELECT a FROM viewed");
      run(*connection, "CREATE TABLE named (a integer)");
      run(*connection, "INSERT INTO named VALUES (7)");
      run(*connection, "BEGIN");
      run(*connection, "ALTER TABLE named RENAME TO renamed");
      run(*connection, "ALTER TABLE renamed RENAME COLUMN a TO b");
      // Committed tables changed by the block come back as they were committed.
      run(*connection, "ALTER TABLE kept ADD COLUMN added text DEFAULT 'block'");
      run(*connection, "CREATE INDEX kept_a ON kept (a)");
      run(*connection, "DROP INDEX old_rows_a");
      run(*connection, "DROP TABLE old_rows");
      run(*connection, "DROP VIEW old_view");
      run(*connection, "CREATE TABLE open_block (a integer PRIMARY KEY, b text)");
      run(*connection, "INSERT INTO open_block SELECT g, 'row ' || g FROM generate_series(1, 500) g");
      run(*connection, "INSERT INTO kept VALUES (3, 'three')");
      run(*connection, "CREATE VIEW open_view AS SELECT a FROM open_block");
      EXPECT_EQ(single(*connection, "SELECT count(*) FROM open_view"), "500");
      database.kill();
   }
   ASSERT_TRUE(database.start()) << "the log did not replay";
   auto connection = database.connect();
   EXPECT_EQ(stateOf(*connection, "SELECT * FROM open_block"), "42P01");
   EXPECT_EQ(stateOf(*connection, "SELECT * FROM open_view"), "42P01");
   EXPECT_EQ(single(*connection, "SELECT count(*) || ':' || sum(a) FROM kept"), "2:3");
   EXPECT_EQ(answerOf(database.served().connectionInfo(), {"SELECT * FROM kept ORDER BY a", "SELECT * FROM old_rows"}), "1\n2\n5\n");
   EXPECT_EQ(stateOf(*connection, "CREATE INDEX kept_a ON kept (a)"), "ok");
   EXPECT_EQ(answerOf(database.served().connectionInfo(), {"SELECT indexname FROM pg_indexes WHERE tablename = 'old_rows'",
                "SELECT count(*) FROM old_view", "SELECT a FROM named"}),
      "old_rows_a\n2\n7\n");
   EXPECT_EQ(stateOf(*connection, "SELECT * FROM renamed"), "42P01");
   // The names are free, and what takes them survives the next kill.
   run(*connection, "CREATE TABLE open_block (c text)");
   run(*connection, "INSERT INTO open_block VALUES ('after')");
   database.kill();
   ASSERT_TRUE(database.start());
   auto again = database.connect();
   EXPECT_EQ(single(*again, "SELECT c FROM open_block"), "after");
}

// The rows of a rolled-back block never reach the file; the same block committed makes it grow.
TEST_F(BlockCatalogChanges, ARolledBackBlockLeavesNoGrowthOfTheFile) {
   auto fileSize = [&] { return static_cast<int64_t>(boost::filesystem::file_size(database.served().databasePath())); };
   auto fillAndEnd = [&](const char* end) {
      auto connection = database.connect();
      run(*connection, "BEGIN");
      run(*connection, "CREATE TABLE filled (a integer, b text)");
      run(*connection, "INSERT INTO filled SELECT g, repeat(md5(g::text), 6) FROM generate_series(1, 20000) g");
      run(*connection, end);
   };
   ASSERT_TRUE(database.stop());
   ASSERT_TRUE(database.start());
   int64_t before = fileSize();
   fillAndEnd("ROLLBACK");
   ASSERT_TRUE(database.stop());
   ASSERT_TRUE(database.start());
   int64_t afterRollback = fileSize();
   {
      auto connection = database.connect();
      EXPECT_EQ(stateOf(*connection, "SELECT * FROM filled"), "42P01");
   }
   fillAndEnd("COMMIT");
   ASSERT_TRUE(database.stop());
   ASSERT_TRUE(database.start());
   int64_t afterCommit = fileSize();
   auto connection = database.connect();
   EXPECT_EQ(single(*connection, "SELECT count(*) FROM filled"), "20000");
   EXPECT_LT(4 * (afterRollback - before), afterCommit - afterRollback) << before << " " << afterRollback << " " << afterCommit;
}

// What a migration tool runs in one transaction over the tables it finds: columns and an index added to a
// committed table, its rows changed, a new table filled, an old table dropped. The committed form is what PostgreSQL keeps, also
// after a kill -9 and a clean stop; a failing statement at the end takes all of it back.
TEST_F(BlockCatalogChanges, AMigrationOfCommittedTablesCommitsOrRollsBackAsPostgres) {
   PostgresCluster postgres;
   ASSERT_TRUE(postgres.ready()) << postgres.failure();
   const std::vector<std::string> setup{"CREATE TABLE accounts (id integer PRIMARY KEY, name text)",
      "INSERT INTO accounts VALUES (1, 'ann'), (2, 'bob'), (4, NULL)", "CREATE TABLE legacy (id integer, memo text)",
      "INSERT INTO legacy VALUES (1, 'kept until the commit'), (2, NULL)"};
   const std::string migration = "ALTER TABLE accounts ADD COLUMN email text;\n"
                                 "ALTER TABLE accounts ADD COLUMN visits integer DEFAULT 0, ADD COLUMN note text;\n"
                                 "CREATE INDEX accounts_email ON accounts (email);\n"
                                 "UPDATE accounts SET email = name || '@example.org', visits = id * 10;\n"
                                 "INSERT INTO accounts VALUES (3, 'cy', 'cy@example.org', 1, 'new');\n"
                                 "CREATE TABLE audits (account integer, what text);\n"
                                 "INSERT INTO audits SELECT id, 'migrated' FROM accounts WHERE email IS NOT NULL;\n"
                                 "DROP TABLE legacy;\n"
                                 "SELECT * FROM accounts WHERE email = 'cy@example.org';\n";
   // What each server keeps, each read by a fresh session; whether the index name is taken is tried in a block
   // that is rolled back.
   const std::vector<std::vector<std::string>> reads{{"SELECT * FROM accounts ORDER BY id"}, {"SELECT * FROM audits ORDER BY 1"},
      {"SELECT * FROM legacy ORDER BY id"}, {"BEGIN", "CREATE INDEX accounts_email ON accounts (name)", "ROLLBACK"}};
   auto readBack = [&](const std::string& connection) { return answersOf(connection, reads); };
   struct Case {
      const char* name;
      std::string script;
   };
   const Case cases[] = {
      {"a duplicate key rolls back", migration + "INSERT INTO accounts VALUES (1, 'again', NULL, 0, NULL);\n"},
      {"the dropped table is gone for the block", migration + "SELECT count(*) FROM legacy;\n"},
      {"committed", migration},
   };
   ASSERT_EQ(answerOf(postgres.connectionInfo(), setup), "");
   ASSERT_EQ(answerOf(database.served().connectionInfo(), setup), "");
   std::string committed;
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ScratchDirectory folder;
      writeFile(folder.path / "migration.sql", c.script);
      const std::vector<std::string> arguments{"-1", "-f", (folder.path / "migration.sql").string()};
      std::string expected = answerOfPsql(postgres.connectionInfo(), arguments);
      EXPECT_EQ(answerOfPsql(database.served().connectionInfo(), arguments), expected);
      committed = readBack(postgres.connectionInfo());
      EXPECT_EQ(readBack(database.served().connectionInfo()), committed);
   }
   EXPECT_NE(committed.find("ERROR 42P01\nERROR 42P07"), std::string::npos) << committed;
   expectKeptAcrossRestarts(reads, committed);
}

// Indexes and views committed before the block, dropped inside it: gone for the block at once, back whole after
// a ROLLBACK, gone for good after a COMMIT, as PostgreSQL keeps them, also after a kill -9 and a clean stop.
TEST_F(BlockCatalogChanges, DropsOfCommittedIndexesAndViewsCommitOrRollBackAsPostgres) {
   PostgresCluster postgres;
   ASSERT_TRUE(postgres.ready()) << postgres.failure();
   const std::vector<std::string> setup{"CREATE TABLE items (id integer PRIMARY KEY, v integer, w text)",
      "INSERT INTO items VALUES (1, 10, 'a'), (2, 20, 'b'), (3, 30, NULL)", "CREATE INDEX items_v ON items (v)",
      "CREATE INDEX items_w ON items (w)", "CREATE VIEW items_view AS SELECT id, v FROM items WHERE v > 10",
      "CREATE VIEW items_names AS SELECT w FROM items", "CREATE TABLE extra_one (a integer)", "INSERT INTO extra_one VALUES (1)",
      "CREATE TABLE extra_two (b text)", "CREATE VIEW extra_view AS SELECT a FROM extra_one",
      "CREATE VIEW extra_view_view AS SELECT a + 1 AS b FROM extra_view"};
   const std::vector<std::vector<std::string>> reads{{"SELECT * FROM extra_one"}, {"SELECT * FROM extra_two"},
      {"SELECT * FROM extra_view_view"},{"SELECT indexname, indexdef FROM pg_indexes WHERE tablename = 'items' ORDER BY 1"},
      {"SELECT * FROM items WHERE v = 20"}, {"SELECT * FROM items WHERE w = 'd'"}, {"SELECT * FROM items ORDER BY id"},
      {"SELECT * FROM items_view ORDER BY id"}, {"SELECT * FROM items_names ORDER BY 1"}};
   auto readBack = [&](const std::string& connection) { return answersOf(connection, reads); };
   // A block of statements in one session, or a script psql -1 runs in one block.
   struct Case {
      const char* name;
      std::vector<std::string> statements;
      bool script;
   };
   const Case cases[] = {
      // The names are free in the block: an index of the dropped one's name on other columns.
      {"rolled back", {"BEGIN", "DROP INDEX items_v", "DROP VIEW items_view",
         "SELECT indexname FROM pg_indexes WHERE tablename = 'items' ORDER BY 1", "SELECT * FROM items WHERE v = 20",
         "CREATE INDEX items_v ON items (w, v)", "SELECT indexname, indexdef FROM pg_indexes WHERE tablename = 'items' ORDER BY 1",
         "DROP INDEX items_v", "SELECT * FROM items WHERE v = 20 AND w = 'b'", "ROLLBACK"}, false},
      // Several objects of a kind in one statement, with the views that depend on them.
      {"several rolled back", {"BEGIN", "DROP TABLE extra_one, extra_two CASCADE", "DROP VIEW items_view, items_names",
         "DROP INDEX items_v, items_w", "SELECT tablename, indexname FROM pg_indexes WHERE tablename LIKE 'extra%' OR tablename = 'items'",
         "SELECT count(*) FROM pg_tables WHERE tablename LIKE 'extra%'", "SELECT count(*) FROM pg_views WHERE viewname LIKE 'extra%'",
         "CREATE INDEX items_w ON items (w)", "ROLLBACK"}, false},
      {"views cascade", {"BEGIN", "DROP VIEW extra_view CASCADE", "SELECT * FROM extra_one",
         "SELECT viewname FROM pg_views WHERE viewname LIKE 'extra%'", "ROLLBACK"}, false},
      {"a view depends on the table", {"BEGIN", "DROP TABLE extra_one", "ROLLBACK"}, false},
      {"a failed statement rolls back", {"DROP VIEW items_names", "INSERT INTO items VALUES (4, 40, 'd')", "SELECT * FROM items_names"}, true},
      {"committed", {"DROP INDEX items_w", "INSERT INTO items VALUES (4, 40, 'd')", "DROP VIEW items_names", "SELECT * FROM items WHERE w = 'd'",
         "DROP TABLE extra_one, extra_two CASCADE"}, true},
   };
   ASSERT_EQ(answerOf(postgres.connectionInfo(), setup), "");
   ASSERT_EQ(answerOf(database.served().connectionInfo(), setup), "");
   std::string committed;
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ScratchDirectory folder;
      std::string script;
      for (const std::string& statement : c.statements) script += statement + ";\n";
      writeFile(folder.path / "drops.sql", script);
      const std::vector<std::string> arguments{"-1", "-f", (folder.path / "drops.sql").string()};
      auto answer = [&](const std::string& connection) {
         return c.script ? answerOfPsql(connection, arguments) : answerOf(connection, c.statements);
      };
      EXPECT_EQ(answer(database.served().connectionInfo()), answer(postgres.connectionInfo()));
      committed = readBack(postgres.connectionInfo());
      EXPECT_EQ(readBack(database.served().connectionInfo()), committed);
   }
   EXPECT_NE(committed.find("items_pkey|CREATE UNIQUE INDEX items_pkey ON public.items USING btree (id)\nitems_v|"), std::string::npos)
      << committed;
   expectKeptAcrossRestarts(reads, committed);
}

// Renames of committed tables, columns, indexes and views inside a block: the block reads the new names (and may
// take an old one for a new table), a ROLLBACK gives the old names back, a COMMIT keeps the new ones, as
// PostgreSQL's, also after a kill -9 and a clean stop.
TEST_F(BlockCatalogChanges, RenamesOfCommittedObjectsCommitOrRollBackAsPostgres) {
   PostgresCluster postgres;
   ASSERT_TRUE(postgres.ready()) << postgres.failure();
   const std::vector<std::string> setup{"CREATE TABLE people (id integer PRIMARY KEY, nick text)",
      "INSERT INTO people VALUES (1, 'ann'), (2, 'bob')", "CREATE INDEX people_nick ON people (nick)",
      "CREATE TABLE notes (n text)", "INSERT INTO notes VALUES ('kept')", "CREATE VIEW notes_view AS SELECT n FROM notes"};
   const std::vector<std::vector<std::string>> reads{
      {"SELECT tablename, indexname, indexdef FROM pg_indexes WHERE tablename IN ('people', 'persons') ORDER BY 2"},
      {"SELECT * FROM people WHERE nick = 'bob'"}, {"SELECT * FROM persons WHERE full_name = 'bob'"},
      {"SELECT c.relname, a.attname FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid WHERE c.relname IN ('people', 'persons') "
       "AND a.attnum > 0 ORDER BY 2"},
      {"SELECT * FROM notes_view"}, {"SELECT * FROM memo_view"}};
   auto readBack = [&](const std::string& connection) { return answersOf(connection, reads); };
   const std::vector<std::string> renames{"ALTER TABLE people RENAME TO persons", "ALTER TABLE persons RENAME COLUMN nick TO full_name",
      "ALTER INDEX people_nick RENAME TO persons_full_name", "ALTER VIEW notes_view RENAME TO memo_view",
      "SELECT * FROM persons WHERE full_name = 'ann'", "SELECT * FROM memo_view",
      "SELECT indexname, indexdef FROM pg_indexes WHERE tablename = 'persons' ORDER BY 1"};
   std::vector<std::string> rolledBack{"BEGIN"};
   rolledBack.insert(rolledBack.end(), renames.begin(), renames.end());
   // The old names are free in the block.
   rolledBack.insert(rolledBack.end(), {"CREATE TABLE people (other integer)", "CREATE INDEX people_nick ON people (other)",
      "INSERT INTO people VALUES (5)", "SELECT * FROM people", "ROLLBACK"});
   ASSERT_EQ(answerOf(postgres.connectionInfo(), setup), "");
   ASSERT_EQ(answerOf(database.served().connectionInfo(), setup), "");
   EXPECT_EQ(answerOf(database.served().connectionInfo(), rolledBack), answerOf(postgres.connectionInfo(), rolledBack));
   std::string kept = readBack(postgres.connectionInfo());
   EXPECT_EQ(readBack(database.served().connectionInfo()), kept);
   EXPECT_NE(kept.find("people|people_nick|CREATE INDEX people_nick ON public.people USING btree (nick)"), std::string::npos) << kept;
   ScratchDirectory folder;
   std::string script;
   for (const std::string& statement : renames) script += statement + ";\n";
   writeFile(folder.path / "renames.sql", script);
   const std::vector<std::string> arguments{"-1", "-f", (folder.path / "renames.sql").string()};
   EXPECT_EQ(answerOfPsql(database.served().connectionInfo(), arguments), answerOfPsql(postgres.connectionInfo(), arguments));
   std::string committed = readBack(postgres.connectionInfo());
   EXPECT_EQ(readBack(database.served().connectionInfo()), committed);
   expectKeptAcrossRestarts(reads, committed);
}

// Constraints of committed tables added and dropped inside a block: the block reads its keys at once (a dropped
// key checks nothing, plans prepared before see the change), a ROLLBACK gives the keys back with their indexes and
// checks, a COMMIT keeps the change, as PostgreSQL keeps them, also after a kill -9 and a clean stop. Keys added
// to a table that holds rows are ASSUMED here, checked there.
TEST_F(BlockCatalogChanges, KeyChangesOfCommittedTablesCommitOrRollBackAsPostgres) {
   PostgresCluster postgres;
   ASSERT_TRUE(postgres.ready()) << postgres.failure();
   const std::vector<std::string> setup{"CREATE TABLE keyed (id integer PRIMARY KEY, code text UNIQUE, v integer)",
      "INSERT INTO keyed VALUES (1, 'a', 10), (2, 'b', 20)", "CREATE TABLE loose (k integer NOT NULL, w text)",
      "INSERT INTO loose VALUES (1, 'x'), (2, 'y')"};
   // Each read in a session of its own; the keys' checks are tried in blocks that are rolled back.
   const std::vector<std::vector<std::string>> reads{
      {"SELECT r.relname, c.contype, c.conname, c.conkey FROM pg_constraint c JOIN pg_class r ON r.oid = c.conrelid "
       "WHERE r.relname IN ('keyed', 'loose') ORDER BY 1, 2, 3"},
      {"SELECT tablename, indexname FROM pg_indexes WHERE tablename IN ('keyed', 'loose') ORDER BY 1, 2"},
      {"SELECT * FROM keyed ORDER BY id, code, v"}, {"SELECT * FROM keyed WHERE code = 'a' ORDER BY id, v"},
      {"BEGIN", "INSERT INTO keyed VALUES (1, 'q', 0)", "ROLLBACK"}, {"BEGIN", "INSERT INTO keyed VALUES (9, 'a', 0)", "ROLLBACK"}};
   auto readBack = [&](const std::string& connection) { return answersOf(connection, reads); };
   const std::string listed = reads[0][0];
   struct Case {
      const char* name;
      std::vector<std::string> statements;
      // PostgreSQL's spelling where it differs (a checked key where nordad's is ASSUMED), else the same.
      std::vector<std::string> postgresStatements;
   };
   const Case cases[] = {
      {"drops rolled back", {"PREPARE put (integer, text) AS INSERT INTO keyed VALUES ($1, $2, 0)", "BEGIN",
         "ALTER TABLE keyed DROP CONSTRAINT keyed_code_key", "ALTER TABLE keyed DROP CONSTRAINT keyed_pkey", "EXECUTE put(3, 'a')",
         "INSERT INTO keyed VALUES (1, 'b', 11)", "SELECT * FROM keyed ORDER BY id, code, v", listed,
         "SELECT indexname FROM pg_indexes WHERE tablename = 'keyed'", "ROLLBACK", "EXECUTE put(4, 'c')",
         "SELECT * FROM keyed ORDER BY id"}, {}},
      {"added keys rolled back", {"BEGIN", "ALTER TABLE loose ADD ASSUMED PRIMARY KEY (k)", "ALTER TABLE loose ADD ASSUMED UNIQUE (w)",
         listed, "ALTER TABLE loose DROP CONSTRAINT loose_w_key", listed, "ROLLBACK", listed},
         {"BEGIN", "ALTER TABLE loose ADD PRIMARY KEY (k)", "ALTER TABLE loose ADD UNIQUE (w)", listed,
         "ALTER TABLE loose DROP CONSTRAINT loose_w_key", listed, "ROLLBACK", listed}},
      // A savepoint before the changes of committed tables takes them back alone.
      {"rolled back to a savepoint", {"BEGIN", "SAVEPOINT before_keys", "ALTER TABLE keyed DROP CONSTRAINT keyed_code_key",
         "ALTER TABLE loose ADD ASSUMED UNIQUE (w)", "INSERT INTO keyed VALUES (5, 'a', 0)", listed, "ROLLBACK TO SAVEPOINT before_keys",
         listed, "SELECT * FROM keyed ORDER BY id", "INSERT INTO keyed VALUES (6, 'a', 0)"},
         {"BEGIN", "SAVEPOINT before_keys", "ALTER TABLE keyed DROP CONSTRAINT keyed_code_key", "ALTER TABLE loose ADD UNIQUE (w)",
         "INSERT INTO keyed VALUES (5, 'a', 0)", listed, "ROLLBACK TO SAVEPOINT before_keys", listed, "SELECT * FROM keyed ORDER BY id",
         "INSERT INTO keyed VALUES (6, 'a', 0)"}},
      {"a failed statement rolls back", {"BEGIN", "ALTER TABLE keyed DROP CONSTRAINT keyed_code_key",
         "INSERT INTO keyed VALUES (3, 'a', 30)", "SELECT * FROM nosuch"}, {}},
      // What the block takes back to a savepoint is not committed; what came before it is.
      {"committed", {"BEGIN", "ALTER TABLE loose ADD ASSUMED UNIQUE (k)", "SAVEPOINT later", "ALTER TABLE keyed DROP CONSTRAINT keyed_pkey",
         "ALTER TABLE keyed RENAME COLUMN v TO w", "ROLLBACK TO SAVEPOINT later", "ALTER TABLE keyed DROP CONSTRAINT keyed_code_key",
         "INSERT INTO keyed VALUES (3, 'a', 30)", "COMMIT"},
         {"BEGIN", "ALTER TABLE loose ADD UNIQUE (k)", "SAVEPOINT later", "ALTER TABLE keyed DROP CONSTRAINT keyed_pkey",
         "ALTER TABLE keyed RENAME COLUMN v TO w", "ROLLBACK TO SAVEPOINT later", "ALTER TABLE keyed DROP CONSTRAINT keyed_code_key",
         "INSERT INTO keyed VALUES (3, 'a', 30)", "COMMIT"}},
   };
   ASSERT_EQ(answerOf(postgres.connectionInfo(), setup), "");
   ASSERT_EQ(answerOf(database.served().connectionInfo(), setup), "");
   std::string committed;
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(answerOf(database.served().connectionInfo(), c.statements),
         answerOf(postgres.connectionInfo(), c.postgresStatements.empty() ? c.statements : c.postgresStatements))
         << database.served().output();
      committed = readBack(postgres.connectionInfo());
      EXPECT_EQ(readBack(database.served().connectionInfo()), committed);
   }
   EXPECT_NE(committed.find("loose|u|loose_k_key|{1}"), std::string::npos) << committed;
   expectKeptAcrossRestarts(reads, committed);
}

// CREATE TABLE AS inside a block makes one of the block's tables, filled by its rows: other sessions find
// nothing of it before the COMMIT, a failed fill aborts the block and a ROLLBACK takes the table back, as
// PostgreSQL's, also after a kill -9 and a clean stop.
TEST_F(BlockCatalogChanges, CreateTableAsInABlockCommitsOrRollsBackAsPostgres) {
   PostgresCluster postgres;
   ASSERT_TRUE(postgres.ready()) << postgres.failure();
   const std::vector<std::string> setup{"CREATE TABLE source (id integer PRIMARY KEY, v integer)",
      "INSERT INTO source VALUES (1, 10), (2, 20), (3, 30)"};
   const std::vector<std::vector<std::string>> reads{{"SELECT * FROM copied ORDER BY 1"}, {"SELECT * FROM shaped ORDER BY 1"},
      {"SELECT * FROM failed"}, {"SELECT relname FROM pg_class WHERE relname IN ('copied', 'shaped', 'failed') ORDER BY 1"}};
   auto readBack = [&](const std::string& connection) { return answersOf(connection, reads); };
   struct Case {
      const char* name;
      std::vector<std::string> statements;
   };
   const Case cases[] = {
      {"rolled back", {"BEGIN", "CREATE TABLE copied AS SELECT id, v * 2 AS w FROM source WHERE v > 10", "INSERT INTO copied VALUES (9, 90)",
         "SELECT * FROM copied ORDER BY 1", "ROLLBACK", "SELECT * FROM copied"}},
      {"a failed fill", {"BEGIN", "CREATE TABLE failed AS SELECT 1 / (v - 20) AS q FROM source", "SELECT 1"}},
      {"committed", {"BEGIN", "CREATE TABLE copied AS SELECT id, v * 2 AS w FROM source WHERE v > 10",
         "CREATE TABLE shaped AS SELECT * FROM source WITH NO DATA", "CREATE TABLE IF NOT EXISTS copied AS SELECT 1 AS one",
         "INSERT INTO shaped SELECT id, w FROM copied", "COMMIT"}},
   };
   ASSERT_EQ(answerOf(postgres.connectionInfo(), setup), "");
   ASSERT_EQ(answerOf(database.served().connectionInfo(), setup), "");
   std::string committed;
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(answerOf(database.served().connectionInfo(), c.statements), answerOf(postgres.connectionInfo(), c.statements));
      committed = readBack(postgres.connectionInfo());
      EXPECT_EQ(readBack(database.served().connectionInfo()), committed);
   }
   EXPECT_NE(committed.find("2|40\n3|60\n\n"), std::string::npos) << committed;
   // Another session finds no table before the COMMIT.
   std::vector<std::string> seen[2];
   const std::string servers[] = {postgres.connectionInfo(), database.served().connectionInfo()};
   for (size_t i = 0; i < 2; ++i) {
      SqlConnection block(servers[i]);
      SqlConnection other(servers[i]);
      run(block, "BEGIN");
      run(block, "CREATE TABLE pending_copy AS SELECT id FROM source");
      seen[i].push_back(stateOf(other, "SELECT * FROM pending_copy"));
      run(block, "COMMIT");
      seen[i].push_back(stateOf(other, "SELECT * FROM pending_copy"));
      run(block, "DROP TABLE pending_copy");
   }
   EXPECT_EQ(seen[1], seen[0]);
   EXPECT_EQ(seen[0], (std::vector<std::string>{"42P01", "ok"}));
   expectKeptAcrossRestarts(reads, committed);
}

// Temporary tables inside a block: the block creates, changes and drops them as it does tables of the database,
// also beside changes of those in one block, and its ROLLBACK takes them back, as PostgreSQL's.
TEST_F(BlockCatalogChanges, TemporaryTablesInABlockCommitOrRollBackAsPostgres) {
   PostgresCluster postgres;
   ASSERT_TRUE(postgres.ready()) << postgres.failure();
   // Each in a session of its own, as temporary tables are the session's.
   const std::vector<std::vector<std::string>> sessions{
      {"BEGIN", "CREATE TEMP TABLE scratch (a integer, b text)", "INSERT INTO scratch VALUES (1, 'x')", "SELECT * FROM scratch",
         "ROLLBACK", "SELECT * FROM scratch"},
      {"CREATE TEMP TABLE kept (a integer PRIMARY KEY)", "INSERT INTO kept VALUES (1), (2)", "BEGIN",
         "ALTER TABLE kept ADD COLUMN b integer DEFAULT 5", "INSERT INTO kept VALUES (3, 6)", "SELECT * FROM kept ORDER BY a", "ROLLBACK",
         "SELECT * FROM kept ORDER BY a", "BEGIN", "DROP TABLE kept", "ROLLBACK", "SELECT count(*) FROM kept", "BEGIN",
         "CREATE TEMP TABLE more (c integer)", "INSERT INTO more SELECT a * 10 FROM kept", "COMMIT", "SELECT * FROM more ORDER BY c"},
      {"BEGIN", "CREATE TEMP TABLE near (a integer)", "CREATE TABLE far (a integer)", "INSERT INTO near VALUES (1)",
         "INSERT INTO far VALUES (2)", "ROLLBACK", "SELECT * FROM far"},
      {"BEGIN", "CREATE TEMP TABLE near (a integer)", "CREATE TABLE far (a integer)", "INSERT INTO near VALUES (1)",
         "INSERT INTO far VALUES (2)", "COMMIT", "SELECT * FROM near, far"},
   };
   for (const std::vector<std::string>& statements : sessions)
      EXPECT_EQ(answerOf(database.served().connectionInfo(), statements), answerOf(postgres.connectionInfo(), statements))
         << statements.back();
   const std::vector<std::vector<std::string>> reads{{"SELECT * FROM far"}, {"SELECT * FROM near"}};
   std::string committed = answersOf(postgres.connectionInfo(), reads);
   EXPECT_EQ(answersOf(database.served().connectionInfo(), reads), committed);
   EXPECT_EQ(committed, "2\n\nERROR 42P01\n");
   expectKeptAcrossRestarts(reads, committed);
}

// Sequences made and dropped inside a block are the block's as its tables are: a ROLLBACK frees the name, a COMMIT
// keeps the sequence, also after a kill -9 and a clean stop; a committed sequence is not dropped inside a block.
TEST(BlockSequenceChanges, SequencesOfABlockCommitOrRollBackAsPostgres) {
   PostgresCluster postgres;
   ASSERT_TRUE(postgres.ready()) << postgres.failure();
   std::vector<std::string> switches = serverSwitches;
   switches.push_back("--experimental-sequences=true");
   RestartedDatabase database(switches);
   ASSERT_TRUE(database.start());
   const std::vector<std::vector<std::string>> sessions{
      {"BEGIN", "CREATE SEQUENCE counter", "CREATE SEQUENCE counter"},
      {"BEGIN", "CREATE SEQUENCE counter", "ROLLBACK", "BEGIN", "CREATE SEQUENCE counter", "DROP SEQUENCE counter",
         "CREATE SEQUENCE counter", "CREATE SEQUENCE other", "COMMIT", "CREATE SEQUENCE counter"},
      {"CREATE TEMP SEQUENCE local_counter", "BEGIN", "CREATE TEMP SEQUENCE local_other", "ROLLBACK", "CREATE TEMP SEQUENCE local_other"},
   };
   for (const std::vector<std::string>& statements : sessions)
      EXPECT_EQ(answerOf(database.served().connectionInfo(), statements), answerOf(postgres.connectionInfo(), statements))
         << statements.back();
   EXPECT_EQ(answerOf(database.served().connectionInfo(), {"BEGIN", "DROP SEQUENCE other"}), "ERROR 25001");
   for (bool killed : {true, false}) {
      SCOPED_TRACE(killed ? "after a kill" : "after a stop");
      if (killed)
         database.kill();
      else
         ASSERT_TRUE(database.stop());
      ASSERT_TRUE(database.start());
      EXPECT_EQ(answersOf(database.served().connectionInfo(), {{"CREATE SEQUENCE counter"}, {"CREATE SEQUENCE other"}}),
         "ERROR 42P07\nERROR 42P07\n");
   }
}

// What a ROLLBACK could not take back without another table's rows or definition stays refused in a block: keys
// into or out of another committed table, and a dropped column; and a ROLLBACK TO SAVEPOINT over a new table.
TEST_F(BlockCatalogChanges, KeyChangesReachingOtherCommittedTablesAreRefusedInABlock) {
   const std::string& connection = database.served().connectionInfo();
   ASSERT_EQ(answerOf(connection, {"CREATE TABLE parent (id integer PRIMARY KEY)", "CREATE TABLE child (id integer, parent integer REFERENCES parent)",
                                   "CREATE TABLE other (id integer, n integer)"}),
      "");
   const char* const refused[] = {
      "ALTER TABLE child DROP CONSTRAINT child_fkey_0",
      "ALTER TABLE parent DROP CONSTRAINT parent_pkey CASCADE",
      "ALTER TABLE other ADD ASSUMED FOREIGN KEY (id) REFERENCES parent",
      "ALTER TABLE other DROP COLUMN n",
   };
   for (const char* statement : refused)
      EXPECT_EQ(answerOf(connection, {"BEGIN", statement}), "ERROR 25001") << statement;
   // A savepoint takes back alone only changes of committed objects; a new table goes only with the block.
   EXPECT_EQ(answerOf(connection, {"BEGIN", "SAVEPOINT s", "CREATE TABLE fresh (a integer)", "ROLLBACK TO SAVEPOINT s"}), "ERROR 0A000");
   // A table the block made may take a key into one it made too, and drop it again.
   EXPECT_EQ(answerOf(connection, {"BEGIN", "CREATE TABLE mine (id integer PRIMARY KEY)", "CREATE TABLE ours (m integer)",
                                   "ALTER TABLE ours ADD ASSUMED FOREIGN KEY (m) REFERENCES mine", "ALTER TABLE ours DROP CONSTRAINT ours_fkey_0",
                                   "ALTER TABLE mine DROP CONSTRAINT mine_pkey", "COMMIT",
                                   "SELECT count(*) FROM pg_constraint WHERE conrelid IN (SELECT oid FROM pg_class WHERE relname IN ('mine', 'ours'))"}),
      "0\n");
}

// While a block has changed or dropped a committed table, another session's statements over it wait for the
// block's end, as PostgreSQL's do for its lock: to their statement_timeout, or until the block ends, after
// which they find the table as the block left it, the old form after a ROLLBACK.
TEST_F(BlockCatalogChanges, OtherSessionsWaitForABlockThatChangesACommittedTable) {
   PostgresCluster postgres;
   ASSERT_TRUE(postgres.ready()) << postgres.failure();
   struct Server {
      const char* name;
      std::string connection;
   };
   const Server servers[] = {{"PostgreSQL", postgres.connectionInfo()}, {"nordad", database.served().connectionInfo()}};
   std::vector<std::string> seen[2];
   for (size_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(servers[i].name);
      SqlConnection block(servers[i].connection);
      SqlConnection other(servers[i].connection);
      run(block, "CREATE TABLE shared_rows (a integer, b text)");
      run(block, "INSERT INTO shared_rows VALUES (1, 'one'), (2, 'two')");
      run(block, "CREATE TABLE old_rows (a integer)");
      run(block, "INSERT INTO old_rows VALUES (1)");
      run(block, "CREATE TABLE view_rows (a integer)");
      run(block, "INSERT INTO view_rows VALUES (4)");
      run(block, "CREATE VIEW old_view AS SELECT a FROM view_rows");
      run(block, "CREATE TABLE renamed_rows (a integer)");
      for (const char* end : {"ROLLBACK", "COMMIT"}) {
         SCOPED_TRACE(end);
         run(block, "BEGIN");
         run(block, "ALTER TABLE renamed_rows RENAME TO renamed_away");
         run(block, "ALTER TABLE shared_rows ADD COLUMN c integer DEFAULT 7");
         run(block, "CREATE INDEX shared_rows_c ON shared_rows (c)");
         run(block, "INSERT INTO shared_rows VALUES (3, 'three', 9)");
         run(block, "DROP TABLE old_rows");
         run(block, "DROP VIEW old_view");
         run(other, "SET statement_timeout = '300ms'");
         seen[i].push_back(stateOf(other, "SELECT * FROM shared_rows"));
         seen[i].push_back(stateOf(other, "INSERT INTO shared_rows VALUES (5, 'five')"));
         seen[i].push_back(stateOf(other, "SELECT * FROM old_rows"));
         seen[i].push_back(stateOf(other, "SELECT * FROM old_view"));
         seen[i].push_back(stateOf(other, "SELECT * FROM renamed_rows"));
         run(other, "SET statement_timeout = 0");
         // Without a timeout the statement waits until the block ends.
         auto waiting = std::async(std::launch::async, [&] {
            Outcome outcome = other.run("SELECT * FROM shared_rows ORDER BY a", statementDeadline);
            std::string text = outcome.ok() ? "" : "ERROR " + outcome.error->state;
            if (outcome.ok())
               for (const auto& row : outcome.result->rows) {
                  for (const auto& value : row) text += value.value_or("NULL") + "|";
                  text += "\n";
               }
            return text;
         });
         run(block, end);
         seen[i].push_back(waiting.get());
         seen[i].push_back(stateOf(other, "SELECT * FROM old_rows"));
         seen[i].push_back(stateOf(other, "SELECT * FROM old_view"));
         seen[i].push_back(stateOf(other, "SELECT * FROM renamed_rows"));
         seen[i].push_back(stateOf(other, "SELECT * FROM renamed_away"));
      }
   }
   EXPECT_EQ(seen[1], seen[0]);
   EXPECT_EQ(seen[0].front(), "57014");
}

}
}
