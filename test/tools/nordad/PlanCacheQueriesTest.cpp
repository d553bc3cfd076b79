// The plan cache through psql on nordad beside PostgreSQL 15: a repeated query reuses its compiled
// code (the query log's "plan-cache-status" and "plan-cache-hit-count"), and the answers stay those
// of PostgreSQL across DDL, a dropped and recreated table, a transaction block, grants, role
// changes, session parameters set between two runs, views made again, prepared statements with parameters and
// VALUES statements that differ after their first row. A text parsed again into the unnamed statement is compiled
// again only after catalog changes.
#include "test/infra/util/LogTestSupport.hpp"
#include "test/tools/nordad/LibpqHandles.hpp"
#include "test/tools/nordad/PsqlServerPair.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE t (a integer NOT NULL, b text)",
   "INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, 'three')",
   "CREATE TABLE v (d date, ts timestamp, i interval, f double precision, b bytea)",
   "INSERT INTO v VALUES ('2020-03-04', '2020-03-04 05:06:07', '1 day 12:03:04', 0.1, '\\x00ff41')",
};

const std::vector<std::string> arguments = {"--allow-experimental", "--experimental-authorization-support=true",
   "--experimental-view-creation=true", "--experimental-persisted-view-creation=true", "--experimental-index-creation=true"};

// A query run under a session parameter's first value and then under its second.
struct SettingChange {
   std::string first;
   std::string second;
   std::string query;
};

class PlanCacheQueries : public PsqlServerPairSuite<PlanCacheQueries> {
   public:
   static PsqlServerPair* makeServers() { return new PsqlServerPair(arguments, schema); }

   protected:
   // The values of the "query-end" records of every finished query whose text is the given one (only those of
   // the protocol's Parse with parses), in order; waits until there are count of them or 60 seconds have passed
   // (the log is written by a thread of its own).
   static std::vector<std::unique_ptr<norda::JSONNode>> finishedQueries(const std::string& text, size_t count, bool parses = false) {
      std::vector<std::unique_ptr<norda::JSONNode>> found;
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      do {
         found.clear();
         std::string log = servers->nordadServer().output();
         std::string::size_type start = log.find("\nlog:\n");
         for (std::string::size_type at = start; at != std::string::npos && at < log.size();) {
            std::string::size_type end = log.find('\n', at + 1);
            std::string line = log.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
            at = end;
            if (line.find("\"query-end\"") == std::string::npos) continue;
            auto record = norda::test::parseLine(line);
            const norda::JSONNode* value = record->tryFindChild("v");
            const norda::JSONNode* query = value ? value->tryFindChild("query-trunc") : nullptr;
            if (!query || query->type != norda::JSONNode::String || query->readString() != text) continue;
            const norda::JSONNode* prepare = value->tryFindChild("prepare-statement");
            if (parses && (!prepare || !prepare->readBool())) continue;
            found.push_back(std::move(record));
         }
         if (found.size() >= count) break;
         std::this_thread::sleep_for(std::chrono::milliseconds(100));
      } while (std::chrono::steady_clock::now() < deadline);
      return found;
   }

   // The plan-cache status and hit count of every finished query whose text is the given one, in order.
   static std::vector<std::pair<std::string, uint64_t>> statusesOf(const std::string& text, size_t count) {
      std::vector<std::pair<std::string, uint64_t>> found;
      for (const auto& record : finishedQueries(text, count)) {
         const norda::JSONNode& value = record->findChild("v");
         const norda::JSONNode* status = value.tryFindChild("plan-cache-status");
         const norda::JSONNode* hits = value.tryFindChild("plan-cache-hit-count");
         found.emplace_back(status ? status->readString() : "", hits ? static_cast<uint64_t>(hits->readInt()) : 0);
      }
      return found;
   }
};

using Statuses = std::vector<std::pair<std::string, uint64_t>>;

