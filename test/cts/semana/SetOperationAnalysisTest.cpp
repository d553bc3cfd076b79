// Tests of UNION, INTERSECT and EXCEPT: the operator of each form, the typing and casting of the
// operands' columns, the output binding, long chains, and the refusals.
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/OperatorKind.hpp"
#include "cts/algebra/operator/SetOperation.hpp"
#include "cts/algebra/operator/Sort.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "test/cts/semana/CatalogAnalysisTest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

using Kind = algebra::OperatorKind;

// The second argument is nullability, and comparing two types compares it too: the expectations
// below tell this nullable integer from the not null one a literal such as 1 has.
const Type integer(TypeTag::Integer, true);
const Type text(TypeTag::Varchar, true);

// t (a integer, b text, f boolean), all nullable.
class SetOperationAnalysisTest : public test::CatalogAnalysisTest {
   protected:
   // GoogleTest constructs the fixture anew for each test, so every test adds its own t to its own
   // transaction before its body runs.
   SetOperationAnalysisTest() { addTable(transaction, "t", {{"a", integer}, {"b", text}, {"f", Type(TypeTag::Bool, true)}}); }

   // The number of Maps above the operand's leaf.
   static size_t mapDepth(const algebra::Operator& op) {
      size_t depth = 0;
      // The operand itself counts when it is a Map, and the walk stops at the first operator of
      // another kind, so an operand without a Map on top gives 0.
      for (const algebra::Operator* at = &op; at->getKind() == Kind::Map; at = static_cast<const algebra::Map&>(*at).getInput()) ++depth;
      return depth;
   }
   // The cast checks nothing, so the root of the plan must be a set operation. With ORDER BY the
   // root is a Sort, and this helper must not be used.
   static algebra::SetOperation& setOperation(const Outcome& outcome) {
      return const_cast<algebra::SetOperation&>(static_cast<const algebra::SetOperation&>(treeOf(outcome)));
   }
};

TEST_F(SetOperationAnalysisTest, EachFormBuildsItsOperatorOverBothOperands) {
   struct Case {
      const char* text;
      Kind kind;
   };
   // ALL keeps duplicates and the plain form removes them; each of the six forms has an operator
   // kind of its own, so a mix-up of the two shows in the kind alone.
   for (const Case& c : {Case{"SELECT a FROM t UNION SELECT a FROM t", Kind::Union}, Case{"SELECT a FROM t UNION ALL SELECT a FROM t", Kind::UnionAll},
           Case{"SELECT a FROM t INTERSECT SELECT a FROM t", Kind::Intersect},
           Case{"SELECT a FROM t INTERSECT ALL SELECT a FROM t", Kind::IntersectAll}, Case{"SELECT a FROM t EXCEPT SELECT a FROM t", Kind::Except},
           Case{"SELECT a FROM t EXCEPT ALL SELECT a FROM t", Kind::ExceptAll}}) {
      Outcome outcome = analyzed(c.text);
      EXPECT_EQ(treeOf(outcome).getKind(), c.kind) << c.text;
      algebra::SetOperation& op = setOperation(outcome);
      EXPECT_EQ(op.getInputs().size(), 2u) << c.text;
      // Compares addresses: the output must read the very IU the set operation defines for its
      // first column, not the IU of a in either operand.
      EXPECT_EQ(static_cast<const algebra::IURef&>(*outcome.analyzed.plan->getOutputs()[0]).getIU(), op.getIUs()[0].get()) << c.text;
   }
}

TEST_F(SetOperationAnalysisTest, ColumnsTakeTheCommonTypeAndTheLeftmostNames) {
   // The untyped NULL takes the right side's type; only the right side is cast, to nullable.
   Outcome typed = analyzed("SELECT NULL AS n UNION SELECT 1");
   // The literal 1 is not null, yet the result is nullable because the left side contributes NULL.
   EXPECT_EQ(resultTypes(typed), (std::vector<Type>{integer}));
   EXPECT_EQ(typed.analyzed.context->resultColumnNames, (std::vector<std::string>{"n"}));
   algebra::SetOperation& op = setOperation(typed);
   // Each operand is its select list's Map over its block's Map; the right one has the casts' Map on top.
   EXPECT_EQ(mapDepth(*op.getInputs()[0]), 2u);
   EXPECT_EQ(mapDepth(*op.getInputs()[1]), 3u);

   struct Case {
      const char* text;
      std::vector<Type> types;
      std::vector<std::string> names;
   };
   // The first case groups from the left as (UNION) EXCEPT, so x and b come from the leftmost
   // SELECT and y and z are ignored. In the second both literals are not null, so the common
   // bigint stays not null. INTERSECT binds tighter than UNION, hence the parentheses in the
   // third, where the nullable a makes the result nullable.
   for (const Case& c : {Case{"SELECT a AS x, b FROM t UNION SELECT 1, 'k' EXCEPT SELECT a AS y, b AS z FROM t", {integer, text}, {"x", "b"}},
           Case{"SELECT 1 AS i UNION ALL SELECT 2::bigint", {Type(TypeTag::BigInt, false)}, {"i"}},
           Case{"(SELECT a FROM t UNION SELECT 1) INTERSECT (SELECT 2 AS q UNION SELECT 3)", {integer}, {"a"}},
           // As in PostgreSQL, columns untyped on both sides are text.
           Case{"SELECT NULL AS n UNION SELECT NULL", {text}, {"n"}}}) {
      Outcome outcome = analyzed(c.text);
      EXPECT_EQ(resultTypes(outcome), c.types) << c.text;
      EXPECT_EQ(outcome.analyzed.context->resultColumnNames, c.names) << c.text;
   }
}

