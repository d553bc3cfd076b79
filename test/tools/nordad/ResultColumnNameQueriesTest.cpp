// The names of result columns without AS on nordad against PostgreSQL 15: a column keeps its name, a
// function call and the special forms take the function's, a cast the type's unless its value has a name,
// a CASE its ELSE value's, a scalar subquery its column's as analysed, and anything else is "?column?". The comparison checks the names before the rows.
#include "DifferentialServers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> schema = {
   "CREATE TABLE t (a integer, b text, d date, x numeric(10,2))",
   "INSERT INTO t VALUES (1, 'xab', '2020-01-02', 1.50), (2, NULL, NULL, NULL), (NULL, 'c', '1999-12-31', -2.25)",
   "CREATE TABLE one (k integer)",
   "INSERT INTO one VALUES (7)",
};

class ResultColumnNameQueries : public testing::Test {
   protected:
   static void SetUpTestSuite() { servers = std::make_unique<DifferentialServers>(schema); }
   static void TearDownTestSuite() { servers.reset(); }
   static void expectSameAnswers(const std::vector<std::string>& queries) { servers->expectSameAnswers(queries); }

   static std::unique_ptr<DifferentialServers> servers;
};

std::unique_ptr<DifferentialServers> ResultColumnNameQueries::servers;

TEST_F(ResultColumnNameQueries, UnnamedValuesAreNamedAsPostgresNamesThem) {
   expectSameAnswers({
      "SELECT 1, 1 + 1, 'lit', true, -1, a + 1, -a FROM t",
      "SELECT a, t.b, (a), a::text, x::numeric(12,2), (a)::bigint FROM t",
      "SELECT 1::int, 'a'::text, 2.5::numeric(5,1), CAST(1 AS bigint), 'x'::varchar(3), 1.5::float8, 1::smallint FROM t",
      "SELECT 'x'::char(2), 't'::boolean, 1::double precision, NULL::integer, (1)::text, '7'::pg_catalog.int4 FROM t",
      "SELECT date '2020-01-01', timestamp '2020-01-01 10:00', ('x'::varchar)::text, x::numeric FROM t",
      "SELECT upper(b), pg_catalog.lower(b), length(b), abs(a) FROM t",
      // COLLATE names the value as its operand does.
      "SELECT b COLLATE \"C\", upper(b) COLLATE \"C\", (b || 'x') COLLATE \"C\", t.b COLLATE \"C\" FROM t ORDER BY 1",
      "SELECT count(*), sum(a), max(x) FROM t",
      "SELECT coalesce(a, 1), nullif(a, 1), greatest(1, 2), least(1, 2) FROM t",
      "SELECT CASE WHEN a > 0 THEN 1 END, CASE WHEN a > 0 THEN 1 ELSE a END, CASE WHEN a > 0 THEN 'p' ELSE 'q'::text END FROM t",
      "SELECT extract(year FROM d), trim(b), trim(leading 'x' from b), trim(trailing from b) FROM t",
      "SELECT position('a' in b), substring(b from 1 for 2), overlay(b placing 'z' from 1) FROM t",
      "SELECT a > 1, a IS NULL, a BETWEEN 1 AND 2, a IN (1, 2), NOT (a = 1) FROM t",
      "SELECT EXISTS (SELECT 1 FROM t), (SELECT 1), (SELECT max(a) FROM t), (SELECT max(a) AS m FROM t), (SELECT a FROM t WHERE a = 2)",
      // A scalar subquery over a set operation takes the name of its leftmost block's column.
      "SELECT (SELECT a FROM t INTERSECT SELECT 2), (SELECT 1 AS k UNION SELECT 1), ((SELECT max(x) AS x FROM t) UNION SELECT 2 ORDER BY 1 LIMIT 1)",
      // A scalar subquery has its column's name as analysed: TABLE and a star give the table's column, and an unnamed
      // value "?column?", which a cast around it keeps.
      "SELECT (TABLE one), (SELECT * FROM one), (SELECT one.* FROM one), (TABLE one)::text, (TABLE one LIMIT 1)",
      "SELECT (SELECT 1)::integer, (SELECT a + 1 FROM t WHERE a = 1)::text, ((SELECT 1))::bigint",
      "SELECT (SELECT (SELECT b FROM t WHERE a = 1)), CASE WHEN false THEN 1 ELSE (SELECT a FROM t WHERE a = 1) END",
      // A subscripted subquery keeps its column's name.
      "SELECT (SELECT ARRAY[1, 2] AS x)[2], (SELECT array_agg(a) FROM t)[1:1], (SELECT ARRAY[a] FROM t WHERE a = 1)[1]",
      // The interval style differs between the servers: no rows, the names alone.
      "SELECT interval '1 day', 1 WHERE false",
   });
}

}
}
