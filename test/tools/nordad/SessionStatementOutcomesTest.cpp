// Statements of one session through libpq on nordad beside PostgreSQL 15, each with what a client sees of it:
// the notices it sent, its command tag or error, its rows, and the reported parameters whose ParameterStatus
// changed. Covered: SET and RESET taken back by ROLLBACK and ROLLBACK TO SAVEPOINT, the tag of SET ... TO
// DEFAULT, the notices of IF EXISTS and IF NOT EXISTS (of tables, indexes, functions, schemas and the rest), the
// tag of CREATE TABLE AS over an existing table, DROP TABLE of a table with the tables that depend on it, what
// DROP ... CASCADE tells it took with it, DROP of a name of another kind of object, and CSV output with an
// escape of its own.
#include "test/tools/nordad/LibpqHandles.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <libpq-fe.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace server::test {
namespace {

// The parameters whose ParameterStatus the test follows.
constexpr std::array<const char*, 4> followedParameters{"DateStyle", "IntervalStyle", "TimeZone", "application_name"};

void collectNotice(void* target, const PGresult* notice) {
   auto& lines = *static_cast<std::string*>(target);
   const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY);
   const char* state = PQresultErrorField(notice, PG_DIAG_SQLSTATE);
   const char* message = PQresultErrorField(notice, PG_DIAG_MESSAGE_PRIMARY);
   const char* detail = PQresultErrorField(notice, PG_DIAG_MESSAGE_DETAIL);
   lines += std::string(severity ? severity : "?") + " " + (state ? state : "?") + ": " + (message ? message : "") +
      (detail ? std::string(" (") + detail + ")" : std::string()) + "\n";
}

// One line per statement: notices, then the tag (or the error's state and message) with the rows or the COPY
// data, then the followed parameters whose ParameterStatus came with it. The prelude's statements run first
// unseen: they set what the servers start with differently (the interval style, the time zone).
std::string outcomesOf(const std::string& connectionInfo, const std::vector<std::string>& prelude,
   const std::vector<std::string>& statements) {
   PgConnection pg(connectionInfo + " connect_timeout=30");
   if (PQstatus(pg.connection) != CONNECTION_OK) return std::string("cannot connect: ") + PQerrorMessage(pg.connection);
   for (const std::string& statement : prelude) {
      PgResult result(PQexec(pg.connection, statement.c_str()));
      if (result.status() != PGRES_COMMAND_OK) return statement + ": error " + result.sqlstate();
   }
   std::string notices;
   PQsetNoticeReceiver(pg.connection, collectNotice, &notices);
   std::array<std::string, followedParameters.size()> told;
   for (size_t i = 0; i < followedParameters.size(); ++i) {
      const char* value = PQparameterStatus(pg.connection, followedParameters[i]);
      told[i] = value ? value : "(none)";
   }
   std::string outcomes;
   for (const std::string& statement : statements) {
      PgResult result(PQexec(pg.connection, statement.c_str()));
      std::string line = statement + " -> " + notices;
      notices.clear();
      if (result.status() == PGRES_FATAL_ERROR) {
         line += "ERROR " + result.sqlstate() + ": " + result.message();
      } else if (result.status() == PGRES_COPY_OUT) {
         std::string data;
         char* chunk = nullptr;
         int length;
         while ((length = PQgetCopyData(pg.connection, &chunk, 0)) > 0) {
            data.append(chunk, static_cast<size_t>(length));
            PQfreemem(chunk);
         }
         PgResult end(PQgetResult(pg.connection));
         line += "<" + data + "> " + (end.status() == PGRES_COMMAND_OK ? std::string(PQcmdStatus(end.result)) : "ERROR " + end.sqlstate());
         while (PGresult* rest = PQgetResult(pg.connection)) PQclear(rest);
      } else {
         line += PQcmdStatus(result.result);
         for (int r = 0; r < PQntuples(result.result); ++r)
            for (int f = 0; f < PQnfields(result.result); ++f)
               line += (f ? "|" : " ") + std::string(PQgetisnull(result.result, r, f) ? "NULL" : PQgetvalue(result.result, r, f));
      }
      for (size_t i = 0; i < followedParameters.size(); ++i) {
         const char* value = PQparameterStatus(pg.connection, followedParameters[i]);
         std::string now = value ? value : "(none)";
         if (now == told[i]) continue;
         told[i] = now;
         line += std::string(" [") + followedParameters[i] + "=" + now + "]";
      }
      outcomes += line + "\n";
   }
   return outcomes;
}

