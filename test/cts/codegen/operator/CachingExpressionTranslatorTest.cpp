// Tests of result caches around map columns, run in the VM and as machine code over VALUES lists with repeated keys:
// every row answers as the expression without the cache does (for every cache size a plan may give, NULL keys,
// -0.0 beside 0.0, NaN, string keys and results up to and beyond the cached length, errors of the expression and
// caches in branches that do not run), and sizes below 1 build no cache at all; a cached selection condition.
#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/operator/Select.hpp"
#include "cts/codegen/backend/CodeMetrics.hpp"
#include "cts/codegen/querycompilation/CachingExpressionTranslator.hpp"
#include "cts/codegen/querycompilation/CompiledQuery.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/statement/Statement.hpp"
#include "test/cts/codegen/querycompilation/ExpressionPlanSupport.hpp"
#include "test/cts/codegen/querycompilation/QueryRunSupport.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using namespace test;

// The printed values of the map's column for each row, or "error " and the SQL state of the error the query raises;
// the code's instruction count goes to instructions when given.
std::vector<std::string> computed(const std::vector<XYZ>& rows, const char* type, const std::string& value, BackendKind backend,
                                  uint32_t* instructions = nullptr) {
   Thread::markStackBase();
   algebra::PlanReader reader(nullptr);
   std::unique_ptr<algebra::Operator> tree = reader.readPlan(mapOver(rows, column("c", type, value)));
   const algebra::IU* produced = static_cast<algebra::Map&>(*tree).getValues().at(0).iu.get();
   algebra::ExecutionTarget root(std::move(tree), true, std::vector<const algebra::IU*>{produced}, std::vector<std::string>{});
   DebugConsumer consumer(false);
   std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
   QueryRun run;
   CodeMetrics metrics;
   testing::internal::CaptureStderr();
   try {
      std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(root, *target, backendOf(backend), &metrics);
      run.run(*query);
   } catch (const RuntimeException& error) {
      testing::internal::GetCapturedStderr();
      // A refusal would make both sides answer alike without running anything.
      if (toString(error.state) == "0A000") ADD_FAILURE() << error.message.original();
      return {"error " + toString(error.state)};
   }
   if (instructions) *instructions = metrics.statistics.instructions;
   std::istringstream printed(testing::internal::GetCapturedStderr());
   std::vector<std::string> values;
   for (std::string line; std::getline(printed, line);) values.push_back(line);
   return values;
}

const double nan = std::numeric_limits<double>::quiet_NaN();
const std::optional<int64_t> none;
const std::optional<double> noDouble;

struct Case {
   const char* name;
   const char* type;
   std::string expression;
   std::vector<XYZ> rows;
};

TEST(CachingExpressionTranslatorTest, EveryRowAnswersAsWithoutTheCache) {
   const std::string x = ref("x"), y = ref("y"), z = ref("z"), s = ref("s");
   const std::vector<XYZ> repeated = {{1, 2, 0.5}, {1, 2, 0.5}, {3, 4, 1.5}, {1, 2, 0.5}, {none, 2, noDouble}, {none, 2, noDouble},
                                      {3, none, 2.5}, {3, none, 2.5}, {3, 4, 1.5}, {7, 7, 0.0}};
   const Case cases[] = {
      {"integer keys with NULLs", "Integer", binary("add", binary("mul", x, y), integer(1)), repeated},
      {"one key", "Integer", binary("mul", x, x), repeated},
      // Equal as SQL values, different as results: each has its own entry.
      {"-0.0 beside 0.0", "Double", binary("mul", z, floating(1.0)), {{1, 1, 0.0}, {1, 1, -0.0}, {1, 1, 0.0}, {1, 1, -0.0}, {1, 1, nan}, {1, 1, nan}}},
      {"a double key with NULLs", "Double", binary("add", z, floating(0.25)), repeated},
      {"an error of the expression", "Integer", binary("div", x, y), {{4, 2, 0.0}, {4, 2, 0.0}, {4, 0, 0.0}}},
      // Strings of 512 bytes are cached, longer ones pass the cache by; stored copies outlive their rows.
      {"string keys and results", "Varchar", concat(s, varchar("!")),
       {{1, 1, 0.0, "ab"}, {1, 1, 0.0, "ab"}, {1, 1, 0.0, "a string longer than twelve bytes"}, {1, 1, 0.0, "a string longer than twelve bytes"},
        {1, 1, 0.0, std::nullopt}, {1, 1, 0.0, std::nullopt}, {1, 1, 0.0, std::string(512, 'k')}, {1, 1, 0.0, std::string(512, 'k')},
        {1, 1, 0.0, std::string(513, 'l')}, {1, 1, 0.0, std::string(513, 'l')}, {1, 1, 0.0, "ab"}}},
      {"a string result of integer keys", "Varchar", toText(binary("mul", x, y)), repeated},
      {"a result longer than the cached strings", "Varchar", concat(s, varchar(std::string(600, 'r'))),
       {{1, 1, 0.0, "ab"}, {1, 1, 0.0, "ab"}, {1, 1, 0.0, "cd"}, {1, 1, 0.0, "ab"}}},
      // CACHED stands for x / y, cached or not.
      {"in a branch that runs on some rows only", "Integer", searched(compare("<>", y, integer(0)), "CACHED", integer(-1)),
       {{4, 2, 0.0}, {4, 0, 0.0}, {4, 2, 0.0}, {6, 0, 0.0}, {6, 3, 0.0}}},
   };
   const int64_t sizes[] = {-3, 0, 1, 2, 7, 1024, int64_t{1} << 40, std::numeric_limits<int64_t>::max()};
   for (BackendKind backend : {BackendKind::VM, BackendKind::MachineCode})
      for (const Case& c : cases) {
         std::string plain = c.expression, inner = binary("div", x, y);
         std::string::size_type at = plain.find("CACHED");
         if (at != std::string::npos) plain.replace(at, 6, inner);
         std::vector<std::string> expected = computed(c.rows, c.type, plain, backend);
         for (int64_t size : sizes) {
            std::string wrapped = c.expression;
            if (at != std::string::npos)
               wrapped.replace(at, 6, cached(inner, size));
            else
               wrapped = cached(c.expression, size);
            EXPECT_EQ(computed(c.rows, c.type, wrapped, backend), expected)
               << c.name << ", size " << size << (backend == BackendKind::VM ? " (VM)" : " (machine code)");
         }
      }
}

