// What the analysis of queries and statements answers through psql on a table t(a int, b int, s text), nordad
// against PostgreSQL 15: result column names, table-function column names, the sort keys of DISTINCT ON, the types
// the string literals of VALUES lists take and the refusals whose states agree;
// where the engine refuses with a state of its own (42601 for name, grouping and ordering errors), or names or
// orders columns otherwise, its answer is pinned.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> analysisSchema = {
   "CREATE TABLE t (a integer, b integer, s text)",
   "INSERT INTO t VALUES (1, 10, 'x'), (2, 20, 'y'), (2, 30, NULL)",
};

// DISTINCT ON keeps one row of each group as it is, so its ORDER BY may sort by values outside the select list,
// the DISTINCT ON expressions it must begin with too (plain DISTINCT may not).
const std::vector<std::string> distinctOnOrders = {
   "SELECT DISTINCT ON (a) a FROM t ORDER BY a, b DESC",
   "SELECT DISTINCT ON (a) b FROM t ORDER BY a, b DESC",
   "SELECT DISTINCT ON (a) s, b FROM t ORDER BY a DESC, s NULLS FIRST",
   "SELECT DISTINCT ON (a % 2) b FROM t ORDER BY a % 2, b DESC",
   "SELECT DISTINCT ON (a, b > 15) s FROM t ORDER BY a, b > 15, b LIMIT 2 OFFSET 1",
   "SELECT DISTINCT ON (k) a AS k, b FROM t ORDER BY k, b + 1 DESC",
};

// A string literal of a VALUES list reads as the type of its column's other values, as an untyped literal takes
// the type of its place; with no other typed value the column is text.
const std::vector<std::string> valuesLiterals = {
   "SELECT x, x + 1 FROM (VALUES (1), ('2'), (NULL)) v(x) ORDER BY x",
   "SELECT x + 1 FROM (VALUES ('2'), (3)) v(x) ORDER BY 1",
   "SELECT x, y FROM (VALUES (1, 'a'), ('2', 'b')) v(x, y) WHERE x > 1",
   "SELECT x FROM (VALUES (date '2020-01-01'), ('2021-02-03')) v(x) ORDER BY 1",
   "SELECT x FROM (VALUES ('t'), (false)) v(x) ORDER BY 1",
   "SELECT x || '!' FROM (VALUES (NULL), ('x')) v(x)",
   "SELECT x FROM (VALUES ('b'), ('a')) v(x) ORDER BY 1",
   "SELECT x FROM (VALUES (1), ('x')) v(x)",
   "SELECT x FROM (VALUES ('1.5'), (1)) v(x)",
};

struct QueryAnalysisQueries : SharedDifferentialServers<QueryAnalysisQueries> {
   static inline const std::vector<std::string> schema = analysisSchema;
};

TEST_F(QueryAnalysisQueries, DistinctOnSortsByValuesOutsideTheSelectList) { expectSameAnswers(distinctOnOrders); }

// An output name written alone sorts by its output column; in an expression the same name is the input column's.
TEST_F(QueryAnalysisQueries, OrderByReadsOutputNamesOnlyWrittenAlone) {
   expectSameAnswers({
      "SELECT b AS k, a FROM t ORDER BY a, k DESC",
      "SELECT -b AS b FROM t ORDER BY b",
      "SELECT -b AS b FROM t ORDER BY b + 0",
      "SELECT a, -b AS b FROM t ORDER BY a, -b",
   });
}

struct MachineCodeQueryAnalysisQueries : SharedDifferentialServers<MachineCodeQueryAnalysisQueries> {
   static inline const std::vector<std::string> serverArguments = {"--initial-compilation-mode=o"};
   static inline const std::vector<std::string> schema = analysisSchema;
};

TEST_F(MachineCodeQueryAnalysisQueries, DistinctOnSortsByValuesOutsideTheSelectList) { expectSameAnswers(distinctOnOrders); }

TEST_F(QueryAnalysisQueries, StringLiteralsOfValuesTakeTheirColumnsType) { expectSameAnswers(valuesLiterals); }

TEST_F(MachineCodeQueryAnalysisQueries, StringLiteralsOfValuesTakeTheirColumnsType) { expectSameAnswers(valuesLiterals); }

