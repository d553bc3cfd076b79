// Joins of spooling execution over psql on nordad against PostgreSQL 15: every session joins with the spooling hash
// join under a budget of 64 KiB, so the build sides spill to grace partitions, heavily skewed keys make a partition
// that is joined in many passes, and the answers must be PostgreSQL's: inner, outer, semi, anti, mark and single
// joins (EXISTS, NOT EXISTS, IN, NOT IN with NULLs, scalar subqueries and their error for a second row), keys of
// several types, NULL keys, residual conditions and empty sides. An empty build side does not run the probe side at
// all where no output can come of it, and a mark join above such a join still marks its rows; a session's own budget
// is a superuser's to give, keys the session's plans and reaches the join whole, 4 GiB too. Build sides whose rows
// share one hash, by one key or by colliding keys, are joined in passes, through the VM and through machine code.
// After an empty build, IN and NOT IN leave their left operand uncomputed.
#include "test/tools/nordad/CollidingKeys.hpp"
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

struct SpoolingJoinQueries : SharedDifferentialServers<SpoolingJoinQueries> {
   static inline const std::vector<std::string> serverArguments = {"--default-use-spooling-operators=true",
                                                                   "--spooling-operator-default-memory=65536", "--allow-experimental",
                                                                   "--experimental-authorization-support=true"};
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE l (id integer, k integer, s text, n numeric(10,2), d date, b bigint)",
      "INSERT INTO l SELECT g, CASE WHEN g % 97 = 0 THEN NULL ELSE g % 1000 END, 'value ' || (g % 700), (g % 500) / 4.0, "
      "DATE '2020-01-01' + (g % 300), g % 50 FROM generate_series(1, 20000) g",
      "CREATE TABLE r (id integer, k integer, s text, n numeric(12,3), d date, b integer)",
      "INSERT INTO r SELECT g, CASE WHEN g % 89 = 0 THEN NULL ELSE g % 1500 END, 'value ' || (g % 900), (g % 600) / 4.0, "
      "DATE '2020-01-01' + (g % 400), g % 70 FROM generate_series(1, 15000) g",
      // Half the rows share one key.
      "CREATE TABLE sk (k integer, v integer)",
      "INSERT INTO sk SELECT CASE WHEN g % 2 = 0 THEN 7 ELSE g END, g FROM generate_series(1, 3000) g",
      "CREATE TABLE one (id integer, k integer)",
      "INSERT INTO one SELECT g, g FROM generate_series(1, 12000) g",
      "CREATE TABLE nothing (id integer, k integer)",
      "CREATE TABLE hk (k integer)",
      "INSERT INTO hk SELECT g FROM generate_series(1, 100000) g",
      "CREATE TABLE ty (id integer, f double precision, ts timestamp, bo boolean, vc varchar(20), si smallint, c char(6))",
      "INSERT INTO ty SELECT g, (g % 300) / 8.0, TIMESTAMP '2021-03-01 10:00' + (g % 250) * INTERVAL '1 hour', g % 3 = 0, "
      "'value ' || (g % 400), g % 200, 'c' || (g % 90) FROM generate_series(1, 8000) g",
      "CREATE ROLE budgeter",
   };
};

