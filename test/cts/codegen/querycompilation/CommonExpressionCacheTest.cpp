// Tests of the analysis of common subexpressions: which expressions are recorded, how their occurrences are counted
// and which ones the greedy choice marks for extraction under the thresholds.
#include "cts/algebra/ExpressionAnalysisContext.hpp"
#include "cts/algebra/cost/ExpressionCost.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/codegen/querycompilation/CommonExpressionCache.hpp"
#include "infra/osdep/Thread.hpp"
#include "test/cts/algebra/ExpressionFixtures.hpp"
#include "test/cts/codegen/querycompilation/ExpressionPlanSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using namespace test;
using algebra::test::ScopedSetting;

const std::string x = ref("x");
const std::string y = ref("y");

// x + 1 + 1 ...: every step adds two nodes, so the complexity is 2 * steps + 1.
std::string chain(const std::string& start, uint32_t steps) {
   std::string expression = start;
   for (uint32_t i = 0; i < steps; ++i) expression = binary("add", expression, integer(1));
   return expression;
}

// The expressions as the columns of a map; every node counts 1.0. The test marks the stack base first.
class Analysis {
   public:
   explicit Analysis(const std::vector<std::string>& expressions) {
      std::string columns;
      for (size_t i = 0; i < expressions.size(); ++i)
         columns += (i ? ", " : "") + column(("c" + std::to_string(i)).c_str(), "Integer", expressions[i]);
      algebra::PlanReader reader(nullptr);
      tree = reader.readPlan(mapOver({{1, 2, 0.5}}, columns));
      for (const auto& value : static_cast<const algebra::Map&>(*tree).getValues()) values.push_back(value.value.get());
      cache = std::make_unique<CommonExpressionCache>(analysis, [](const algebra::Expression&) { return 1.0; });
   }

   const algebra::Expression& operator[](size_t i) const { return *values[i]; }
   // The first direct input of the expression.
   static const algebra::Expression& firstInput(const algebra::Expression& expression) {
      const algebra::Expression* first = nullptr;
      expression.enumerateInputs([&](const algebra::Expression& input) {
         if (!first) first = &input;
      });
      return *first;
   }

   algebra::CachingExpressionAnalysisContext analysis;
   std::unique_ptr<algebra::Operator> tree;
   std::vector<const algebra::Expression*> values;
   std::unique_ptr<CommonExpressionCache> cache;
};

TEST(CommonExpressionCacheTest, RecordingAndChoiceFollowTheThresholds) {
   Thread::markStackBase();
   const std::string small = binary("add", x, integer(1));
   struct Case {
      const char* name;
      std::string expression;
      uint32_t registrations;
      double redundancy;
      bool recorded;
      bool chosen;
      // The expression or one of its subexpressions.
      bool anyChosen;
   };
   const Case cases[] = {
      {"complexity 21 once", chain(x, 10), 1, 2.0, true, false, false},
      {"complexity 21 twice", chain(x, 10), 2, 2.0, true, true, true},
      {"complexity 501 once", chain(x, 250), 1, 2.0, true, true, true},
      {"a fractional redundancy is truncated", chain(x, 10), 2, 2.9, true, true, true},
      {"a fractional redundancy is truncated, once", chain(x, 10), 1, 2.9, true, false, false},
      {"redundancy 1 takes a single occurrence", chain(x, 7), 1, 1.0, true, true, true},
      // The least complex first: its subexpression of complexity 15 is chosen, and what contains it drops out.
      {"redundancy 1 takes the smallest first", chain(x, 10), 1, 1.0, true, false, true},
      {"redundancy 3 wants three", chain(x, 10), 2, 3.0, true, false, false},
      {"small and cheap is never recorded", small, 5, 2.0, false, false, false},
   };
   for (const Case& c : cases) {
      ScopedSetting<double> redundancy(minCommonSubexpressionRedundancy, c.redundancy);
      Analysis a({c.expression});
      for (uint32_t i = 0; i < c.registrations; ++i) a.cache->registerExpression(a[0]);
      const CommonExpressionCache::SubexpressionInfo* info = a.cache->findSubexpression(a[0]);
      ASSERT_EQ(info != nullptr, c.recorded) << c.name;
      if (info) {
         EXPECT_EQ(info->occurrences, c.registrations) << c.name;
      }
      CommonExpressionCache::ExtractionSelection selection = a.cache->selectExpressionsToExtract();
      EXPECT_EQ(a.cache->isExtractionCandidate(a[0], true), c.chosen) << c.name;
      EXPECT_EQ(selection.resultTypes.size(), c.anyChosen ? 1u : 0u) << c.name;
      if (c.chosen) {
         EXPECT_EQ(selection.resultTypes[0], a[0].getType()) << c.name;
         ASSERT_EQ(selection.inputs.size(), 1u) << c.name;
         EXPECT_TRUE(a[0].collectInputs().contains(*selection.inputs.begin())) << c.name;
      }
   }
}