TEST(CachingExpressionTranslatorTest, SizesBelowOneAndExpressionsWithoutKeysBuildNoCache) {
   const std::string product = binary("mul", ref("x"), ref("y"));
   const std::vector<XYZ> rows = {{1, 2, 0.0}, {1, 2, 0.0}};
   auto instructionsOf = [&](const std::string& value) {
      uint32_t instructions = 0;
      computed(rows, "Integer", value, BackendKind::VM, &instructions);
      return instructions;
   };
   uint32_t plain = instructionsOf(product);
   EXPECT_EQ(instructionsOf(cached(product, 0)), plain);
   EXPECT_EQ(instructionsOf(cached(product, -1)), plain);
   EXPECT_GT(instructionsOf(cached(product, 16)), plain);
   // A constant reads no IU: nothing to key a cache by.
   const std::string constant = binary("add", integer(2), integer(3));
   EXPECT_EQ(instructionsOf(cached(constant, 16)), instructionsOf(constant));
}


// The printed column t of the rows that pass the condition, over a map that computes t from s: the caches of a
// condition are translated while the pipeline is generated, after the query's other state is set up.
std::vector<std::string> selected(const std::vector<XYZ>& rows, const std::string& condition, BackendKind backend) {
   Thread::markStackBase();
   algebra::PlanReader reader(nullptr);
   std::string plan = R"({"operator": "select", "input": )" + mapOver(rows, column("t", "Varchar", concat(ref("s"), varchar("x")))) +
                      R"(, "condition": )" + condition + "}";
   std::unique_ptr<algebra::Operator> tree = reader.readPlan(plan);
   auto& map = static_cast<algebra::Map&>(*static_cast<algebra::Select&>(*tree).getInput());
   const algebra::IU* produced = map.getValues().at(0).iu.get();
   algebra::ExecutionTarget root(std::move(tree), true, std::vector<const algebra::IU*>{produced}, std::vector<std::string>{});
   DebugConsumer consumer(false);
   std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
   QueryRun run;
   testing::internal::CaptureStderr();
   std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(root, *target, backendOf(backend), nullptr);
   run.run(*query);
   std::istringstream printed(testing::internal::GetCapturedStderr());
   std::vector<std::string> values;
   for (std::string line; std::getline(printed, line);) values.push_back(line);
   return values;
}

TEST(CachingExpressionTranslatorTest, ACachedConditionPassesTheRowsTheConditionPasses) {
   std::vector<XYZ> rows;
   for (int i = 0; i < 50; ++i) rows.push_back({1, 1, 0.0, i % 7 == 0 ? std::nullopt : std::optional<std::string>("banana" + std::to_string(i % 5))});
   const std::string condition = compare("=", concat(ref("t"), varchar("!")), varchar("banana1x!"));
   for (BackendKind backend : {BackendKind::VM, BackendKind::MachineCode}) {
      std::vector<std::string> expected = selected(rows, condition, backend);
      EXPECT_FALSE(expected.empty());
      EXPECT_EQ(selected(rows, cached(condition, 64), backend), expected) << (backend == BackendKind::VM ? "VM" : "machine code");
   }
}

}
}