// Through the extended protocol: each statement prepared, run twice, and run once more unprepared, with the notices
// of each step and its tag or error.
std::string preparedOutcomesOf(const std::string& connectionInfo, const std::vector<std::string>& statements) {
   PgConnection pg(connectionInfo + " connect_timeout=30");
   if (PQstatus(pg.connection) != CONNECTION_OK) return std::string("cannot connect: ") + PQerrorMessage(pg.connection);
   std::string notices;
   PQsetNoticeReceiver(pg.connection, collectNotice, &notices);
   std::string outcomes;
   auto step = [&](const std::string& name, PGresult* raw) {
      PgResult result(raw);
      outcomes += name + " -> " + notices +
         (result.status() == PGRES_FATAL_ERROR ? "ERROR " + result.sqlstate() : std::string(PQcmdStatus(result.result))) + "\n";
      notices.clear();
   };
   for (size_t i = 0; i < statements.size(); ++i) {
      const std::string name = "s" + std::to_string(i);
      step("prepare " + statements[i], PQprepare(pg.connection, name.c_str(), statements[i].c_str(), 0, nullptr));
      for (int run = 0; run < 2; ++run) step("execute", PQexecPrepared(pg.connection, name.c_str(), 0, nullptr, nullptr, nullptr, 0));
      step("unprepared", PQexecParams(pg.connection, statements[i].c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0));
   }
   return outcomes;
}

struct SessionStatementOutcomes : SharedDifferentialServers<SessionStatementOutcomes> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-savepoint=true",
      "--experimental-index-creation=true", "--experimental-view-creation=true", "--experimental-udf-creation=true",
      "--experimental-persisted-udf-creation=true", "--experimental-persisted-view-creation=true"};
   static inline const std::vector<std::string> schema = {"CREATE TABLE t (a integer NOT NULL, b text)",
      "INSERT INTO t VALUES (1, 'x'), (2, 'y\\z'), (3, NULL)"};

   // Each list in a session of its own, after the prelude, seen alike on both servers.
   void expectSameOutcomes(const std::vector<std::vector<std::string>>& sessions, const std::vector<std::string>& prelude = {}) const {
      for (const std::vector<std::string>& statements : sessions)
         EXPECT_EQ(outcomesOf(nordad->connectionInfo(), prelude, statements), outcomesOf(postgres->connectionInfo(), prelude, statements))
            << statements.front();
   }
};

// The interval style and the time zone start otherwise on the two servers.
const std::vector<std::string> styleAndZone = {"SET IntervalStyle = 'iso_8601'", "SET TIME ZONE 'UTC'"};

