// Tests of the in-memory grouping, a translator of the query compilation, compiled to code and run in the VM over
// VALUES lists: one group with and without rows, many groups with NULL keys, DISTINCT aggregates, the plan form of
// aggregates over pairs, repeated executions of one compiled query, and the parallelism of the output pipeline.
#include "cts/codegen/querycompilation/GroupByTranslator.hpp"

#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/PlanReader.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/CompiledQuery.hpp"
#include "cts/codegen/querycompilation/DebugExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/osdep/Thread.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/statement/Statement.hpp"
#include "test/cts/codegen/querycompilation/QueryRunSupport.hpp"
#include "test/ir/IRTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

// A nullable bigint constant; none is NULL.
std::string number(std::optional<int64_t> value) {
   if (!value) return R"({"expression": "const", "value": {"type": ["BigInt", "nullable"], "null": true}})";
   return R"({"expression": "const", "value": {"type": ["BigInt", "nullable"], "value": )" + std::to_string(*value) + "}}";
}

// A VALUES list of the nullable bigint columns "k" and "v".
std::string valuesOf(const std::vector<std::pair<std::optional<int64_t>, std::optional<int64_t>>>& rows) {
   std::string list;
   for (const auto& [k, v] : rows) list += (list.empty() ? "[" : ", [") + number(k) + ", " + number(v) + "]";
   return R"({"operator": "tableconstruction", "output": [["k", ["BigInt", "nullable"]], ["v", ["BigInt", "nullable"]]], "values": [)" + list +
          "]}";
}

// A grouping of the VALUES list with the behaviour and aggregates; value 0 reads the column first, value 1 second.
std::string groupByOf(const std::string& input, const std::string& behavior, const std::string& aggregates, const char* first = "k",
                      const char* second = "v") {
   return R"({"operator": "groupby", "input": )" + input + R"(, "behavior": ")" + behavior + R"(", "values": [{"value": {"expression": "iuref", "iu": ")" +
          first + R"("}}, {"value": {"expression": "iuref", "iu": ")" + second + R"("}}], "aggregates": [)" + aggregates + "]}";
}

const std::string keepK = R"({"source": 0, "operation": {"aggregate": "keep"}, "iu": ["key", ["BigInt", "nullable"]]})";
const std::string countStar = R"({"source": 4294967295, "operation": {"aggregate": "count"}, "iu": ["rows", ["BigInt"]]})";
const std::string sumV = R"({"source": 1, "operation": {"aggregate": "sum"}, "iu": ["total", ["BigInt", "nullable"]]})";
const std::string countDistinctV = R"({"source": 1, "operation": {"aggregate": "count", "distinct": true}, "iu": ["different", ["BigInt"]]})";
const std::string sumDistinctV = R"({"source": 1, "operation": {"aggregate": "sum", "distinct": true}, "iu": ["differentTotal", ["BigInt", "nullable"]]})";
const std::string countDistinctK = R"({"source": 0, "operation": {"aggregate": "count", "distinct": true}, "iu": ["keys", ["BigInt"]]})";

// A value as text; strings as their bytes.
std::string textOf(const norda::SqlValue& value) {
   if (value.isNull()) return "NULL";
   if (!value.getType().isDynamicString()) return value.toString(nullptr);
   RuntimeString string = value.getRuntimeString();
   return std::string(string.data(), string.length());
}

// The rows of the plan's result, each its values joined by "|" (NULL for NULL), sorted; every execution of the
// compiled query gives the same.
std::vector<std::string> rowsOf(const std::string& plan) {
   // Ordering the pipelines checks the depth of the stack, measured from here.
   Thread::markStackBase();
   std::vector<std::string> rows;
   CallbackConsumer consumer([&](std::vector<norda::SqlValue> row) {
      std::string text;
      for (size_t i = 0; i < row.size(); ++i) text += (i ? "|" : "") + textOf(row[i]);
      rows.push_back(text);
   });
   std::unique_ptr<algebra::ExecutionTarget> root = test::planOf(plan, {});
   std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
   std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(*root, *target);
   test::QueryRun run;
   run.run(*query);
   std::sort(rows.begin(), rows.end());
   std::vector<std::string> first = rows;
   rows.clear();
   run.run(*query);
   std::sort(rows.begin(), rows.end());
   EXPECT_EQ(rows, first) << "a second execution";
   return first;
}

