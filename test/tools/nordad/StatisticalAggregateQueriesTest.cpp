// Sums, means and variances of doubles, and the defaults of lag and lead, against PostgreSQL 15 on the VM, as machine
// code and with the spooling operators: a sum of finite doubles beyond the range raises 22003 (infinite values among
// them keep their infinite sum); variances keep the squared deviations from the running mean, so a lone huge value
// deviates by 0, two huge equal values too, a lone infinity by NaN, deviations beyond the range raise 22003, the last
// digits of values read in order are PostgreSQL's, also where the spooling operators add them to their groups one at a
// time, and states merged from parallel scans meet its answer to three decimals; covariances and correlations of one
// pair, of pairs with a NULL on either side, of equal values, with NaN or an infinity are exact, those read in order
// or a row at a time are exact also where x and y differ in magnitude (near 1e10 beside near 1e-6, ±1e150 beside
// 1e-150), over frames and in groups of one row, and those of a parallel scan meet its answer to nine and twelve
// decimals; a quoted default of lag and lead reads as a value of the function's value.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

// g 1 sums beyond the range, 2 is one huge value, 3 deviates beyond the range, 4 has digits that the sums of
// squares would round otherwise, 5 holds an infinity, 6 two equal values whose squares are beyond the range,
// 7 only NULL. many has 120000 rows, enough for a parallel scan.
const std::vector<std::string> statisticsSchema = {
   "CREATE TABLE m (g integer, k integer, d double precision, t date, s timestamp)",
   "INSERT INTO m VALUES (1, 1, 1e308, '2020-01-01', '2020-01-01 10:00'), (1, 2, 1e308, NULL, NULL), (2, 3, -1e308, '2021-02-03', NULL), "
   "(3, 4, 1e200, NULL, '2000-01-01'), (3, 5, -1e200, '1999-01-01', '2001-01-01 01:01'), (4, 6, 0.1, NULL, NULL), (4, 7, 0.2, '2000-02-29', NULL), "
   "(4, 8, 0.3, NULL, NULL), (4, 9, 0.7, NULL, NULL), (5, 10, 'Infinity', NULL, NULL), (5, 11, 1, NULL, NULL), (6, 12, 1e155, NULL, NULL), "
   "(6, 13, 1e155, NULL, NULL), (7, 14, NULL, NULL, NULL)",
   "CREATE TABLE many AS SELECT i AS k, i % 7 AS g, i::double precision / 7 AS d FROM generate_series(1, 120000) i",
   // Pairs: g 1 one pair, 2 NULLs on either side, 3 equal values, 4 and 9 values far from zero whose products
   // would cancel every digit, 5 NaN, 6 and 10 infinities, 7 no whole pair, 8 fractions.
   "CREATE TABLE pairs (g integer, k integer, x double precision, y double precision)",
   "INSERT INTO pairs VALUES (1, 1, 1, 2), (2, 2, 1, NULL), (2, 3, NULL, 2), (2, 4, 3, 4), (2, 5, 5, 7), (3, 6, 5, 5), (3, 7, 5, 5), (3, 8, 5, 5), "
   "(4, 9, 1e9 + 1, 1e9 + 2), (4, 10, 1e9 + 2, 1e9 + 4), (4, 11, 1e9 + 3, 1e9 + 7), (5, 12, 'NaN', 1), (5, 13, 2, 3), (6, 14, 'Infinity', 1), "
   "(6, 15, 1, 2), (7, 16, NULL, 1), (7, 17, 2, NULL), (8, 18, 0.1, 0.7), (8, 19, 0.2, 0.3), (8, 20, 0.3, 0.1), (8, 21, 0.7, 0.2), "
   "(9, 22, -1e12, 3e12), (9, 23, -1e12 + 5, 3e12 - 10), (9, 24, -1e12 + 6, 3e12 - 11), (9, 25, -1e12 + 9, 3e12 - 19), (10, 26, 2, 'Infinity'), "
   "(10, 27, 3, '-Infinity')",
   // Pairs whose moments differ in magnitude: g 1 x near 1e10 beside y near 1e-6, 2 x of ±1e150 beside y of 1e-150,
   // 3 fractions whose last digits the update decides, 4 NULLs on either side, 5 one whole pair, 6 a constant x,
   // 7 a constant y, 8 integers.
   "CREATE TABLE spread (g integer, k integer, x double precision, y double precision)",
   "INSERT INTO spread VALUES (1, 1, 1e10 + 1, 1e-6), (1, 2, 1e10 + 2, 4e-6), (1, 3, 1e10 + 3, 2e-6), (2, 4, 1e150, 1e-150), "
   "(2, 5, -1e150, 2e-150), (3, 6, 1.5, 2.25), (3, 7, 3.75, 1.125), (3, 8, 0.5, 7.5), (3, 9, 9.25, 3.0), (4, 10, NULL, 1), (4, 11, 1, 2), "
   "(4, 12, 2, 5), (4, 13, 4, NULL), (4, 14, 7, 1.5), (5, 15, 3, NULL), (5, 16, 2.5, 4), (5, 17, NULL, NULL), (6, 18, 3, 1), (6, 19, 3, 2), "
   "(6, 20, 3, 7), (7, 21, 1, 5), (7, 22, 4, 5), (8, 23, 1, 2), (8, 24, 2, 4), (8, 25, 3, 7)",
};