TEST_F(SpoolingJoinQueries, InnerJoinsOnKeysOfEveryType) {
   expectSameAnswers({
      "SELECT count(*), sum(l.id), sum(r.id) FROM l JOIN r ON l.k = r.k",
      "SELECT count(*), min(l.id), max(r.id) FROM l JOIN r ON l.s = r.s",
      // numeric keys of different scales, integer against bigint, dates.
      "SELECT count(*), sum(l.id) FROM l JOIN r ON l.n = r.n",
      "SELECT count(*), sum(r.id) FROM l JOIN r ON l.b = r.b",
      "SELECT count(*), sum(l.id - r.id) FROM l JOIN r ON l.d = r.d AND l.k = r.k",
      "SELECT count(*) FROM l JOIN r ON l.k = r.k AND l.b = r.b",
      // A residual condition over both sides.
      "SELECT count(*), sum(l.id) FROM l JOIN r ON l.k = r.k AND l.id < r.id",
      "SELECT count(*) FROM l a JOIN l b ON a.k = b.k",
      "SELECT count(*) FROM l JOIN r ON l.k IS NOT DISTINCT FROM r.k",
      "SELECT l.id, r.id, l.s, r.s FROM l JOIN r ON l.s = r.s AND l.id = r.id ORDER BY l.id LIMIT 15",
      "SELECT count(*), sum(one.id) FROM one JOIN l ON one.k = l.id",
      // double precision, timestamp, varchar against text, smallint against bigint, char(n), boolean.
      "SELECT count(*), sum(a.id) FROM ty a JOIN ty b ON a.f = b.f",
      "SELECT count(*), sum(b.id) FROM ty a JOIN ty b ON a.ts = b.ts",
      "SELECT count(*), sum(r.id) FROM ty JOIN r ON ty.vc = r.s",
      "SELECT count(*), sum(l.id) FROM ty JOIN l ON ty.si = l.b",
      "SELECT count(*), min(a.c), max(b.c) FROM ty a JOIN ty b ON a.c = b.c",
      "SELECT count(*) FROM ty a JOIN ty b ON a.bo = b.bo AND a.si = b.si",
   });
}

TEST_F(SpoolingJoinQueries, OuterJoinsKeepTheRowsWithoutPartner) {
   expectSameAnswers({
      "SELECT count(*), count(r.id), sum(l.id) FROM l LEFT JOIN r ON l.k = r.k",
      "SELECT count(*), count(l.id), sum(r.id) FROM l RIGHT JOIN r ON l.k = r.k",
      "SELECT count(*), count(l.id), count(r.id) FROM l FULL JOIN r ON l.k = r.k",
      "SELECT count(*), count(l.id), count(r.id) FROM l FULL JOIN r ON l.k = r.k AND l.id % 3 = r.id % 3",
      "SELECT count(*), count(r.id) FROM l LEFT JOIN r ON l.s = r.s AND r.id < 100",
      "SELECT l.id, l.k, r.id FROM l LEFT JOIN r ON l.k = r.k AND r.id > 14000 WHERE l.id < 200 ORDER BY l.id, r.id",
      "SELECT r.id, l.id FROM l RIGHT JOIN r ON l.k = r.k AND l.id < 50 WHERE r.id < 120 ORDER BY r.id, l.id",
      "SELECT count(*), count(x.id) FROM (SELECT * FROM l WHERE id < 0) x RIGHT JOIN r ON x.k = r.k",
      "SELECT count(*), count(n.id) FROM l LEFT JOIN nothing n ON l.k = n.k",
      "SELECT count(*), count(n.id), count(l.id) FROM nothing n FULL JOIN l ON l.k = n.k",
   });
}

