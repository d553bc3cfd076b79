// Tests of the compile step of a plan's code: the limit on the stack frames of its machine code, the logs of its IR
// and of the backend's code, each following its code-generation setting, and the shape of the query state's teardown.
#include "cts/codegen/builder/CodeContainer.hpp"
#include "cts/codegen/querycompilation/CompiledQuery.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/statement/Statement.hpp"
#include "test/cts/algebra/ExpressionFixtures.hpp"
#include "test/cts/codegen/querycompilation/QueryRunSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace norda::codegen {
namespace {

using algebra::test::ScopedSetting;
using test::BackendKind;

class CompiledQueryTest : public testing::Test {
   protected:
   // Compiles a VALUES list of two rows, or the grouping of its rows by a, with the backend and runs it; the rows' keys.
   std::vector<int64_t> compileAndRun(BackendKind kind, bool grouped = false) {
      // Ordering the pipelines checks the depth of the stack, measured from here.
      Thread::markStackBase();
      keys.clear();
      const std::vector<std::pair<std::string, std::string>> rows{{test::bigint(7), test::text("x")}, {test::bigint(8), test::nullText()}};
      const std::string values = test::valuesOf(rows);
      root = grouped ? test::planOf(R"({"operator": "groupby", "input": )" + values +
                                       R"(, "behavior": "regular", "values": [{"value": {"expression": "iuref", "iu": "a"}}], "aggregates": [)"
                                       R"({"source": 0, "operation": {"aggregate": "keep"}, "iu": ["key", ["BigInt"]]}]})",
                                    {"key"})
                     : test::planOf(values, {"a", "b"});
      target = consumer.createExecutionTarget({});
      std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(*root, *target, test::backendOf(kind));
      execution.run(*query);
      return keys;
   }

   std::vector<int64_t> keys;
   CallbackConsumer consumer{[this](std::vector<norda::SqlValue> row) { keys.push_back(row[0].getIntegerValue(row[0].getType())); }};
   std::unique_ptr<algebra::ExecutionTarget> root;
   std::unique_ptr<ExecutionTarget> target;
   test::QueryRun execution;
};

TEST_F(CompiledQueryTest, MachineCodeWhoseStackFramesExceedTheLimitIsRefused) {
   struct Case {
      BackendKind backend;
      unsigned long long limit;
      bool refused;
   };
   // The VM reports no frame sizes, so it passes any limit.
   for (const Case& c : {Case{BackendKind::VM, 0, false}, Case{BackendKind::MachineCode, 0, true}, Case{BackendKind::MachineCode, 4194304, false}}) {
      SCOPED_TRACE(c.limit);
      ScopedSetting<unsigned long long> limit(maxFunctionStackSize, c.limit);
      if (!c.refused) {
         EXPECT_EQ(compileAndRun(c.backend), (std::vector<int64_t>{7, 8}));
         continue;
      }
      try {
         compileAndRun(c.backend);
         ADD_FAILURE() << "compiled beyond the limit";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, makeSqlstate("53400"));
         EXPECT_TRUE(std::string(error.message.original()).starts_with("A function in the compiled module exceeded the `max_function_stack_size` limit"));
      }
   }
}

TEST_F(CompiledQueryTest, TheIRAndTheBackendsCodeAreLoggedWhileTheirSettingsAreOn) {
   for (bool on : {false, true}) {
      SCOPED_TRACE(on);
      norda::test::LogCapture capture;
      ScopedSetting<bool> ir(logIR, on);
      ScopedSetting<bool> code(logBackendModule, on);
      EXPECT_EQ(compileAndRun(BackendKind::VM), (std::vector<int64_t>{7, 8}));
      std::vector<std::unique_ptr<JSONNode>> dumps = capture.records("module-ir-dump");
      std::vector<std::unique_ptr<JSONNode>> generated = capture.records("module-generated-code");
      ASSERT_EQ(dumps.size(), on ? 1u : 0u);
      ASSERT_EQ(generated.size(), on ? 1u : 0u);
      if (!on) continue;
      // The plan's functions, with the names of their blocks.
      const std::string module = dumps[0]->findChild("v").findChild("module").readString();
      EXPECT_NE(module.find("initializeQueryState"), std::string::npos);
      EXPECT_NE(module.find("\nbody_"), std::string::npos);
      EXPECT_FALSE(generated[0]->findChild("v").findChild("code").readString().empty());
   }
}

// The lines of the function's definition in the printed module, up to the next definition. The printed name
// is the requested one under the container's id, followed by the function's id.
std::string definitionOf(const std::string& module, const std::string& name) {
   std::smatch found;
   if (!std::regex_search(module, found, std::regex("\ndefine [a-z0-9]+ @_[0-9]+_" + name + "_[0-9]+\\("))) return {};
   const size_t start = static_cast<size_t>(found.position(0)) + 1;
   size_t end = module.find("\ndefine ", start);
   return module.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

size_t countOf(const std::string& text, const std::string& part) {
   size_t count = 0;
   for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
   return count;
}

TEST_F(CompiledQueryTest, TheTeardownSwitchesOnTheFinishedConstructionStepsIntoOneChain) {
   // Without a grouping no step has teardown code; the grouping's table is destroyed in a step block of its own.
   for (bool grouped : {false, true}) {
      SCOPED_TRACE(grouped);
      norda::test::LogCapture capture;
      ScopedSetting<bool> ir(logIR, true);
      std::vector<int64_t> rows = compileAndRun(BackendKind::VM, grouped);
      std::sort(rows.begin(), rows.end());
      EXPECT_EQ(rows, (std::vector<int64_t>{7, 8}));
      std::vector<std::unique_ptr<JSONNode>> dumps = capture.records("module-ir-dump");
      ASSERT_EQ(dumps.size(), 1u);
      const std::string module = dumps[0]->findChild("v").findChild("module").readString();
      const std::string tearDown = definitionOf(module, "tearDownQueryState");
      ASSERT_FALSE(tearDown.empty()) << module;
      // One switch on the counter, whose default is the one unreachable block, and one end of the chain.
      EXPECT_EQ(countOf(tearDown, "switch "), 1u) << tearDown;
      EXPECT_EQ(countOf(tearDown, "\nunreachable_"), 1u) << tearDown;
      EXPECT_EQ(countOf(tearDown, "\ndestruct-done_"), 1u) << tearDown;
      EXPECT_NE(tearDown.find("default=unreachable_"), std::string::npos) << tearDown;
      EXPECT_NE(tearDown.find("int32 0 label=destruct-done_"), std::string::npos) << tearDown;
      EXPECT_EQ(countOf(tearDown, "\ndestruct_") > 0, grouped) << tearDown;
      // The initialisation clears the counter and counts its steps.
      const std::string initialize = definitionOf(module, "initializeQueryState");
      EXPECT_NE(initialize.find("store int32 ptr %constructorCounterSlotPtr"), std::string::npos) << initialize;
   }
}

}
}
