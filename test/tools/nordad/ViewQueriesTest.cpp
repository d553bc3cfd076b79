// Views over psql on nordad against PostgreSQL 15: CREATE [OR REPLACE] VIEW and DROP VIEW with their
// errors, and queries that read views (column lists, nested views, views in joins, in subqueries and in
// WITH queries, a view's NULL column as text, literals read in the session's zone) answering as PostgreSQL
// does; replacements in their namespace, by their owner, under their dependants; the view gates of a default
// server, which no SET, set_config or start-up option lifts; views surviving a restart and a kill -9 of the
// server; views of one identifier in two attached databases read in one statement; CREATE CONTINUOUS VIEW
// refused behind its gate, and with the gate on by the first rule of continuous views its query breaks, or as
// not implemented once it keeps them all, never creating anything.
#include "test/tools/nordad/LibpqHandles.hpp"
#include "test/tools/nordad/PsqlServerPair.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> viewSettings = {"--allow-experimental", "--experimental-view-creation=true",
   "--experimental-persisted-view-creation=true"};

struct ViewQueries : SharedDifferentialServers<ViewQueries> {
   static inline const std::vector<std::string> serverArguments = viewSettings;
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE t (a integer, b integer, s text)",
      "INSERT INTO t VALUES (1, 10, 'x'), (2, 20, 'y'), (3, NULL, 'z'), (4, 40, NULL)",
      "CREATE TABLE u (a integer, c integer)",
      "INSERT INTO u VALUES (1, 100), (2, 200), (5, 500)",
   };
};

TEST_F(ViewQueries, QueriesReadViewsAsPostgres) {
   expectSameAnswers({
      "CREATE VIEW v AS SELECT a, b, s FROM t WHERE a > 1",
      // The list names the first columns; a shorter list leaves the others their own names.
      "CREATE VIEW vc (x, y) AS SELECT a, b * 2 FROM t",
      "CREATE VIEW vp (x) AS SELECT a, b AS kept FROM t",
      "CREATE VIEW vv AS SELECT x, y FROM vc WHERE y > 20",
      "CREATE VIEW vg AS SELECT a % 2 AS parity, count(*) AS n, sum(b) AS total FROM t GROUP BY a % 2",
      "CREATE VIEW vj AS SELECT t.a, u.c FROM t JOIN u ON t.a = u.a",
      "SELECT * FROM v ORDER BY a",
      "SELECT x, y FROM vc ORDER BY x",
      "SELECT x, kept FROM vp ORDER BY x",
      "SELECT * FROM vv ORDER BY x",
      "SELECT parity, n, total FROM vg ORDER BY parity",
      "SELECT * FROM vj ORDER BY a",
      "SELECT v.a, u.c FROM v JOIN u ON v.a = u.a ORDER BY 1",
      "SELECT v.a, w.a FROM v, v AS w WHERE v.a = w.a + 1 ORDER BY 1",
      "SELECT a FROM t WHERE a IN (SELECT x FROM vc WHERE y >= 40) ORDER BY a",
      "SELECT (SELECT max(x) FROM vc) AS m, count(*) AS n FROM v",
      "SELECT * FROM v WHERE EXISTS (SELECT 1 FROM vj WHERE vj.a = v.a)",
      "WITH w AS (SELECT * FROM v) SELECT count(*) FROM w",
      "SELECT count(*) FROM vg, vc",
      "SELECT public.v.s FROM public.v ORDER BY 1",
   });
}

// A view's untyped NULL column is text, as the query reading the view sees it.
TEST_F(ViewQueries, AViewsNullColumnIsText) {
   expectSameAnswers({
      "CREATE VIEW vn AS SELECT a, NULL AS z FROM t",
      "SELECT a, z || 'x', pg_typeof(z) FROM vn ORDER BY a",
      "SELECT z, count(*) FROM vn GROUP BY z",
      "SELECT vn.a FROM vn JOIN t ON t.s = vn.z",
      "DROP VIEW vn",
   });
}