TEST_F(PlanCacheQueries, ARepeatedQueryReusesItsCodeAcrossSessions) {
   const std::string query = "SELECT a, b FROM t WHERE a > 1 ORDER BY a";
   servers->expectSameAnswers({{query, query}, {query}});
   EXPECT_EQ(statusesOf(query, 3), (Statuses{{"cache miss", 0}, {"cache hit", 1}, {"cache hit", 2}}));
}

TEST_F(PlanCacheQueries, ACatalogChangeBetweenTwoRunsGivesTheNewAnswer) {
   const std::string query = "SELECT * FROM c ORDER BY 1";
   servers->expectSameAnswers({
      {"CREATE TABLE c (x integer)", "INSERT INTO c VALUES (2), (1)", query},
      {"ALTER TABLE c ADD COLUMN y text", "UPDATE c SET y = 'y' || x", query},
      // The same name, the same columns, another table.
      {"DROP TABLE c", "CREATE TABLE c (x integer, y text)", "INSERT INTO c VALUES (7, 'seven')", query},
      {"DROP TABLE c", query},
   });
   // The last run fails in its analysis, before the cache is asked, and is logged as an error.
   Statuses statuses = statusesOf(query, 3);
   ASSERT_EQ(statuses.size(), 3u);
   EXPECT_EQ(statuses[0].first, "cache miss");
   EXPECT_EQ(statuses[1].first, "cache miss");
   // The new table may take the old one's place, and its plan the old plan's key: the entry is then found and
   // refused.
   EXPECT_TRUE(statuses[2].first == "cache miss" || statuses[2].first == "cache hit invalid") << statuses[2].first;
}

// A VALUES statement is known by the text of all its rows: two that differ only after the first row answer each with
// its own rows, in one session and in another.
TEST_F(PlanCacheQueries, ValuesListsThatDifferAfterTheirFirstRowAnswerEachItsOwnRows) {
   servers->expectSameAnswers({
      {"VALUES (3), (5::int8)", "VALUES (3), (7::int8)", "VALUES (1, 'a'), (2, 'b')", "VALUES (1, 'a'), (2, 'c')", "VALUES (1), (NULL::int)",
         "VALUES (1), (2::int8), (3)", "VALUES ('x'::text), ('y')", "VALUES ('x'::text), ('z')"},
      {"VALUES (3), (7::int8)", "VALUES (1, 'a'), (2, 'c')", "VALUES (1), (2::int8), (4)"},
   });
}

TEST_F(PlanCacheQueries, ADroppedTableComesBackAfterItsRolledBackBlock) {
   const std::string query = "SELECT count(*), sum(a) FROM t";
   servers->expectSameAnswers({{query}});
   // A drop inside a block waits for its COMMIT, so the ROLLBACK finds the table as it was, with the plans
   // cached for it.
   servers->expectSameAnswers({{"BEGIN", "DROP TABLE t", "ROLLBACK"}});
   servers->expectSameAnswers({{query}, {"BEGIN", "DELETE FROM t", "ROLLBACK", query}});
   Statuses statuses = statusesOf(query, 3);
   ASSERT_EQ(statuses.size(), 3u);
   EXPECT_EQ(statuses[1], (std::pair<std::string, uint64_t>{"cache hit", 1}));
   EXPECT_EQ(statuses[2], (std::pair<std::string, uint64_t>{"cache hit", 2}));
}