TEST_F(SpoolingJoinQueries, SemiAntiAndMarkJoinsOfSubqueries) {
   expectSameAnswers({
      "SELECT count(*), sum(id) FROM l WHERE EXISTS (SELECT 1 FROM r WHERE r.k = l.k)",
      "SELECT count(*), sum(id) FROM l WHERE NOT EXISTS (SELECT 1 FROM r WHERE r.k = l.k)",
      "SELECT count(*), sum(id) FROM r WHERE EXISTS (SELECT 1 FROM l WHERE l.k = r.k AND l.id > r.id)",
      "SELECT count(*), sum(id) FROM r WHERE NOT EXISTS (SELECT 1 FROM l WHERE l.s = r.s)",
      "SELECT count(*) FROM l WHERE k IN (SELECT k FROM r)",
      // A NULL among the subquery's keys makes NOT IN unknown for every other value; a NULL key of its own makes it
      // unknown unless the subquery is empty.
      "SELECT count(*) FROM l WHERE id % 10 = 0 AND k NOT IN (SELECT k FROM r)",
      "SELECT count(*) FROM l WHERE id % 10 = 0 AND k NOT IN (SELECT k FROM r WHERE k IS NOT NULL)",
      "SELECT count(*), count(x), sum(CASE WHEN x THEN 1 ELSE 0 END) FROM (SELECT k NOT IN (SELECT k FROM r WHERE k IS NOT NULL) AS x FROM l) t",
      "SELECT count(*), count(x), sum(CASE WHEN x THEN 1 ELSE 0 END) FROM (SELECT k IN (SELECT k FROM r) AS x FROM l) t",
      "SELECT count(*) FROM l WHERE k NOT IN (SELECT k FROM nothing)",
      "SELECT sum(CASE WHEN k IN (SELECT k FROM r WHERE k < 500) THEN 1 ELSE 0 END) FROM l WHERE id % 10 = 0",
      "SELECT sum(CASE WHEN s IN (SELECT s FROM r WHERE id % 2 = 0) THEN 1 ELSE 0 END), count(*) FROM l WHERE id % 10 = 0",
      "SELECT count(*) FROM l WHERE EXISTS (SELECT 1 FROM nothing WHERE nothing.k = l.k)",
      "SELECT count(*) FROM l WHERE NOT EXISTS (SELECT 1 FROM nothing WHERE nothing.k = l.k)",
   });
}

TEST_F(SpoolingJoinQueries, ScalarSubqueriesAndTheirSecondRow) {
   expectSameAnswers({
      // Few outer rows, since PostgreSQL runs a correlated subquery once per row; the subqueries' tables spill.
      "SELECT sum((SELECT r.id FROM r WHERE r.id = l.id)), count(*) FROM l WHERE l.id % 20 = 0",
      "SELECT sum((SELECT one.k FROM one WHERE one.id = r.id)) FROM r WHERE r.id % 20 = 1",
      "SELECT id, (SELECT r.s FROM r WHERE r.id = l.id + 10000) FROM l WHERE id < 20 OR id > 19990 ORDER BY id",
      "SELECT count((SELECT l.id FROM l WHERE l.id = one.k)) FROM one WHERE one.id % 20 = 2",
      // The second row of a scalar subquery: 21000.
      "SELECT sum((SELECT r.id FROM r WHERE r.k = l.k)) FROM l",
   });
}

TEST_F(SpoolingJoinQueries, SkewedKeysJoinInManyPasses) {
   expectSameAnswers({
      "SELECT count(*), sum(a.v), sum(b.v) FROM sk a JOIN sk b ON a.k = b.k",
      "SELECT count(*), count(b.v) FROM sk a LEFT JOIN sk b ON a.k = b.k AND a.v < b.v",
      "SELECT count(*), count(a.v), count(b.v) FROM sk a FULL JOIN sk b ON a.k = b.k AND a.v + 1 = b.v",
      "SELECT count(*) FROM sk a WHERE EXISTS (SELECT 1 FROM sk b WHERE a.k = b.k AND b.v > a.v)",
      "SELECT count(*) FROM sk a WHERE NOT EXISTS (SELECT 1 FROM sk b WHERE a.k = b.k AND b.v > a.v)",
      "SELECT count(*) FROM one WHERE k IN (SELECT k FROM sk)",
      "SELECT count(*) FROM sk WHERE v IN (SELECT k FROM sk)",
   });
}

TEST_F(SpoolingJoinQueries, JoinsInsideARecursionRunInEveryStep) {
   expectSameAnswers({
      "WITH RECURSIVE t(n, k) AS (SELECT 1, 1 UNION ALL SELECT t.n + 1, one.k FROM t JOIN one ON one.id = t.k + 1 WHERE t.n < 50) "
      "SELECT count(*), sum(k) FROM t",
      "WITH RECURSIVE t(n, k) AS (SELECT 1, 1 UNION ALL SELECT t.n + 1, one.k FROM one JOIN t ON t.k + 1 = one.id WHERE t.n < 50) "
      "SELECT count(*), sum(k) FROM t",
      "WITH RECURSIVE t(n, k) AS (SELECT 1, 1 UNION ALL SELECT t.n + 1, t.k * 2 FROM t WHERE EXISTS (SELECT 1 FROM one WHERE one.id = t.k * 3) "
      "AND t.n < 30) SELECT count(*), sum(k) FROM t",
   });
}