TEST_F(SessionStatementOutcomes, SettingsChangedInABlockGoBackWithItsRollback) {
   expectSameOutcomes({
      {"BEGIN", "SET DateStyle = 'ISO, DMY'", "SHOW DateStyle", "ROLLBACK", "SHOW DateStyle"},
      {"BEGIN", "SET DateStyle = 'ISO, DMY'", "COMMIT", "SHOW DateStyle"},
      {"SET application_name = 'appone'", "BEGIN", "RESET application_name", "ROLLBACK", "SHOW application_name"},
      {"SET application_name = 'appone'", "BEGIN", "SET DateStyle = 'ISO, DMY'", "SET application_name = 'apptwo'", "RESET ALL",
         "SHOW DateStyle", "ROLLBACK", "SHOW DateStyle", "SHOW application_name"},
      // An error gives the block's settings back at once, as the block can only be rolled back; a SET before it stays.
      {"SET DateStyle = 'ISO, DMY'", "BEGIN", "SET DateStyle = 'ISO, YMD'", "SELECT 1 / 0", "ROLLBACK", "SHOW DateStyle"},
      {"BEGIN", "SET DateStyle = 'ISO, YMD'", "SELECT 1 / 0", "COMMIT", "SHOW DateStyle"},
      {"SET statement_timeout = '5s'", "BEGIN", "SET statement_timeout = '7s'", "ROLLBACK", "SHOW statement_timeout"},
      {"SET DateStyle = 'ISO, DMY'", "BEGIN", "ROLLBACK", "SHOW DateStyle"},
   });
   expectSameOutcomes({
      {"BEGIN", "SET IntervalStyle = 'postgres'", "SAVEPOINT a", "SET IntervalStyle = 'sql_standard'", "ROLLBACK TO SAVEPOINT a",
         "SHOW IntervalStyle", "COMMIT", "SHOW IntervalStyle"},
      {"BEGIN", "SAVEPOINT a", "SET IntervalStyle = 'postgres'", "RELEASE SAVEPOINT a", "ROLLBACK", "SHOW IntervalStyle"},
      {"BEGIN", "SAVEPOINT a", "SET IntervalStyle = 'postgres'", "SAVEPOINT b", "SET TIME ZONE 'Asia/Tokyo'", "ROLLBACK TO SAVEPOINT a",
         "SHOW TimeZone", "SET TIME ZONE 'Europe/Berlin'", "COMMIT", "SHOW TimeZone", "SHOW IntervalStyle"},
      {"SET TIME ZONE 'Asia/Tokyo'", "BEGIN", "SET TIME ZONE 'Europe/Berlin'", "SHOW TimeZone", "ROLLBACK", "SHOW TimeZone"},
   }, styleAndZone);
}

// The client hears of a reported parameter's change by ParameterStatus, and of nothing that did not change.
TEST_F(SessionStatementOutcomes, ReportedParametersReachTheClientWhenTheyChange) {
   expectSameOutcomes({
      {"SET DateStyle = 'ISO, DMY'", "SET DateStyle = 'ISO, DMY'", "RESET DateStyle"},
      {"SET application_name = 'appone'", "SET application_name = 'appone'", "RESET ALL"},
      {"BEGIN", "SET application_name = 'appone'", "ROLLBACK"},
   });
   expectSameOutcomes({
      {"SET IntervalStyle = 'sql_standard'", "SET IntervalStyle = 'sql_standard'", "SET IntervalStyle = 'iso_8601'"},
      {"SET TIME ZONE 'Asia/Tokyo'", "SET TIME ZONE 'Asia/Tokyo'", "SET TIME ZONE 'UTC'"},
   }, styleAndZone);
}

// SET ... TO DEFAULT goes back to the default as RESET does, and answers with the tag of a SET.
TEST_F(SessionStatementOutcomes, SetToTheDefaultAnswersAsASet) {
   expectSameOutcomes({
      {"SET DateStyle = 'ISO, DMY'", "SET DateStyle TO DEFAULT", "SHOW DateStyle", "SET DateStyle = 'ISO, YMD'", "RESET DateStyle"},
      {"SET search_path = a, b", "SET search_path = DEFAULT", "SHOW search_path"},
      {"SET application_name = 'appone'", "SET application_name TO DEFAULT"},
      {"BEGIN", "SET extra_float_digits = 2", "SET extra_float_digits TO DEFAULT", "SHOW extra_float_digits", "COMMIT"},
   });
}