// A view is expanded into the plan of the query that names it: made again as it was, the query finds its code in
// the cache; made again with another definition, or over a table made again, the query compiles anew.
TEST_F(PlanCacheQueries, AViewMadeAgainReusesTheCodeOfAnUnchangedPlan) {
   const std::string query = "SELECT k, total FROM w WHERE total > 1 ORDER BY k";
   const std::string view = "CREATE VIEW w (k, total) AS SELECT a % 2, sum(a) FROM vt GROUP BY a % 2";
   servers->expectSameAnswers({
      {"CREATE TABLE vt (a integer)", "INSERT INTO vt VALUES (1), (2), (3), (4)", view, query, "DROP VIEW w"},
      {view, query, "DROP VIEW w", view, query, "DROP VIEW w"},
      {"CREATE VIEW w (k, total) AS SELECT a % 3, sum(a) FROM vt GROUP BY a % 3", query, "DROP VIEW w"},
      {"DROP TABLE vt", "CREATE TABLE vt (a integer)", "INSERT INTO vt VALUES (5), (6), (7)", view, query, "DROP VIEW w",
         "DROP TABLE vt"},
   });
   Statuses statuses = statusesOf(query, 5);
   ASSERT_EQ(statuses.size(), 5u);
   EXPECT_EQ(statuses[0].first, "cache miss");
   EXPECT_EQ(statuses[1], (std::pair<std::string, uint64_t>{"cache hit", 1}));
   EXPECT_EQ(statuses[2], (std::pair<std::string, uint64_t>{"cache hit", 2}));
   EXPECT_EQ(statuses[3].first, "cache miss");
   // The new table may take the old one's place, and the plan the old plan's key: the entry is then refused.
   EXPECT_TRUE(statuses[4].first == "cache miss" || statuses[4].first == "cache hit invalid") << statuses[4].first;
}

TEST_F(PlanCacheQueries, PreparedStatementsWithParametersAnswerAsPostgres) {
   servers->expectSameAnswers({
      {"PREPARE p (integer) AS SELECT b FROM t WHERE a = $1", "EXECUTE p (2)", "EXECUTE p (3)", "EXECUTE p (9)"},
      {"PREPARE q AS SELECT a FROM t ORDER BY a", "EXECUTE q", "EXECUTE q"},
      {"PREPARE i (integer, text) AS INSERT INTO t VALUES ($1, $2)", "EXECUTE i (10, 'ten')", "EXECUTE i (11, NULL)",
         "SELECT a, b FROM t WHERE a >= 10 ORDER BY a", "DELETE FROM t WHERE a >= 10"},
      // A table dropped after the query was prepared is reported when it runs.
      {"CREATE TABLE pc (x integer)", "INSERT INTO pc VALUES (1)", "PREPARE r AS SELECT x FROM pc", "EXECUTE r",
         "DROP TABLE pc", "EXECUTE r"},
   });
}

TEST_F(PlanCacheQueries, PrivilegesAndRolesAreCheckedAgainForCachedAndPreparedQueries) {
   servers->expectSameAnswers({
      {"CREATE ROLE reader", "CREATE TABLE secret (s integer)", "INSERT INTO secret VALUES (42)",
         "GRANT SELECT ON secret TO reader"},
      // The plan compiled for one role is not run for another that may not read the table.
      {"SELECT s FROM secret", "SET ROLE reader", "SELECT s FROM secret", "RESET ROLE", "REVOKE SELECT ON secret FROM reader",
         "SET ROLE reader", "SELECT s FROM secret"},
      {"PREPARE ps AS SELECT s FROM secret", "EXECUTE ps", "SET ROLE reader", "EXECUTE ps"},
      {"GRANT SELECT ON secret TO reader", "SET ROLE reader", "PREPARE pr AS SELECT s FROM secret", "EXECUTE pr", "RESET ROLE",
         "REVOKE SELECT ON secret FROM reader", "SET ROLE reader", "EXECUTE pr"},
      {"DROP TABLE secret", "DROP ROLE reader"},
   });
}

