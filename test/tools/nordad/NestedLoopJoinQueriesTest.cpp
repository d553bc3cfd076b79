// Joins run as blockwise nested-loop joins, on a server whose sessions use the spooling operators, answer as
// PostgreSQL 15 does: joins on inequalities and cross joins of every outer kind (full joins, which PostgreSQL
// refuses on such conditions, as their equivalents), with NULLs and empty sides, EXISTS,
// NOT EXISTS, IN and NOT IN with inequality correlations, quantified comparisons, scalar subqueries (one with a
// second row, refused alike), a LIMIT that ends the join early, and a probe side large enough to be scanned in
// parallel. A second server keeps only 16 KiB per join, so that the left sides of the larger tables move to a
// temporary segment and the right tuples are joined in many blocks; there a tuple larger than a page or the whole
// block is refused with 54S01, as the join works within its budget.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> joinSchema = {
   "CREATE TABLE a (x integer, y integer)",
   "INSERT INTO a VALUES (1, 10), (2, 20), (2, 21), (3, 30), (NULL, 40)",
   "CREATE TABLE b (x integer, z integer)",
   "INSERT INTO b VALUES (1, 100), (2, 200), (3, 300), (3, 301), (NULL, 400)",
   "CREATE TABLE e (x integer, z integer)",
   // Strings longer than the inline form are stored with their tuples.
   "CREATE TABLE big1 (k integer, v integer, s varchar(60))",
   "INSERT INTO big1 SELECT g % 97, g, repeat('x', g % 30) || g FROM generate_series(1, 3000) g",
   "CREATE TABLE big2 (k integer, v integer, s varchar(60))",
   "INSERT INTO big2 SELECT g % 89, g * 2, repeat('y', g % 20) || g FROM generate_series(1, 1500) g",
   "INSERT INTO big2 VALUES (NULL, NULL, NULL)",
   // One tuple larger than the smaller server's whole memory block.
   "CREATE TABLE wide (v integer, s text)",
   "INSERT INTO wide SELECT g, CASE WHEN g = 700 THEN repeat('z', 20000) ELSE 'w' || g END FROM generate_series(1, 1500) g",
   "CREATE TABLE huge (k integer)",
   "INSERT INTO huge SELECT g FROM generate_series(1, 150000) g",
};

const std::vector<std::string> smallQueries = {
   "SELECT a.x, a.y, b.x, b.z FROM a JOIN b ON a.x < b.x ORDER BY 1, 2, 3, 4",
   "SELECT a.x, a.y, b.x, b.z FROM a LEFT JOIN b ON a.x < b.x ORDER BY 1, 2, 3, 4",
   "SELECT a.x, a.y, b.x, b.z FROM a RIGHT JOIN b ON a.x < b.x ORDER BY 1, 2, 3, 4",
   "SELECT a.x, a.y, b.x, b.z FROM a LEFT JOIN b ON a.x < b.x AND b.z > 300 ORDER BY 1, 2, 3, 4",
   "SELECT a.x, a.y, b.x, b.z FROM a JOIN b ON a.x <> b.x OR a.y IS NULL OR b.z = 400 ORDER BY 1, 2, 3, 4",
   "SELECT a.y, b.z FROM a, b WHERE a.y * 10 BETWEEN b.z - 5 AND b.z + 5 ORDER BY 1, 2",
   "SELECT count(*), sum(a.y + b.z) FROM a CROSS JOIN b",
   // Empty sides.
   "SELECT a.x, a.y, e.x, e.z FROM a JOIN e ON a.x < e.x ORDER BY 1, 2",
   "SELECT a.x, a.y, e.x, e.z FROM a LEFT JOIN e ON a.x < e.x ORDER BY 1, 2",
   "SELECT e.x, e.z, a.x, a.y FROM e RIGHT JOIN a ON e.x < a.x ORDER BY 3, 4",
   "SELECT count(*) FROM a CROSS JOIN e",
   // Subqueries correlated by inequalities.
   "SELECT * FROM a WHERE EXISTS (SELECT 1 FROM b WHERE b.x > a.x) ORDER BY 1, 2",
   "SELECT * FROM a WHERE NOT EXISTS (SELECT 1 FROM b WHERE b.x > a.x) ORDER BY 1, 2",
   "SELECT * FROM b WHERE EXISTS (SELECT 1 FROM a WHERE a.x < b.x AND a.y > 15) ORDER BY 1, 2",
   "SELECT * FROM b WHERE NOT EXISTS (SELECT 1 FROM e WHERE e.x < b.x) ORDER BY 1, 2",
   "SELECT * FROM a WHERE a.x IN (SELECT b.x FROM b WHERE b.z > a.y * 10) ORDER BY 1, 2",
   "SELECT * FROM a WHERE a.x NOT IN (SELECT b.x FROM b WHERE b.z > a.y * 10) ORDER BY 1, 2",
   "SELECT a.x, a.y, a.x IN (SELECT b.x FROM b WHERE b.z < a.y * 10) FROM a ORDER BY 1, 2",
   "SELECT x, x < ANY (SELECT x FROM b), x >= ALL (SELECT x FROM b WHERE x IS NOT NULL), x > ALL (SELECT x FROM b) FROM a ORDER BY 1",
   "SELECT x, x IN (SELECT x FROM b), x NOT IN (SELECT x FROM b), x IN (SELECT x FROM e), x NOT IN (SELECT x FROM e) FROM a ORDER BY 1",
   "SELECT a.x, (SELECT max(b.z) FROM b WHERE b.x < a.x) FROM a ORDER BY 1",
   "SELECT a.x, (SELECT b.z FROM b WHERE b.x > a.x AND b.z < 300) FROM a ORDER BY 1",
   "SELECT a.x, (SELECT b.z FROM b WHERE b.x > a.x) FROM a ORDER BY 1",
   // A probe side above the row estimate at which scans run in parallel.
   "SELECT count(*), sum(h.k) FROM huge h JOIN a ON h.k < a.x * 3",
   "SELECT count(*) FROM huge h WHERE EXISTS (SELECT 1 FROM b WHERE b.z > h.k)",
   "SELECT count(*) FROM huge h WHERE NOT EXISTS (SELECT 1 FROM b WHERE b.z > h.k)",
};