// Answers that do not depend on the order in which states merge.
const std::vector<std::string> statisticsQueries = {
   // Overflowing sums, grouped or not, as aggregates and over windows.
   "SELECT sum(d) FROM m WHERE g = 1",
   "SELECT avg(d) FROM m WHERE g = 1",
   "SELECT g, sum(d) FROM m GROUP BY g ORDER BY g",
   "SELECT k, sum(d) OVER (ORDER BY k) FROM m WHERE g <= 2 ORDER BY k",
   "SELECT sum(d), avg(d) FROM m WHERE g = 5",
   "SELECT sum(d) FROM m WHERE g IN (2, 4, 6)",
   // Variances of one value, of huge values and of an infinity; those of many rows to three decimals.
   "SELECT g, var_pop(d), var_samp(d), stddev_pop(d), stddev(d), count(d) FROM m WHERE g IN (2, 5, 6, 7) GROUP BY g ORDER BY g",
   "SELECT var_pop(d) FROM m WHERE g = 2",
   // One value or equal values known as such: 0, NaN for an infinity or NaN.
   "SELECT var_pop(x), var_samp(x), stddev_pop(x) FROM (VALUES ('Infinity'::double precision)) v(x)",
   "SELECT var_pop(x), stddev_pop(x) FROM (VALUES ('NaN'::double precision)) v(x)",
   "SELECT d, var_pop(d), var_samp(d), stddev_pop(d) FROM m WHERE g IN (4, 5, 6, 7) GROUP BY d ORDER BY d",
   "SELECT variance(d) FROM m WHERE g = 3",
   "SELECT g, stddev_pop(d) FROM m WHERE g <> 1 GROUP BY g ORDER BY g",
   "SELECT variance(d)::numeric(18, 3), stddev_pop(d)::numeric(18, 3), var_pop(d * 3)::numeric(18, 3) FROM many",
   "SELECT g, variance(d)::numeric(18, 3), stddev_pop(d)::numeric(18, 3) FROM many GROUP BY g ORDER BY g",
   // Paired statistics whose answers are exact: NULL for too few pairs, 0 for one pair or equal values, NaN
   // beside NaN or an infinity; and a deviation beyond the range.
   "SELECT g, corr(x, y), covar_pop(x, y), covar_samp(x, y), count(x + y) FROM pairs WHERE g IN (1, 2, 3, 5, 6, 7, 10) GROUP BY g ORDER BY g",
   "SELECT corr(x, y), covar_pop(x, y), covar_samp(x, y) FROM pairs WHERE false",
   "SELECT covar_pop(x, y) FROM (VALUES (1e308::double precision, 1e308::double precision), (-1e308, -1e308)) v(x, y)",
   // The others to twelve decimals (correlations) and nine (covariances), grouped and over a parallel scan.
   "SELECT g, corr(x, y)::numeric(18, 12), covar_pop(x, y)::numeric(18, 9), covar_samp(y, x)::numeric(18, 9) FROM pairs "
   "WHERE g IN (1, 2, 3, 7, 8) GROUP BY g ORDER BY g",
   "SELECT corr(y, x)::numeric(18, 12), covar_pop(x, y)::numeric(18, 9), covar_samp(x, y)::numeric(18, 9) FROM pairs WHERE g IN (2, 8)",
   "SELECT corr(k, g)::numeric(18, 12), covar_pop(g, k)::numeric(18, 9) FROM pairs",
   "SELECT g, corr(d, k)::numeric(18, 12), covar_samp(d, k)::numeric(18, 3), covar_pop(k, -d)::numeric(18, 3) FROM many GROUP BY g ORDER BY g",
   "SELECT corr(d, k)::numeric(18, 12), covar_samp(d, k)::numeric(18, 3) FROM many",
   // Pairs from both sides of a join, in the join's order.
   "SELECT s.g, covar_samp(s.x, t.y)::numeric(18, 9) FROM spread s JOIN spread t ON s.g = t.g GROUP BY s.g ORDER BY s.g",
};

