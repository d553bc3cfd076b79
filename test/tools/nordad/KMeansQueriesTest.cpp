// The kmeans table function over a served nordad: the feature gate of a default server, clusters of data sets whose
// grouping is obvious (by dimensions and by a distance lambda, interpreted and in machine code, with a parallel input
// of many rows), every input row passed on once with its columns, and the refusals of bad calls with their states
// and messages.
#include "test/tools/nordad/LibpqHandles.hpp"
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/ServedNordad.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace server::test {
namespace {

const std::vector<std::string> enabled = {"--allow-experimental", "--experimental-machine-learning-functions=true"};

// Two groups on a line, 100 apart and 2 wide: whichever rows seed the clustering, both methods end with one cluster
// per group. Points of the second group have g = 1.
const std::vector<std::string> schema = {
   "CREATE TABLE points (id integer, x double precision, y double precision, g integer)",
   "INSERT INTO points VALUES (1, 0, 0, 0), (2, 1, 0, 0), (3, 2, 1, 0), (4, 100, 0, 1), (5, 101, 1, 1), (6, 102, 0, 1)",
};

// Per group of the input: its rows, how many clusters they fall into, and whether those are the clusters of no
// other group; the rows of every group end in one cluster of their own when the answer is "0|3|1|t\n1|3|1|t\n".
std::string groupsOf(const std::string& call) {
   return "SELECT g, count(*), count(DISTINCT cluster), bool_and(cluster NOT IN (SELECT cluster FROM " + call +
          " o WHERE o.g <> k.g)) FROM " + call + " k GROUP BY g ORDER BY g";
}

class KMeansQueries : public testing::TestWithParam<const char*> {
   protected:
   void SetUp() override {
      std::vector<std::string> arguments = enabled;
      if (*GetParam()) arguments.push_back(GetParam());
      nordad.emplace(arguments);
      ASSERT_TRUE(nordad->ready()) << nordad->failure();
      ASSERT_EQ(answerOf(nordad->connectionInfo(), schema), "");
   }
   std::string answer(const std::string& statement) { return answerOf(nordad->connectionInfo(), {statement}); }

   std::optional<ServedNordad> nordad;
};

TEST(KMeansGate, ADefaultServerRefusesTheFunction) {
   ServedNordad nordad;
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   ASSERT_EQ(answerOf(nordad.connectionInfo(), schema), "");
   PgConnection connection(nordad.connectionInfo());
   ASSERT_EQ(PQstatus(connection.connection), CONNECTION_OK) << PQerrorMessage(connection.connection);
   PgResult result(PQexec(connection.connection, "SELECT * FROM kmeans(input => TABLE(points), clusters => 2, dimensions => x)"));
   EXPECT_EQ(result.sqlstate(), "0A000");
   const char* message = PQresultErrorField(result.result, PG_DIAG_MESSAGE_PRIMARY);
   EXPECT_STREQ(message ? message : "", "Machine learning functions are disabled.");
}

TEST_P(KMeansQueries, ObviousGroupsGetAClusterEach) {
   for (const std::string call : {
           "kmeans(input => TABLE(points), clusters => 2, dimensions => λ(p) (p.x, p.y))",
           "kmeans(TABLE(points), clusters => 2, dimensions => x)",
           "kmeans(TABLE(SELECT id, x, g FROM points), clusters => 2, dimensions => arg.x)",
           "kmeans(input => TABLE(points), distance => λ(a, b) abs(a.x - b.x), clusters => 2)",
           "kmeans(input => TABLE(points), distance => λ(a, b) sqrt((a.x - b.x) ^ 2 + (a.y - b.y) ^ 2), clusters => 1 + 1)",
        })
      EXPECT_EQ(answer(groupsOf(call)), "0|3|1|t\n1|3|1|t\n") << call;
}

TEST_P(KMeansQueries, EveryRowComesOutOnceWithItsColumns) {
   EXPECT_EQ(answer("SELECT id, x, y, g FROM kmeans(input => TABLE(points), clusters => 3, dimensions => λ(p) (p.x, p.y)) ORDER BY id"),
      "1|0|0|0\n2|1|0|0\n3|2|1|0\n4|100|0|1\n5|101|1|1\n6|102|0|1\n");
   // One cluster holds every row; with no more rows than clusters row i gets cluster i, in storage order.
   EXPECT_EQ(answer("SELECT DISTINCT cluster FROM kmeans(TABLE(points), clusters => 1, dimensions => x)"), "0\n");
   EXPECT_EQ(answer("SELECT count(DISTINCT cluster), min(cluster), max(cluster) FROM kmeans(TABLE(points), clusters => 8, dimensions => x)"),
      "6|0|5\n");
   EXPECT_EQ(answer("SELECT count(*) FROM kmeans(TABLE(SELECT * FROM points WHERE id < 0), clusters => 2, dimensions => x)"), "0\n");
   EXPECT_EQ(answer("SELECT pg_typeof(cluster) FROM kmeans(TABLE(points), clusters => 2, dimensions => x) LIMIT 1"), "integer\n");
   // The star gives the input's columns, without its hidden ones, then the cluster.
   EXPECT_EQ(answer("SELECT * FROM kmeans(TABLE(points), clusters => 1, dimensions => x) ORDER BY id LIMIT 1"), "1|0|0|0|0\n");
   // The count need not be constant: a parameter is read when the statement runs.
   EXPECT_EQ(answerOf(nordad->connectionInfo(),
                {"PREPARE p(integer) AS SELECT count(DISTINCT cluster) FROM kmeans(TABLE(points), clusters => $1, dimensions => x)",
                   "EXECUTE p(2)", "EXECUTE p(6)"}),
      "2\n6\n");
   // NULLs of the other columns pass through, also those a distance reads for its rows but not for the pair.
   EXPECT_EQ(answer("SELECT id, s FROM kmeans(TABLE(SELECT id, x, CASE WHEN id > 4 THEN NULL ELSE 's' END AS s FROM points), clusters => 2, "
                    "dimensions => x) ORDER BY id"),
      "1|s\n2|s\n3|s\n4|s\n5|\n6|\n");
   EXPECT_EQ(answer("SELECT id, s FROM kmeans(TABLE(SELECT id, x, CASE WHEN id > 4 THEN NULL ELSE 's' END AS s FROM points), "
                    "distance => λ(a, b) abs(a.x - b.x) + coalesce(length(a.s), 0) * 0, clusters => 2) ORDER BY id"),
      "1|s\n2|s\n3|s\n4|s\n5|\n6|\n");
}

TEST_P(KMeansQueries, ManyRowsOfAParallelInput) {
   // Three tight groups far apart in two dimensions, 200000 rows: the input is read and the result scanned in
   // parallel.
   ASSERT_EQ(answer("CREATE TABLE many AS SELECT i AS id, (i % 3) * 1000.0 + (i % 7) * 0.01 AS x, (i % 3) * -500.0 AS y, i % 3 AS g "
                    "FROM generate_series(1, 200000) i"),
      "");
   const std::string call = "kmeans(input => TABLE(many), clusters => 3, dimensions => λ(p) (p.x, p.y))";
   EXPECT_EQ(answer("SELECT count(*), sum(id), count(DISTINCT id) FROM " + call), "200000|20000100000|200000\n");
   EXPECT_EQ(answer("SELECT g, count(*), count(DISTINCT cluster) FROM " + call + " GROUP BY g ORDER BY g"),
      "0|66666|1\n1|66667|1\n2|66667|1\n");
   EXPECT_EQ(answer("SELECT count(DISTINCT cluster) FROM " + call), "3\n");
   // The medoids may settle on a split of one group, but every row comes out once with a cluster of the three.
   EXPECT_EQ(answer("SELECT count(*), sum(id), count(DISTINCT id), min(cluster) >= 0 AND max(cluster) < 3 FROM kmeans(input => TABLE(many), "
                    "distance => λ(a, b) abs(a.x - b.x) + abs(a.y - b.y), clusters => 3)"),
      "200000|20000100000|200000|t\n");
}

TEST_P(KMeansQueries, RunTimeRefusals) {
   struct Case {
      const char* statement;
      const char* answer;
   };
   for (const Case& c : {
           Case{"SELECT * FROM kmeans(TABLE(points), clusters => 0, dimensions => x)", "ERROR 22023"},
           Case{"SELECT * FROM kmeans(TABLE(points), clusters => -3, dimensions => x)", "ERROR 22023"},
           Case{"SELECT * FROM kmeans(TABLE(points), clusters => NULL::integer, dimensions => x)", "ERROR 22023"},
           // The count is needed before any row, also when it is a column of the enclosing query.
           Case{"SELECT p.id, (SELECT max(cluster) FROM kmeans(TABLE(points), clusters => p.g + 1, dimensions => x) k) FROM points p",
              "ERROR 0A000"},
           // A row without a coordinate has no place among the clusters.
           Case{"SELECT * FROM kmeans(TABLE(SELECT CASE WHEN id = 2 THEN NULL ELSE x END AS x FROM points), clusters => 2, dimensions => x)",
              "ERROR 23502"},
           // A distance that is negative or NULL for a pair is refused.
           Case{"SELECT * FROM kmeans(TABLE(points), distance => λ(a, b) a.x - b.x - 1, clusters => 2)", "ERROR 22023"},
           Case{"SELECT * FROM kmeans(TABLE(points), distance => λ(a, b) CASE WHEN a.id = 3 THEN NULL ELSE 1.0 END, clusters => 2)",
              "ERROR 22023"},
        })
      EXPECT_EQ(answer(c.statement), c.answer) << c.statement;
}

INSTANTIATE_TEST_SUITE_P(Interpreted, KMeansQueries, testing::Values(""));
INSTANTIATE_TEST_SUITE_P(MachineCode, KMeansQueries, testing::Values("--initial-compilation-mode=o"));

TEST(KMeansRefusals, BadCallsAreRefusedWithTheirMessages) {
   ServedNordad nordad(enabled);
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   ASSERT_EQ(answerOf(nordad.connectionInfo(), schema), "");
   struct Refusal {
      const char* call;
      const char* message;
   };
   const std::vector<Refusal> refusals = {
      {"kmeans(TABLE(points), clusters => DATE '2020-01-01', dimensions => x)", "'kmeans' requires an integer argument for parameter 'clusters'"},
      // The count is checked before the distance and the dimensions.
      {"kmeans(TABLE(points), clusters => DATE '2020-01-01')", "'kmeans' requires an integer argument for parameter 'clusters'"},
      {"kmeans(TABLE(points), clusters => 2)", "must specify either 'distance' or 'dimensions' in call to 'kmeans'"},
      {"kmeans(TABLE(points), λ(a, b) 1.0, 2, x)", "can only specify either 'distance' or 'dimensions' in call to 'kmeans'"},
      {"kmeans(TABLE(points), distance => λ(a, b) DATE '2020-01-01', clusters => 2)",
         "lambda function must return a double precision value in call to 'kmeans'"},
      {"kmeans(TABLE(points), clusters => 2, dimensions => λ(p) (p.x, DATE '2020-01-01'))",
         "dimension values must be double precision values in call to 'kmeans'"},
      {"kmeans(TABLE(points), distance => x, clusters => 2)", "lambda required for argument 'distance' in call to 'kmeans'"},
      {"kmeans(TABLE(points), distance => λ(a) a.x, clusters => 2)", "too few lambda parameters in argument 'distance' in call to 'kmeans'"},
      {"kmeans(TABLE(points), distance => λ(a, b, c) a.x, clusters => 2)",
         "too many lambda parameters in argument 'distance' in call to 'kmeans'"},
      {"kmeans(TABLE(points), distance => λ(a, a) 1.0, clusters => 2)", "duplicate lambda parameter 'a' in argument 'distance' in call to 'kmeans'"},
      {"kmeans(TABLE(points), distance => λ(a, b) (a.x, b.x), clusters => 2)",
         "row values not allowed in argument 'distance' in call to 'kmeans'"},
      {"kmeans(points, clusters => 2, dimensions => x)", "table argument required for argument 'input' in call to 'kmeans'"},
      {"kmeans(TABLE(points), clusters => 2, dimensions => x, centres => 3)", "unknown named argument 'centres' in call to 'kmeans'"},
      {"kmeans(TABLE(points), clusters => 2, clusters => 3, dimensions => x)",
         "named arguments 'clusters' specified multiple times in call to 'kmeans'"},
      {"kmeans(TABLE(points), λ(a, b) 1.0, 2, x, 5)", "too many arguments in call to 'kmeans'"},
      {"kmeans(TABLE(points), NULL, 2)", "lambda required for argument 'distance' in call to 'kmeans'"},
      {"kmeans(TABLE(points))", "too few arguments in call to 'kmeans'"},
      {"kmeans(input => TABLE(points), dimensions => x)", "required arguments 'clusters' not specified in call to 'kmeans'"},
      // The lambda sees its parameters only, not the query around the call.
      {"points q, kmeans(TABLE(points), clusters => 2, dimensions => q.x)", "unknown table 'q'"},
   };
   PgConnection connection(nordad.connectionInfo());
   ASSERT_EQ(PQstatus(connection.connection), CONNECTION_OK) << PQerrorMessage(connection.connection);
   // The result's own column "cluster" makes a second one of the input ambiguous.
   PgResult ambiguous(PQexec(connection.connection, "SELECT cluster FROM kmeans(TABLE(SELECT x, 1 AS cluster FROM points), clusters => 2, dimensions => x)"));
   const char* message = PQresultErrorField(ambiguous.result, PG_DIAG_MESSAGE_PRIMARY);
   EXPECT_STREQ(message ? message : "", "'cluster' is ambiguous");
   for (const Refusal& refusal : refusals) {
      const std::string statement = std::string("SELECT * FROM ") + refusal.call;
      PgResult result(PQexec(connection.connection, statement.c_str()));
      EXPECT_EQ(result.sqlstate(), "42601") << statement;
      const char* message = PQresultErrorField(result.result, PG_DIAG_MESSAGE_PRIMARY);
      EXPECT_STREQ(message ? message : "", refusal.message) << statement;
   }
}

}
}