// Queries whose probe side fails on its first row (the estimate of the failing condition keeps the empty table on
// the build side): the join's answer shows whether the probe side was read.
TEST_F(SpoolingJoinQueries, AnEmptyBuildSideSkipsTheProbeSideUnlessItsRowsAreKept) {
   expectAnswers({
      {"SELECT count(*) FROM nothing n JOIN l ON n.k = l.k WHERE l.k / (l.id - l.id) < 5", "0\n"},
      {"SELECT count(*), max(l.s) FROM nothing n LEFT JOIN l ON n.k = l.k AND l.k / (l.id - l.id) < 5", "0|\n"},
      {"SELECT n.id, count(*) FROM nothing n JOIN l ON n.k = l.k WHERE l.k / (l.id - l.id) < 5 GROUP BY n.id", ""},
      {"SELECT count(*), sum(y.x) FROM nothing n JOIN (SELECT k, k / (id - id) AS x FROM l) y ON n.k = y.k", "0|\n"},
      {"SELECT count(*) FROM l WHERE EXISTS (SELECT 1 FROM nothing n WHERE n.k = l.k) AND l.k / (l.id - l.id) < 5", "0\n"},
   });
   // A right or full join produces every probe row, so its probe side runs and fails.
   expectSameAnswers({
      "SELECT count(*) FROM nothing n RIGHT JOIN l ON n.k = l.k WHERE l.k / (l.id - l.id) < 5",
      "SELECT count(*) FROM nothing n FULL JOIN l ON n.k = l.k WHERE l.k / (l.id - l.id) < 5",
   });
}

// The left operand of IN and NOT IN over a subquery without rows is not computed, so one that overflows raises
// nothing, while a subquery with rows and an outer join compute it and fail, as in PostgreSQL.
TEST_F(SpoolingJoinQueries, KeysThatCanRaiseAreNotComputedAfterAnEmptyBuild) {
   expectSameAnswers({
      "SELECT l.id, (l.b * 9223372036854775807) IN (SELECT n.k FROM nothing n), (l.b * 9223372036854775807) NOT IN (SELECT n.k FROM nothing n) "
      "FROM l WHERE l.id < 4 ORDER BY 1",
      "SELECT count(*) FROM l WHERE l.b * 9223372036854775807 NOT IN (SELECT n.k FROM nothing n)",
      "SELECT count(*) FROM l WHERE l.b * 9223372036854775807 IN (SELECT n.k FROM nothing n)",
      "SELECT count(*) FROM l WHERE l.b * 9223372036854775807 NOT IN (SELECT r.k FROM r WHERE r.id < 0)",
      "SELECT count(*) FROM l WHERE l.b * 9223372036854775807 NOT IN (SELECT r.k FROM r)",
      "SELECT count(*) FROM nothing n RIGHT JOIN l ON n.k = l.b * 9223372036854775807",
   });
}

