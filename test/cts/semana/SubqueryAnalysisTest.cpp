// Tests of subqueries in expressions and of WITH queries: the join each subquery form becomes on the input of its
// clause, what the optimizer makes of correlated ones (filters pulled up into the join, mark joins turned into
// semi and anti joins where the marker allows), the refusals, and the naming, scoping and refusals of WITH.
#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/algebra/rewrite/Optimizer.hpp"
#include "cts/algebra/OperatorKind.hpp"
#include "cts/algebra/PlanWalk.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "test/cts/semana/CatalogAnalysisTest.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <string>
#include <vector>

namespace norda {
namespace {

using Kind = algebra::OperatorKind;

const Type integer(TypeTag::Integer, true);

// s (a integer, b integer) and u (a integer, c integer), nullable; k (x integer not null).
class SubqueryAnalysisTest : public test::CatalogAnalysisTest {
   protected:
   SubqueryAnalysisTest() {
      addTable(transaction, "s", {{"a", integer}, {"b", integer}});
      addTable(transaction, "u", {{"a", integer}, {"c", integer}});
      addTable(transaction, "k", {{"x", Type(TypeTag::Integer, false)}});
   }

   // The operator kinds of the tree in pre-order.
   static std::vector<Kind> kindsOf(const algebra::Operator& tree) {
      std::vector<Kind> kinds;
      algebra::enumerateImpl(tree, [&](const algebra::Operator& op) {
         kinds.push_back(op.getKind());
         return EnumerationMode::Continue;
      });
      return kinds;
   }
   static bool contains(const std::vector<Kind>& kinds, Kind kind) { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); }
   // The physical pass builds a join's smaller input, so an optimized join may be the mirror of its kind over the
   // exchanged inputs; other operators are their own mirror.
   static Kind mirrored(Kind kind) {
      const std::pair<Kind, Kind> mirrors[] = {{Kind::LeftAntiJoin, Kind::RightAntiJoin}, {Kind::LeftSemiJoin, Kind::RightSemiJoin},
                                               {Kind::LeftOuterJoin, Kind::RightOuterJoin}, {Kind::LeftMarkJoin, Kind::RightMarkJoin},
                                               {Kind::LeftSingleJoin, Kind::RightSingleJoin}};
      for (auto [left, right] : mirrors) {
         if (kind == left) return right;
         if (kind == right) return left;
      }
      return kind;
   }
   static bool containsJoin(const std::vector<Kind>& kinds, Kind kind) { return contains(kinds, kind) || contains(kinds, mirrored(kind)); }
   // The kinds of the optimized plan.
   std::vector<Kind> optimizedKinds(const std::string& text) {
      Outcome outcome = analyzed(text);
      if (!outcome.analyzed.plan) return {};
      Optimizer::optimizePlan(outcome.analyzed.plan);
      return kindsOf(*outcome.analyzed.plan);
   }
};

TEST_F(SubqueryAnalysisTest, EachFormJoinsTheInputOfItsClause) {
   struct Case {
      const char* text;
      Kind join;
   };
   for (const Case& c : {
           // Exactly one row that reads nothing of the input: an inner join.
           Case{"SELECT a, (SELECT max(c) FROM u) FROM s", Kind::Join},
           // A static grouping that reads the input can miss rows once the optimizer groups by the outer value.
           Case{"SELECT a, (SELECT max(c) FROM u WHERE u.a = s.a) FROM s", Kind::LeftOuterJoin},
           // Several rows possible: the single join checks that there is at most one, correlated or not.
           Case{"SELECT a, (SELECT c FROM u WHERE u.a = s.a) FROM s", Kind::LeftSingleJoin},
           Case{"SELECT a FROM s WHERE b = (SELECT c FROM u)", Kind::LeftSingleJoin},
           Case{"SELECT a FROM s WHERE a IN (SELECT a FROM u)", Kind::LeftMarkJoin},
           Case{"SELECT a FROM s WHERE EXISTS (SELECT 1 FROM u WHERE u.a = s.a)", Kind::LeftMarkJoin},
           Case{"SELECT a > ALL (SELECT c FROM u) FROM s", Kind::LeftMarkJoin},
        }) {
      Outcome outcome = analyzed(c.text);
      if (!outcome.analyzed.plan) continue;
      EXPECT_TRUE(contains(kindsOf(treeOf(outcome)), c.join)) << c.text;
   }
   // An ARRAY subquery gives one array for every input row, the empty one for no row; refused as not supported
   // while the type rules have no concatenation of its arrays.
   Outcome array = analyze("SELECT a, ARRAY(SELECT c FROM u WHERE u.a = s.a) FROM s");
   if (!array.error.empty()) {
      EXPECT_EQ(array.error, "0A000 Norda cannot analyse ARRAY subqueries of this element type yet.");
   } else {
      EXPECT_EQ(resultTypes(array)[1].getTag(), static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::Integer) + 1));
      EXPECT_FALSE(resultTypes(array)[1].isNullable());
      EXPECT_TRUE(contains(kindsOf(treeOf(array)), Kind::GroupBy));
   }
   // A value that may be missing is nullable, one that is always there keeps its type.
   EXPECT_EQ(resultTypes(analyzed("SELECT (SELECT count(*) FROM u)")), (std::vector<Type>{Type(TypeTag::BigInt, false)}));
   EXPECT_EQ(resultTypes(analyzed("SELECT (SELECT x FROM k)")), (std::vector<Type>{Type(TypeTag::Integer, true)}));
}

