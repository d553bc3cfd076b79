// Repeated subexpressions on nordad (through the VM and through machine code) against PostgreSQL 15: values shared
// within select lists, WHERE conditions, CASE branches and nested CASE expressions answer as if computed at each
// place; the errors that CASE, COALESCE, AND and OR avoid by not evaluating an operand stay avoided, and errors come
// in the order the query asks for; volatile functions are computed at each place; simple CASE expressions with many
// constant WHEN values; BETWEEN with bounds in either order and NULL bounds; costly expressions over values that
// repeat from row to row, which the plan serves from result caches: NULL keys, strings beyond the cached length,
// errors of the cached expression and branches that do not run; large expressions that several branches, columns or
// aggregates of one operator compute, which the generated code computes in one function of their own.
#include "test/tools/nordad/PsqlAnswer.hpp"
#include "test/tools/nordad/PsqlServerPair.hpp"
#include "test/tools/nordad/ServedNordad.hpp"
#include "test/tools/nordad/ServerLogRecords.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace server::test {
namespace {

// d is 0 where a division would fail; a is below 100 there, where a square root of a - 100 would fail.
const std::vector<std::string> schema = {
   "CREATE TABLE t (k integer, a integer, b integer, d integer, s text)",
   "INSERT INTO t VALUES (1, 1, 2, 0, 'x'), (2, -7, 2, 5, 'y'), (3, 0, NULL, 2, NULL), (4, NULL, 5, 0, 'zz'), "
   "(5, 200, -1, 10, 'x'), (6, 3, 0, NULL, 'w'), (7, 3, 3, 1, 'y'), (8, 7, 12, 3, 'v')",
   "CREATE TABLE u (k integer, v integer)",
   "INSERT INTO u VALUES (1, 10), (2, 20), (3, 30), (4, NULL), (7, 70), (8, 3), (9, 3)",
   // Many rows over few values of s and p; s is NULL, or longer than any cached string, on some rows.
   "CREATE TABLE w (k integer, s text, p text, d integer)",
   "INSERT INTO w SELECT g, CASE WHEN g % 11 = 0 THEN NULL WHEN g % 13 = 0 THEN repeat('ab', 400 + g % 3) ELSE 'banana' || (g % 5) END, "
   "CASE g % 3 WHEN 0 THEN 'a+' WHEN 1 THEN 'n.' ELSE NULL END, g % 7 FROM generate_series(1, 30000) g",
};

class CommonSubexpressionQueries : public PsqlServerPairSuite<CommonSubexpressionQueries> {
   public:
   static PsqlServerPair* makeServers() { return new PsqlServerPair({}, schema); }
};

class CommonSubexpressionQueriesInMachineCode : public PsqlServerPairSuite<CommonSubexpressionQueriesInMachineCode> {
   public:
   static PsqlServerPair* makeServers() { return new PsqlServerPair({"--initial-compilation-mode=o"}, schema); }
};

const std::vector<std::vector<std::string>> sharedValues = {
   {"SELECT k, a * b + 1 AS x, (a * b + 1) * 2 AS y, (a * b + 1) - (a * b + 1) AS z FROM t ORDER BY k"},
   {"SELECT k FROM t WHERE a * b > 0 AND a * b < 50 ORDER BY k"},
   {"SELECT k, a * b AS p FROM t WHERE a * b > 0 OR a * b IS NULL ORDER BY k"},
   {"SELECT k, CASE WHEN a > 0 THEN a * b + 1 WHEN a < 0 THEN a * b - 1 ELSE (a * b) * 2 END AS c FROM t ORDER BY k"},
   {"SELECT k, CASE a WHEN 1 THEN length(s) + b WHEN 3 THEN length(s) + b * 2 ELSE length(s) + b - 1 END AS c FROM t ORDER BY k"},
   // Nested CASE expressions whose branches share with the outer ones.
   {"SELECT k, CASE WHEN a > 0 THEN CASE WHEN b > 0 THEN a * b + 7 ELSE a * b + 7 - 1 END ELSE a * b + 7 END AS c FROM t ORDER BY k"},
   {"SELECT k, CASE WHEN a > 0 THEN CASE WHEN b > 0 THEN a + b ELSE a - b END ELSE CASE WHEN b > 0 THEN a + b ELSE 0 END END AS c "
    "FROM t ORDER BY k"},
   // The same value in the key and the output of a grouping, and over a join.
   {"SELECT a * b AS p, count(*) AS n, sum(a * b) AS total FROM t GROUP BY a * b ORDER BY 1"},
   {"SELECT t.k, t.a * u.v AS p, t.a * u.v + 1 AS q FROM t JOIN u ON t.k = u.k WHERE t.a * u.v > 0 ORDER BY 1"},
   // Rows produced one after the other, and the two inputs of a union, compute their values each.
   {"SELECT x * 2 AS y, x * 2 + 1 AS z FROM (VALUES (1), (2), (3)) v(x) ORDER BY 1"},
   {"SELECT a * 2 AS y FROM t UNION ALL SELECT b * 2 FROM t ORDER BY 1"},
   // Repeated outer values in correlated subqueries.
   {"SELECT k, (SELECT count(*) FROM u WHERE u.v = t.d * 3) AS n, (SELECT min(u.k) FROM u WHERE u.v = t.d * 3) AS m FROM t ORDER BY k"},
   // A volatile function is evaluated at each place.
   {"SELECT count(*) AS n FROM generate_series(1, 2000) g WHERE random() = random()"},
   // Operands of AND and OR that share a costly part with other places of the condition.
   {"SELECT k FROM t WHERE (a > 2 AND lower(s || s || 'q') = 'yyq') OR (b > 2 AND lower(s || s || 'q') = 'vvq') ORDER BY k"},
   {"SELECT k, (a > 0 OR upper(s || 'q') = 'XQ') AND upper(s || 'q') <> 'WQ' AS c FROM t ORDER BY k"},
};

const std::vector<std::vector<std::string>> avoidedErrors = {
   {"SELECT k, CASE WHEN d = 0 THEN 0 ELSE 10 / d + 10 / d END AS c FROM t ORDER BY k"},
   {"SELECT k, CASE WHEN d = 0 THEN -1 ELSE 10 / d END + CASE WHEN d = 0 THEN -1 ELSE 10 / d END AS c FROM t ORDER BY k"},
   {"SELECT k FROM t WHERE d <> 0 AND 10 / d > 1 AND 10 / d < 5 ORDER BY k"},
   {"SELECT k FROM t WHERE d = 0 OR 10 / d > 1 OR 10 / d < -5 ORDER BY k"},
   // A shared operand that cannot fail may run first; the ones that can still wait for the tests before them.
   {"SELECT k FROM t WHERE d <> 0 AND 10 / d > 1 AND lower(s || 'q') <> 'xq' OR lower(s || 'q') = 'zzq' ORDER BY k"},
   // Every branch holds 10 / d, but only behind AND, OR or COALESCE, which skip it where d is 0.
   {"SELECT k, CASE WHEN a > 0 THEN (d <> 0 AND 10 / d > 1) ELSE (d <> 0 AND 10 / d > 2) END AS c FROM t ORDER BY k"},
   {"SELECT k, CASE WHEN a > 0 THEN (d = 0 OR 10 / d > 1) ELSE (d = 0 OR 10 / d > 2) END AS c FROM t ORDER BY k"},
   {"SELECT k, CASE WHEN b > 0 THEN COALESCE(b, 10 / d) ELSE COALESCE(b, 10 / d) + 1 END AS c FROM t WHERE b IS NOT NULL ORDER BY k"},
   {"SELECT k, CASE WHEN d = 0 THEN 0 WHEN a > 0 THEN 100 / d + 1 ELSE 100 / d - 1 END AS c FROM t ORDER BY k"},
   // The condition fails before any branch runs: its error, not the branches' one.
   {"SELECT CASE WHEN 10 / d > 0 THEN sqrt(a - 100) ELSE sqrt(a - 100) + 1 END AS c FROM t WHERE k = 1"},
   {"SELECT CASE 10 / d WHEN 1 THEN sqrt(a - 100) ELSE sqrt(a - 100) + 1 END AS c FROM t WHERE k = 1"},
   // Each branch fails alike where it runs.
   {"SELECT CASE WHEN a > 0 THEN 10 / d ELSE 10 / d + 1 END AS c FROM t WHERE k = 1"},
};

const std::vector<std::vector<std::string>> manyWhenValues = {
   {"SELECT k, CASE a WHEN 1 THEN 'one' WHEN 3 THEN 'three' WHEN 7 THEN 'seven' WHEN 200 THEN 'many' WHEN -7 THEN 'minus' "
    "WHEN 0 THEN 'zero' END AS c FROM t ORDER BY k"},
   {"SELECT k, CASE a WHEN 1 THEN 10 WHEN 2 THEN 20 WHEN 3 THEN 30 WHEN 4 THEN 40 ELSE -1 END AS four, "
    "CASE a WHEN 1 THEN 10 WHEN 2 THEN 20 WHEN 3 THEN 30 WHEN 4 THEN 40 WHEN 7 THEN 70 ELSE -1 END AS five FROM t ORDER BY k"},
   // Several values per branch, duplicates (the first branch owns a value), NULL WHEN values and computed results.
   {"SELECT k, CASE a WHEN 1 THEN b WHEN 3 THEN b + 1 WHEN 1 THEN -100 WHEN NULL THEN -200 WHEN 7 THEN b * 2 WHEN 200 THEN b - 1 "
    "WHEN 0 THEN 0 ELSE a END AS c FROM t ORDER BY k"},
   {"SELECT k, CASE a WHEN 1 THEN 'a' WHEN 2 THEN 'a' WHEN 3 THEN 'b' WHEN 7 THEN 'b' WHEN 0 THEN 'c' WHEN 200 THEN 'c' ELSE 'd' END AS c "
    "FROM t ORDER BY k"},
   // Searched CASE over equality tests of one operand, one of them of the operand with itself (NULL there takes no branch).
   {"SELECT k, CASE WHEN a = a OR b = a THEN 'x' END AS c, CASE WHEN a = a THEN 'self' WHEN 2 = a THEN 'two' ELSE 'other' END AS d, "
    "CASE WHEN b = b OR b = 2 OR a = b THEN b END AS e FROM t ORDER BY k"},
   // A WHEN value that is not a constant between runs of constants keeps the branches' order.
   {"SELECT k, CASE a WHEN 1 THEN 'c1' WHEN 2 THEN 'c2' WHEN 5 THEN 'c5' WHEN 6 THEN 'c6' WHEN 8 THEN 'c8' WHEN b + 1 THEN 'computed' "
    "WHEN 3 THEN 'c3' WHEN 7 THEN 'c7' WHEN 9 THEN 'c9' WHEN 10 THEN 'c10' WHEN 200 THEN 'c200' ELSE 'else' END AS c FROM t ORDER BY k"},
   {"SELECT k, CASE s WHEN 'x' THEN 1 WHEN 'y' THEN 2 WHEN 'zz' THEN 3 WHEN 'w' THEN 4 WHEN 'v' THEN 5 WHEN 'u' THEN 6 END AS c "
    "FROM t ORDER BY k"},
   {"SELECT k, CASE b * 2 WHEN 4 THEN 'four' WHEN 10 THEN 'ten' WHEN -2 THEN 'minus two' WHEN 0 THEN 'zero' WHEN 6 THEN 'six' "
    "WHEN 24 THEN 'twenty-four' ELSE 'other' END AS c FROM t ORDER BY k"},
   {"SELECT k, CASE g WHEN 9223372036854775807 THEN 'max' WHEN -9223372036854775808 THEN 'min' WHEN 0 THEN 'zero' WHEN 1 THEN 'one' "
    "WHEN 2 THEN 'two' ELSE 'other' END AS c FROM (SELECT k, (a::bigint * 4611686018427387903) AS g FROM t WHERE a BETWEEN -2 AND 2) x "
    "ORDER BY k"},
   {"SELECT k, CASE a::smallint WHEN 1::smallint THEN 'one' WHEN 3::smallint THEN 'three' WHEN 7::smallint THEN 'seven' "
    "WHEN 200::smallint THEN 'many' WHEN (-7)::smallint THEN 'minus' ELSE 'other' END AS c FROM t ORDER BY k"},
   // The branch a jump would pick still fails where it runs, and only there.
   {"SELECT k, CASE a WHEN 1 THEN 10 / d WHEN 3 THEN 1 WHEN 7 THEN 2 WHEN 200 THEN 3 WHEN -7 THEN 4 ELSE 5 END AS c FROM t "
    "WHERE k <> 1 ORDER BY k"},
   {"SELECT CASE a WHEN 1 THEN 10 / d WHEN 3 THEN 1 WHEN 7 THEN 2 WHEN 200 THEN 3 WHEN -7 THEN 4 ELSE 5 END AS c FROM t WHERE k = 1"},
};

const std::vector<std::vector<std::string>> betweenBounds = {
   {"SELECT k, a BETWEEN 5 AND 1 AS x, a BETWEEN 1 AND 5 AS y, a BETWEEN SYMMETRIC 5 AND 1 AS z, a BETWEEN NULL AND 5 AS w, "
    "a NOT BETWEEN 5 AND 1 AS v FROM t ORDER BY k"},
   {"SELECT k FROM t WHERE a BETWEEN 5 AND 1 ORDER BY k"},
   {"SELECT k FROM t WHERE a BETWEEN SYMMETRIC 5 AND -10 ORDER BY k"},
   {"SELECT 3 BETWEEN SYMMETRIC NULL AND 5 AS x, 3 BETWEEN SYMMETRIC 5 AND NULL AS y, 7 BETWEEN SYMMETRIC NULL AND 5 AS z, "
    "3 BETWEEN 5 AND 1 AS w, NULL::integer BETWEEN 5 AND 1 AS v"},
   {"SELECT k, a BETWEEN b AND d AS x, a BETWEEN SYMMETRIC b AND d AS y FROM t ORDER BY k"},
   {"SELECT count(*) AS n FROM generate_series(-5, 5) g WHERE g BETWEEN 3 AND -3"},
};

// Each large expression is computed by several branches of a CASE whose ELSE computes something else, by several
// columns of a select list or by several aggregates; d is 0 where the guarded division would fail.
const std::vector<std::vector<std::string>> largeCommonExpressions = {
   {"SELECT k, CASE WHEN k < 3 THEN (a * 3 + b * 5 - d) * (a + b + d + 7) + 1 WHEN k < 6 THEN (a * 3 + b * 5 - d) * (a + b + d + 7) - 1 "
    "ELSE 0 END AS c FROM t ORDER BY k"},
   {"SELECT k, (a * 3 + b * 5 - d) * (a + b + d + 7) AS x, (a * 3 + b * 5 - d) * (a + b + d + 7) * 2 AS y FROM t "
    "WHERE (a * 3 + b * 5 - d) * (a + b + d + 7) IS NOT NULL ORDER BY k"},
   {"SELECT k, CASE WHEN d = 0 THEN NULL WHEN a > 0 THEN (100 / d + a * b + a - b + d) * 2 + 1 ELSE (100 / d + a * b + a - b + d) * 2 - 1 END "
    "AS c FROM t ORDER BY k"},
   {"SELECT k, CASE WHEN d IS NULL OR d = 0 THEN -1 WHEN b > 0 THEN (100 / d + a * b + a - b + d) * 2 WHEN b < 0 THEN "
    "(100 / d + a * b + a - b + d) * 2 + 7 ELSE 0 END AS c FROM t ORDER BY k"},
   // Where the branch runs, its error comes as without the function: raised inside it.
   {"SELECT k, CASE WHEN a > 0 THEN (100 / d + a * b + a - b + d) * 2 ELSE (100 / d + a * b + a - b + d) * 3 END AS c FROM t ORDER BY k"},
   {"SELECT k, CASE WHEN a > 0 THEN (100 / d + a * b + a - b + d) * 2 + 1 WHEN b > 0 THEN (100 / d + a * b + a - b + d) * 2 - 1 ELSE 0 END AS c "
    "FROM t ORDER BY k"},
   {"SELECT k, CASE WHEN a > 0 THEN (100 / d + a * b + a - b + d) * 2 + 1 WHEN b > 0 THEN (100 / d + a * b + a - b + d) * 2 - 1 ELSE 0 END AS c "
    "FROM t WHERE d <> 0 ORDER BY k"},
   {"SELECT sum((a * 3 + b * 5 - d) * (a + b + d + 7)) AS s, max((a * 3 + b * 5 - d) * (a + b + d + 7) + 1) AS m, "
    "count((a * 3 + b * 5 - d) * (a + b + d + 7)) AS n FROM t"},
   {"SELECT k % 2 AS g, sum((a * 3 + b * 5 - d) * (a + b + d + 7)) AS s, min((a * 3 + b * 5 - d) * (a + b + d + 7) - k) AS m FROM t "
    "GROUP BY k % 2 ORDER BY 1"},
   {"SELECT k, CASE WHEN k < 4 THEN upper(s || '-' || coalesce(s, 'n') || lower(s || s) || length(s || 'ab')::text) || 'x' "
    "WHEN k < 7 THEN upper(s || '-' || coalesce(s, 'n') || lower(s || s) || length(s || 'ab')::text) ELSE 'z' END AS c FROM t ORDER BY k"},
   // Over the rows of a join, and the condition of a selection next to its select list.
   {"SELECT t.k, CASE WHEN u.v > 20 THEN (t.a * 3 + u.v * 5 - t.d) * (t.a + u.v + t.d + 7) ELSE (t.a * 3 + u.v * 5 - t.d) * (t.a + u.v + t.d + 7) + 1 END "
    "AS c FROM t JOIN u ON t.k = u.k ORDER BY 1"},
   {"SELECT k FROM t WHERE CASE WHEN a > 2 THEN (a * 3 + b * 5 - d) * (a + b + d + 7) > 50 WHEN a > 0 THEN (a * 3 + b * 5 - d) * (a + b + d + 7) < 50 "
    "ELSE false END ORDER BY k"},
};

const std::vector<std::vector<std::string>> cachedResults = {
   {"SELECT regexp_replace(s, 'a+', 'x', 'g') AS r, count(*) AS n FROM w GROUP BY 1 ORDER BY 1"},
   {"SELECT sum(length(regexp_replace(s, '[aeiou]', '', 'g'))) AS total, count(regexp_replace(s, 'b', 'B')) AS n FROM w"},
   // Two keys, either of them NULL.
   {"SELECT regexp_replace(s, p, '<>') AS r, count(*) AS n FROM w GROUP BY 1 ORDER BY 1"},
   {"SELECT k, regexp_replace(s, p, '#', 'g') AS r FROM w WHERE k % 997 = 0 ORDER BY k"},
   // The cached call runs only where d is not 0; where it runs, its error comes as without a cache.
   {"SELECT count(*) AS n FROM w WHERE CASE WHEN d = 0 THEN false ELSE regexp_replace(s, 'a', (70 / d)::text) <> s END"},
   {"SELECT sum(length(CASE WHEN d <> 0 THEN regexp_replace(s, 'n', (70 / d)::text, 'g') END)) AS n FROM w"},
   {"SELECT count(regexp_replace(s, 'a', (70 / d)::text)) AS n FROM w"},
   {"SELECT count(*) AS n FROM w WHERE regexp_replace(s, p, 'x') = 'bxnana1'"},
};

TEST_F(CommonSubexpressionQueries, CostlyExpressionsOverRepeatedValuesAnswerAsWithoutCache) {
   // The plans do serve them from caches.
   for (const auto& session : {cachedResults[0], cachedResults[4], cachedResults[7]})
      EXPECT_NE(explained("(VERBOSE) " + session.back()).find("cachingexpression"), std::string::npos) << session.back();
   servers->expectSameAnswers(cachedResults);
}

TEST_F(CommonSubexpressionQueriesInMachineCode, CostlyExpressionsOverRepeatedValuesAnswerAsWithoutCache) {
   servers->expectSameAnswers(cachedResults);
}

TEST_F(CommonSubexpressionQueries, SharedValuesAnswerAsIfComputedAtEachPlace) {
   servers->expectSameAnswers(sharedValues);
}

TEST_F(CommonSubexpressionQueries, ErrorsThatConditionalEvaluationAvoidsStayAvoided) {
   servers->expectSameAnswers(avoidedErrors);
}

TEST_F(CommonSubexpressionQueries, SimpleCaseWithManyConstantWhenValues) {
   servers->expectSameAnswers(manyWhenValues);
}

TEST_F(CommonSubexpressionQueries, BetweenWithBoundsInEitherOrderAndNullBounds) {
   servers->expectSameAnswers(betweenBounds);
}

TEST_F(CommonSubexpressionQueries, LargeCommonExpressionsAnswerAsIfComputedAtEachPlace) {
   servers->expectSameAnswers(largeCommonExpressions);
}

TEST_F(CommonSubexpressionQueries, ALargeCommonExpressionIsComputedByOneFunctionThatEachBranchCalls) {
   // Logged for the session that asks, while the query is compiled: a text no other test runs.
   const std::string query = "SELECT k, CASE WHEN k < 3 THEN (a * 3 + b * 5 - d) * (a + b + d + 7) + 1 WHEN k < 6 THEN "
                             "(a * 3 + b * 5 - d) * (a + b + d + 7) - 1 ELSE 0 END AS logged FROM t ORDER BY k";
   const std::string logged = answerOf(servers->nordadServer().connectionInfo(), {"SET log_common_subexpression_extraction = true", query});
   EXPECT_EQ(logged, answerOf(servers->nordadServer().connectionInfo(), {query}));
   auto generated = awaitLogRecords(servers->nordadServer(), "csx-function-generated", 1);
   ASSERT_EQ(generated.size(), 1u) << servers->nordadServer().output();
   const norda::JSONNode& value = generated.front()->findChild("v");
   EXPECT_EQ(value.findChild("num-occurrences").readInt(), 2);
   EXPECT_GE(value.findChild("complexity").readDouble(), 15.0);
   EXPECT_EQ(awaitLogRecords(servers->nordadServer(), "csx-function-used", 2).size(), 2u);
}

TEST_F(CommonSubexpressionQueries, AnAggregatesRepeatedArgumentIsComputedOncePerRow) {
   // As the discounted price of a pricing summary: the second aggregate reuses the first one's value.
   const std::string query = "SELECT k % 3 AS g, sum(a * (1 - b)) AS p, sum(a * (1 - b) * (1 + d)) AS q, max(a * (1 - b)) AS r, count(*) AS n "
                             "FROM t GROUP BY k % 3 ORDER BY 1";
   servers->expectSameAnswers({{query}});
   const std::string logged = query + " -- reused";
   EXPECT_EQ(answerOf(servers->nordadServer().connectionInfo(), {"SET log_expression_reuse = true", logged}),
             answerOf(servers->nordadServer().connectionInfo(), {query}));
   size_t products = 0;
   for (const auto& record : awaitLogRecords(servers->nordadServer(), "codegen-value-reused", 1)) {
      const norda::JSONNode* kind = record->findChild("v").findChild("expression").tryFindChild("expression");
      if (kind && kind->type == norda::JSONNode::String && kind->readString() == "mul") ++products;
   }
   EXPECT_GE(products, 1u) << servers->nordadServer().output();
}

TEST_F(CommonSubexpressionQueriesInMachineCode, LargeCommonExpressionsAnswerAsIfComputedAtEachPlace) {
   servers->expectSameAnswers(largeCommonExpressions);
}

TEST_F(CommonSubexpressionQueriesInMachineCode, SharedValuesAnswerAsIfComputedAtEachPlace) {
   servers->expectSameAnswers(sharedValues);
}

TEST_F(CommonSubexpressionQueriesInMachineCode, ErrorsThatConditionalEvaluationAvoidsStayAvoided) {
   servers->expectSameAnswers(avoidedErrors);
}

TEST_F(CommonSubexpressionQueriesInMachineCode, SimpleCaseWithManyConstantWhenValues) {
   servers->expectSameAnswers(manyWhenValues);
}

TEST_F(CommonSubexpressionQueriesInMachineCode, BetweenWithBoundsInEitherOrderAndNullBounds) {
   servers->expectSameAnswers(betweenBounds);
}


// With the expression graph asked for at start-up, compiling a query writes its graph into the log directory: the
// generated expressions as nodes, the extracted function as a cluster of its own and its calls as "extracted" nodes.
TEST(CommonSubexpressionGraph, TheGraphShowsTheExtractedFunctionAndItsCalls) {
   ServedNordad nordad({"--dump-generated-expression-graph=true"});
   ASSERT_TRUE(nordad.ready()) << nordad.failure();
   ASSERT_EQ(answerOf(nordad.connectionInfo(), schema), "");
   const std::string query = "SELECT k, CASE WHEN k < 3 THEN (a * 3 + b * 5 - d) * (a + b + d + 7) + 1 WHEN k < 6 THEN "
                             "(a * 3 + b * 5 - d) * (a + b + d + 7) - 1 ELSE 0 END AS c FROM t ORDER BY k";
   // One line per row of t; the rows themselves are compared with PostgreSQL's above.
   const std::string answer = answerOf(nordad.connectionInfo(), {query});
   ASSERT_EQ(std::count(answer.begin(), answer.end(), '\n'), 8) << answer;
   // The log thread may write the schema statements' graphs first and the query's a little later.
   std::string extracted;
   const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
   for (size_t seen = 0; extracted.empty() && std::chrono::steady_clock::now() < deadline;) {
      auto records = awaitLogRecords(nordad, "expression-graph", seen + 1);
      for (size_t i = seen; i < records.size(); ++i) {
         std::ifstream file(records[i]->findChild("v").findChild("dot-file").readString());
         std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
         EXPECT_EQ(text.rfind("graph \"expression-codegen-graph\" {", 0), 0u) << text;
         if (text.find("label=\"extracted\"") != std::string::npos) extracted = text;
      }
      seen = records.size();
   }
   ASSERT_NE(extracted, "") << nordad.output();
   // Both branches call the function; its body draws the product once, in a cluster of its own.
   size_t calls = 0;
   for (size_t at = extracted.find("label=\"extracted\""); at != std::string::npos; at = extracted.find("label=\"extracted\"", at + 1)) ++calls;
   EXPECT_EQ(calls, 2u) << extracted;
   EXPECT_NE(extracted.find("style=\"bold\""), std::string::npos) << extracted;
   EXPECT_NE(extracted.find("[style=dashed]"), std::string::npos) << extracted;
}

}
}