// Variances, covariances and correlations whose last digits are those of the running update in the order of the rows:
// a serial scan of the small tables feeds it so, and the spooling operators add each row to its group as a group of one
// value.
const std::vector<std::string> rowByRowQueries = {
   "SELECT var_pop(d), var_samp(d), stddev(d) FROM m WHERE g = 4",
   "SELECT g, var_pop(x), var_samp(x), stddev_pop(y), stddev_samp(x) FROM pairs GROUP BY g ORDER BY g",
   "SELECT g, covar_pop(x, y), covar_samp(x, y), corr(x, y), corr(y, x), var_pop(x), count(x * y) FROM spread GROUP BY g ORDER BY g",
   "SELECT covar_pop(x, y), covar_samp(y, x), corr(x, y) FROM spread WHERE g = 1",
   "SELECT covar_pop(x, y), covar_samp(x, y), corr(x, y) FROM spread WHERE g = 2",
   "SELECT covar_pop(x, y), covar_samp(x, y), corr(y, x) FROM spread WHERE g IN (3, 4)",
   "SELECT g, corr(x, y), covar_pop(x, y), covar_samp(x, y) FROM pairs WHERE g IN (4, 8, 9) GROUP BY g ORDER BY g",
   // A group of one row each (the inner grouping's key), grouped by a value both arguments depend on, and a pair
   // beside a window's result it is grouped over.
   "SELECT k, covar_pop(x, y), covar_samp(x, y), corr(x, y) FROM (SELECT k, min(x) x, max(y) y FROM spread GROUP BY k) q GROUP BY k ORDER BY k",
   "SELECT g, covar_pop(g, g), covar_samp(g, 2 * g), corr(g, g) FROM spread GROUP BY g ORDER BY g",
   "SELECT g, covar_pop(x, r), corr(r, x) FROM (SELECT g, x, sum(y) OVER (PARTITION BY g) r FROM spread) q GROUP BY g ORDER BY g",
   // Pairs from both sides of a join grouped by its key.
   "SELECT s.k, covar_pop(s.x, t.y), corr(s.x, t.y) FROM spread s JOIN spread t ON s.k = t.k GROUP BY s.k ORDER BY s.k",
   // One pair known as such: 0, NULL for a sample, no correlation unless both values are infinite or NaN.
   "SELECT covar_pop(x, y), covar_samp(x, y), corr(x, y) FROM (VALUES ('Infinity'::double precision, 'NaN'::double precision)) v(x, y)",
   "SELECT covar_pop(x, y), covar_samp(x, y), corr(x, y) FROM (VALUES (1::double precision, '-Infinity'::double precision)) v(x, y)",
   "SELECT covar_pop(x, y), corr(x, y) FROM (VALUES (NULL::double precision, 2::double precision)) v(x, y)",
   "SELECT covar_pop(x, y), covar_samp(x, y), corr(x, y) FROM (VALUES (1e150::double precision, 2e-150::double precision)) v(x, y)",
};