TEST_F(SubqueryAnalysisTest, CorrelatedSubqueriesBecomeIndependentJoins) {
   struct Case {
      const char* text;
      Kind expected;
      Kind absent;
   };
   for (const Case& c : {
           Case{"SELECT a FROM s WHERE EXISTS (SELECT 1 FROM u WHERE u.a = s.a)", Kind::LeftSemiJoin, Kind::LeftMarkJoin},
           Case{"SELECT a FROM s WHERE NOT EXISTS (SELECT 1 FROM u WHERE u.a > s.a AND u.c > 3)", Kind::LeftAntiJoin, Kind::LeftMarkJoin},
           Case{"SELECT a FROM s WHERE a IN (SELECT a FROM u)", Kind::LeftSemiJoin, Kind::LeftMarkJoin},
           // The marker of NOT IN over nullable values may be NULL, which NOT keeps: no anti join.
           Case{"SELECT a FROM s WHERE a NOT IN (SELECT a FROM u)", Kind::LeftMarkJoin, Kind::LeftAntiJoin},
           Case{"SELECT x FROM k WHERE x NOT IN (SELECT x FROM k)", Kind::LeftAntiJoin, Kind::LeftMarkJoin},
           // A correlated filter under a marker that may be NULL moves up as a test that it holds, not as a third value.
           Case{"SELECT a IN (SELECT u.a FROM u WHERE u.c < s.b) FROM s", Kind::LeftMarkJoin, Kind::ExplicitScan},
           Case{"SELECT a FROM s WHERE a IN (SELECT u.a FROM u WHERE u.c < s.b)", Kind::LeftSemiJoin, Kind::ExplicitScan},
           // The aggregate groups by the correlated column; no domain of outer values is needed.
           Case{"SELECT a, (SELECT max(c) FROM u WHERE u.a = s.a) FROM s", Kind::LeftOuterJoin, Kind::ExplicitScan},
           Case{"SELECT a, (SELECT c FROM u WHERE u.a = s.a) FROM s", Kind::LeftSingleJoin, Kind::ExplicitScan},
           // Rows computed from outer values two levels up are produced for each of their distinct values.
           Case{"SELECT (SELECT (SELECT s.a)) FROM s", Kind::ExplicitScan, Kind::LeftSingleJoin},
           // A value computed from each outer row alone needs no join at all.
           Case{"SELECT (SELECT a + 1) FROM s", Kind::TableScan, Kind::Join},
        }) {
      std::vector<Kind> kinds = optimizedKinds(c.text);
      EXPECT_TRUE(containsJoin(kinds, c.expected)) << c.text;
      EXPECT_FALSE(containsJoin(kinds, c.absent)) << c.text;
   }
}