TEST_F(SetOperationAnalysisTest, OrderByAndLimitOfTheWholeExpressionSortItsOutput) {
   // A set operation's ORDER BY can name an output column by position or by name; VALUES takes the
   // same clauses.
   for (const char* text : {"SELECT a FROM t UNION SELECT 1 ORDER BY 1 DESC LIMIT 2", "SELECT a FROM t UNION SELECT 1 ORDER BY a DESC LIMIT 2",
           "VALUES (1), (2) ORDER BY 1 DESC LIMIT 2"}) {
      Outcome outcome = analyzed(text);
      // Must stop the test on failure, since the next line casts the root to Sort unchecked.
      ASSERT_EQ(treeOf(outcome).getKind(), Kind::Sort) << text;
      const auto& sort = static_cast<const algebra::Sort&>(treeOf(outcome));
      ASSERT_EQ(sort.getOrder().size(), 1u) << text;
      // The sort key is the output column's own IU, so position 1 and the name a resolve to the
      // same column of the result.
      EXPECT_EQ(static_cast<const algebra::IURef&>(*sort.getOrder()[0].value).getIU(),
         static_cast<const algebra::IURef&>(*outcome.analyzed.plan->getOutputs()[0]).getIU())
         << text;
      EXPECT_TRUE(sort.getOrder()[0].descending) << text;
      // LIMIT 2 is carried as the count of the Sort, which is itself the root, so no separate
      // operator stands above it.
      EXPECT_EQ(sort.getCount(), 2u) << text;
   }
}

TEST_F(SetOperationAnalysisTest, ALongChainIsAnalysedWithoutDeepening) {
   std::string text = "SELECT 1";
   // Gives 3001 operands in one left-nested chain; analysis that recursed once per link would need
   // stack in proportion to its length.
   for (int i = 0; i < 3000; ++i) text += " UNION ALL SELECT 1";
   Outcome outcome = analyzed(text);
   EXPECT_EQ(treeOf(outcome).getKind(), Kind::UnionAll);
   // Every operand is a not null literal, so nullability must not creep in along the chain.
   EXPECT_EQ(resultTypes(outcome), (std::vector<Type>{Type(TypeTag::Integer, false)}));
}

TEST_F(SetOperationAnalysisTest, MismatchedOperandsAreRefusedAtTheSetOperation) {
   struct Case {
      const char* text;
      const char* error;
   };
   // A differing column count is a syntax error, 42601, while types without a common one give
   // 42804 with each side's column name and an index counted from 1. In the second case a and r
   // are both integer, so the mismatch is reported for q and s at index 2.
   for (const Case& c : {Case{"SELECT a, b FROM t UNION SELECT a FROM t", "42601 set operations require an identical schema on both sides"},
           Case{"SELECT a AS p, b AS q FROM t UNION SELECT a AS r, f AS s FROM t",
              "42804 set operations require an identical schema on both sides, but column \"q\" of type `text` cannot be matched with column "
              "\"s\" of type `boolean` at index 2."},
           Case{"SELECT 1 AS p UNION SELECT true AS s",
              "42804 set operations require an identical schema on both sides, but column \"p\" of type `integer not null` cannot be matched "
              "with column \"s\" of type `boolean not null` at index 1."}}) {
      Outcome outcome = analyze(c.text);
      EXPECT_EQ(outcome.error, c.error) << c.text;
      // The error points at the start of the whole set operation, here the first character of the
      // text, even when the offending column stands further on.
      EXPECT_EQ(outcome.position, 1u) << c.text;
   }
}

}
}