const std::vector<std::string> largeQueries = {
   "SELECT count(*), sum(b1.v - b2.v) FROM big1 b1 JOIN big2 b2 ON b1.v < b2.v AND b1.v > b2.v - 50",
   "SELECT count(*), count(b2.v) FROM big1 b1 LEFT JOIN big2 b2 ON b1.v < b2.v AND b1.v > b2.v - 5",
   "SELECT count(*), count(b1.v), count(b2.v) FROM big1 b1 RIGHT JOIN big2 b2 ON b1.v < b2.v AND b1.v > b2.v - 5",
   "SELECT count(*) FROM big1 b1 WHERE EXISTS (SELECT 1 FROM big2 b2 WHERE b2.v > b1.v + 2990)",
   "SELECT count(*) FROM big1 b1 WHERE NOT EXISTS (SELECT 1 FROM big2 b2 WHERE b2.v < b1.v)",
   "SELECT count(*) FROM big2 b2 WHERE EXISTS (SELECT 1 FROM big1 b1 WHERE b1.v > b2.v)",
   "SELECT count(*) FROM big1 b1 WHERE b1.k NOT IN (SELECT k FROM big2 b2 WHERE b2.v < b1.v)",
   "SELECT b1.k % 7, b1.k IN (SELECT k FROM big2 b2 WHERE b2.v < b1.v) AS m, count(*) FROM big1 b1 GROUP BY 1, 2 ORDER BY 1, 2",
   "SELECT max(length(b1.s || b2.s)), count(*), min(b1.s || b2.s) FROM big1 b1 JOIN big2 b2 ON b1.s < b2.s AND b1.v = b2.v + 1",
   "SELECT b1.v, (SELECT max(b2.v) FROM big2 b2 WHERE b2.v < b1.v) FROM big1 b1 WHERE b1.v % 500 = 0 ORDER BY 1",
   // The consumer ends the pipeline after a few joined rows.
   "SELECT count(*) FROM (SELECT b1.v FROM big1 b1 JOIN big2 b2 ON b1.v < b2.v LIMIT 7) s",
};