TEST_F(SessionStatementOutcomes, IfExistsAndIfNotExistsTellWhatTheySkip) {
   expectSameOutcomes({
      {"DROP TABLE IF EXISTS nosuch", "DROP TABLE IF EXISTS nosuch, t2nosuch", "DROP TABLE IF EXISTS nosuchschema.t",
         "DROP TABLE IF EXISTS public.nosuch"},
      {"DROP VIEW IF EXISTS nosuch", "DROP INDEX IF EXISTS nosuch", "DROP SEQUENCE IF EXISTS nosuch", "DROP TYPE IF EXISTS nosuch",
         "DROP SCHEMA IF EXISTS nosuch", "DROP DATABASE IF EXISTS nosuchdatabase"},
      {"CREATE TABLE IF NOT EXISTS t AS SELECT 1 AS a", "CREATE TABLE IF NOT EXISTS t (c integer)", "SELECT count(*) FROM t"},
      {"CREATE SCHEMA s", "CREATE SCHEMA IF NOT EXISTS s", "DROP SCHEMA s", "DROP SCHEMA IF EXISTS s"},
      {"CREATE TABLE u AS SELECT a FROM t", "CREATE TABLE IF NOT EXISTS u AS SELECT a FROM t", "SELECT count(*) FROM u", "DROP TABLE u"},
      {"CREATE TABLE w AS SELECT a FROM t WITH NO DATA", "CREATE TABLE IF NOT EXISTS w AS SELECT a FROM t WITH NO DATA",
         "CREATE TABLE w2 (x) AS SELECT a, b FROM t WHERE false", "SELECT count(*) FROM w", "DROP TABLE w, w2"},
      {"CREATE INDEX i ON t (a)", "CREATE INDEX IF NOT EXISTS i ON t (b)", "CREATE INDEX IF NOT EXISTS i ON t (a)", "DROP INDEX i",
         "DROP INDEX IF EXISTS i"},
      // A function is named with the argument types as written, and with none when no list is written.
      {"DROP FUNCTION IF EXISTS nosuch", "DROP FUNCTION IF EXISTS nosuch()", "DROP FUNCTION IF EXISTS nosuch(text, bytea)",
         "DROP FUNCTION IF EXISTS public.nosuch", "DROP FUNCTION IF EXISTS nosuchschema.nosuch(text)"},
      {"CREATE FUNCTION f1(a integer) RETURNS integer AS 'SELECT a + 1' LANGUAGE sql", "DROP FUNCTION IF EXISTS f1(text)",
         "SELECT f1(1)", "DROP FUNCTION IF EXISTS f1(integer)", "DROP FUNCTION IF EXISTS f1"},
      // The types of the SQL keywords are named by their catalog names, qualified; other names as written, unquoted.
      {"DROP FUNCTION IF EXISTS nosuch(integer)",
         "DROP FUNCTION IF EXISTS nosuch(int, bigint, smallint, boolean, double precision, real, numeric(10, 2), decimal)",
         "DROP FUNCTION IF EXISTS nosuch(varchar(5), character varying, char(3), character, timestamp, timestamp with time zone, "
         "time, interval)",
         "DROP FUNCTION IF EXISTS nosuch(integer[], text[], integer ARRAY, INT4, \"int4\", pg_catalog.text, date)",
         "CREATE FUNCTION f2(a integer) RETURNS integer AS 'SELECT a' LANGUAGE sql", "DROP FUNCTION IF EXISTS f2(bigint, text)",
         "DROP FUNCTION f2(integer)"},
   });
}

// A name of a table where an index is dropped, or of an index where a table or a view is, is refused as an object of
// another kind, also under IF EXISTS, and nothing is dropped. The state and text of the refusal are this system's own
// (42804 where PostgreSQL has 42809), so only that it is one is compared.
TEST_F(SessionStatementOutcomes, DropOfAnObjectOfAnotherKindIsRefused) {
   const std::vector<std::string> statements = {"CREATE TABLE k (a integer)", "CREATE INDEX ki ON k (a)",
      "CREATE VIEW kv AS SELECT a FROM k", "DROP INDEX IF EXISTS k", "DROP INDEX k", "DROP INDEX IF EXISTS kv", "DROP TABLE IF EXISTS ki",
      "DROP TABLE ki", "DROP VIEW IF EXISTS ki", "DROP SEQUENCE IF EXISTS ki", "DROP VIEW IF EXISTS k", "DROP TABLE IF EXISTS kv",
      "DROP INDEX IF EXISTS k, ki", "SELECT count(*) FROM k", "SELECT count(*) FROM kv", "DROP INDEX ki", "DROP VIEW kv", "DROP TABLE k"};
   auto refusalsBlanked = [](std::string outcomes) {
      for (size_t at = outcomes.find("ERROR "); at != std::string::npos; at = outcomes.find("ERROR ", at + 1))
         outcomes.erase(at + 5, outcomes.find('\n', at) - at - 5);
      return outcomes;
   };
   std::string ours = outcomesOf(nordad->connectionInfo(), {}, statements);
   EXPECT_EQ(refusalsBlanked(ours), refusalsBlanked(outcomesOf(postgres->connectionInfo(), {}, statements))) << ours;
   EXPECT_NE(ours.find("DROP INDEX IF EXISTS k -> ERROR 42804: \"k\" is not an index\n"), std::string::npos);
}