// Each query runs, its session changes a parameter, and the same text runs again: the second run
// answers under the new value, whether the value is read by the compiled code or by the compiler
// (constants of the query text are read under the parameters of their analysis).
TEST_F(PlanCacheQueries, AQueryAnswersUnderTheSessionParametersOfEachRun) {
   const SettingChange cases[] = {
      {"SET TimeZone = 'UTC'", "SET TimeZone = 'Asia/Tokyo'", "SELECT ts::timestamptz, ts::timestamptz::text FROM v"},
      {"SET TimeZone = 'UTC'", "SET TimeZone = 'America/New_York'",
         "SELECT timestamptz '2020-03-04 05:06:07', (timestamptz '2020-03-04 05:06:07+00')::text, "
         "to_char(timestamptz '2020-03-04 05:06:07+00', 'HH24:MI'), to_char(ts::timestamptz, 'HH24:MI') FROM v"},
      {"SET TimeZone = 'UTC'", "SET TimeZone = 'Asia/Tokyo'", "SELECT count(*) FROM v WHERE ts::timestamptz < timestamptz '2020-03-04 06:00'"},
      {"SET TimeZone = 'UTC'", "SET TimeZone = 'Asia/Tokyo'",
         "SELECT date '2020-03-04'::timestamptz, timestamp '2020-03-04 20:00'::timestamptz, (timestamptz '2020-03-04 20:00+00')::date, "
         "(timestamptz '2020-03-04 20:00+00')::timestamp, to_timestamp('2020-03-04 05:06', 'YYYY-MM-DD HH24:MI') FROM v"},
      // The fields, truncation and age of an instant and its sums with intervals read its local time.
      {"SET TimeZone = 'UTC'", "SET TimeZone = 'Asia/Tokyo'",
         "SELECT extract(hour from timestamptz '2020-03-04 20:00+00'), date_part('dow', timestamptz '2020-03-04 20:00+00'), "
         "date_trunc('day', timestamptz '2020-03-04 20:00+00'), timestamptz '2020-01-31 20:00+00' + interval '1 month', "
         "interval '1 day' + timestamptz '2020-03-04 20:00+00', extract(day from age(timestamptz '2020-03-04 20:00+00', timestamptz '2020-01-01 00:00+00')), "
         "extract(timezone from timestamptz '2020-03-04 20:00+00'), extract(epoch from timestamptz '2020-03-04 20:00+00') FROM v"},
      // A row of constants is answered without generated code, and formatted by each run.
      {"SET TimeZone = 'UTC'", "SET TimeZone = 'Asia/Tokyo'",
         "SELECT timestamptz '2020-03-04 05:06:07+00', extract(hour from timestamptz '2020-03-04 20:00+00')"},
      {"SET IntervalStyle = 'postgres'", "SET IntervalStyle = 'sql_standard'", "SELECT interval '3 days 12:03:04'"},
      {"SET extra_float_digits = 0", "SET extra_float_digits = 3", "SELECT 0.1::float8"},
      {"SET bytea_output = 'hex'", "SET bytea_output = 'escape'", "SELECT '\\x00ff41'::bytea"},
      {"SET DateStyle = 'ISO, MDY'", "SET DateStyle = 'ISO, DMY'", "SELECT count(*) FROM v WHERE d = '03/04/2020'"},
      {"SET DateStyle = 'ISO, MDY'", "SET DateStyle = 'ISO, DMY'", "SELECT date '03/04/2020', '03/04/2020'::date::text FROM v"},
      {"SET IntervalStyle = 'postgres'", "SET IntervalStyle = 'sql_standard'",
         "SELECT i, interval '3 days 12:03:04' FROM v"},
      {"SET extra_float_digits = 0", "SET extra_float_digits = 3", "SELECT f, f::text, 0.1::float8, 0.1::float8::text FROM v"},
      {"SET bytea_output = 'hex'", "SET bytea_output = 'escape'", "SELECT b, b::text, '\\x00ff41'::bytea, '\\x00ff41'::bytea::text FROM v"},
   };
   for (const auto& c : cases) {
      servers->expectSameAnswers({{c.first, c.query, c.second, c.query, c.first, c.query}});
      // A prepared query keeps what its analysis read and runs under what its run reads.
      servers->expectSameAnswers({{c.first, "PREPARE p AS " + c.query, "EXECUTE p", c.second, "EXECUTE p"}});
   }
}