// A parameter of a VALUES list without a type of its own takes its column's, from the other rows' values.
TEST_F(QueryAnalysisQueries, ParametersOfValuesTakeTheirColumnsType) {
   const std::vector<std::vector<std::string>> sessions = {
      {"PREPARE p AS SELECT x + 1 FROM (VALUES ($1), (2)) v(x) ORDER BY 1", "EXECUTE p('7')"},
      {"PREPARE p AS SELECT x FROM (VALUES ($1), ('2')) v(x) ORDER BY 1", "EXECUTE p('7')"},
      {"PREPARE p AS SELECT x, y FROM (VALUES (1, $1), ($2, date '2020-01-01')) v(x, y) ORDER BY 1", "EXECUTE p('2021-02-03', '3')"},
      {"PREPARE p AS SELECT x FROM (VALUES ($1), (NULL), ($2)) v(x) ORDER BY 1", "EXECUTE p('b', 'a')"},
      {"PREPARE p(integer) AS SELECT x + 1 FROM (VALUES ($1), ('2')) v(x) ORDER BY 1", "EXECUTE p(5)"},
   };
   for (const auto& statements : sessions)
      EXPECT_EQ(answerOf(nordad->connectionInfo(), statements), answerOf(postgres->connectionInfo(), statements)) << statements.front();
}

TEST_F(QueryAnalysisQueries, ResultColumnsAreNamedAsPostgresNamesThem) {
   const std::vector<std::string> queries = {
      "SELECT a + 1, count(*), 'x', a AS y, b::text, s || 'z', max(b) FROM t GROUP BY a, b, s ORDER BY 1, 4, 5",
      "SELECT t.*, t.a AS \"Quoted\" FROM t ORDER BY b",
      "SELECT * FROM generate_series(1, 2)",
      "SELECT * FROM generate_series(1, 2) AS g",
      "SELECT * FROM unnest(ARRAY[1, 2]) u",
      "WITH x(p, q) AS (SELECT a, b FROM t) SELECT * FROM x ORDER BY q",
      "WITH x(p) AS (SELECT a, b FROM t) SELECT * FROM x ORDER BY b",
      "SELECT a FROM t UNION SELECT b FROM t ORDER BY a",
      "SELECT a FROM t ORDER BY b LIMIT NULL OFFSET NULL",
   };
   for (const std::string& query : queries) {
      std::string expected = answerWithHeader(postgres->connectionInfo(), {query});
      EXPECT_FALSE(expected.starts_with("ERROR")) << query << ": " << expected;
      EXPECT_EQ(answerWithHeader(nordad->connectionInfo(), {query}), expected) << query;
   }
}

// A column alias list names the first columns of a table, subquery, table function, join or WITH query; the columns
// after its last name keep their own names (and system columns stay readable), and a list longer than the columns
// is refused with 42P10.
TEST_F(QueryAnalysisQueries, ColumnAliasListsNameTheFirstColumns) {
   const std::vector<std::string> named = {
      "SELECT * FROM t v(p) ORDER BY p, b",
      "SELECT p, b, v.s FROM t v(p) ORDER BY 1, 2",
      "SELECT * FROM (SELECT a, b, s FROM t) q(x, y) ORDER BY 1, 2",
      "SELECT * FROM t x(p) JOIN t y(q) ON x.p = y.q ORDER BY 1, 2, 5",
      "SELECT * FROM (t CROSS JOIN (SELECT 1 AS one) o) AS j(p) ORDER BY 1, 2",
      "SELECT * FROM generate_series(1, 2) g(n)",
      "SELECT * FROM unnest(ARRAY[1, 2]) u(e)",
      "WITH c(p) AS (SELECT a, b FROM t) SELECT p, b FROM c ORDER BY 1, 2",
      "WITH c(p) AS (SELECT 1, 2) SELECT * FROM c",
      "SELECT count(v.ctid) FROM t v(p)",
   };
   for (const std::string& query : named) {
      std::string expected = answerWithHeader(postgres->connectionInfo(), {query});
      EXPECT_FALSE(expected.starts_with("ERROR")) << query << ": " << expected;
      EXPECT_EQ(answerWithHeader(nordad->connectionInfo(), {query}), expected) << query;
   }
   expectSameAnswers({
      // VALUES names its columns otherwise (see below): the rows only.
      "SELECT * FROM (VALUES (1, 'x')) v(p)",
      "SELECT v.*, p FROM (VALUES (1, 2, 3)) v(p)",
      "SELECT * FROM (VALUES (1, 'x')) v(p, q, r)",
      "SELECT * FROM t v(p, q, r, w)",
      "SELECT * FROM (SELECT a FROM t) q(x, y)",
      "SELECT * FROM generate_series(1, 2) g(a, b)",
      "SELECT * FROM unnest(ARRAY[1, 2]) u(a, b)",
      "WITH c(a, b, c) AS (SELECT 1, 2) SELECT * FROM c",
   });
}