using Rows = std::vector<std::pair<std::optional<int64_t>, std::optional<int64_t>>>;

TEST(GroupByTranslatorTest, OneGroupWithoutKeys) {
   struct Case {
      const char* name;
      Rows input;
      const char* behavior;
      std::vector<std::string> rows;
   };
   const Case cases[] = {
      {"static over no rows: one row of the empty aggregates", {}, "static", {"0|NULL"}},
      {"static over rows", {{1, 10}, {2, std::nullopt}, {3, 5}}, "static", {"3|15"}},
      {"regular over no rows: no row", {}, "regular", {}},
      {"regular over one row", {{1, 7}}, "regular", {"1|7"}},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(rowsOf(groupByOf(valuesOf(c.input), c.behavior, countStar + ", " + sumV)), c.rows);
   }
}

TEST(GroupByTranslatorTest, ManyGroupsWithNullKeysGroupedTogether) {
   const Rows input{{1, 10}, {2, 20}, {1, 5}, {std::nullopt, 1}, {std::nullopt, std::nullopt}, {2, std::nullopt}, {3, 3}};
   EXPECT_EQ(rowsOf(groupByOf(valuesOf(input), "regular", keepK + ", " + countStar + ", " + sumV)),
             (std::vector<std::string>{"1|2|15", "2|2|20", "3|1|3", "NULL|2|1"}));
   // Over no rows there is no group.
   EXPECT_EQ(rowsOf(groupByOf(valuesOf({}), "regular", keepK + ", " + countStar)), std::vector<std::string>{});
}

TEST(GroupByTranslatorTest, TextKeysOfAnyLengthGroupByTheirBytes) {
   // Value 0 reads the text column "b", value 1 the bigint column "a"; strings past the inline length live apart.
   const std::string longer = "a string longer than the inline form";
   const std::string input = test::valuesOf({{test::bigint(1), test::text("x")},
                                             {test::bigint(2), test::text(longer)},
                                             {test::bigint(3), test::text("x")},
                                             {test::bigint(4), test::nullText()},
                                             {test::bigint(5), test::text(longer)},
                                             {test::bigint(6), test::text("")},
                                             {test::bigint(7), test::nullText()}});
   const std::string keepB = R"({"source": 0, "operation": {"aggregate": "keep"}, "iu": ["key", ["Varchar", "nullable"]]})";
   const std::string sumA = R"({"source": 1, "operation": {"aggregate": "sum"}, "iu": ["total", ["BigInt"]]})";
   EXPECT_EQ(rowsOf(groupByOf(input, "regular", keepB + ", " + countStar + ", " + sumA, "b", "a")),
             (std::vector<std::string>{"NULL|2|11", longer + "|2|7", "x|2|4", "|1|6"}));
}

TEST(GroupByTranslatorTest, DistinctAggregatesCountEveryValueOncePerGroup) {
   // Duplicate (group, value) pairs and NULL values; COUNT and SUM over the same distinct argument share its table.
   const Rows input{{1, 10}, {1, 10}, {1, 20}, {2, 10}, {2, std::nullopt}, {2, 10}, {std::nullopt, 4}, {std::nullopt, 4}};
   EXPECT_EQ(rowsOf(groupByOf(valuesOf(input), "regular", keepK + ", " + countStar + ", " + countDistinctV + ", " + sumDistinctV)),
             (std::vector<std::string>{"1|3|2|30", "2|3|1|10", "NULL|2|1|4"}));
   // Without keys, and with two distinct arguments of their own tables.
   EXPECT_EQ(rowsOf(groupByOf(valuesOf(input), "static", countDistinctV + ", " + countDistinctK)), (std::vector<std::string>{"3|2"}));
   EXPECT_EQ(rowsOf(groupByOf(valuesOf({}), "static", countDistinctV)), (std::vector<std::string>{"0"}));
}