TEST_F(ViewQueries, DefinitionsAndDropsAnswerAsPostgres) {
   expectSameAnswers({
      "CREATE VIEW d AS SELECT 1 AS a",
      "CREATE VIEW d AS SELECT 1 AS a",
      "CREATE VIEW t AS SELECT 1 AS a",
      "CREATE OR REPLACE VIEW d AS SELECT 'x'::text AS a",
      "CREATE OR REPLACE VIEW d AS SELECT 1 AS b",
      "CREATE OR REPLACE VIEW d AS SELECT 1 AS a, 'x'::text AS added",
      "SELECT * FROM d",
      "CREATE OR REPLACE VIEW d AS SELECT 2 AS a",
      "CREATE VIEW e (p, q) AS SELECT 1",
      "CREATE VIEW e AS SELECT 1 AS a, 2 AS a",
      "CREATE VIEW e (p, q) AS SELECT 1 AS a, 2 AS a",
      "SELECT * FROM e",
      "CREATE VIEW f AS SELECT * FROM nosuch",
      "CREATE VIEW dd AS SELECT a FROM d",
      "CREATE VIEW dt AS SELECT a FROM t",
      "DROP VIEW d",
      "DROP TABLE t",
      "DROP VIEW nosuch",
      "DROP VIEW IF EXISTS nosuch",
      "DROP VIEW dd",
      "DROP VIEW d, e",
      "SELECT * FROM d",
      "CREATE VIEW d AS SELECT s FROM t WHERE a = 2",
      "SELECT * FROM d",
      "DROP VIEW d, dt",
   });
}

TEST_F(ViewQueries, ColumnChangesOfATableUnderAViewAreRefused) {
   // A view keeps its query as text, so that a table under it keeps its columns while it is there.
   const std::string connection = nordad->connectionInfo();
   EXPECT_EQ(answerOf(connection, {"CREATE TABLE k (a integer)", "CREATE VIEW kv AS SELECT * FROM k"}), "");
   EXPECT_EQ(answerOf(connection, {"ALTER TABLE k ADD COLUMN b integer"}), "ERROR 2BP01");
   EXPECT_EQ(answerOf(connection, {"ALTER TABLE k DROP COLUMN a"}), "ERROR 2BP01");
   EXPECT_EQ(answerOf(connection, {"DROP VIEW kv", "ALTER TABLE k ADD COLUMN b integer", "SELECT count(*) FROM k"}), "0\n");
}

// CREATE OR REPLACE VIEW replaces only in the namespace it creates in, only for the view's owner, and the
// views over the replaced view read the new one and still hold it.
TEST(ViewReplacement, ReplacementsKeepToTheirNamespaceOwnerAndDependants) {
   std::vector<std::string> settings = viewSettings;
   settings.push_back("--experimental-authorization-support=true");
   PsqlServerPair servers(settings, {"CREATE SCHEMA va", "CREATE SCHEMA vb", "CREATE VIEW vb.v AS SELECT 1 AS a"});
   ASSERT_EQ(servers.failure(), "");
   servers.expectSameAnswers({
      {"SET search_path = va, vb", "CREATE OR REPLACE VIEW v AS SELECT 2 AS a",
         "SELECT 'va', a FROM va.v UNION ALL SELECT 'vb', a FROM vb.v ORDER BY 1"},
      {"CREATE ROLE vu", "GRANT CREATE, USAGE ON SCHEMA va TO vu", "SET ROLE vu", "CREATE OR REPLACE VIEW va.v AS SELECT 3 AS a"},
      {"SET ROLE vu", "CREATE VIEW va.own AS SELECT 4 AS a", "CREATE OR REPLACE VIEW va.own AS SELECT 5 AS a", "SELECT a FROM va.own"},
      {"SELECT a FROM va.v"},
      {"CREATE VIEW vb.w AS SELECT a FROM vb.v", "CREATE OR REPLACE VIEW vb.v AS SELECT 6 AS a", "SELECT a FROM vb.w"},
      {"DROP VIEW vb.v"},
      {"SELECT a FROM vb.w"},
   });
}

// A view's literals that depend on the session's zone fold while CREATE VIEW compiles, in the session's zone;
// the view is read in that zone, since its text is read anew by each query.
TEST_F(ViewQueries, LiteralsReadInTheSessionsZone) {
   const std::vector<std::vector<std::string>> sessions = {
      {"SET TimeZone = 'America/New_York'",
         "CREATE VIEW vz AS SELECT timestamptz '2024-03-10 02:30' AS skipped, timestamptz '2024-11-03 01:30' AS repeated, "
         "date '2024-03-10'::timestamptz AS midnight, timestamptz '2024-03-10 23:30'::date AS day, "
         "timestamp '2024-11-03 01:30' = timestamptz '2024-11-03 06:30Z' AS same",
         "SELECT * FROM vz"},
      {"SET TimeZone = 'America/New_York'", "SELECT skipped + interval '1 day', repeated - interval '24 hours', day FROM vz"},
      {"SET TimeZone = 'America/New_York'",
         "CREATE TEMPORARY VIEW vt AS SELECT date_trunc('day', timestamptz '2024-11-03 15:00') AS d", "SELECT d FROM vt"},
      {"DROP VIEW vz"},
   };
   for (const std::vector<std::string>& statements : sessions)
      EXPECT_EQ(answerOf(nordad->connectionInfo(), statements), answerOf(postgres->connectionInfo(), statements)) << statements.back();
}