// Answers whose last digits follow the order of the values, as a serial scan of the small table gives it.
const std::vector<std::string> orderedQueries = {
   "SELECT k, var_pop(d) OVER (PARTITION BY g ORDER BY k), stddev(d) OVER (PARTITION BY g), var_samp(d) OVER (ORDER BY k ROWS 2 PRECEDING) "
   "FROM m WHERE g IN (2, 4, 6) ORDER BY k",
   // Paired statistics of values far from zero, to twelve and nine decimals, grouped and over frames.
   "SELECT g, corr(x, y)::numeric(18, 12), covar_pop(x, y)::numeric(18, 9), covar_samp(y, x)::numeric(18, 9) FROM pairs "
   "WHERE g IN (4, 9) GROUP BY g ORDER BY g",
   "SELECT k, (covar_pop(x, y) OVER w)::numeric(18, 9), (covar_samp(x, y) OVER w)::numeric(18, 9), (corr(x, y) OVER w)::numeric(18, 12) "
   "FROM pairs WHERE g IN (2, 4, 8, 9) WINDOW w AS (PARTITION BY g ORDER BY k ROWS BETWEEN 1 PRECEDING AND 1 FOLLOWING) ORDER BY k",
   // Paired statistics of moments that differ in magnitude over frames.
   "SELECT k, covar_pop(x, y) OVER w, covar_samp(x, y) OVER w, corr(x, y) OVER w, covar_pop(y, x) OVER (PARTITION BY g) FROM spread "
   "WINDOW w AS (PARTITION BY g ORDER BY k ROWS BETWEEN 1 PRECEDING AND 1 FOLLOWING) ORDER BY k",
   // Quoted defaults of lag and lead.
   "SELECT k, lead(t, 1, '2000-01-01') OVER (ORDER BY k), lag(s, 2, '1999-12-31 23:59:59') OVER (ORDER BY k), lag(k, 1, '-7') OVER (ORDER BY k), "
   "lead(d, 1, '2.5') OVER (ORDER BY k), lag(g > 3, 1, 'true') OVER (ORDER BY k) FROM m WHERE g > 1 ORDER BY k",
   "SELECT k, lag(t, 1, '2000-01-01') OVER (PARTITION BY g ORDER BY k) FROM m ORDER BY k",
};

template <class Suite>
struct StatisticsSuite : SharedDifferentialServers<Suite> {
   // The queries as they are, and the order-independent and row-by-row ones with the spooling operators too.
   void expectSameStatistics() const {
      this->expectSameAnswers(statisticsQueries);
      this->expectSameAnswers(rowByRowQueries);
      this->expectSameAnswers(orderedQueries);
      std::vector<std::string> spooledQueries = statisticsQueries;
      spooledQueries.insert(spooledQueries.end(), rowByRowQueries.begin(), rowByRowQueries.end());
      for (const std::string& query : spooledQueries) {
         const std::vector<std::string> spooled = {"SET use_spooling_operators = on", query};
         EXPECT_EQ(answerOf(this->nordad->connectionInfo(), spooled), answerOf(this->postgres->connectionInfo(), {query})) << query;
      }
   }
};

struct StatisticalAggregateQueries : StatisticsSuite<StatisticalAggregateQueries> {
   static inline const std::vector<std::string> schema = statisticsSchema;
};

TEST_F(StatisticalAggregateQueries, SumsVariancesAndDefaultsAnswerAsPostgres) { expectSameStatistics(); }

struct MachineCodeStatisticalAggregateQueries : StatisticsSuite<MachineCodeStatisticalAggregateQueries> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=o"};
   static inline const std::vector<std::string> schema = statisticsSchema;
};

TEST_F(MachineCodeStatisticalAggregateQueries, SumsVariancesAndDefaultsAnswerAsPostgres) { expectSameStatistics(); }

}
}