// A subquery of a RIGHT or FULL join's condition joins the left side where it reads that side, so that no right row
// repeats for the left values it reads; a RIGHT join whose left side then reads the right one is written the other
// way round, the left side evaluated for each right row.
TEST_F(SubqueryAnalysisTest, ASubqueryOfAnOuterJoinConditionJoinsTheSideItReads) {
   struct Case {
      const char* text;
      Kind join;
      Kind left;
      Kind right;
   };
   for (const Case& c : {
           Case{"SELECT s.a FROM s RIGHT JOIN u ON s.b IN (SELECT x FROM k)", Kind::RightOuterJoin, Kind::LeftMarkJoin, Kind::TableScan},
           Case{"SELECT s.a FROM s RIGHT JOIN u ON u.c IN (SELECT x FROM k)", Kind::RightOuterJoin, Kind::TableScan, Kind::LeftMarkJoin},
           Case{"SELECT s.a FROM s RIGHT JOIN u ON EXISTS (SELECT 1 FROM k WHERE k.x = s.a AND k.x < u.c)", Kind::LeftOuterJoin, Kind::TableScan,
              Kind::LeftMarkJoin},
           Case{"SELECT s.a FROM s FULL JOIN u ON s.a = u.a AND (SELECT max(x) FROM k WHERE k.x < s.b) > 1", Kind::FullOuterJoin, Kind::LeftOuterJoin,
              Kind::TableScan},
           Case{"SELECT s.a FROM s LEFT JOIN u ON s.b IN (SELECT x FROM k)", Kind::LeftOuterJoin, Kind::TableScan, Kind::LeftMarkJoin},
        }) {
      Outcome outcome = analyzed(c.text);
      if (!outcome.analyzed.plan) continue;
      const algebra::Operator* join = nullptr;
      algebra::enumerateImpl(treeOf(outcome), [&](const algebra::Operator& op) {
         if (!join && (op.getKind() == Kind::LeftOuterJoin || op.getKind() == Kind::RightOuterJoin || op.getKind() == Kind::FullOuterJoin))
            join = &op;
         return join ? EnumerationMode::SkipInputs : EnumerationMode::Continue;
      });
      ASSERT_TRUE(join) << c.text;
      std::vector<Kind> inputs;
      join->enumerateInputs([&](const algebra::Operator& input) { inputs.push_back(input.getKind()); });
      EXPECT_EQ(join->getKind(), c.join) << c.text;
      EXPECT_EQ(inputs, (std::vector<Kind>{c.left, c.right})) << c.text;
   }
   // A subquery reading both sides of a FULL join: the left join and the right rows without a partner, beside an
   // equality of the sides; without one, refused.
   Outcome both = analyzed("SELECT s.a FROM s FULL JOIN u ON s.a = u.a AND EXISTS (SELECT 1 FROM k WHERE k.x = s.a AND k.x < u.c)");
   ASSERT_TRUE(both.analyzed.plan);
   std::vector<Kind> kinds;
   algebra::enumerateImpl(treeOf(both), [&](const algebra::Operator& op) {
      kinds.push_back(op.getKind());
      return EnumerationMode::Continue;
   });
   EXPECT_NE(std::find(kinds.begin(), kinds.end(), Kind::UnionAll), kinds.end());
   EXPECT_EQ(std::find(kinds.begin(), kinds.end(), Kind::FullOuterJoin), kinds.end());
   EXPECT_EQ(analyze("SELECT s.a FROM s FULL JOIN u ON s.a < u.a AND EXISTS (SELECT 1 FROM k WHERE k.x = s.a AND k.x < u.c)").error,
      "0A000 FULL JOIN is only supported with merge-joinable or hash-joinable join conditions");
}

TEST_F(SubqueryAnalysisTest, SubqueryRefusals) {
   struct Case {
      const char* text;
      const char* error;
   };
   for (const Case& c : {
           Case{"SELECT (SELECT a, c FROM u)", "42601 subquery expressions must produce a single value"},
           Case{"SELECT ARRAY(SELECT a, c FROM u)", "42601 ARRAY() subqueries must produce a single column"},
           Case{"SELECT 1 WHERE 1 IN (SELECT a, c FROM u)", "42601 quantifiers require subqueries with one output column on the right hand side"},
           Case{"SELECT 1 WHERE 1 = ANY (SELECT a, c FROM u)", "42601 quantifiers require subqueries with one output column on the right hand side"},
           Case{"SELECT 1 WHERE 1 @ ANY (SELECT a FROM u)", "42601 quantified comparison with '@' not supported"},
           Case{"SELECT 'a' LIKE ALL (SELECT 'b')", "0A000 LIKE ALL not implemented yet"},
           Case{"SELECT 1 LIMIT (SELECT 1)", "42601 subqueries are not supported in this context"},
           Case{"SELECT (SELECT nothere FROM u)", "42601 unknown column 'nothere'"},
        }) {
      EXPECT_EQ(analyze(c.text).error, c.error) << c.text;
   }
}

TEST_F(SubqueryAnalysisTest, WithQueriesAreNamedScopedAndReadByEachReference) {
   Outcome twice = analyzed("WITH t AS (SELECT a, b FROM s) SELECT x.a, y.b FROM t x, t y WHERE x.a = y.a");
   if (twice.analyzed.plan) {
      std::vector<Kind> kinds = kindsOf(treeOf(twice));
      EXPECT_EQ(std::count(kinds.begin(), kinds.end(), Kind::TableScan), 2) << "each reference reads the query";
   }
   struct Case {
      const char* text;
      std::vector<std::string> names;
   };
   for (const Case& c : {
           Case{"WITH t(k) AS (SELECT a, c FROM u) SELECT * FROM t", {"k", "c"}},
           Case{"WITH p AS (SELECT a FROM s), q AS (SELECT a AS z FROM p) SELECT * FROM q", {"z"}},
           // A WITH query hides a table of its name, and one of an enclosing query.
           Case{"WITH s AS (SELECT 7 AS q) SELECT * FROM s", {"q"}},
           Case{"WITH t AS (SELECT 1 AS o) SELECT * FROM (WITH t AS (SELECT 2 AS i) SELECT * FROM t) v", {"i"}},
           Case{"WITH t AS (SELECT 1 AS o) SELECT (SELECT o FROM t) AS r", {"r"}},
           Case{"WITH RECURSIVE r AS (SELECT 1 AS v) SELECT * FROM r", {"v"}},
        }) {
      Outcome outcome = analyzed(c.text);
      if (outcome.analyzed.context) {
         EXPECT_EQ(outcome.analyzed.context->resultColumnNames, c.names) << c.text;
      }
   }
}