// A prepared query reads text computed from its constants (and writes intervals and instants as text) under the
// settings of each execution, as it does text from its table, while its quoted literals keep the reading of PREPARE;
// a session that prepares the same text under other settings, and finds its code in the plan cache, reads its own.
TEST_F(PlanCacheQueries, APreparedQueryReadsComputedTextUnderTheSettingsOfEachExecution) {
   const SettingChange cases[] = {
      {"SET DateStyle = 'ISO, MDY'", "SET DateStyle = 'ISO, DMY'",
         "SELECT ('03/04/' || '2020')::date, CAST('03/04/2020'::text AS timestamp), ('03/04/' || '2020')::date::text, "
         "'03/04/2020'::date, '03/04/2020'::date::text, date '03/04/2020' + 1, CAST('03/04/2020' AS timestamp) FROM v"},
      {"SET DateStyle = 'ISO, MDY'", "SET DateStyle = 'ISO, DMY'", "SELECT ('03/04/' || '2020')::date, '03/04/2020'::date"},
      {"SET DateStyle = 'ISO, MDY'", "SET DateStyle = 'ISO, DMY'", "SELECT count(*) FROM v WHERE d = ('03/04/' || '2020')::date"},
      {"SET IntervalStyle = 'postgres'", "SET IntervalStyle = 'sql_standard'",
         "SELECT (interval '3 days' + interval '12:03:04')::text, (interval '3 days 12:03:04')::text, (i * 2)::text, "
         "interval '3 days 12:03:04', ('1 ' || 'day')::interval FROM v"},
      {"SET IntervalStyle = 'postgres'", "SET IntervalStyle = 'sql_standard'", "SELECT (interval '3 days' + interval '12:03:04')::text"},
      {"SET TimeZone = 'UTC'", "SET TimeZone = 'Asia/Tokyo'",
         "SELECT ('2020-03-04 ' || '05:06')::timestamptz, (timestamptz '2020-03-04 05:06:07+00' + interval '1 hour')::text, "
         "timestamptz '2020-03-04 05:06', '2020-03-04 05:06'::timestamptz::text FROM v"},
      {"SET DateStyle = 'ISO, MDY'", "SET DateStyle = 'ISO, DMY'", "SELECT ('{' || '03/04/2020' || '}')::date[], '{03/04/2020}'::date[]"},
      {"SET IntervalStyle = 'postgres'", "SET IntervalStyle = 'sql_standard'",
         "SELECT ARRAY[interval '1 day' + interval '1 hour']::text, ARRAY[i]::text[], ('{\"1 ' || 'day\"}')::interval[] FROM v"},
      // Values the plan is made with are read as it is made.
      {"SET IntervalStyle = 'postgres'", "SET IntervalStyle = 'sql_standard'",
         "SELECT d, count(*) OVER (ORDER BY d RANGE BETWEEN ('1 ' || 'day')::interval PRECEDING AND CURRENT ROW) FROM v"},
      {"SET DateStyle = 'ISO, MDY'", "SET DateStyle = 'ISO, DMY'",
         "SELECT x FROM (VALUES (1), (2), (3)) AS l(x) ORDER BY x LIMIT extract(day from ('2020-01-0' || '2')::date)::integer"},
   };
   for (const auto& c : cases) {
      servers->expectSameAnswers({{c.first, "PREPARE p AS " + c.query, "EXECUTE p", c.second, "EXECUTE p", c.first, "EXECUTE p"}});
      servers->expectSameAnswers({{c.first, "PREPARE p AS " + c.query, "EXECUTE p"}, {c.second, "PREPARE p AS " + c.query, "EXECUTE p"}});
   }
}

// Two statements whose texts differ in constants, each run on a cache without its code (cold) and then again (warm):
// the answers are PostgreSQL's either way, and the second statement of a pair reuses the code of the first where
// its constants are only compared with columns of their type, or compiles its own where a constant shapes the plan.
// Each pair reads a table of its own, whose plans no other pair shares. {t} stands for the table.
struct ConstantPair {
   std::string first;
   std::string second;
   bool shared;
};

