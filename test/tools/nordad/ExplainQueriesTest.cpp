// EXPLAIN over psql against a live server: the plan the server would run comes back as rows of text holding
// its operators, EXPLAIN of a data modification changes nothing, the listing of result columns and parameters
// names their types, EXPLAIN ANALYZE VERBOSE runs the plan and counts the tuples of every operator, and refused
// options and statements answer their SQL states.
#include "test/tools/nordad/PsqlQueries.hpp"

#include <regex>
#include <string>
#include <vector>

namespace server::test {
namespace {

class ExplainQueries : public PsqlQueries {
   protected:
   void SetUp() override {
      start({"CREATE TABLE t (a integer, b integer NOT NULL, s text)", "INSERT INTO t VALUES (1, 10, 'x'), (2, 20, NULL), (NULL, 30, 'z')",
             "CREATE TABLE u (a integer, c integer)", "INSERT INTO u VALUES (1, 100), (2, 200)"});
   }
   // The figures of the name in an analysed plan, in text order.
   static std::vector<std::string> figures(const std::string& plan, const std::string& name) {
      std::vector<std::string> found;
      const std::regex figure("\"" + name + "\": ([0-9]+)");
      for (auto match = std::sregex_iterator(plan.begin(), plan.end(), figure); match != std::sregex_iterator(); ++match)
         found.push_back((*match)[1]);
      return found;
   }
   static std::vector<std::string> tupleCounts(const std::string& plan) { return figures(plan, "tuplecount"); }
   // The printed plan of the statement, its rows joined by line feeds.
   std::string planOf(const std::string& statement) const {
      ProgramResult result = psql({statement});
      EXPECT_EQ(result.exitCode, 0) << statement << ": " << result.err;
      return result.out;
   }
};

TEST_F(ExplainQueries, PlansNameTheOperatorsThatRun) {
   struct Case {
      const char* statement;
      std::vector<std::string> operators;
   };
   const Case cases[] = {
      {"EXPLAIN SELECT a, s FROM t WHERE b > 10", {"executiontarget", "tablescan"}},
      {"EXPLAIN SELECT a, count(*) FROM t GROUP BY a", {"groupby", "tablescan"}},
      {"EXPLAIN SELECT t.a, u.c FROM t JOIN u ON t.a = u.a", {"join", "tablescan"}},
      {"EXPLAIN SELECT a FROM t ORDER BY b LIMIT 2", {"sort", "tablescan"}},
      {"EXPLAIN (COSTS) SELECT a FROM t", {"tablescan", "card"}},
      {"EXPLAIN VERBOSE SELECT a FROM t", {"\"operator\": \"tablescan\"", "\"from\": \"t\""}},
      {"EXPLAIN (TERSE) SELECT a FROM t", {"\"operator\":\"tablescan\""}},
      {"EXPLAIN (OPTIMIZERSTEPS) SELECT a FROM t WHERE b = 1", {"Step Initial", "Step Final", "tablescan"}},
      {"EXPLAIN INSERT INTO u VALUES (3, 300)", {"insert"}},
      {"EXPLAIN COPY t TO STDOUT", {"tablescan"}},
      {"EXPLAIN DELETE FROM u WHERE a = 1", {"delete"}},
   };
   for (const Case& c : cases) {
      std::string plan = planOf(c.statement);
      for (const std::string& name : c.operators) EXPECT_NE(plan.find(name), std::string::npos) << c.statement << "\n" << plan;
   }
   // The explained modifications did not run.
   expectRows({{"SELECT a, c FROM u", {"1|100", "2|200"}}});
}

TEST_F(ExplainQueries, SchemaListsTheResultColumnsAndTheirTypes) {
   expectRows({{"EXPLAIN (SCHEMA) SELECT b, s AS label, a + 1 AS next FROM t",
      {"b|integer not null|23|-1|4||0|f", "label|text|25|-1|-1||1|f", "next|integer|23|-1|4||2|f"}}});
}

TEST_F(ExplainQueries, AnalyzeCountsTheTuplesEachOperatorHandsOn) {
   struct Case {
      const char* statement;
      // In text order: an operator's count follows those of its inputs.
      std::vector<std::string> counts;
   };
   const Case cases[] = {
      {"EXPLAIN ANALYZE VERBOSE SELECT a FROM t WHERE b >= 20", {"2"}},
      {"EXPLAIN ANALYZE VERBOSE SELECT a FROM t WHERE b > 1000", {"0"}},
      {"EXPLAIN (ANALYZE, VERBOSE) SELECT s, count(*) FROM t GROUP BY s", {"3", "3"}},
      {"EXPLAIN ANALYZE VERBOSE SELECT count(*) FROM t", {"3", "1"}},
      {"EXPLAIN ANALYZE VERBOSE SELECT 1", {"1"}},
   };
   for (const Case& c : cases) {
      std::string plan = planOf(c.statement);
      // The plan as JSON, not the query's rows.
      EXPECT_EQ(plan.rfind("{\n", 0), 0u) << c.statement << "\n" << plan;
      EXPECT_EQ(tupleCounts(plan), c.counts) << c.statement << "\n" << plan;
   }
   // Every execution counts afresh.
   ProgramResult twice = psql({"EXPLAIN ANALYZE VERBOSE SELECT a FROM t WHERE b >= 20", "EXPLAIN ANALYZE VERBOSE SELECT a FROM t WHERE b >= 20"});
   ASSERT_EQ(twice.exitCode, 0) << twice.err;
   EXPECT_EQ(tupleCounts(twice.out), (std::vector<std::string>{"2", "2"}));
   // The analysed statement runs, as in PostgreSQL.
   EXPECT_EQ(tupleCounts(planOf("EXPLAIN ANALYZE VERBOSE INSERT INTO u VALUES (3, 300), (4, 400)")).front(), "2");
   expectRows({{"SELECT a, c FROM u", {"1|100", "2|200", "3|300", "4|400"}}});
}

TEST_F(ExplainQueries, AnalyzeReportsTheMemoryOfASort) {
   std::string sorted = planOf("EXPLAIN ANALYZE VERBOSE SELECT a FROM t ORDER BY b DESC");
   EXPECT_EQ(tupleCounts(sorted), (std::vector<std::string>{"3", "3"})) << sorted;
   std::vector<std::string> memory = figures(sorted, "memory-bytes");
   ASSERT_EQ(memory.size(), 1u) << sorted;
   EXPECT_GT(std::stoull(memory[0]), 0u) << sorted;
   // A sort that stores nothing holds nothing.
   EXPECT_EQ(figures(planOf("EXPLAIN ANALYZE VERBOSE SELECT a FROM t WHERE b > 1000 ORDER BY b"), "memory-bytes"),
      std::vector<std::string>{"0"});
}

// 128000 rows, above the estimate from which pipelines run in parallel: the workers count into the same counters.
TEST_F(ExplainQueries, AnalyzeCountsTheTuplesOfParallelWorkers) {
   std::string values;
   for (int g = 1; g <= 1000; ++g) values += (g > 1 ? ", (" : "(") + std::to_string(g) + ")";
   std::vector<std::string> statements{"CREATE TABLE big (k integer)", "INSERT INTO big VALUES " + values};
   for (int i = 1; i <= 7; ++i) statements.push_back("INSERT INTO big SELECT k + " + std::to_string(1000 * i) + " FROM big");
   ProgramResult loaded = psql(statements);
   ASSERT_EQ(loaded.exitCode, 0) << loaded.err;
   expectRows({{"SELECT count(*) FROM big WHERE k % 3 = 0", {"42664"}}});
   EXPECT_EQ(tupleCounts(planOf("EXPLAIN ANALYZE VERBOSE SELECT count(*) FROM big WHERE k % 3 = 0")),
      (std::vector<std::string>{"42664", "1"}));
}

TEST_F(ExplainQueries, RefusalsAnswerTheirStates) {
   struct Case {
      const char* statement;
      const char* error;
   };
   const Case cases[] = {
      {"EXPLAIN (FORMAT JSON) SELECT 1", "ERROR:  0A000: unsupported explain option"},
      {"EXPLAIN (foo) SELECT 1", "ERROR:  42601: unknown explain option 'foo'"},
      {"EXPLAIN (COSTS maybe) SELECT 1", "ERROR:  42601: invalid boolean option value 'maybe'"},
      {"EXPLAIN (VERBOSE, TERSE) SELECT 1", "ERROR:  42601: Unsupported combination of EXPLAIN flags"},
      {"EXPLAIN ANALYZE SELECT 1", "ERROR:  0A000: EXPLAIN ANALYZE without VERBOSE not implemented yet"},
      {"EXPLAIN (ANALYZE, COSTS) SELECT 1", "ERROR:  0A000: The specified combination of EXPLAIN flags is not supported."},
      {"EXPLAIN (SCHEMA, VERBOSE) SELECT 1", "ERROR:  0A000: The specified combination of EXPLAIN flags is not supported."},
      {"EXPLAIN EXECUTE nothing", "ERROR:  0A000: EXPLAIN cannot be used for this particular statement."},
      // The client's stream would carry the COPY's data beside the plan's rows.
      {"EXPLAIN ANALYZE VERBOSE COPY t TO STDOUT", "ERROR:  0A000: EXPLAIN cannot be used for this particular statement."},
      {"EXPLAIN ANALYZE VERBOSE COPY u FROM STDIN", "ERROR:  0A000: EXPLAIN cannot be used for this particular statement."},
      {"EXPLAIN SELECT nothing FROM t", "ERROR:  42601: unknown column 'nothing'"},
      // A parameter without a value, as PostgreSQL answers.
      {"EXPLAIN SELECT a FROM t WHERE b = $1", "ERROR:  42P02"},
   };
   for (const Case& c : cases) {
      ProgramResult result = psql({"\\set VERBOSITY verbose", c.statement});
      EXPECT_NE(result.exitCode, 0) << c.statement;
      EXPECT_NE(result.err.find(c.error), std::string::npos) << c.statement << ": " << result.err;
   }
}

}
}
