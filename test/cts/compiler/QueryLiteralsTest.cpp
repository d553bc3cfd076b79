// Constants lifted out of optimized plans: two statements that differ in compared constants alone give one plan
// text once their constants are lifted, each with its own values; the constants the code is made from stay
// in the plan, so that statements that differ in them keep plans of their own.
#include "cts/compiler/QueryLiterals.hpp"

#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/rewrite/Optimizer.hpp"
#include "cts/algebra/PlanWriter.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "infra/util/RuntimeException.hpp"
#include "test/cts/semana/CatalogAnalysisTest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace norda {
namespace {

class QueryLiteralsTest : public test::CatalogAnalysisTest {
   protected:
   QueryLiteralsTest() {
      addTable(transaction, "t",
         {{"a", Type(TypeTag::Integer, true)}, {"n", Type(TypeTag::BigInt, true)}, {"s", Type(TypeTag::Varchar, true)},
            {"d", Type(TypeTag::Numeric, true, 10, 2)}, {"c", Type(TypeTag::Char, true, 3)}, {"ts", Type(TypeTag::TimestampTZ, true)}});
   }

   struct Lifted {
      std::string plan;
      std::vector<std::string> values;
      std::vector<Type> types;
   };

   // The optimized plan of the text after liftLiterals, written as the plan cache's key writes it, and the
   // lifted values as text.
   Lifted lift(const std::string& text) {
      Outcome outcome = analyzed(text);
      std::unique_ptr<algebra::ExecutionTarget> plan = std::move(outcome.analyzed.plan);
      if (!plan) return {};
      // The optimizer and the text of the values read the session's settings through the current transaction.
      struct Current {
         TransactionBase* previous;
         ~Current() { TransactionBase::setCurrentTransaction(previous); }
      } current{TransactionBase::setCurrentTransaction(&transaction)};
      Optimizer::optimizePlan(plan);
      QueryLiterals literals = liftLiterals(*plan);
      Lifted lifted;
      LeanStringStream<1024> written;
      algebra::writePlanJSON(written, *plan, &transaction, algebra::PlanWriter::Verbosity::Terse);
      lifted.plan = written.str();
      for (const SqlValue& value : literals.values) lifted.values.push_back(value.toString(nullptr));
      lifted.types = literals.types;
      return lifted;
   }
};

struct SharedCase {
   std::string first;
   std::string second;
   std::vector<std::string> firstValues;
   std::vector<std::string> secondValues;
};

TEST_F(QueryLiteralsTest, StatementsThatDifferInComparedConstantsAloneShareOnePlan) {
   const SharedCase cases[] = {
      {"SELECT n FROM t WHERE a = 42", "SELECT n FROM t WHERE a = 43", {"42"}, {"43"}},
      // A literal of the column's type as the comparison reads it: an integer against bigint, text against integer.
      {"SELECT a FROM t WHERE n = 42", "SELECT a FROM t WHERE n = 3000000000", {"42"}, {"3000000000"}},
      {"SELECT n FROM t WHERE a = 7", "SELECT n FROM t WHERE a = '8'", {"7"}, {"8"}},
      {"SELECT a FROM t WHERE s = 'x'", "SELECT a FROM t WHERE s = 'a longer text than fits inline'", {"x"},
         {"a longer text than fits inline"}},
      {"SELECT a FROM t WHERE d = 1.25", "SELECT a FROM t WHERE d = 7.5", {"1.25"}, {"7.50"}},
      {"SELECT a FROM t WHERE ts < timestamptz '2020-03-04 05:06:07+00'", "SELECT a FROM t WHERE ts < timestamptz '2021-01-01 00:00+00'",
         {"2020-03-04 05:06:07+00"}, {"2021-01-01 00:00:00+00"}},
      {"SELECT a FROM t WHERE a <> 5 AND n + 1 = 8", "SELECT a FROM t WHERE a <> 6 AND n + 1 = 9", {"5", "8"}, {"6", "9"}},
      // Folded first: the lifted value is the folded one.
      {"SELECT n FROM t WHERE a = 2 + 3", "SELECT n FROM t WHERE a = 4", {"5"}, {"4"}},
      {"UPDATE t SET n = n + 1 WHERE a = 5", "UPDATE t SET n = n + 1 WHERE a = 6", {"5"}, {"6"}},
   };
   for (const SharedCase& c : cases) {
      Lifted first = lift(c.first), second = lift(c.second);
      EXPECT_EQ(first.plan, second.plan) << c.first << " | " << c.second;
      EXPECT_EQ(first.values, c.firstValues) << c.first;
      EXPECT_EQ(second.values, c.secondValues) << c.second;
      EXPECT_EQ(first.types, second.types) << c.first;
   }
}

TEST_F(QueryLiteralsTest, ConstantsTheCodeIsMadeFromStayInThePlan) {
   const std::pair<std::string, std::string> cases[] = {
      // Another type as written: the integer column is compared in bigint, or in numeric.
      {"SELECT n FROM t WHERE a = 5", "SELECT n FROM t WHERE a = 3000000000"},
      {"SELECT n FROM t WHERE a = 5", "SELECT n FROM t WHERE a = 5.5"},
      // A NULL folds the comparison away.
      {"SELECT n FROM t WHERE a = 5", "SELECT n FROM t WHERE a = NULL"},
      // Outputs, divisors, patterns, counts and CASE tests are no comparison operands.
      {"SELECT a, 1 FROM t", "SELECT a, 2 FROM t"},
      {"SELECT '1' FROM t", "SELECT 1 FROM t"},
      {"SELECT n / 2 FROM t", "SELECT n / 0 FROM t"},
      {"SELECT a FROM t WHERE s LIKE 'a%'", "SELECT a FROM t WHERE s LIKE 'b%'"},
      {"SELECT a FROM t ORDER BY a LIMIT 2", "SELECT a FROM t ORDER BY a LIMIT 3"},
      {"SELECT a FROM t ORDER BY a OFFSET 2", "SELECT a FROM t ORDER BY a OFFSET 3"},
      {"SELECT CASE WHEN a = 1 THEN 'a' ELSE 'b' END FROM t", "SELECT CASE WHEN a = 2 THEN 'a' ELSE 'b' END FROM t"},
      {"SELECT a FROM t WHERE a IN (1, 2, 3)", "SELECT a FROM t WHERE a IN (1, 2, 4)"},
      // Blank-padded text, and text compared under a collation.
      {"SELECT a FROM t WHERE c = 'ab'", "SELECT a FROM t WHERE c = 'cd'"},
      {"SELECT a FROM t WHERE s = 'x' COLLATE \"de_CI\"", "SELECT a FROM t WHERE s = 'y' COLLATE \"de_CI\""},
      // Positions name columns.
      {"SELECT a, n FROM t ORDER BY 1", "SELECT a, n FROM t ORDER BY 2"},
      {"SELECT a, count(*) FROM t GROUP BY 1", "SELECT n, count(*) FROM t GROUP BY 1"},
   };
   for (const auto& [first, second] : cases) EXPECT_NE(lift(first).plan, lift(second).plan) << first << " | " << second;
}

TEST_F(QueryLiteralsTest, APlanWithoutComparedConstantsIsLeftAsItIs) {
   Lifted lifted = lift("SELECT n * 2 FROM t WHERE a > n / 2");
   EXPECT_TRUE(lifted.values.empty());
   EXPECT_TRUE(lifted.types.empty());
   EXPECT_EQ(lifted.plan.find("\"parameter\""), std::string::npos) << lifted.plan;
}

}
}