TEST(ViewGates, AServerWithDefaultSettingsRefusesViews) {
   ServedNordad nordad;
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {"CREATE VIEW v AS SELECT 1 AS a"}), "ERROR 0A000");
   // Also where the query's literal reads the session's zone.
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {"CREATE VIEW v AS SELECT timestamptz '2024-01-01 00:00' AS a"}), "ERROR 0A000");
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {"SELECT * FROM v"}), "ERROR 42P01");
   // A session cannot lift the gate: the feature switches are no settings of a session.
   const std::vector<std::string> lifts[] = {
      {"SET experimental_view_creation = true"},
      {"SET SESSION experimental_view_creation TO on"},
      {"SELECT set_config('experimental_view_creation', 'true', false)"},
   };
   for (const std::vector<std::string>& lift : lifts) {
      std::vector<std::string> statements = lift;
      statements.push_back("CREATE VIEW v AS SELECT 1 AS a");
      EXPECT_EQ(answerOf(nordad.connectionInfo(), statements), "ERROR 42601") << lift.front();
   }
   // As a start-up option the name is refused before the session starts (psql's text after "ERROR:" is the message).
   std::string started = answerOf(nordad.connectionInfo() + " options='experimental_view_creation=true'", {"CREATE VIEW v AS SELECT 1 AS a"});
   EXPECT_EQ(started.substr(0, 5), "ERROR") << started;
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {"CREATE VIEW v AS SELECT 1 AS a"}), "ERROR 0A000");
}

TEST(ViewDurability, ViewsSurviveARestartAndAKill) {
   ScratchDirectory directory;
   {
      ServedNordad first(directory.path, viewSettings);
      ASSERT_TRUE(first.ready()) << first.failure();
      EXPECT_EQ(answerOf(first.connectionInfo(), ViewQueries::schema), "");
      EXPECT_EQ(answerOf(first.connectionInfo(), {"CREATE VIEW kept (x) AS SELECT a FROM t WHERE a < 3",
                                                   "CREATE VIEW counted AS SELECT count(*) AS n FROM kept"}),
         "");
      first.kill();
   }
   {
      ServedNordad second(directory.path, viewSettings);
      ASSERT_TRUE(second.ready()) << second.failure();
      EXPECT_EQ(answerOf(second.connectionInfo(), {"SELECT x FROM kept ORDER BY x"}), "1\n2\n") << second.output();
      EXPECT_EQ(answerOf(second.connectionInfo(), {"SELECT n FROM counted"}), "2\n");
      EXPECT_EQ(answerOf(second.connectionInfo(), {"CREATE OR REPLACE VIEW kept (x) AS SELECT a FROM t WHERE a > 3"}), "");
   }
   ServedNordad third(directory.path, viewSettings);
   ASSERT_TRUE(third.ready()) << third.failure();
   EXPECT_EQ(answerOf(third.connectionInfo(), {"SELECT x FROM kept"}), "4\n") << third.output();
   EXPECT_EQ(answerOf(third.connectionInfo(), {"SELECT n FROM counted"}), "1\n");
   EXPECT_EQ(answerOf(third.connectionInfo(), {"DROP VIEW kept"}), "ERROR 2BP01");
}