// A mark join whose right side holds a join with an empty build side, which skips the right side's scan, still
// marks every left row: IN and EXISTS false, NOT IN true, also where the inner level of a subquery two levels deep
// reads the row.
TEST_F(SpoolingJoinQueries, MarkJoinsKeepTheirRowsWhenTheirRightSideIsSkipped) {
   expectSameAnswers({
      "SELECT l.id, l.k IN (SELECT r.k FROM r JOIN nothing n ON r.k = n.k) FROM l WHERE l.id < 4 ORDER BY 1",
      "SELECT l.id, EXISTS (SELECT 1 FROM r JOIN nothing n ON r.k = n.k WHERE r.id = l.k) FROM l WHERE l.id < 4 ORDER BY 1",
      "SELECT l.id, l.k NOT IN (SELECT r.k FROM r WHERE r.id IN (SELECT n.id FROM nothing n)) FROM l WHERE l.id < 4 ORDER BY 1",
      "SELECT l.id, EXISTS (SELECT 1 FROM r WHERE r.id > 100000 AND r.k IN (SELECT o.k FROM one o WHERE o.id = l.k)) FROM l WHERE l.id < 6 ORDER BY 1",
      "SELECT l.id, l.k NOT IN (SELECT r.k FROM r JOIN nothing n ON r.k = n.k WHERE r.id > l.id) FROM l WHERE l.id < 4 ORDER BY 1",
   });
}

// A key that is also a column handed on is stored once, as the key, and still reaches the output: NULL-padded
// sides, strings, and keys of another type than the key's, which are stored beside it.
TEST_F(SpoolingJoinQueries, KeysThatAreAlsoOutputColumnsKeepTheirValues) {
   expectSameAnswers({
      "SELECT count(*), sum(l.k), sum(r.k), count(l.k), count(r.k) FROM l FULL JOIN r ON l.k = r.k",
      "SELECT l.id, l.k, r.k, r.id FROM l LEFT JOIN r ON l.k = r.k AND r.id > 14000 WHERE l.id < 120 ORDER BY 1, 4",
      "SELECT r.id, l.s, r.s FROM l RIGHT JOIN r ON l.s = r.s AND l.id < 30 WHERE r.id < 60 ORDER BY 1, 2",
      "SELECT count(*), sum(l.b), sum(r.b), min(l.n), max(r.n) FROM l JOIN r ON l.b = r.b AND l.n = r.n",
      "SELECT count(*), sum(k), max(s) FROM l WHERE EXISTS (SELECT 1 FROM r WHERE r.k = l.k AND r.s = l.s)",
      "SELECT count(*), sum(k) FROM r WHERE NOT EXISTS (SELECT 1 FROM l WHERE l.k = r.k)",
      "SELECT id, k, (SELECT r.k FROM r WHERE r.id = l.id + 10000) FROM l WHERE id < 15 OR id > 19995 ORDER BY id",
      "SELECT a.k, b.k, count(*) FROM sk a JOIN sk b ON a.k = b.k GROUP BY a.k, b.k ORDER BY 3 DESC, 1 LIMIT 3",
   });
}

// A budget that no row of the join fits: the build side's rows are thousands of bytes long.
const std::string wideJoin =
   "SELECT count(*), max(length(x.s)) FROM (SELECT id, repeat(s, 400) AS s FROM l WHERE id <= 50) x JOIN r ON x.id = r.id";

TEST_F(SpoolingJoinQueries, OnlyASuperuserGivesTheSessionABudgetOfItsOwn) {
   const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"SET ROLE budgeter", "SET spooling_operator_default_memory = '1k'"}, "ERROR 42501"},
      {{"SET ROLE budgeter", "RESET spooling_operator_default_memory"}, "ERROR 42501"},
      {{"SET ROLE budgeter", "SHOW spooling_operator_default_memory"}, "64k\n"},
      // The refusal is of the role the session acts as, not of its login.
      {{"SET ROLE budgeter", "RESET ROLE", "SET spooling_operator_default_memory = '1k'", "SHOW spooling_operator_default_memory"}, "1024\n"},
      {{"SET spooling_operator_default_memory = 'lots'"}, "ERROR 22023"},
   };
   for (const auto& [statements, answer] : cases) EXPECT_EQ(answerOf(nordad->connectionInfo(), statements), answer) << statements.back();
}