// The output pipeline's mode, decided when the translator is created: in parallel above 100000 estimated input rows,
// and also when more groups are expected than one piece of a grouping's partitions holds (20000), so that a grouping
// of few rows into many groups hands its rows on from the workers; one group has no output pipeline of its own.
TEST(GroupByPipelines, TheOutputModeFollowsTheEstimatedRowsAndGroups) {
   struct Case {
      const char* name;
      const char* inputRows;
      const char* groups;
      const char* behavior;
      uint8_t mode;
   };
   const Case cases[] = {
      {"few rows into few groups", "50000", "100", "regular", 1},
      {"few rows into one piece of groups", "50000", "20000", "regular", 1},
      {"few rows into more groups than a piece", "32000", "28800", "regular", Pipeline::parallelMode},
      {"many rows into few groups", "100000.5", "100", "regular", Pipeline::parallelMode},
      {"rows at the bound into few groups", "100000", "100", "regular", 1},
      {"many rows into one group", "1000000", "1", "static", 0},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::string input = valuesOf({{1, 10}, {2, 20}});
      input = input.substr(0, input.size() - 1) + R"(, "cardinality": )" + c.inputRows + "}";
      std::string plan = groupByOf(input, c.behavior, std::string(c.behavior) == "static" ? countStar : keepK + ", " + sumV);
      plan = plan.substr(0, plan.size() - 1) + R"(, "cardinality": )" + c.groups + "}";
      DebugExecutionTarget target{{}, false};
      CompilationContext context{target};
      std::unique_ptr<algebra::Operator> op = algebra::PlanReader(nullptr).readPlan(plan);
      Pipeline& output = context.createPipeline(1);
      context.createOperatorTranslator(*op, output, op->getProducedIUSet());
      EXPECT_EQ(output.getParallelismMode(), c.mode) << plan;
   }
}

TEST(GroupByTranslatorTest, OnlyAggregatesOverPairsOfDoublesReadASecondValue) {
   struct Case {
      const char* name;
      std::string aggregate;
      const char* message;
   };
   const Case cases[] = {
      {"a second value of a sum", R"({"source": 1, "second": 0, "operation": {"aggregate": "sum"}, "iu": ["s", ["BigInt", "nullable"]]})",
       "aggregate second value 0 does not fit its operation"},
      {"a pair without its second value", R"({"source": 1, "operation": {"aggregate": "covarpop"}, "iu": ["c", ["Double", "nullable"]]})",
       "aggregate second value 4294967295 does not fit its operation"},
      {"a second value out of range", R"({"source": 1, "second": 2, "operation": {"aggregate": "corr"}, "iu": ["c", ["Double", "nullable"]]})",
       "aggregate second value 2 does not fit its operation"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      try {
         rowsOf(groupByOf(valuesOf({{1, 2}}), "static", c.aggregate));
         ADD_FAILURE() << "the plan was read";
      } catch (const JSONException& error) {
         EXPECT_EQ(std::string(error.what()), c.message);
      }
   }
   // A pair of bigints has no generated moments.
   const std::string bigints = R"({"source": 1, "second": 0, "operation": {"aggregate": "covarsamp"}, "iu": ["c", ["Double", "nullable"]]})";
   EXPECT_EQ(ir::test::sqlstateOf([&] { rowsOf(groupByOf(valuesOf({{1, 2}}), "static", bigints)); }), "0A000");
}

TEST(GroupByTranslatorTest, AGroupingWithoutInputIsRefused) {
   const std::string plan = R"({"operator": "groupby", "behavior": "static", "values": [], "aggregates": [)" + countStar + "]}";
   EXPECT_EQ(ir::test::sqlstateOf([&] { rowsOf(plan); }), "0A000");
}

}
}
