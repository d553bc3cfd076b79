// Tests of the injection of result caches: the memory-access table, the cost model of one cache, which
// expressions of a plan get a cache and how large, the memory budget, barriers, and the log of the choice.
#include "ExpressionFixtures.hpp"
#include "FixedEstimateScan.hpp"

#include "cts/algebra/CachingExpression.hpp"
#include "cts/algebra/cost/ExpressionCost.hpp"
#include "cts/algebra/cost/MemoryAccessCosts.hpp"
#include "cts/algebra/operator/PassThroughOperators.hpp"
#include "cts/algebra/operator/TableConstruction.hpp"
#include "cts/optimizer/ValueDistribution.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace norda::algebra::test {
namespace {

// Builds small plans, mostly a map above a scan, runs the injection over them and looks at which
// expressions now sit inside a CachingExpression. The scan fixes row and distinct counts, so the
// decisions follow from known numbers: nested calls over a text column with ten values pay for a
// cache, a call that also reads the key column does not. Injection rewrites expressions inside
// their operator, so the tests keep a reference or pointer to the map and read its slots
// afterwards. Two tests check the cost table and the formula of one cache without running the
// injection.
class ExpressionResultCacheInjectionTest : public ::testing::Test {
   protected:
   void SetUp() override {
      Thread::markStackBase();
      registerTestOperators();
   }

   // A scan of rows rows with a text column of the given distinct count and an integer key column.
   std::unique_ptr<FixedEstimateScan> makeScan(double rows, double distinctTexts) {
      auto scan = std::make_unique<FixedEstimateScan>(rows, 1);
      // Column 0 has as many distinct values as rows, so an expression reading it meets a new key
      // in each row. Column 1 repeats: 1e6 rows over 10 texts give 100000 rows per text on
      // average.
      scan->columns[0]->setDistribution(std::make_shared<ValueDistribution::Key>(rows));
      scan->columns.push_back(std::make_unique<IU>(textType));
      scan->columns[1]->setDistribution(std::make_shared<ValueDistribution::DistinctCount>(distinctTexts));
      return scan;
   }

   // Three nested calls of a user-defined function over text: costly enough for a cache.
   static std::unique_ptr<Expression> costly(std::unique_ptr<Expression> input, FunctionBehavior behavior = FunctionBehavior::Immutable) {
      // Each round wraps the former result, giving f(f(f(input))) with the same behavior at all
      // three levels.
      for (int level = 0; level < 3; ++level) input = call(std::move(input), behavior);
      return input;
   }
   static std::unique_ptr<Expression> call(std::unique_ptr<Expression> input, FunctionBehavior behavior = FunctionBehavior::Immutable) {
      UDFExpression::Arguments arguments;
      arguments.push_back(std::move(input));
      return std::make_unique<UDFExpression>(&schema(), 9, "f", std::move(arguments), textType, behavior);
   }
   static std::unique_ptr<Expression> pair(std::unique_ptr<Expression> a, std::unique_ptr<Expression> b) {
      UDFExpression::Arguments arguments;
      arguments.push_back(std::move(a));
      arguments.push_back(std::move(b));
      return std::make_unique<UDFExpression>(&schema(), 10, "g", std::move(arguments), textType, FunctionBehavior::Immutable);
   }
   static const Schema& schema() {
      // One static object, so its address stays valid for the whole run and the calls built here
      // refer to the same schema.
      static Schema functions("result_cache_test_database");
      return functions;
   }