// PostgreSQL refuses a full join on a condition it can neither merge nor hash (0A000); each of these answers as
// PostgreSQL answers the same join written as a left join and the right tuples without a partner.
const std::vector<std::pair<std::string, std::string>> fullJoins = {
   {"SELECT a.x, a.y, b.x, b.z FROM a FULL JOIN b ON a.x < b.x ORDER BY 1, 2, 3, 4",
    "SELECT a.x, a.y, b.x, b.z FROM a LEFT JOIN b ON a.x < b.x UNION ALL "
    "SELECT NULL::integer, NULL::integer, b.x, b.z FROM b WHERE NOT EXISTS (SELECT 1 FROM a WHERE a.x < b.x) ORDER BY 1, 2, 3, 4"},
   {"SELECT a.x, a.y, b.x, b.z FROM a FULL JOIN b ON a.x > b.x + 10 ORDER BY 1, 2, 3, 4",
    "SELECT a.x, a.y, b.x, b.z FROM a LEFT JOIN b ON a.x > b.x + 10 UNION ALL "
    "SELECT NULL::integer, NULL::integer, b.x, b.z FROM b WHERE NOT EXISTS (SELECT 1 FROM a WHERE a.x > b.x + 10) ORDER BY 1, 2, 3, 4"},
   {"SELECT a.x, a.y, e.x, e.z FROM a FULL JOIN e ON a.x < e.x ORDER BY 1, 2",
    "SELECT a.x, a.y, e.x, e.z FROM a LEFT JOIN e ON a.x < e.x ORDER BY 1, 2"},
   {"SELECT e.x, e.z, a.x, a.y FROM e FULL JOIN a ON e.x < a.x ORDER BY 3, 4",
    "SELECT e.x, e.z, a.x, a.y FROM e RIGHT JOIN a ON e.x < a.x ORDER BY 3, 4"},
   {"SELECT count(*), count(b1.v), count(b2.v) FROM big1 b1 FULL JOIN big2 b2 ON b1.v < b2.v AND b1.v > b2.v - 5",
    "SELECT count(*), count(v1), count(v2) FROM (SELECT b1.v AS v1, b2.v AS v2 FROM big1 b1 LEFT JOIN big2 b2 ON b1.v < b2.v AND "
    "b1.v > b2.v - 5 UNION ALL SELECT NULL, b2.v FROM big2 b2 WHERE NOT EXISTS (SELECT 1 FROM big1 b1 WHERE b1.v < b2.v AND "
    "b1.v > b2.v - 5)) f"},
   {"SELECT count(*), count(b1.v), count(b2.v) FROM big2 b2 FULL JOIN big1 b1 ON b1.v > b2.v + 2900",
    "SELECT count(*), count(v1), count(v2) FROM (SELECT b1.v AS v1, b2.v AS v2 FROM big2 b2 LEFT JOIN big1 b1 ON b1.v > b2.v + 2900 "
    "UNION ALL SELECT b1.v, NULL FROM big1 b1 WHERE NOT EXISTS (SELECT 1 FROM big2 b2 WHERE b1.v > b2.v + 2900)) f"},
};

// A stored tuple that neither the memory block nor a page of the temporary segment can hold.
const std::string wideJoin = "SELECT count(*), max(length(w.s)) FROM big1 b1 JOIN wide w ON b1.v < w.v AND b1.s < w.s";

// Queries whose plans join on no equality.
const std::vector<std::string> nestedLoopPlans = {
   "SELECT a.x, b.x FROM a JOIN b ON a.x < b.x",
   "SELECT a.x, b.x FROM a FULL JOIN b ON a.x < b.x",
   "SELECT * FROM a WHERE NOT EXISTS (SELECT 1 FROM b WHERE b.x > a.x)",
};

struct NestedLoopJoinQueries : SharedDifferentialServers<NestedLoopJoinQueries> {
   static inline const std::vector<std::string> serverArguments = {"--default-use-spooling-operators=true"};
   static inline const std::vector<std::string> schema = joinSchema;
};

struct SpooledNestedLoopJoinQueries : SharedDifferentialServers<SpooledNestedLoopJoinQueries> {
   static inline const std::vector<std::string> serverArguments = {"--default-use-spooling-operators=true",
                                                                   "--spooling-operator-default-memory=16384"};
   static inline const std::vector<std::string> schema = joinSchema;
};

TEST_F(NestedLoopJoinQueries, AnswerAsPostgres) {
   expectSameAnswers(smallQueries);
   expectSameAnswers(largeQueries);
   expectSameAnswers({wideJoin});
}

TEST_F(NestedLoopJoinQueries, FullJoinsOnInequalitiesAnswerAsTheirEquivalents) {
   for (const auto& [query, equivalent] : fullJoins)
      EXPECT_EQ(answerOf(nordad->connectionInfo(), {query}), answerOf(postgres->connectionInfo(), {equivalent})) << query;
}

TEST_F(NestedLoopJoinQueries, PlansNameTheNestedLoopMethod) {
   for (const std::string& query : nestedLoopPlans)
      EXPECT_NE(answerOf(nordad->connectionInfo(), {"EXPLAIN VERBOSE " + query}).find("\"method\": \"bnl\""), std::string::npos) << query;
}

TEST_F(SpooledNestedLoopJoinQueries, AnswerAsPostgres) {
   expectSameAnswers(largeQueries);
   expectSameAnswers(smallQueries);
   for (const auto& [query, equivalent] : fullJoins)
      EXPECT_EQ(answerOf(nordad->connectionInfo(), {query}), answerOf(postgres->connectionInfo(), {equivalent})) << query;
}

TEST_F(SpooledNestedLoopJoinQueries, ATupleLargerThanTheMemoryBlockIsRefused) {
   expectAnswers({{wideJoin, "ERROR 54S01"}});
}

}
}
