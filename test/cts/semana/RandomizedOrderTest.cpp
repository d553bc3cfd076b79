// Tests of randomize_tuple_order_in_underspecified_queries: a query whose row order is left open
// gets random() as its last sort key, its own ORDER BY first; VALUES lists and INSERT stay as they are.
#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Sort.hpp"
#include "cts/semana/SemanticAnalysis.hpp"
#include "infra/util/Setting.hpp"
#include "test/cts/semana/CatalogAnalysisTest.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

class RandomizedOrder : public test::CatalogAnalysisTest {
   protected:
   void SetUp() override { addTable(transaction, "t", {Column("a", Type(TypeTag::Integer, false)), Column("b", Type(TypeTag::Integer, true))}); }

   // The keys of the sort at the root of the query's tree, each as "random" or the name-free "column";
   // empty when the root is no sort.
   std::vector<std::string> rootSortKeys(const std::string& query) {
      Outcome outcome = analyze(query);
      EXPECT_EQ(outcome.error, "") << query;
      const algebra::Operator& tree = treeOf(outcome);
      std::vector<std::string> keys;
      if (tree.getKind() != algebra::OperatorKind::Sort) return keys;
      static const uint32_t random = algebra::FunctionDescriptor::find("randomdouble")->id;
      for (const auto& entry : static_cast<const algebra::Sort&>(tree).getOrder()) {
         const auto* builtin = dynamic_cast<const algebra::BuiltinExpression*>(entry.value.get());
         keys.push_back(builtin && builtin->getFunctionId() == random ? "random"
                        : dynamic_cast<const algebra::IURef*>(entry.value.get()) ? "column"
                                                                                  : "other");
      }
      return keys;
   }
};

TEST_F(RandomizedOrder, OpenOrdersEndInRandom) {
   struct Case {
      const char* query;
      std::vector<std::string> off, on;
   };
   const std::vector<Case> cases = {
      {"SELECT a FROM t", {}, {"random"}},
      {"SELECT a, b FROM t ORDER BY b, a", {"column", "column"}, {"column", "column", "random"}},
      {"SELECT b, count(*) FROM t GROUP BY b", {}, {"random"}},
      {"SELECT a FROM t UNION SELECT b FROM t", {}, {"random"}},
      {"VALUES (1), (2)", {}, {}},
   };
   for (bool randomize : {false, true}) {
      test::ScopedSetting<bool> setting(randomizeTupleOrder, randomize);
      for (const Case& c : cases) EXPECT_EQ(rootSortKeys(c.query), randomize ? c.on : c.off) << c.query << " with the setting " << randomize;
   }
}

TEST_F(RandomizedOrder, AnInsertIsLeftAsItIs) {
   test::ScopedSetting<bool> setting(randomizeTupleOrder, true);
   Outcome outcome = analyze("INSERT INTO t VALUES (1, 2)");
   ASSERT_EQ(outcome.error, "");
   const algebra::Operator& tree = treeOf(outcome);
   ASSERT_EQ(tree.getKind(), algebra::OperatorKind::Insert);
   tree.enumerateInputs([](const algebra::Operator& input) { EXPECT_NE(input.getKind(), algebra::OperatorKind::Sort); });
}

}
}