// FETCH FIRST and FETCH NEXT without a count fetch one row, after the OFFSET's rows as with a count.
TEST_F(QueryAnalysisQueries, FetchWithoutACountFetchesOneRow) {
   expectSameAnswers({
      "SELECT a, b FROM t ORDER BY a, b OFFSET 1 ROW FETCH FIRST ROW ONLY",
      "SELECT a, b FROM t ORDER BY a, b FETCH NEXT ROWS ONLY",
      "SELECT a, b FROM t ORDER BY a DESC, b OFFSET 2 ROWS FETCH NEXT ROW ONLY",
      "SELECT a, b FROM t ORDER BY a, b OFFSET 3 ROWS FETCH FIRST ROW ONLY",
      "SELECT a, b FROM t ORDER BY a, b FETCH FIRST 2 ROWS ONLY",
      "SELECT a, b FROM t ORDER BY a, b FETCH FIRST (1 + 1) ROWS ONLY",
      "SELECT count(*) FROM (SELECT a FROM t FETCH FIRST ROW ONLY) l",
      "SELECT (SELECT b FROM t ORDER BY b DESC FETCH FIRST ROW ONLY)",
      "SELECT a FROM t WHERE b IN (SELECT b FROM t ORDER BY b OFFSET 1 ROWS FETCH NEXT ROW ONLY)",
   });
}

TEST_F(QueryAnalysisQueries, RefusalsWithTheStatesPostgresGives) {
   expectSameAnswers({
      "INSERT INTO nosuch VALUES (1)",
      "SELECT * FROM nosuch",
      "WITH x(p, q, r) AS (SELECT a, b FROM t) SELECT * FROM x",
      "VALUES (1), (1, 2)",
      "SELECT a FROM t UNION SELECT a, b FROM t",
      "EXPLAIN (NOSUCH) SELECT a FROM t",
      "SELECT a FROM t UNION SELECT s FROM t",
   });
}

TEST_F(QueryAnalysisQueries, RefusalsWithTheEnginesOwnStates) {
   struct Case {
      const char* query;
      const char* nordad;
      const char* postgres;
   };
   const Case cases[] = {
      {"SELECT a, b FROM t GROUP BY a", "ERROR 42601", "ERROR 42803"},
      {"SELECT a FROM t, t t2", "ERROR 42601", "ERROR 42702"},
      {"SELECT z FROM t", "ERROR 42601", "ERROR 42703"},
      {"SELECT x.a FROM t", "ERROR 42601", "ERROR 42P01"},
      {"SELECT a FROM t LIMIT -1", "ERROR 42601", "ERROR 2201W"},
      {"SELECT a FROM t ORDER BY 0", "ERROR 42601", "ERROR 42P10"},
      {"SELECT a FROM t ORDER BY 2", "ERROR 42601", "ERROR 42P10"},
      // An output name stands for its column in ORDER BY and DISTINCT ON only when written alone.
      {"SELECT b AS k FROM t ORDER BY k + 1", "ERROR 42601", "ERROR 42703"},
      {"SELECT b AS k FROM t ORDER BY -k", "ERROR 42601", "ERROR 42703"},
      {"SELECT b AS k FROM t ORDER BY (SELECT k)", "ERROR 42601", "ERROR 42703"},
      {"(SELECT b AS k FROM t) ORDER BY k + 1", "ERROR 42601", "ERROR 42703"},
      {"SELECT DISTINCT ON (k + 1) b AS k FROM t", "ERROR 42601", "ERROR 42703"},
      {"SELECT DISTINCT a FROM t ORDER BY b", "ERROR 42601", "ERROR 42P10"},
      {"SELECT a FROM t HAVING a > 1", "ERROR 42601", "ERROR 42803"},
      {"SELECT sum(count(*)) FROM t", "ERROR 42601", "ERROR 42803"},
      {"SHOW nosuch", "ERROR 42601", "ERROR 42704"},
      {"SELECT * FROM generate_series(1, 3) WITH ORDINALITY", "ERROR 0A000", "1|1\n2|2\n3|3\n"},
      // A negative OFFSET skips nothing.
      {"SELECT a FROM t ORDER BY b OFFSET -1", "1\n2\n2\n", "ERROR 2201X"},
   };
   for (const Case& c : cases) {
      EXPECT_EQ(answerOf(nordad->connectionInfo(), {c.query}), c.nordad) << c.query;
      EXPECT_EQ(answerOf(postgres->connectionInfo(), {c.query}), c.postgres) << c.query;
   }
}

TEST_F(QueryAnalysisQueries, ColumnsNamedOrOrderedOtherwiseThanByPostgres) {
   const std::vector<std::pair<std::string, std::string>> cases = {
      // VALUES names its columns by their numbers (PostgreSQL: column1, column2).
      {"SELECT * FROM (VALUES (1, 'p')) v", "1|2\n1|p\n"},
      // NATURAL JOIN keeps the left side's order with the merged column in its place (PostgreSQL puts b first).
      {"SELECT * FROM t NATURAL JOIN (SELECT b, 1 AS c FROM t) x WHERE a = 1", "a|s|b|c\n1|x|10|1\n"},
   };
   for (const auto& [query, answer] : cases) EXPECT_EQ(answerWithHeader(nordad->connectionInfo(), {query}), answer) << query;
}

}
}