// Two databases made alike give their views the same identifier: one statement that reads both reads each
// database's own query, not the one analysed first.
TEST(ViewDatabases, ViewsOfOneIdentifierInTwoDatabasesReadTheirOwnQueries) {
   ScratchDirectory directory;
   ServedNordad nordad(directory.path, viewSettings);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   std::vector<std::string> statements;
   for (const std::string name : {"d1", "d2"}) {
      std::string file = "\"" + (directory.path / (name + ".norda")).string() + "\"";
      std::string table = name + ".public.x";
      statements.insert(statements.end(), {"CREATE DATABASE " + file, "ATTACH DATABASE " + file + " AS " + name,
         "CREATE TABLE " + table + " (v integer)", "INSERT INTO " + table + " VALUES (" + (name[1] == '1' ? "1" : "2") + ")",
         "CREATE VIEW " + name + ".public.w AS SELECT v, '" + name + "' AS src FROM " + table});
   }
   const std::string identifiers = "SELECT a.oid = b.oid FROM d1.pg_catalog.pg_class a, d2.pg_catalog.pg_class b "
                                   "WHERE a.relname = 'w' AND b.relname = 'w'";
   statements.insert(statements.end(), {identifiers, "SELECT * FROM d1.public.w a, d2.public.w b",
      "SELECT * FROM d2.public.w UNION ALL SELECT * FROM d1.public.w", "SELECT * FROM d1.public.w WHERE v IN (SELECT v FROM d2.public.w)"});
   EXPECT_EQ(answerOf(nordad.connectionInfo(), statements), "t\n1|d1|2|d2\n2|d2\n1|d1\n") << nordad.output();
}

// The SQL state and primary message of each statement's refusal, run in turn on one connection; "ok" for one that
// succeeds.
std::vector<std::string> refusalsOf(const std::string& info, const std::vector<std::string>& statements) {
   PgConnection connection(info);
   if (PQstatus(connection.connection) != CONNECTION_OK) return {PQerrorMessage(connection.connection)};
   std::vector<std::string> refusals;
   for (const std::string& statement : statements) {
      PgResult result(PQexec(connection.connection, statement.c_str()));
      refusals.push_back(result.status() == PGRES_FATAL_ERROR ? result.sqlstate() + " " + result.message() : "ok");
   }
   return refusals;
}

// With the gate off (views allowed) the refusal comes before anything of the query is looked at.
TEST_F(ViewQueries, ContinuousViewsAreDisabledByDefault) {
   EXPECT_EQ(refusalsOf(nordad->connectionInfo(), {"CREATE CONTINUOUS VIEW cv AS SELECT a, count(*) FROM t GROUP BY a",
                                                   "CREATE CONTINUOUS VIEW cv AS SELECT a FROM nosuch", "SELECT * FROM cv"}),
      (std::vector<std::string>{"0A000 Continuous views are disabled.", "0A000 Continuous views are disabled.",
         "42P01 table \"cv\" does not exist"}));
}

