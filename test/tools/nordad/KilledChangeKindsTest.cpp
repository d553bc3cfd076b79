// Every kind of committed change comes back after kill -9 and a restart on the same database: tables, views,
// indexes, schemas, functions, roles and grants, comments, columns added with constant and computed defaults,
// dropped and renamed, renamed tables, data changes of both layouts after loads that compress their blocks,
// TRUNCATE, COPY, savepoints, changes of blocks a clean stop saved compressed; a rolled-back transaction and
// temporary tables do not. The answers after the restart are those before the kill and, where PostgreSQL can
// run the same statements, PostgreSQL's. A kill while a large INSERT ... SELECT runs keeps all of it or none.
#include "PostgresCluster.hpp"
#include "RestartedDatabase.hpp"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace server::test {
namespace {

using norda::tpch::Outcome;
using norda::tpch::SqlConnection;

// A statement of a round and the text of it PostgreSQL runs.
struct Step {
   std::string statement;
   std::string postgresStatement;
   // Rows COPY FROM STDIN reads, when the statement is a COPY.
   std::string copyData;
};
Step both(std::string statement, std::string copyData = {}) { return {statement, statement, std::move(copyData)}; }
Step as(std::string statement, std::string postgresStatement) { return {std::move(statement), std::move(postgresStatement), {}}; }

// The changes of one round between two kills and the queries whose answers must survive them.
struct Round {
   const char* name;
   // Whether the server is stopped cleanly before the round, which saves every table with its blocks compressed.
   bool afterCleanStop;
   std::vector<Step> steps;
   // Answered after the restart as before the kill and as PostgreSQL answers them.
   std::vector<std::string> sameAsPostgres;
   // Answered after the restart as before the kill (values PostgreSQL computes otherwise: now(), random()).
   std::vector<std::string> sameAsBefore;
   // Objects of the session the kill ended: there before it, refused with 42P01 after the restart.
   std::vector<std::string> goneAfterRestart;
};

// An answer as text: its rows, or the SQL state it was refused with.
std::string answerOf(SqlConnection& connection, const std::string& query) {
   Outcome outcome = connection.run(query, statementDeadline);
   if (!outcome.ok()) return "refused with " + outcome.error->state;
   std::string text;
   for (auto& row : outcome.result->rows) {
      for (auto& value : row) text += value.value_or("NULL") + "|";
      text += "\n";
   }
   return text;
}

void runStep(SqlConnection& connection, const std::string& statement, const std::string& copyData, const char* server) {
   Outcome outcome;
   if (copyData.empty()) {
      outcome = connection.run(statement, statementDeadline);
   } else {
      std::istringstream data(copyData);
      outcome = connection.copyIn(statement, data, statementDeadline);
   }
   if (!outcome.ok()) ADD_FAILURE() << server << ": " << statement << ": " << outcome.error->describe();
}

// Tab-separated rows (id, label) for COPY.
std::string copyRows(long count) {
   std::string rows;
   for (long id = 1; id <= count; ++id) rows += std::to_string(id) + "\tcopied " + std::to_string(id % 97) + "\n";
   return rows;
}

const std::vector<Round> rounds = {
   {"catalog changes", false,
    {both("CREATE SCHEMA sc"), both("CREATE TABLE sc.inner_t (a integer, b text)"), both("INSERT INTO sc.inner_t VALUES (1, 'one'), (2, NULL)"),
     both("CREATE SCHEMA dropped_sc"), both("DROP SCHEMA dropped_sc"),
     both("CREATE TABLE r (id integer, label text)"), both("INSERT INTO r SELECT g, 'row ' || g FROM generate_series(1, 300) g"),
     both("ALTER TABLE r ADD COLUMN c_const integer DEFAULT 7"), both("ALTER TABLE r ADD COLUMN c_expr integer DEFAULT 3 * 4 + 1"),
     both("ALTER TABLE r ADD COLUMN c_upper text DEFAULT upper('abc')"), both("ALTER TABLE r ADD COLUMN c_concat text DEFAULT 'a' || 'b'"),
     both("ALTER TABLE r ADD COLUMN c_null text"), both("ALTER TABLE r ADD COLUMN c_gone numeric(10, 2) DEFAULT 1.5"),
     both("ALTER TABLE r DROP COLUMN c_gone"), both("ALTER TABLE r RENAME COLUMN label TO tag"),
     both("CREATE TABLE defaults (a integer)"), both("INSERT INTO defaults VALUES (1), (2)"),
     both("ALTER TABLE defaults ADD COLUMN c_repeat text DEFAULT repeat('ab', 3)"),
     both("ALTER TABLE defaults ADD COLUMN c_date date DEFAULT '2020-01-02'::date + 3"),
     both("ALTER TABLE defaults ADD COLUMN c_round numeric(12, 3) DEFAULT round(2.34567, 2)"),
     both("ALTER TABLE defaults ADD COLUMN c_concat text DEFAULT concat('a', 1, 'b')"),
     both("ALTER TABLE defaults ADD COLUMN c_md5 text DEFAULT md5('x')"),
     both("ALTER TABLE defaults ADD COLUMN c_varchar varchar(5) DEFAULT upper('abc')"),
     both("ALTER TABLE defaults ADD COLUMN c_char char(5) DEFAULT lower('ABC')"),
     both("ALTER TABLE defaults ADD COLUMN c_bytes bytea DEFAULT 'xy'::bytea"),
     both("ALTER TABLE defaults ADD COLUMN c_required text NOT NULL DEFAULT upper('q')"),
     both("INSERT INTO defaults (a) VALUES (3)"),
     // The rows a column change rewrites enter the key index with their own keys, a moved one too.
     both("CREATE TABLE keyed (id integer PRIMARY KEY, v text)"), both("INSERT INTO keyed VALUES (1, 'a'), (2, 'b')"),
     both("UPDATE keyed SET id = 3 WHERE id = 1"), both("ALTER TABLE keyed ADD COLUMN w text DEFAULT upper('w')"), both("CREATE TABLE made AS SELECT a, upper('z') AS z FROM defaults"),
     both("UPDATE r SET c_const = 8 WHERE id % 2 = 0"), both("DELETE FROM r WHERE id % 10 = 0"),
     both("CREATE TABLE stamped (a integer, t timestamp DEFAULT now(), d date DEFAULT current_date, x double precision DEFAULT random())"),
     both("INSERT INTO stamped (a) VALUES (1), (2), (3)"),
     both("CREATE TABLE named (a integer)"), both("INSERT INTO named VALUES (1), (2)"), both("ALTER TABLE named RENAME TO renamed"),
     both("CREATE TABLE gone (a integer)"), both("INSERT INTO gone VALUES (1)"), both("DROP TABLE gone"),
     both("CREATE VIEW early AS SELECT id, tag FROM r WHERE id < 5"), both("CREATE VIEW dropped_view AS SELECT 1 AS one"),
     both("DROP VIEW dropped_view"), both("CREATE INDEX r_id ON r (id)"), both("CREATE INDEX dropped_index ON r (tag)"),
     both("DROP INDEX dropped_index"), both("CREATE FUNCTION twice(integer) RETURNS integer AS 'SELECT $1 * 2' LANGUAGE sql"),
     both("CREATE FUNCTION thrice(integer) RETURNS integer AS 'SELECT $1 * 3' LANGUAGE sql"), both("DROP FUNCTION thrice(integer)"),
     both("CREATE ROLE reader"), both("CREATE ROLE dropped_role"), both("DROP ROLE dropped_role"), both("GRANT SELECT ON r TO reader"),
     both("GRANT INSERT, UPDATE ON renamed TO reader"), both("REVOKE UPDATE ON renamed FROM reader"), both("CREATE ROLE member"),
     both("ALTER ROLE member RENAME TO renamed_member"), both("CREATE VIEW late AS SELECT a FROM renamed"),
     both("ALTER VIEW late RENAME TO later"), both("ALTER INDEX r_id RENAME TO r_key"), both("CREATE SCHEMA first_sc"),
     both("ALTER SCHEMA first_sc RENAME TO second_sc"),
     both("COMMENT ON COLUMN r.id IS 'the key'"),
     both("CREATE TEMPORARY TABLE scratch (a integer)"), both("INSERT INTO scratch VALUES (1)")},
    {"SELECT id, tag, c_const, c_expr, c_upper, c_concat, c_null FROM r ORDER BY id LIMIT 5",
     "SELECT count(*), sum(id), sum(c_const), count(c_null), min(c_upper), max(tag) FROM r", "SELECT * FROM sc.inner_t ORDER BY a",
     "SELECT nspname FROM pg_namespace WHERE nspname IN ('sc', 'dropped_sc') ORDER BY 1", "SELECT * FROM renamed ORDER BY a",
     "SELECT * FROM named", "SELECT * FROM gone", "SELECT * FROM early ORDER BY id", "SELECT * FROM dropped_view", "SELECT twice(21)",
     "SELECT relname, relkind FROM pg_class WHERE relname IN ('r', 'r_id', 'r_key', 'dropped_index', 'early', 'dropped_view', 'renamed', "
     "'named', 'late', 'later') ORDER BY 1",
     "SELECT * FROM defaults ORDER BY a", "SELECT * FROM keyed WHERE id = 3", "SELECT * FROM keyed ORDER BY id",
     "INSERT INTO keyed VALUES (3, 'again')", "SELECT * FROM made ORDER BY a", "SELECT * FROM later ORDER BY a",
     "SELECT has_table_privilege('reader', 'renamed', 'INSERT'), has_table_privilege('reader', 'renamed', 'UPDATE')",
     "SELECT rolname FROM pg_roles WHERE rolname LIKE '%member' ORDER BY 1",
     "SELECT nspname FROM pg_namespace WHERE nspname LIKE '%_sc' ORDER BY 1",
     "SELECT attname FROM pg_attribute WHERE attrelid = 'r'::regclass AND attnum > 0 AND NOT attisdropped ORDER BY attnum",
     "SELECT rolname FROM pg_roles WHERE rolname IN ('reader', 'dropped_role')", "SELECT has_table_privilege('reader', 'r', 'SELECT')",
     "SELECT col_description('r'::regclass, 1)", "SELECT count(*), count(t), count(d), count(x) FROM stamped"},
    {"SELECT a, t, d, x FROM stamped ORDER BY a"},
    {"SELECT * FROM scratch"}},
   {"data changes", false,
    // Full blocks of the row layout are compressed when they are committed; the column layout after its load.
    {both("CREATE TABLE rows_t (i integer, b boolean, s text)"),
     both("INSERT INTO rows_t SELECT i, i % 3 = 0, 'v' || (i % 50) FROM generate_series(0, 139999) i"),
     both("CREATE INDEX rows_i ON rows_t (i)"), both("UPDATE rows_t SET s = 'changed ' || i WHERE i % 7 = 0"),
     both("DELETE FROM rows_t WHERE i % 11 = 0"),
     both("INSERT INTO rows_t VALUES (-1, NULL, 'added')"), both("ALTER TABLE rows_t ADD COLUMN k text DEFAULT lower('KAY')"),
     both("ALTER TABLE rows_t ADD COLUMN n integer DEFAULT 4"), both("ALTER TABLE rows_t DROP COLUMN b"),
     both("ALTER TABLE rows_t RENAME COLUMN s TO label"), both("UPDATE rows_t SET n = n + i % 5 WHERE i < 1000"),
     as("CREATE TABLE cols_t (id integer PRIMARY KEY, label text, n integer) WITH (layout = columndynamic, keyindextype = tree)",
        "CREATE TABLE cols_t (id integer PRIMARY KEY, label text, n integer)"),
     both("INSERT INTO cols_t SELECT g, 'row ' || g, g FROM generate_series(1, 140000) g"),
     both("UPDATE cols_t SET n = -n WHERE id % 3 = 0"), both("UPDATE cols_t SET id = id + 1000000 WHERE id % 17 = 0"),
     both("DELETE FROM cols_t WHERE id % 13 = 0"), both("ALTER TABLE cols_t ADD COLUMN k text DEFAULT upper('kay')"),
     both("CREATE TABLE truncated (a integer)"), both("INSERT INTO truncated SELECT g FROM generate_series(1, 1000) g"),
     both("TRUNCATE truncated"), both("INSERT INTO truncated VALUES (42)"), both("BEGIN"), both("TRUNCATE truncated"),
     both("INSERT INTO truncated VALUES (43)"), both("COMMIT"),
     both("CREATE TABLE copied (id integer, label text)"), both("COPY copied FROM STDIN", copyRows(50000)),
     both("CREATE TABLE blocks (a integer)"), both("BEGIN"), both("INSERT INTO blocks VALUES (1)"), both("SAVEPOINT first"),
     both("INSERT INTO blocks VALUES (2)"), both("SAVEPOINT second"), both("INSERT INTO blocks VALUES (3)"),
     both("ROLLBACK TO SAVEPOINT second"), both("RELEASE SAVEPOINT first"), both("INSERT INTO blocks VALUES (4)"),
     both("UPDATE rows_t SET n = 0 WHERE i = 1"), both("COMMIT"),
     both("BEGIN"), both("INSERT INTO blocks VALUES (99)"), both("DELETE FROM rows_t WHERE i < 100"), both("UPDATE cols_t SET n = 0"),
     both("TRUNCATE copied"), both("ROLLBACK")},
    {"SELECT count(*), sum(i), sum(n), count(label), sum(length(label)), min(k), max(label) FROM rows_t",
     "SELECT i, label, k, n FROM rows_t WHERE i IN (-1, 1, 7, 14, 998) ORDER BY i", "SELECT label, n FROM rows_t WHERE i = 777",
     "SELECT attname FROM pg_attribute WHERE attrelid = 'rows_t'::regclass AND attnum > 0 AND NOT attisdropped ORDER BY attnum",
     "SELECT count(*), sum(id), sum(n), min(k), max(label) FROM cols_t", "SELECT id, label, n FROM cols_t WHERE id IN (3, 17, 1000017, 26) ORDER BY id",
     "SELECT * FROM truncated", "SELECT count(*), sum(id), sum(length(label)) FROM copied", "SELECT a FROM blocks ORDER BY a"},
    {},
    {}},
   {"changes of saved compressed blocks", true,
    {both("ALTER TABLE rows_t ADD COLUMN later text DEFAULT upper('late')"), both("UPDATE rows_t SET n = -n WHERE i % 5 = 0"),
     both("DELETE FROM rows_t WHERE i BETWEEN 50000 AND 60000"), both("INSERT INTO rows_t (i, label) VALUES (-2, 'again')"),
     both("ALTER TABLE cols_t DROP COLUMN k"), both("UPDATE cols_t SET label = upper(label) WHERE id % 4 = 0"),
     both("DELETE FROM cols_t WHERE id > 100000"), both("DROP TABLE copied"), both("ALTER TABLE truncated RENAME TO kept_truncated")},
    {"SELECT count(*), sum(i), sum(n), count(label), sum(length(label)), min(k), max(later) FROM rows_t",
     "SELECT i, label, k, n, later FROM rows_t WHERE i IN (-2, -1, 5, 7, 50000) ORDER BY i",
     "SELECT count(*), sum(id), sum(n), max(label) FROM cols_t", "SELECT id, label FROM cols_t WHERE id IN (4, 8, 100004) ORDER BY id",
     "SELECT count(*) FROM copied", "SELECT * FROM kept_truncated"},
    {},
    {}},
};

TEST(KilledChangeKinds, EveryKindOfCommittedChangeComesBackAfterAKill) {
   PostgresCluster postgres;
   ASSERT_TRUE(postgres.ready()) << postgres.failure();
   RestartedDatabase database({"--allow-experimental", "--experimental-index-creation=true", "--experimental-view-creation=true",
                               "--experimental-persisted-view-creation=true", "--experimental-udf-creation=true",
                               "--experimental-persisted-udf-creation=true", "--experimental-authorization-support=true",
                               "--experimental-storage-options=true", "--experimental-layout-columndynamic=true",
                               "--experimental-savepoint=true"});
   ASSERT_TRUE(database.start());
   SqlConnection reference(postgres.connectionInfo());
   for (const Round& round : rounds) {
      SCOPED_TRACE(round.name);
      // The round's queries with their answers before the kill.
      std::vector<std::pair<std::string, std::string>> answered;
      if (round.afterCleanStop) {
         ASSERT_TRUE(database.stop());
         ASSERT_TRUE(database.start());
      }
      {
         auto connection = database.connect();
         for (const Step& step : round.steps) {
            runStep(*connection, step.statement, step.copyData, "nordad");
            runStep(reference, step.postgresStatement, step.copyData, "PostgreSQL");
         }
         for (const std::string& query : round.sameAsPostgres) {
            answered.emplace_back(query, answerOf(*connection, query));
            EXPECT_EQ(answered.back().second, answerOf(reference, query)) << query;
         }
         for (const std::string& query : round.sameAsBefore) answered.emplace_back(query, answerOf(*connection, query));
         for (const std::string& query : round.goneAfterRestart)
            EXPECT_EQ(answerOf(*connection, query).rfind("refused", 0), std::string::npos) << query;
         database.kill();
      }
      ASSERT_TRUE(database.start()) << "the redo log did not replay";
      auto connection = database.connect();
      for (auto& [query, before] : answered) EXPECT_EQ(answerOf(*connection, query), before) << query;
      for (const std::string& query : round.goneAfterRestart) EXPECT_EQ(answerOf(*connection, query), "refused with 42P01") << query;
   }
}

// Killed while a large INSERT ... SELECT writes its redo run: the database opens with all of its rows or none,
// the rows committed before it, and the table goes on taking changes that survive the next kill.
TEST(KilledChangeKinds, AKillDuringALargeInsertSelectKeepsAllOfItOrNone) {
   RestartedDatabase database;
   ASSERT_TRUE(database.start());
   const auto log = database.path() / "main.norda.dblog";
   {
      auto connection = database.connect();
      run(*connection, "CREATE TABLE target (i integer, s text)");
      run(*connection, "INSERT INTO target VALUES (-1, 'kept')");
   }
   uint64_t before = boost::filesystem::file_size(log);
   std::atomic<bool> finished{false};
   Outcome inserted;
   {
      auto connection = database.connect();
      std::jthread inserter([&] {
         inserted = connection->run("INSERT INTO target SELECT i, 'row ' || i FROM generate_series(1, 20000000) i", statementDeadline);
         finished = true;
      });
      auto deadline = std::chrono::steady_clock::now() + statementDeadline;
      while (!finished && std::chrono::steady_clock::now() < deadline) {
         boost::system::error_code error;
         uint64_t size = boost::filesystem::file_size(log, error);
         if (!error && size > before + (4u << 20)) break;
         std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      database.kill();
   }
   ASSERT_TRUE(database.start()) << "the redo log did not replay";
   auto connection = database.connect();
   std::optional<std::string> count = single(*connection, "SELECT count(*) FROM target");
   // An insert whose answer the kill cut off may have become durable first: all of it or none.
   if (inserted.ok() || count != "1") {
      EXPECT_EQ(count, "20000001");
   }
   EXPECT_EQ(single(*connection, "SELECT s FROM target WHERE i = -1"), "kept");
   run(*connection, "INSERT INTO target VALUES (-2, 'after')");
   database.kill();
   ASSERT_TRUE(database.start());
   auto again = database.connect();
   EXPECT_EQ(single(*again, "SELECT count(*) FROM target WHERE i < 0"), "2");
}

}
}
