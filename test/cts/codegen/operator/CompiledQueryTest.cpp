// Tests of the compile step of a plan's code: the limit on the stack frames of its machine code and the logs of its IR
// and of the backend's code, each following its code-generation setting.
#include "cts/codegen/CodeContainer.hpp"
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

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace norda::codegen {
namespace {

using algebra::test::ScopedSetting;
using test::BackendKind;

class CompiledQueryTest : public testing::Test {
   protected:
   // Compiles a VALUES list of two rows with the backend and runs it; the rows' keys.
   std::vector<int64_t> compileAndRun(BackendKind kind) {
      // Ordering the pipelines checks the depth of the stack, measured from here.
      Thread::markStackBase();
      keys.clear();
      const std::vector<std::pair<std::string, std::string>> rows{{test::bigint(7), test::text("x")}, {test::bigint(8), test::nullText()}};
      root = test::planOf(test::valuesOf(rows), {"a", "b"});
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
      EXPECT_NE(module.find("entry"), std::string::npos);
      EXPECT_FALSE(generated[0]->findChild("v").findChild("code").readString().empty());
   }
}

}
}
