// TABLESAMPLE on nordad: samples that cover the whole table or none of it answer as PostgreSQL 15 does;
// other sizes are exact row counts here (PostgreSQL draws each row with the probability instead), so
// they are pinned, with the properties every sample has: its rows are distinct live rows of the table,
// REPEATABLE draws the same rows again. The refusals carry the engine's own states.
#include "test/tools/nordad/SharedDifferentialServers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace server::test {
namespace {

struct TableSampleQueries : SharedDifferentialServers<TableSampleQueries> {
   static inline const std::vector<std::string> serverArguments = {"--allow-experimental", "--experimental-view-creation=true",
      "--experimental-persisted-view-creation=true"};
   static inline const std::vector<std::string> schema = {
      "CREATE TABLE ts (a integer, b text)",
      "INSERT INTO ts SELECT g, 'r' || g FROM generate_series(1, 3000) g",
      // Deleted rows are never sampled.
      "DELETE FROM ts WHERE a % 3 = 0",
      "CREATE VIEW tsv AS SELECT a FROM ts",
   };
};

TEST_F(TableSampleQueries, WholeAndEmptySamplesAnswerAsPostgres) {
   expectSameAnswers({
      "SELECT count(*), sum(a), min(b), max(b) FROM ts TABLESAMPLE BERNOULLI (100)",
      "SELECT count(*), sum(a) FROM ts TABLESAMPLE SYSTEM (100) REPEATABLE (7)",
      "SELECT count(*) FROM ts TABLESAMPLE BERNOULLI (0)",
      "SELECT count(*) FROM ts AS s TABLESAMPLE SYSTEM (0) REPEATABLE ('-3')",
      "SELECT s.a, s.b FROM ts s TABLESAMPLE BERNOULLI (100.0) WHERE s.a < 10 ORDER BY s.a",
      "SELECT count(*) FROM ts TABLESAMPLE BERNOULLI (100) JOIN ts t2 ON ts.a = t2.a",
   });
}

TEST_F(TableSampleQueries, SampleSizesAndProperties) {
   expectAnswers({
      // 2000 live rows: a fraction is rounded up to whole rows; ROWS never exceed the table.
      {"SELECT count(*) FROM ts TABLESAMPLE BERNOULLI (10)", "200\n"},
      {"SELECT count(*) FROM ts TABLESAMPLE SYSTEM (2.5)", "50\n"},
      {"SELECT count(*) FROM ts TABLESAMPLE BERNOULLI (15 ROWS)", "15\n"},
      {"SELECT count(*) FROM ts TABLESAMPLE SYSTEM (5000 ROWS)", "2000\n"},
      {"SELECT count(*) FROM ts TABLESAMPLE BERNOULLI (0 ROWS)", "0\n"},
      {"SELECT count(*) FROM ts TABLESAMPLE BERNOULLI (1 PERCENT BETWEEN 50 ROWS AND 60 ROWS)", "50\n"},
      {"SELECT count(*) FROM ts TABLESAMPLE BERNOULLI (50 PERCENT BETWEEN UNBOUNDED ROWS AND 7 ROWS)", "7\n"},
      // Distinct live rows of the table.
      {"SELECT count(*) = count(DISTINCT a), bool_and(a % 3 <> 0), bool_and(b = 'r' || a) FROM ts TABLESAMPLE SYSTEM (30)", "t|t|t\n"},
      {"SELECT count(*) FROM ts s TABLESAMPLE BERNOULLI (40) WHERE NOT EXISTS (SELECT 1 FROM ts WHERE ts.a = s.a)", "0\n"},
      // The same seed draws the same rows.
      {"SELECT count(*) FROM (SELECT a FROM ts TABLESAMPLE BERNOULLI (5) REPEATABLE (42) "
       "EXCEPT SELECT a FROM ts TABLESAMPLE BERNOULLI (5) REPEATABLE (42)) d",
       "0\n"},
   });
}

TEST_F(TableSampleQueries, Refusals) {
   expectAnswers({
      {"SELECT * FROM ts TABLESAMPLE BERNOULLI (100.5)", "ERROR 42601"},
      {"SELECT * FROM ts TABLESAMPLE BERNOULLI (2.5 ROWS)", "ERROR 42601"},
      {"SELECT * FROM ts TABLESAMPLE BERNOULLI (5 PERCENT BETWEEN 6 ROWS AND 5 ROWS)", "ERROR 42601"},
      {"SELECT * FROM ts TABLESAMPLE BERNOULLI (5 PERCENT BETWEEN NULL ROWS AND 5 ROWS)", "ERROR 42601"},
      {"SELECT * FROM ts TABLESAMPLE BERNOULLI (5) REPEATABLE (NULL)", "ERROR 42601"},
      {"SELECT * FROM ts TABLESAMPLE reservoir (5)", "ERROR 42601"},
      {"SELECT * FROM tsv TABLESAMPLE BERNOULLI (5)", "ERROR 42601"},
      {"SELECT * FROM nosuchtable TABLESAMPLE BERNOULLI (5)", "ERROR 42P01"},
      {"SELECT * FROM ts TABLESAMPLE BERNOULLI ('x')", "ERROR 22P02"},
   });
}

}
}