// CASCADE tells what it dropped besides the objects named: the one object, or their count with a line for each in the
// detail, each after what it depends on; objects of the statement's own list are not told, nor a drop that took nothing.
// (Of objects that depend on each other alone: PostgreSQL orders the others by their age, which this catalog, whose
// slots are used again, does not keep.)
TEST_F(SessionStatementOutcomes, DropCascadeTellsWhatItTookWithIt) {
   expectSameOutcomes({
      {"CREATE TABLE ct (a integer, b integer)", "CREATE VIEW cv2 AS SELECT a FROM ct", "CREATE VIEW cw AS SELECT * FROM cv2",
         "DROP TABLE ct CASCADE", "SELECT count(*) FROM pg_class WHERE relname IN ('ct', 'cv2', 'cw')"},
      {"CREATE TABLE ct (a integer, b integer)", "CREATE VIEW cv2 AS SELECT a FROM ct", "CREATE VIEW cv1 AS SELECT b FROM ct",
         "CREATE VIEW cw AS SELECT * FROM cv2", "DROP VIEW cv2 CASCADE", "DROP VIEW cv1 CASCADE", "DROP TABLE ct CASCADE"},
      {"CREATE TABLE ct1 (a integer)", "CREATE TABLE ct2 (a integer)", "CREATE VIEW \"Odd View\" AS SELECT a FROM ct2",
         "DROP TABLE ct1, ct2 CASCADE"},
      {"CREATE SCHEMA cs", "CREATE TABLE cs.t (a integer)", "CREATE VIEW cs.v AS SELECT a FROM cs.t", "CREATE VIEW cpv AS SELECT a FROM cs.t",
         "DROP SCHEMA cs CASCADE", "SELECT count(*) FROM pg_class WHERE relname = 'cpv'"},
      {"CREATE FUNCTION cf(a integer, b text) RETURNS integer IMMUTABLE AS 'SELECT a' LANGUAGE sql", "CREATE VIEW cfv AS SELECT cf(1, 'x') AS r",
         "DROP FUNCTION cf(integer, text) CASCADE", "CREATE SCHEMA cfs",
         "CREATE FUNCTION cfs.g(a numeric(5, 2), b varchar(3)) RETURNS integer AS 'SELECT 1' LANGUAGE sql", "DROP SCHEMA cfs CASCADE"},
      {"CREATE FUNCTION cd() RETURNS integer IMMUTABLE AS 'SELECT 4' LANGUAGE sql", "CREATE TABLE cdt (a integer DEFAULT cd(), b integer)",
         "CREATE TABLE \"Cd T\" (a integer DEFAULT 1, \"B b\" integer DEFAULT cd() + 1, c integer DEFAULT cd())",
         "DROP FUNCTION cd() CASCADE", "INSERT INTO \"Cd T\" DEFAULT VALUES", "SELECT * FROM \"Cd T\"", "DROP TABLE cdt",
         "DROP TABLE \"Cd T\""},
      {"CREATE TABLE p (k integer PRIMARY KEY)", "CREATE TABLE c (k integer REFERENCES p)", "DROP TABLE c, p CASCADE",
         "CREATE TABLE lone (a integer)", "DROP TABLE lone CASCADE", "CREATE SCHEMA es", "DROP SCHEMA es CASCADE"},
   });
   // A drop prepared in one transaction and run in another tells what it took when it runs. (Its second run, of a table
   // gone since it was prepared, is refused here with a state of this system's own.)
   const std::vector<std::string> statements = {"CREATE TABLE ct (a integer)", "CREATE VIEW cv AS SELECT a FROM ct", "DROP TABLE ct CASCADE"};
   const std::string told = "prepare DROP TABLE ct CASCADE -> \nexecute -> NOTICE 00000: drop cascades to view cv\nDROP TABLE\n";
   EXPECT_NE(preparedOutcomesOf(postgres->connectionInfo(), statements).find(told), std::string::npos);
   EXPECT_NE(preparedOutcomesOf(nordad->connectionInfo(), statements).find(told), std::string::npos);
}