TEST_F(SpoolingJoinQueries, SessionsWithOtherBudgetsDoNotShareTheirPlans) {
   const std::string answer = answerOf(postgres->connectionInfo(), {wideJoin});
   ASSERT_EQ(answer, "50|3200\n");
   // The default budget's plan is cached first; the small budget's session compiles its own and fails; the
   // default's session still finds its own plan.
   EXPECT_EQ(answerOf(nordad->connectionInfo(), {wideJoin}), answer);
   EXPECT_EQ(answerOf(nordad->connectionInfo(), {"SET spooling_operator_default_memory = '1k'", wideJoin}), "ERROR 54S01");
   EXPECT_EQ(answerOf(nordad->connectionInfo(), {wideJoin}), answer);
   EXPECT_EQ(answerOf(nordad->connectionInfo(), {"SET spooling_operator_default_memory = '1k'", wideJoin}), "ERROR 54S01");
}

// A budget passes to the join whole: one of 4 GiB, which a 32-bit budget would read as none, joins in memory, one of
// 1 MiB spills the build side of 100000 rows; both find every partner.
TEST_F(SpoolingJoinQueries, BudgetsFromOneMebibyteToFourGibibytesJoinEveryRow) {
   const std::string selfJoin = "SELECT count(*), sum(a.k) FROM hk a JOIN hk b ON a.k = b.k";
   const std::string answer = answerOf(postgres->connectionInfo(), {selfJoin});
   ASSERT_EQ(answer, "100000|5000050000\n");
   for (const char* budget : {"1m", "4g"}) {
      const std::string set = std::string("SET spooling_operator_default_memory = '") + budget + "'";
      EXPECT_EQ(answerOf(nordad->connectionInfo(), {set, selfJoin}), answer) << budget;
   }
}

// ub: 50000 rows of one key beside 300 of others and NULL keys, the build side of its joins with ua (one row
// per key); cb: 3000 distinct keys of one hash, two rows each, the build side of its joins with ca, which holds
// half of those keys among 60000 others. Under the budget of 64 KiB the one-hash partitions take many passes.
const std::vector<std::string> oneHashSchema = {
   "CREATE TABLE ua (k integer, v integer)",
   "INSERT INTO ua SELECT g, g FROM generate_series(1, 100000) g",
   "INSERT INTO ua SELECT NULL, g FROM generate_series(1, 20) g",
   "CREATE TABLE ub (k integer, w integer)",
   "INSERT INTO ub SELECT 7, g FROM generate_series(1, 50000) g",
   "INSERT INTO ub SELECT 3 * g, g FROM generate_series(1, 300) g",
   "INSERT INTO ub SELECT NULL, g FROM generate_series(1, 20) g",
   "CREATE TABLE hq (q integer, k bigint)",
   "INSERT INTO hq VALUES " + collidingKeyRows(3000),
   "CREATE TABLE cb (k bigint, w integer)",
   "INSERT INTO cb SELECT k, q * 10 + i FROM hq, generate_series(1, 2) i",
   "INSERT INTO cb SELECT NULL, i FROM generate_series(1, 20) i",
   "CREATE TABLE ca (k bigint, v integer)",
   "INSERT INTO ca SELECT k, q FROM hq WHERE q % 2 = 0",
   "INSERT INTO ca SELECT g, g FROM generate_series(1, 60000) g",
   "INSERT INTO ca SELECT NULL, g FROM generate_series(1, 10) g",
};