// Streams, views and WITH queries all count as growing inputs; tables do not. Each case is refused by its rule, or,
// keeping every rule, as not implemented; the query's own errors come first, the top-level GROUP BY last.
TEST(ContinuousViews, EachRuleRefusesItsQueryAndNothingIsCreated) {
   std::vector<std::string> arguments = viewSettings;
   arguments.insert(arguments.end(), {"--experimental-continuous-views=true", "--experimental-udf-creation=true",
      "--experimental-persisted-udf-creation=true"});
   ServedNordad nordad(arguments);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   ASSERT_EQ(answerOf(nordad.connectionInfo(), {"CREATE TABLE t (a integer, b integer)", "CREATE TABLE u (a integer, c integer)",
                                                "CREATE VIEW v AS SELECT a, b FROM t", "CREATE BUFFERED EXTERNAL STREAM st (a integer, b integer) (CSV)",
                                                "CREATE BUFFERED EXTERNAL STREAM st2 (a integer, b integer) (CSV)",
                                                "CREATE VIEW vs AS SELECT a FROM EXTERNAL STREAM st ORDER BY a",
                                                "CREATE FUNCTION f(x integer) RETURNS integer AS 'SELECT x + 1' LANGUAGE sql"}),
      "");
   const std::string none = "0A000 continuous views not implemented yet";
   const std::string joins = "0A000 Continuous views do not support ";
   struct Case {
      std::string query;
      std::string refusal;
   };
   const Case cases[] = {
      {"SELECT a, count(*) FROM t GROUP BY a", none},
      {"SELECT a, count(*) FROM EXTERNAL STREAM st GROUP BY a", none},
      {"WITH w AS (SELECT a FROM t) SELECT a, count(*) FROM w GROUP BY a", none},
      // ORDER BY, DISTINCT and a value subquery are refused only where a stream, view or WITH query is read.
      {"SELECT a, count(*) FROM t GROUP BY a ORDER BY a", none},
      {"SELECT DISTINCT a, count(*) FROM t GROUP BY a", none},
      {"SELECT a, (SELECT max(c) FROM u) FROM t GROUP BY a", none},
      {"SELECT a FROM t", "0A000 Continuous views require a top-level GROUP BY."},
      {"SELECT a, count(*) FROM t GROUP BY a UNION ALL SELECT a, 1 FROM u GROUP BY a", "0A000 Continuous views require a top-level GROUP BY."},
      {"SELECT a, count(*) FROM nosuch GROUP BY a", "42P01 table \"nosuch\" does not exist"},
      {"SELECT st.a, count(*) FROM EXTERNAL STREAM st, EXTERNAL STREAM st2 GROUP BY st.a", joins + "multiple streams."},
      {"SELECT v.a, count(*) FROM v, v AS w GROUP BY v.a", joins + "multiple streams."},
      {"SELECT st.a, count(*) FROM EXTERNAL STREAM st JOIN EXTERNAL STREAM st2 ON true GROUP BY st.a", joins + "stream-stream joins."},
      {"SELECT st.a, count(*) FROM EXTERNAL STREAM st FULL JOIN t ON st.a = t.a GROUP BY st.a", joins + "FULL OUTER joins with a stream."},
      {"SELECT st.a, count(*) FROM EXTERNAL STREAM st RIGHT JOIN t ON st.a = t.a GROUP BY st.a",
         joins + "RIGHT OUTER joins with streams on the left side."},
      {"SELECT st.a, count(*) FROM t RIGHT JOIN EXTERNAL STREAM st ON st.a = t.a GROUP BY st.a", none},
      {"SELECT st.a, count(*) FROM t LEFT JOIN EXTERNAL STREAM st ON st.a = t.a GROUP BY st.a",
         joins + "LEFT OUTER joins with streams on the right side."},
      {"SELECT st.a, count(*) FROM EXTERNAL STREAM st LEFT JOIN t ON st.a = t.a GROUP BY st.a", none},
      {"SELECT t.a, count(*) FROM t LEFT JOIN v ON t.a = v.a GROUP BY t.a", joins + "LEFT OUTER joins with streams on the right side."},
      {"SELECT a, count(*) FROM (SELECT a FROM EXTERNAL STREAM st UNION SELECT a FROM t) x GROUP BY a",
         joins + "set operations on streams other than UNION ALL."},
      {"SELECT a, count(*) FROM (SELECT a FROM EXTERNAL STREAM st UNION ALL SELECT a FROM t) x GROUP BY a", none},
      {"SELECT a, count(*) FROM EXTERNAL STREAM st GROUP BY a ORDER BY a", joins + "the usage of ORDER BY."},
      {"SELECT DISTINCT a, count(*) FROM EXTERNAL STREAM st GROUP BY a", joins + "the usage of DISTINCT."},
      {"SELECT a, rank() OVER (ORDER BY a) FROM EXTERNAL STREAM st GROUP BY a", joins + "windows on streams."},
      {"SELECT a, rank() OVER (ORDER BY a) FROM t GROUP BY a", none},
      {"SELECT a, (SELECT max(b) FROM EXTERNAL STREAM st) FROM t GROUP BY a", joins + "subqueries in the SELECT clause."},
      {"SELECT a, count(*) FROM t WHERE a IN (SELECT a FROM v) GROUP BY a", joins + "subqueries in the SELECT clause."},
      {"SELECT a, count(*) FROM t WHERE EXISTS (SELECT 1 FROM EXTERNAL STREAM st) GROUP BY a", joins + "subqueries with streams."},
      {"SELECT a, count(*) FROM t WHERE f(a) > 1 GROUP BY a", joins + "UDFs."},
      // A view read by the continuous view is analysed under its rules; a subquery over a table is not limited.
      {"SELECT a, count(*) FROM vs GROUP BY a", joins + "the usage of ORDER BY."},
      {"SELECT a, count(*) FROM (SELECT a FROM t ORDER BY a) x GROUP BY a", none},
   };
   for (const Case& item : cases)
      EXPECT_EQ(refusalsOf(nordad.connectionInfo(), {"CREATE CONTINUOUS VIEW cv AS " + item.query}), std::vector<std::string>{item.refusal})
         << item.query;
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {"SELECT count(*) FROM pg_class WHERE relname = 'cv'"}), "0\n");
   EXPECT_EQ(answerOf(nordad.connectionInfo(), {"SELECT * FROM cv"}), "ERROR 42P01");
}

}
}