   // Looks at the top node alone: a cache deeper in the tree gives nullptr, so tests go down
   // through getArguments to find one around a part.
   static const CachingExpression* cacheIn(const Expression& expression) {
      return expression.getKind() == ExpressionKind::CachingExpression ? static_cast<const CachingExpression*>(&expression) : nullptr;
   }
};

TEST_F(ExpressionResultCacheInjectionTest, MemoryAccessCostsByTableSize) {
   struct Case {
      uint64_t bytes;
      double latency;
      double costPerByte;
   };
   // A bound belongs to the class below it: 32768 bytes still cost 4, one byte more costs 8. The
   // largest uint64_t shows that the last class reaches to the end of the range.
   const Case cases[] = {{0, 4, 1.0 / 64},         {32768, 4, 1.0 / 64},       {32769, 8, 1.0 / 64},  {524288, 28, 1.0 / 60},
                         {67108864, 215, 1.0 / 8}, {67108865, 243, 1.0 / 3}, {~uint64_t{0}, 243, 1.0 / 3}};
   for (const Case& c : cases) {
      EXPECT_EQ(memoryAccessCosts(c.bytes).latency, c.latency) << c.bytes;
      EXPECT_EQ(memoryAccessCosts(c.bytes).costPerByte, c.costPerByte) << c.bytes;
   }
}

TEST_F(ExpressionResultCacheInjectionTest, CostModelOfOneCache) {
   auto scan = makeScan(1000, 10);
   std::unique_ptr<Expression> slot = ref(*scan->column(0));
   // N 1000, K 10, L 40, C 100; an integer result and key: E = M = 8.
   CachingExpression::Opportunity opportunity(1000, 10, 40, 100, &slot);
   EXPECT_EQ(opportunity.cacheEntrySize, 8);
   EXPECT_EQ(opportunity.memoryPerEntry, 8);
   EXPECT_TRUE(opportunity.enabled);
   EXPECT_EQ(opportunity.cacheSizeFactor, 1u);
   // L = 40, plus the smallest class's latency of 4, plus C × K and the memory term spread over N
   // rows: (1000 + 160 / 64) / 1000 = 1.0025, so hit = 45.0025. At factor 1 a share of 0.4 misses
   // and pays 100 more, which gives 45.0025 + 40 = 85.0025.
   const double hit = 40 + 4 + (100 * 10 + (10 * 8 + 10 * 8) / 64.0) / 1000;
   EXPECT_DOUBLE_EQ(opportunity.costsWithCache(), 0.6 * hit + 0.4 * (hit + 100));
   // At factor 2 the memory term grows from 160 to 240 bytes, but the share of misses falls to
   // 0.2: 45.00375 + 20 = 65.00375, cheaper than 85.0025.
   const double doubled = 40 + 4 + (100 * 10 + (10 * 8 + 20 * 8) / 64.0) / 1000;
   EXPECT_DOUBLE_EQ(opportunity.costsWithCacheAt(2), 0.8 * doubled + 0.2 * (doubled + 100));
   // Ten entries of 8 bytes; asking for the costs at factor 2 above has not changed the
   // opportunity's own factor of 1.
   EXPECT_EQ(opportunity.memoryConsumption(), 80);
   // A text result is charged at a quarter of the longest cached string, laid out as 16 bytes.
   std::unique_ptr<Expression> textSlot = ref(*scan->column(1));
   CachingExpression::Opportunity strings(1000, 10, 40, 100, &textSlot);
   // Key and result are the same text column here, so both sizes count a text twice: 2 × 16 = 32.
   EXPECT_EQ(strings.cacheEntrySize, 32);
   EXPECT_EQ(strings.memoryPerEntry, 2.0 * (CachingExpression::maxCachedStringSize() / 4 + 16));
}

TEST_F(ExpressionResultCacheInjectionTest, CostlyExpressionOverFewValuesIsCachedAndSized) {
   auto scan = makeScan(1e6, 10);
   const IU* texts = scan->column(1);
   std::unique_ptr<Operator> plan = std::make_unique<TestMap>(std::move(scan));
   auto& map = static_cast<TestMap&>(*plan);
   map.add(costly(ref(*texts)));
   // Cheap, and a constant: never cached.
   map.add(ref(*texts));
   map.add(costly(text("aaa")));
   // A volatile whole is not cached, but its costly input is.
   map.add(call(costly(ref(*texts)), FunctionBehavior::Volatile));
   CachingExpression::injectInterRowExpressionResultCaches(plan);
   const CachingExpression* cache = cacheIn(*map.expressions[0]);
   ASSERT_NE(cache, nullptr) << planText(*plan);
   EXPECT_EQ(cache->getInput().getKind(), ExpressionKind::UDF);
   EXPECT_EQ(cache->getType(), cache->getInput().getType());
   EXPECT_EQ(cache->getEstimatedDistinctKeys(), 10);
   // The factor is a power of two; doubling pays while misses cost more than the memory.
   const int64_t factor = cache->getCacheSize() / 10;
   // The size is the ten estimated keys times the factor: 40 entries would give 4, and 4 & 3 is 0,
   // while 30 would give 3, and 3 & 2 is 2. The check for at least 1 is needed because 0 would
   // pass the bit test too.
   EXPECT_EQ(cache->getCacheSize() % 10, 0);
   EXPECT_GE(factor, 1);
   EXPECT_EQ(factor & (factor - 1), 0) << factor;
   EXPECT_LT(cache->getCacheCost(), estimateExpressionCost(cache->getInput()));
   EXPECT_EQ(cacheIn(*map.expressions[1]), nullptr);
   EXPECT_EQ(cacheIn(*map.expressions[2]), nullptr);
   EXPECT_EQ(cacheIn(*map.expressions[3]), nullptr);
   const auto& volatileCall = static_cast<const UDFExpression&>(*map.expressions[3]);
   // The result of the volatile call may not be reused, so the cache sits one level down, around
   // its immutable argument.
   EXPECT_NE(cacheIn(*volatileCall.getArguments()[0]), nullptr) << planText(*plan);
}

TEST_F(ExpressionResultCacheInjectionTest, OnlyThePartWithFewKeysIsCachedInsideAWholeWithMany) {
   auto scan = makeScan(1e6, 10);
   const IU* keys = scan->column(0);
   const IU* texts = scan->column(1);
   std::unique_ptr<Operator> plan = std::make_unique<TestMap>(std::move(scan));
   auto& map = static_cast<TestMap&>(*plan);
   // The key makes every row's whole call distinct; its costly text part repeats.
   map.add(pair(costly(ref(*texts)), ref(*keys)));
   CachingExpression::injectInterRowExpressionResultCaches(plan);
   // ASSERT and not EXPECT, since the cast below takes the top node for a UDFExpression, which
   // would be wrong if a cache stood there.
   ASSERT_EQ(cacheIn(*map.expressions[0]), nullptr) << planText(*plan);
   const auto& whole = static_cast<const UDFExpression&>(*map.expressions[0]);
   const CachingExpression* cache = cacheIn(*whole.getArguments()[0]);
   ASSERT_NE(cache, nullptr) << planText(*plan);
   EXPECT_EQ(cache->getEstimatedDistinctKeys(), 10);
   EXPECT_LT(estimateExpressionCost(*whole.getArguments()[0]), 124);
}

TEST_F(ExpressionResultCacheInjectionTest, NoCacheWithoutBudgetOrFewRowsOrBelowABarrier) {
   struct Case {
      const char* name;
      double memoryFactor;
      double rows;
      bool barrier;
   };
   const Case cases[] = {
      {"no memory", 0.0, 1e6, false},
      // Ten rows over ten values: every row misses.
      {"few rows", 0.01, 10, false},
      {"below a barrier", 0.01, 1e6, true},
   };
   for (const Case& c : cases) {
      ScopedSetting<double> factor(expressionResultCacheMemoryFactor, c.memoryFactor);
      auto scan = makeScan(c.rows, 10);
      const IU* texts = scan->column(1);
      auto inner = std::make_unique<TestMap>(std::move(scan));
      // The raw pointer stays valid while the map moves into the plan and then under the barrier,
      // because the moves pass on ownership and leave the object where it is.
      TestMap* map = inner.get();
      map->add(costly(ref(*texts)));
      std::unique_ptr<Operator> plan = std::move(inner);
      if (c.barrier) plan = std::make_unique<OptimizationBarrier>(std::move(plan));
      CachingExpression::injectInterRowExpressionResultCaches(plan);
      EXPECT_EQ(cacheIn(*map->expressions[0]), nullptr) << c.name;
   }
}

TEST_F(ExpressionResultCacheInjectionTest, ValuesWithoutInputAreEvaluatedOnceEach) {
   std::vector<std::unique_ptr<IU>> output;
   output.push_back(std::make_unique<IU>(textType));
   std::vector<TableConstruction::Row> rows(1);
   // This expression is built like the ones that get a cache elsewhere, but it reads no IU and its
   // single row evaluates it once, so there is no repeat for a cache to serve.
   rows[0].push_back(costly(text("aaa")));
   std::unique_ptr<Operator> plan = std::make_unique<TableConstruction>(std::move(output), std::move(rows));
   CachingExpression::injectInterRowExpressionResultCaches(plan);
   EXPECT_EQ(cacheIn(*static_cast<TableConstruction&>(*plan).getRows()[0][0]), nullptr);
}

TEST_F(ExpressionResultCacheInjectionTest, TheLogListsChosenAndRejectedCandidatesAndChangesNothing) {
   norda::test::LogCapture capture;
   ScopedSetting<bool> logging(logExpressionResultCacheOpportunities, true);
   auto scan = makeScan(1e6, 10);
   const IU* keys = scan->column(0);
   const IU* texts = scan->column(1);
   std::unique_ptr<Operator> plan = std::make_unique<TestMap>(std::move(scan));
   auto& map = static_cast<TestMap&>(*plan);
   map.add(costly(ref(*texts)));
   // One IU and a loss: rejected, listed only for the log.
   map.add(ref(*keys));
   CachingExpression::injectInterRowExpressionResultCaches(plan);
   // Same choices as in the tests that do not turn on the log: the costly call is cached, the bare
   // reference is not.
   EXPECT_NE(cacheIn(*map.expressions[0]), nullptr);
   EXPECT_EQ(cacheIn(*map.expressions[1]), nullptr);
   auto record = capture.only("expressionresultcache-opportunities");
   const JSONNode& value = record->findChild("v");
   std::vector<std::string> keysInOrder;
   value.iterateChildren([&](JSONNode& child) { keysInOrder.push_back(child.key); });
   // The vectors are compared position by position, so the order of the members in the record is
   // fixed along with their names.
   EXPECT_EQ(keysInOrder, (std::vector<std::string>{"availableMemory", "remainingMemory", "opportunities"}));
   const JSONNode& list = value.findChild("opportunities");
   ASSERT_EQ(list.size(), 2u);
   std::vector<bool> enabled;
   const std::vector<std::string> entryKeys = {"enabled", "estimated-evaluation-count", "estimated-distinct-keys", "estimated-memory-consumption-bytes",
                                               "estimated-cache-size-bytes", "cache-size-factor", "estimated-expression-costs",
                                               "estimated-perf-gain-factor", "expression"};
   list.iterateChildren([&](JSONNode& entry) {
      enabled.push_back(entry.findChild("enabled").readBool());
      std::vector<std::string> members;
      entry.iterateChildren([&](JSONNode& member) { members.push_back(member.key); });
      EXPECT_EQ(members, entryKeys);
   });
   // Sorting drops the order in which the candidates were logged; false comes before true, so the
   // expected pair means one rejected and one chosen.
   std::sort(enabled.begin(), enabled.end());
   EXPECT_EQ(enabled, (std::vector<bool>{false, true}));
   EXPECT_LT(value.findChild("remainingMemory").readDouble(), value.findChild("availableMemory").readDouble());
}

TEST_F(ExpressionResultCacheInjectionTest, NoLogWhenThereIsNoCandidate) {
   norda::test::LogCapture capture;
   // The plan holds nothing but the key reference that the test above finds listed as rejected;
   // with the setting off no record appears.
   ScopedSetting<bool> logging(logExpressionResultCacheOpportunities, false);
   auto scan = makeScan(1e6, 10);
   const IU* keys = scan->column(0);
   std::unique_ptr<Operator> plan = std::make_unique<TestMap>(std::move(scan));
   static_cast<TestMap&>(*plan).add(ref(*keys));
   CachingExpression::injectInterRowExpressionResultCaches(plan);
   EXPECT_TRUE(capture.records("expressionresultcache-opportunities").empty());
}

}
}