// Residual conditions leave build rows without partner in every pass and probe rows matched in some passes only.
const std::vector<std::string> oneHashQueries = {
   "SELECT count(*), sum(ua.v) FROM ua JOIN ub ON ua.k = ub.k",
   "SELECT count(*), sum(ub.w), count(ua.v) FROM ua RIGHT JOIN ub ON ua.k = ub.k AND ub.w % 3 <> 0",
   "SELECT count(*), sum(ua.v), count(ub.w) FROM ua LEFT JOIN ub ON ua.k = ub.k AND ub.w % 3 <> 0",
   "SELECT count(*), count(ua.v), count(ub.w) FROM ua FULL JOIN ub ON ua.k = ub.k AND ub.w % 3 <> 0",
   "SELECT count(*), sum(w) FROM ub WHERE EXISTS (SELECT 1 FROM ua WHERE ua.k = ub.k AND ua.v + ub.w > 100)",
   "SELECT count(*), sum(w) FROM ub WHERE NOT EXISTS (SELECT 1 FROM ua WHERE ua.k = ub.k AND ua.v + ub.w > 100)",
   // The probe row of the one key finds its partner in the last pass only.
   "SELECT count(*), sum(v) FROM ua WHERE EXISTS (SELECT 1 FROM ub WHERE ua.k = ub.k AND ub.w > 49990)",
   "SELECT count(*), sum(v) FROM ua WHERE NOT EXISTS (SELECT 1 FROM ub WHERE ua.k = ub.k AND ub.w > 49990)",
   // Marks of the probe rows, and of the build rows where the filter makes ua the smaller side.
   "SELECT sum(CASE WHEN k IN (SELECT k FROM ub WHERE w % 2 = 0) THEN 1 ELSE 0 END), count(*) FROM ua",
   "SELECT sum(CASE WHEN k IN (SELECT k FROM ub WHERE w % 2 = 0) THEN 1 ELSE 0 END), count(*) FROM ua WHERE v % 7 = 0",
   "SELECT sum((SELECT max(ub.w) FROM ub WHERE ub.k = ua.k)), count(*) FROM ua WHERE ua.v % 500 = 7",
   "SELECT count(*), sum(cb.w), sum(ca.v) FROM ca JOIN cb ON ca.k = cb.k",
   "SELECT count(*), count(ca.v), sum(cb.w) FROM ca RIGHT JOIN cb ON ca.k = cb.k AND cb.w % 10 = 1",
   "SELECT count(*), count(ca.v), count(cb.w) FROM ca FULL JOIN cb ON ca.k = cb.k AND cb.w % 10 = 1",
   "SELECT count(*), sum(w) FROM cb WHERE NOT EXISTS (SELECT 1 FROM ca WHERE ca.k = cb.k)",
   "SELECT count(*), sum(v) FROM ca WHERE EXISTS (SELECT 1 FROM cb WHERE ca.k = cb.k AND cb.w % 10 = 2)",
   "SELECT count(*), sum(v) FROM ca WHERE NOT EXISTS (SELECT 1 FROM cb WHERE ca.k = cb.k AND cb.w % 10 = 2)",
   "SELECT sum((SELECT cb.w FROM cb WHERE cb.k = ca.k AND cb.w % 10 = 1)) FROM ca WHERE ca.v % 50 = 0",
   // Two rows of cb for one row of ca: 21000.
   "SELECT sum((SELECT cb.w FROM cb WHERE cb.k = ca.k)) FROM ca WHERE ca.v % 50 = 0",
};

const std::vector<std::string> oneHashArguments = {"--default-use-spooling-operators=true", "--spooling-operator-default-memory=65536"};

struct SpoolingJoinsOfOneHash : SharedDifferentialServers<SpoolingJoinsOfOneHash> {
   static inline const std::vector<std::string> serverArguments = oneHashArguments;
   static inline const std::vector<std::string> schema = oneHashSchema;
};

struct SpoolingJoinsOfOneHashInMachineCode : SharedDifferentialServers<SpoolingJoinsOfOneHashInMachineCode> {
   static inline const std::vector<std::string> serverArguments = [] {
      std::vector<std::string> arguments = oneHashArguments;
      arguments.push_back("--initial-compilation-mode=o");
      return arguments;
   }();
   static inline const std::vector<std::string> schema = oneHashSchema;
};

TEST_F(SpoolingJoinsOfOneHash, BuildSidesOfOneHashJoinInPasses) { expectSameAnswers(oneHashQueries); }

TEST_F(SpoolingJoinsOfOneHashInMachineCode, BuildSidesOfOneHashJoinInPasses) { expectSameAnswers(oneHashQueries); }

}
}