TEST_F(PlanCacheQueries, StatementsThatDifferInConstantsShareCodeWhereThePlanDoesNotReadThem) {
   const std::string keyed = "SELECT id, n, x, d, s FROM {t} WHERE ";
   const ConstantPair pairs[] = {
      {keyed + "id = 42", keyed + "id = 43", true},
      {keyed + "id = 44", keyed + "id = '45'", true},
      {keyed + "n = 420", keyed + "n = 3000000000", true},
      {keyed + "x = 1.50", keyed + "x = 3", true},
      {keyed + "d = date '2020-01-05'", keyed + "d = '2020-01-09'", true},
      {keyed + "s = 'k5'", keyed + "s = 'k6'", true},
      {keyed + "s = 'k5' COLLATE \"C\"", keyed + "s = 'k7' COLLATE \"C\"", true},
      {keyed + "id = 7 AND n <> 70", keyed + "id = 8 AND n <> 70", true},
      {"UPDATE {t} SET n = n + 1 WHERE id = 11", "UPDATE {t} SET n = n + 1 WHERE id = 12", true},
      // An integer literal too large for the integer column is compared in bigint, one with a fraction in numeric.
      {keyed + "id = 46", keyed + "id = 3000000000", false},
      {keyed + "id = 47", keyed + "id = 47.5", false},
      // The literal's type as written in the select list, a NULL, a pattern, a LIMIT count, an ORDER BY position.
      {"SELECT '1', n FROM {t} WHERE id = 1", "SELECT 1, n FROM {t} WHERE id = 1", false},
      {keyed + "n = 480", keyed + "n = NULL", false},
      {"SELECT id FROM {t} WHERE s LIKE 'k1%' ORDER BY id", "SELECT id FROM {t} WHERE s LIKE 'k2%' ORDER BY id", false},
      {"SELECT id FROM {t} ORDER BY id LIMIT 3", "SELECT id FROM {t} ORDER BY id LIMIT 4", false},
      {"SELECT id, n FROM {t} WHERE id < 4 ORDER BY 1", "SELECT id, n FROM {t} WHERE id < 4 ORDER BY 2 DESC", false},
      {"SELECT id % 3, count(*) FROM {t} GROUP BY 1 ORDER BY 1", "SELECT id % 4, count(*) FROM {t} GROUP BY 1 ORDER BY 1", false},
   };
   int number = 0;
   for (const ConstantPair& pair : pairs) {
      const std::string table = "lit" + std::to_string(++number);
      auto on = [&](std::string text) { return text.replace(text.find("{t}"), 3, table); };
      const std::string first = on(pair.first), second = on(pair.second);
      servers->expectSameAnswers({{"CREATE TABLE " + table + " (id integer PRIMARY KEY, n bigint, x numeric(10, 2), d date, s text)",
         "INSERT INTO " + table + " SELECT g, g * 10, g * 1.5, date '2020-01-01' + g, 'k' || g FROM generate_series(1, 100) g",
         first, second, first, second, "SELECT count(*), sum(n) FROM " + table}});
      // The second run of the first counts the hits of the second on its entry. A second with its own plan may still
      // share code with another table's statement: a plan that finds no row reads no table.
      EXPECT_EQ(statusesOf(first, 2), (Statuses{{"cache miss", 0}, {"cache hit", pair.shared ? 2u : 1u}})) << first;
      if (pair.shared) {
         EXPECT_EQ(statusesOf(second, 2), (Statuses{{"cache hit", 1}, {"cache hit", 3}})) << second;
      }
   }
}