// The foreign keys a CASCADE takes from the tables that stay are told by the names pg_constraint gives them (PostgreSQL's
// own names differ), in the order of the table's keys; the tables themselves are not told.
TEST_F(SessionStatementOutcomes, DropCascadeTellsTheForeignKeysItTook) {
   const std::vector<std::string> statements = {"CREATE TABLE fp (k integer PRIMARY KEY)",
      "CREATE TABLE fc (a integer REFERENCES fp, b integer REFERENCES fp)", "CREATE TABLE fd (a integer REFERENCES fp)",
      "DROP TABLE fp CASCADE", "DROP TABLE fc", "DROP TABLE fd"};
   std::string ours = outcomesOf(nordad->connectionInfo(), {}, statements);
   EXPECT_NE(ours.find("drop cascades to 3 other objects"), std::string::npos) << ours;
   EXPECT_NE(ours.find("drop cascades to constraint fc_fkey_0 on table fc\ndrop cascades to constraint fc_fkey_1 on table fc"),
      std::string::npos) << ours;
   EXPECT_NE(ours.find("drop cascades to constraint fd_fkey_0 on table fd"), std::string::npos) << ours;
   EXPECT_EQ(ours.find("drop cascades to table"), std::string::npos) << ours;
}

// A notice of what was skipped comes with each run of the statement, also when it was prepared in another transaction.
TEST_F(SessionStatementOutcomes, PreparedStatementsTellWhatTheySkipEachTimeTheyRun) {
   const std::vector<std::string> statements = {"DROP TABLE IF EXISTS nosuch, t2nosuch", "DROP SCHEMA IF EXISTS nosuch",
      "DROP FUNCTION IF EXISTS nosuch(text)", "DROP VIEW IF EXISTS nosuch", "CREATE TABLE IF NOT EXISTS t (c integer)",
      "ALTER TABLE IF EXISTS nosuch ADD COLUMN b integer", "ALTER TABLE t ADD COLUMN IF NOT EXISTS a integer",
      "ALTER TABLE IF EXISTS nosuch RENAME TO x"};
   EXPECT_EQ(preparedOutcomesOf(nordad->connectionInfo(), statements), preparedOutcomesOf(postgres->connectionInfo(), statements));
}

// Also in the form of our own (IF EXISTS after the column name of DROP COLUMN), the notices are PostgreSQL's.
TEST_F(SessionStatementOutcomes, AlterTableTellsWhatItSkips) {
   EXPECT_EQ(outcomesOf(nordad->connectionInfo(), {}, {"CREATE TABLE w (a integer)", "ALTER TABLE w ADD COLUMN IF NOT EXISTS a integer",
      "ALTER TABLE w DROP COLUMN zz IF EXISTS", "ALTER TABLE IF EXISTS nosuch ADD COLUMN b integer", "DROP TABLE w"}),
      "CREATE TABLE w (a integer) -> CREATE TABLE\n"
      "ALTER TABLE w ADD COLUMN IF NOT EXISTS a integer -> NOTICE 42701: column \"a\" of relation \"w\" already exists, skipping\n"
      "ALTER TABLE\n"
      "ALTER TABLE w DROP COLUMN zz IF EXISTS -> NOTICE 00000: column \"zz\" of relation \"w\" does not exist, skipping\nALTER TABLE\n"
      "ALTER TABLE IF EXISTS nosuch ADD COLUMN b integer -> NOTICE 00000: relation \"nosuch\" does not exist, skipping\nALTER TABLE\n"
      "DROP TABLE w -> DROP TABLE\n");
   expectSameOutcomes({
      {"CREATE TABLE w (a integer)", "ALTER TABLE w ADD COLUMN IF NOT EXISTS a integer", "ALTER TABLE w ADD COLUMN IF NOT EXISTS b integer",
         "ALTER TABLE IF EXISTS nosuch ADD COLUMN b integer", "ALTER TABLE w DROP COLUMN IF EXISTS zz", "ALTER TABLE w DROP IF EXISTS b",
         "ALTER TABLE w DROP COLUMN IF EXISTS b", "SELECT * FROM w", "DROP TABLE w"},
      {"ALTER TABLE IF EXISTS nosuch RENAME TO x", "ALTER TABLE IF EXISTS nosuch RENAME COLUMN a TO b",
         "ALTER INDEX IF EXISTS nosuch RENAME TO x", "ALTER TABLE IF EXISTS t RENAME TO t2", "SELECT count(*) FROM t2",
         "ALTER TABLE t2 RENAME TO t"},
   });
}

