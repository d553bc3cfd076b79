// Comparisons between two columns of one scanned row, which the storage tests before it decodes the row's other
// columns, answer as PostgreSQL 15 does: every operator in both operand orders, NULLs on either side, equal values,
// dates and times on both sides of the epochs, doubles with NaN, zeros and infinities, over compressed blocks, the
// uncompressed rows after them and rows updated after loading.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct ColumnComparisonQueries : SharedDifferentialServers<ColumnComparisonQueries> {
   // 300 000 rows: two full blocks of the storage and a part of a third; every thirteenth row of the first
   // thousands updated after loading.
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE c (id integer NOT NULL, i1 integer, i2 integer, s1 smallint, s2 smallint, b1 bigint, b2 bigint, "
      "n1 numeric(12,2), n2 numeric(12,2), d1 date, d2 date, t1 timestamp, t2 timestamp, z1 timestamptz, z2 timestamptz, "
      "h1 time, h2 time, f1 double precision, f2 double precision, x text)",
      "INSERT INTO c SELECT g, CASE WHEN g % 11 = 0 THEN NULL ELSE g % 7 END, CASE WHEN g % 13 = 0 THEN NULL ELSE g % 5 END, "
      "(g % 9 - 4)::smallint, (g % 4 - 2)::smallint, g::bigint * 1000003 % 97 - 48, g % 89 - 44, "
      "(g % 37) / 4.0, CASE WHEN g % 29 = 0 THEN NULL ELSE (g % 23) / 2.0 END, "
      "CASE WHEN g % 17 = 0 THEN NULL WHEN g % 19 = 0 THEN date '1950-03-01' ELSE date '1999-12-20' + g % 30 END, "
      "date '1999-12-20' + g % 23, "
      "timestamp '1999-12-31 23:00' + (g % 120) * interval '1 minute', "
      "CASE WHEN g % 31 = 0 THEN timestamp '1960-05-01 12:00' ELSE timestamp '1999-12-31 23:30' + (g % 70) * interval '1 minute' END, "
      "timestamptz '1969-12-31 23:50+00' + (g % 40) * interval '1 minute', timestamptz '1970-01-01 00:00+00' + (g % 25) * interval '1 minute', "
      "time '00:00' + (g % 50) * interval '1 minute', CASE WHEN g % 7 = 0 THEN NULL ELSE time '00:20' + (g % 30) * interval '1 minute' END, "
      "CASE WHEN g % 29 = 0 THEN 'NaN' WHEN g % 31 = 0 THEN '-0' WHEN g % 37 = 0 THEN '-Infinity' ELSE (g % 10 - 5)::float8 END, "
      "CASE WHEN g % 23 = 0 THEN 'NaN' WHEN g % 41 = 0 THEN '0' WHEN g % 43 = 0 THEN NULL WHEN g % 47 = 0 THEN 'Infinity' "
      "ELSE (g % 7 - 3)::float8 END, 'x' || g % 3 FROM generate_series(1, 300000) g",
      "UPDATE c SET i1 = i2, d1 = d2 + 1, f1 = f2 WHERE id % 13 = 0 AND id < 5000",
   };
};

TEST_F(ColumnComparisonQueries, EveryOperatorOnEveryComparedTypeAnswersAsPostgres) {
   const std::vector<std::pair<std::string, std::string>> pairs = {
      {"i1", "i2"}, {"s1", "s2"}, {"b1", "b2"}, {"n1", "n2"}, {"d1", "d2"},
      {"t1", "t2"}, {"z1", "z2"}, {"h1", "h2"}, {"f1", "f2"},
   };
   std::vector<std::string> queries;
   for (const auto& [left, right] : pairs)
      for (const char* op : {"=", "<>", "<", "<=", ">", ">="})
         queries.push_back("SELECT count(*), sum(id), count(x) FROM c WHERE " + left + " " + op + " " + right);
   expectSameAnswers(queries);
}

TEST_F(ColumnComparisonQueries, ComparisonsBesideOtherPredicatesAnswerAsPostgres) {
   expectSameAnswers({
      // The columns in the other order, and a column compared with itself.
      "SELECT count(*), sum(id) FROM c WHERE d2 < d1",
      "SELECT count(*), sum(id) FROM c WHERE f2 >= f1",
      "SELECT count(*) FROM c WHERE i1 < i1 OR i1 = i1",
      // Beside restrictions on one column and further comparisons, as a date range query has them.
      "SELECT x, count(*), sum(i1) FROM c WHERE d1 < d2 AND t1 < t2 AND d2 >= date '2000-01-01' AND x IN ('x0', 'x2') "
      "GROUP BY x ORDER BY x",
      "SELECT count(*), min(id), max(id) FROM c WHERE i1 = i2 AND i1 = 3",
      "SELECT count(*), sum(b1) FROM c WHERE b1 > b2 AND b2 > 0 AND f1 <> f2",
      // Compared columns that are not returned, and a row list.
      "SELECT id FROM c WHERE s1 = s2 AND n1 < n2 AND id < 400 ORDER BY id",
      // Operands of two types, and comparisons PostgreSQL decides on NULLs otherwise: tested by the row code alone.
      "SELECT count(*) FROM c WHERE i1 < b1",
      "SELECT count(*) FROM c WHERE i1 IS DISTINCT FROM i2",
      "SELECT count(*) FROM c WHERE f1 IS NOT DISTINCT FROM f2",
      "SELECT count(*) FROM c WHERE NOT (d1 < d2)",
      "SELECT count(*) FROM c WHERE d1 < d2 OR i1 > i2",
   });
}

}
}