// A list of constants of one type stands in the plan's key as its type and bare values: lists that differ in one
// value, in a value's type, by a NULL or in their length each answer with their own rows, in one session and in
// another, and the same list again finds its code.
TEST_F(PlanCacheQueries, InListsThatDifferInOneConstantAnswerEachWithTheirOwnRows) {
   const std::pair<std::string, std::string> pairs[] = {
      {"a IN (1, 3)", "a IN (1, 2)"},
      {"a IN (1, 2)", "a IN (1, 2, 3)"},
      {"a IN (2, 3)", "a IN (2, 3::bigint)"},
      {"a NOT IN (1, 2)", "a NOT IN (1, 3)"},
      {"b IN ('one', 'two')", "b IN ('one', 'three')"},
      {"b IN ('one', 'two')", "b IN ('one', NULL, 'two')"},
      {"b COLLATE \"C\" IN ('one', 'two')", "b COLLATE \"C\" IN ('one', 'Two')"},
      {"(a > 1) IN (true)", "(a > 1) IN (false)"},
      {"a::float8 IN (1, 2)", "a::float8 IN (1, 2.5)"},
      {"a::numeric(10, 2) IN (1.00, 2.00)", "a::numeric(10, 2) IN (1.00, 3.00)"},
      {"a * interval '1 day' IN ('1 day', '2 days')", "a * interval '1 day' IN ('1 day', '3 days')"},
      {"date '2020-01-01' + a IN ('2020-01-02', '2020-01-03')", "date '2020-01-01' + a IN ('2020-01-02', '2020-01-04')"},
   };
   int number = 0;
   for (const auto& [first, second] : pairs) {
      // The pair's number keeps its texts apart from those of the other pairs in the log.
      const std::string select = "SELECT a, b, " + std::to_string(++number) + " AS pair FROM t WHERE ";
      const std::string one = select + first + " ORDER BY a";
      const std::string other = select + second + " ORDER BY a";
      servers->expectSameAnswers({{one, other, one}, {other, one}});
      Statuses statuses = statusesOf(one, 3);
      ASSERT_EQ(statuses.size(), 3u) << one;
      EXPECT_EQ(statuses[2].first, "cache hit") << one;
   }
}

// A constant whose value fails the statement fails it, with PostgreSQL's state, only for that value; the
// statements before and after it that share its code answer with their own values.
TEST_F(PlanCacheQueries, AFailingConstantFailsOnlyItsOwnStatement) {
   const std::vector<std::string> runs[] = {
      {"SELECT n / 2 FROM litfail WHERE id = 1", "SELECT n / 0 FROM litfail WHERE id = 1", "SELECT n / 3 FROM litfail WHERE id = 2"},
      {"SELECT n FROM litfail WHERE id = 1", "SELECT n FROM litfail WHERE id = 2147483647 + 1", "SELECT n FROM litfail WHERE id = 2"},
      {"SELECT n FROM litfail WHERE n = 10", "SELECT n FROM litfail WHERE n = 10 / 0", "SELECT n FROM litfail WHERE n = 20"},
      {"SELECT s FROM litfail WHERE n = 10", "SELECT s FROM litfail WHERE n = 99999999999::integer", "SELECT s FROM litfail WHERE n = 20"},
   };
   servers->expectSameAnswers({{"CREATE TABLE litfail (id integer, n integer, s text)", "INSERT INTO litfail VALUES (1, 10, 'a'), (2, 20, 'b')"}});
   for (const auto& run : runs) {
      // A failed statement ends its session: each runs in one of its own.
      servers->expectSameAnswers({{run[0]}, {run[1]}, {run[2]}});
      EXPECT_EQ(statusesOf(run[0], 1), (Statuses{{"cache miss", 0}})) << run[0];
      // The divisor is part of the plan; the other constants are compared values.
      Statuses last = statusesOf(run[2], 1);
      ASSERT_EQ(last.size(), 1u) << run[2];
      EXPECT_EQ(last[0].first, run[2].find(" / ") == std::string::npos ? "cache hit" : "cache miss") << run[2];
   }
}

// A literal that names the transaction's time is read again by each run of the same text, not kept from the first.
TEST_F(PlanCacheQueries, ALiteralOfTheTransactionsTimeIsReadByEachRun) {
   const std::string query = "SELECT 'now'::timestamptz = now(), timestamp 'now' = now()::timestamp, 'today'::date = current_date, "
                             "date 'tomorrow' = current_date + 1, count(*) FROM t WHERE 'now'::timestamptz >= now()";
   servers->expectSameAnswers({{query, query, query}});
}