TEST(CommonExpressionCacheTest, CostlyExpressionsAreRecordedButSmallOnesNeverChosen) {
   Thread::markStackBase();
   // A cast to text and a concatenation cost far more than their four nodes.
   const std::string costly = concat(toText(x), ref("s"));
   Analysis a({costly});
   ASSERT_GE(algebra::estimateExpressionCost(a[0]), minCommonSubexpressionCost.get());
   for (int i = 0; i < 3; ++i) a.cache->registerExpression(a[0]);
   ASSERT_NE(a.cache->findSubexpression(a[0]), nullptr);
   EXPECT_EQ(a.cache->findSubexpression(a[0])->occurrences, 3u);
   EXPECT_TRUE(a.cache->selectExpressionsToExtract().resultTypes.empty());
   EXPECT_FALSE(a.cache->isExtractionCandidate(a[0], false));
}

TEST(CommonExpressionCacheTest, OccurrencesReachInputsThroughContainingExpressionsThatAreNotChosen) {
   Thread::markStackBase();
   // R = S * T with S of complexity 21 and T of 19: R has 41.
   const std::string s = chain(x, 10);
   const std::string t = chain(y, 9);
   const std::string r = binary("mul", s, t);
   const std::string q = binary("sub", s, integer(1));
   struct Case {
      const char* name;
      double redundancy;
      std::vector<std::string> roots;
      bool rootChosen;
      bool inputChosen;
   };
   const Case cases[] = {
      // Registered twice, R counts 2 while S counts the first registration only.
      {"the root twice", 2.0, {r, r}, true, false},
      // R falls short of 3 and hands its second occurrence on: S counts 1 + 1 in Q + 1 from R.
      {"the root short of the redundancy", 3.0, {r, r, q}, false, true},
   };
   for (const Case& c : cases) {
      ScopedSetting<double> redundancy(minCommonSubexpressionRedundancy, c.redundancy);
      Analysis a(c.roots);
      for (size_t i = 0; i < c.roots.size(); ++i) a.cache->registerExpression(a[i]);
      const algebra::Expression& input = Analysis::firstInput(a[0]);
      EXPECT_EQ(a.cache->findSubexpression(a[0])->occurrences, 2u) << c.name;
      EXPECT_EQ(a.cache->findSubexpression(input)->occurrences, c.roots.size() - 1) << c.name;
      a.cache->selectExpressionsToExtract();
      EXPECT_EQ(a.cache->isExtractionCandidate(a[0], true), c.rootChosen) << c.name;
      EXPECT_EQ(a.cache->isExtractionCandidate(input, true), c.inputChosen) << c.name;
      EXPECT_FALSE(a.cache->isExtractionCandidate(Analysis::firstInput(input), true)) << c.name;
   }
}