// A recursive WITH query reading a column of the enclosing query is unnested into one iteration over the distinct
// values it reads, which its rows carry: no join stays dependent; columns of two enclosing queries are refused.
TEST_F(SubqueryAnalysisTest, CorrelatedRecursiveWithQueriesAreUnnested) {
   for (const char* text : {"SELECT a, (WITH RECURSIVE r(n) AS (SELECT s.a UNION ALL SELECT n + 1 FROM r WHERE n < 3) SELECT count(*) FROM r) FROM s",
           "SELECT a, (WITH RECURSIVE r(n) AS (SELECT 1 UNION SELECT n + 1 FROM r WHERE n < s.b) SELECT max(n) FROM r) FROM s"}) {
      Outcome outcome = analyzed(text);
      ASSERT_TRUE(outcome.analyzed.plan) << text;
      Optimizer::optimizePlan(outcome.analyzed.plan);
      uint32_t iterations = 0;
      bool dependent = false;
      algebra::enumerateImpl(treeOf(outcome), [&](const algebra::Operator& op) {
         iterations += op.getKind() == Kind::Iteration;
         if (const auto* join = dynamic_cast<const algebra::Join*>(&op)) dependent = dependent || join->isDependent();
         return EnumerationMode::Continue;
      });
      EXPECT_EQ(iterations, 1u) << text;
      EXPECT_FALSE(dependent) << text;
   }
   Outcome twoLevels = analyzed("SELECT a, (SELECT (WITH RECURSIVE r(n) AS (SELECT s.a + u.c UNION ALL SELECT n + 1 FROM r WHERE n < 3) "
                                "SELECT count(*) FROM r) FROM u) FROM s");
   ASSERT_TRUE(twoLevels.analyzed.plan);
   try {
      Optimizer::optimizePlan(twoLevels.analyzed.plan);
      ADD_FAILURE() << "columns of two enclosing queries were unnested";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "0A000");
   }
}

TEST_F(SubqueryAnalysisTest, WithRefusals) {
   struct Case {
      const char* text;
      const char* error;
   };
   for (const Case& c : {
           Case{"WITH t AS (SELECT 1), t AS (SELECT 2) SELECT * FROM t", "42712 duplicate view definition \"t\""},
           Case{"WITH t(k, l) AS (SELECT 1) SELECT * FROM t", "42P10 CTE \"t\" has 1 columns available but 2 columns specified"},
           // Errors of a query nobody reads are raised too.
           Case{"WITH t AS (SELECT nothere) SELECT 1", "42601 unknown column 'nothere'"},
           // A WITH query sees only the ones before it.
           Case{"WITH q AS (SELECT * FROM p), p AS (SELECT 1) SELECT * FROM q", "42P01 table \"p\" does not exist"},
           Case{"WITH t AS (SELECT * FROM t) SELECT * FROM t", "42P01 table \"t\" does not exist"},
           Case{"WITH RECURSIVE r AS (SELECT * FROM r) SELECT * FROM r", "42601 WITH RECURSIVE requires UNION or UNION ALL as top element"},
           Case{"WITH RECURSIVE r AS (SELECT n FROM r UNION ALL SELECT 1 AS n) SELECT * FROM r",
              "42P19 recursive reference to query \"r\" must not appear within its non-recursive term"},
           Case{"WITH RECURSIVE r AS (SELECT 1 AS n UNION ALL SELECT r.n FROM r, r AS s) SELECT * FROM r",
              "42P19 recursive reference to query \"r\" must not appear more than once"},
           Case{"WITH RECURSIVE r AS (SELECT 1 AS n UNION ALL SELECT n + 1::bigint FROM r) SELECT * FROM r",
              "42804 recursive query \"r\" column 1 has type integer in non-recursive term but type bigint overall"},
        }) {
      EXPECT_EQ(analyze(c.text).error, c.error) << c.text;
   }
}

}
}