TEST_F(PlanCacheQueries, SetAndAnalyzeRefusalsHaveTheirStates) {
   const std::pair<std::string, std::string> refusals[] = {
      {"SET LOCAL work_mem = '1MB'", "ERROR 0A000"},
      {"SET TRANSACTION SNAPSHOT 'x'", "ERROR 0A000"},
      {"SET search_path FROM CURRENT", "ERROR 42601"},
      {"SET CATALOG 'other'", "ERROR 0A000"},
      // An unknown name is reported before the refusal to change the server's settings at run time.
      {"SET global.no_such_setting = 1", "ERROR 42602"},
      {"SET global.log_plan_cache = true", "ERROR 55P02"},
      {"RESET global.log_plan_cache", "ERROR 55P02"},
      {"ANALYZE VERBOSE t", "ERROR 0A000"},
      {"ANALYZE t (a, nosuch)", "ERROR 42601"},
      {"ANALYZE nosuch", "ERROR 42601"},
   };
   for (const auto& [statement, answer] : refusals)
      EXPECT_EQ(answerOf(servers->nordadServer().connectionInfo(), {statement}), answer) << statement;
   servers->expectSameAnswers({{"ANALYZE t (a)", "ANALYZE", "SELECT count(*) FROM t"}});
}

// Drivers parse every statement into the unnamed one before they bind it. The same text parsed again is taken again
// while only rows have changed since its compilation, in this session or another; a catalog change committed
// elsewhere, even one of another table, may give its names another meaning, and the text is compiled again (its
// Parse's "query-end" record then carries a compilation time). The row counts are PostgreSQL's.
TEST_F(PlanCacheQueries, TheUnnamedStatementParsedAgainIsCompiledAgainAfterCatalogChangesOnly) {
   const std::string text = "SELECT a FROM reparsed ORDER BY a";
   struct Step {
      enum Kind { Round, Here, Elsewhere } kind;
      std::string sql;  // for Here and Elsewhere
      bool compiled = false;  // for Round: whether the Parse compiles the text
   };
   const std::vector<Step> steps = {
      {Step::Here, "CREATE TABLE reparsed (a integer)"},
      {Step::Here, "INSERT INTO reparsed VALUES (1)"},
      {Step::Round, "", true},
      {Step::Round, ""},
      {Step::Elsewhere, "INSERT INTO reparsed VALUES (2), (3)"},
      {Step::Round, ""},
      {Step::Here, "DELETE FROM reparsed WHERE a = 1"},
      {Step::Round, ""},
      {Step::Elsewhere, "CREATE TABLE unrelated (b integer)"},
      {Step::Round, "", true},
      {Step::Round, ""},
      {Step::Elsewhere, "DROP TABLE unrelated"},
      {Step::Round, "", true},
      {Step::Here, "DROP TABLE reparsed"},
   };
   // What each step answers: its status and, for a round, its rows.
   auto answersOn = [&](const std::string& info) {
      std::vector<std::string> answers;
      PgConnection here(info + " connect_timeout=30");
      PgConnection elsewhere(info + " connect_timeout=30");
      if (PQstatus(here.connection) != CONNECTION_OK || PQstatus(elsewhere.connection) != CONNECTION_OK) return answers;
      for (const Step& step : steps) {
         PgResult result(step.kind == Step::Round
               ? PQexecParams(here.connection, text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)
               : PQexec((step.kind == Step::Here ? here : elsewhere).connection, step.sql.c_str()));
         std::string answer = PQresStatus(PQresultStatus(result.result));
         for (int r = 0; r < PQntuples(result.result); ++r) answer += std::string(" ") + PQgetvalue(result.result, r, 0);
         answers.push_back(answer);
      }
      return answers;
   };
   std::vector<std::string> nordad = answersOn(servers->nordadServer().connectionInfo());
   ASSERT_EQ(nordad.size(), steps.size());
   EXPECT_EQ(nordad, answersOn(servers->postgresServer().connectionInfo()));
   std::vector<bool> expected;
   for (const Step& step : steps)
      if (step.kind == Step::Round) expected.push_back(step.compiled);
   std::vector<bool> compiled;
   for (const auto& record : finishedQueries(text, expected.size(), true))
      compiled.push_back(record->findChild("v").tryFindChild("compilation-time") != nullptr);
   EXPECT_EQ(compiled, expected);
}

}
}