TEST_F(SessionStatementOutcomes, DropTableTakesItsDependentTablesWhenTheyAreListed) {
   expectSameOutcomes({
      {"CREATE TABLE p (k integer PRIMARY KEY)", "CREATE TABLE c (k integer REFERENCES p)", "DROP TABLE p, c",
         "SELECT count(*) FROM pg_class WHERE relname IN ('p', 'c')"},
      {"CREATE TABLE p (k integer PRIMARY KEY)", "CREATE TABLE c (k integer REFERENCES p)", "INSERT INTO p VALUES (1)",
         "INSERT INTO c VALUES (1)", "DROP TABLE c, p", "CREATE TABLE p (k integer)", "SELECT count(*) FROM p", "DROP TABLE p"},
   });
   // A dependant outside the list still refuses the drop (with a message of its own, naming the table it depends
   // on), and nothing is dropped.
   std::string refused = outcomesOf(nordad->connectionInfo(), {}, {"CREATE TABLE p (k integer PRIMARY KEY)",
      "CREATE TABLE c (k integer PRIMARY KEY REFERENCES p)", "CREATE TABLE d (k integer REFERENCES c)", "DROP TABLE p",
      "DROP TABLE p, c", "SELECT count(*) FROM c", "DROP TABLE d, p, c"});
   EXPECT_EQ(refused.substr(refused.find("\nDROP TABLE p ->")),
      "\nDROP TABLE p -> ERROR 2BP01: cannot drop table 'p' because other objects depend on it\n"
      "DROP TABLE p, c -> ERROR 2BP01: cannot drop table 'c' because other objects depend on it\n"
      "SELECT count(*) FROM c -> SELECT 1 0\nDROP TABLE d, p, c -> DROP TABLE\n");
}

// The slots of dropped tables are taken again in another order, so that a dependant comes before the table it depends
// on in the list; each table dropped frees its slot once, and the tables made afterwards have one each.
TEST_F(SessionStatementOutcomes, DroppedTablesLeaveOneSlotForEachNewTable) {
   expectSameOutcomes({
      {"CREATE TABLE w1 (a integer)", "CREATE TABLE w2 (a integer)", "CREATE TABLE w3 (a integer)", "DROP TABLE w1, w2, w3",
         "CREATE TABLE p (k integer PRIMARY KEY)", "CREATE TABLE c (k integer PRIMARY KEY REFERENCES p)",
         "CREATE TABLE d (k integer REFERENCES c)", "DROP TABLE d, p, c", "CREATE TABLE e1 (a integer)", "CREATE TABLE e2 (a integer)",
         "CREATE TABLE e3 (a integer)", "INSERT INTO e1 VALUES (1)", "INSERT INTO e2 VALUES (2), (2)",
         "SELECT (SELECT count(*) FROM e1), (SELECT count(*) FROM e2), (SELECT count(*) FROM e3)", "DROP TABLE e1, e2, e3"},
   });
}

// A CSV value is quoted for the delimiter, the quote, a line break or the null text, not for an escape of its own.
TEST_F(SessionStatementOutcomes, CsvOutputQuotesWhatReadingBackNeeds) {
   expectSameOutcomes({
      {"CREATE TABLE e (v text)", "INSERT INTO e VALUES ('a\\b'), ('q\"q'), ('c,d'), ('x!y'), (''), (NULL)",
         "COPY (SELECT v FROM e ORDER BY v) TO STDOUT (FORMAT csv, ESCAPE '!')",
         "COPY (SELECT v FROM e ORDER BY v) TO STDOUT (FORMAT csv, ESCAPE '\\')", "DROP TABLE e"},
   });
}

}
}