TEST(CommonExpressionCacheTest, AnExtractedSubexpressionCountsAsOneCallInTheExpressionsThatContainIt) {
   Thread::markStackBase();
   // S (21) occurs in R = S + 1 and twice on its own; once S is chosen R is only three nodes and drops out.
   const std::string s = chain(x, 10);
   const std::string r = binary("add", s, integer(1));
   Analysis a({r, r, s, s});
   for (size_t i = 0; i < 4; ++i) a.cache->registerExpression(a[i]);
   // Two candidates of equal complexity that share nothing are both chosen.
   const std::string other = chain(y, 10);
   CommonExpressionCache::ExtractionSelection selection = a.cache->selectExpressionsToExtract();
   EXPECT_TRUE(a.cache->isExtractionCandidate(a[2], true));
   EXPECT_FALSE(a.cache->isExtractionCandidate(a[0], true));
   EXPECT_EQ(selection.resultTypes.size(), 1u);

   Analysis b({s, other, s, other});
   for (size_t i = 0; i < 4; ++i) b.cache->registerExpression(b[i]);
   selection = b.cache->selectExpressionsToExtract();
   EXPECT_TRUE(b.cache->isExtractionCandidate(b[0], true));
   EXPECT_TRUE(b.cache->isExtractionCandidate(b[1], true));
   // The inputs in the order the chosen expressions were recorded.
   ASSERT_EQ(selection.inputs.size(), 2u);
   std::vector<const algebra::IU*> inputs(selection.inputs.begin(), selection.inputs.end());
   EXPECT_TRUE(b[0].collectInputs().contains(inputs[0]));
   EXPECT_TRUE(b[1].collectInputs().contains(inputs[1]));
}

TEST(CommonExpressionCacheTest, AReusedSubexpressionIsFoundInEveryExpressionThatContainsAnEqualOne) {
   Thread::markStackBase();
   const std::string costly = concat(toText(x), ref("s"));
   struct Case {
      const char* name;
      // Registered in order; the first column is then asked about, and an unregistered last column that contains
      // it (written with @ for the first column).
      std::vector<std::string> registered;
      std::string container;
      bool extraction;
      bool reused;
   };
   const std::string times = binary("mul", "@", y);
   const Case cases[] = {
      {"recorded once", {chain(x, 10)}, times, true, false},
      {"recorded twice", {chain(x, 10), chain(x, 10)}, times, true, true},
      {"twice as the part of a larger one", {chain(x, 10), chain(x, 12)}, times, true, true},
      {"small and cheap is never recorded", {binary("add", x, integer(1)), binary("add", x, integer(1))}, times, true, false},
      {"costly enough to be recorded, though never chosen", {costly, costly}, concat("@", ref("s")), true, true},
      {"nothing is recorded while extraction is off", {chain(x, 10), chain(x, 10)}, times, false, false},
   };
   for (const Case& c : cases) {
      ScopedSetting<bool> extraction(optimizeCommonSubexpressionExtraction, c.extraction);
      std::vector<std::string> columns = c.registered;
      std::string container = c.container;
      container.replace(container.find('@'), 1, c.registered[0]);
      columns.push_back(container);
      Analysis a(columns);
      for (size_t i = 0; i < c.registered.size(); ++i) a.cache->registerExpression(a[i]);
      EXPECT_EQ(a.cache->containsReusedSubexpression(a[0]), c.reused) << c.name;
      EXPECT_EQ(a.cache->containsReusedSubexpression(a[columns.size() - 1]), c.reused) << c.name;
      EXPECT_FALSE(a.cache->containsReusedSubexpression(Analysis::firstInput(a[0]))) << c.name;
   }
}

TEST(CommonExpressionCacheTest, NothingIsRecordedWhileExtractionIsOff) {
   Thread::markStackBase();
   ScopedSetting<bool> off(optimizeCommonSubexpressionExtraction, false);
   Analysis a({chain(x, 250)});
   a.cache->registerExpression(a[0]);
   a.cache->registerExpression(a[0]);
   EXPECT_EQ(a.cache->findSubexpression(a[0]), nullptr);
   EXPECT_TRUE(a.cache->selectExpressionsToExtract().resultTypes.empty());
}

}
}
