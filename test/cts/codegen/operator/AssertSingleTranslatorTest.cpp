// Tests of the single-row check above a scalar subquery's input, compiled to code and run in the VM and as machine
// code over VALUES lists: no row passes nothing, one row passes unchanged, a second row raises 21000, and each
// execution admits one row again.
#include "cts/algebra/operator/PassThroughOperators.hpp"
#include "cts/codegen/backend/LLVMBackend.hpp"
#include "cts/codegen/querycompilation/CompiledQuery.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "infra/osdep/Thread.hpp"
#include "ir/VMBackend.hpp"
#include "rts/statement/Statement.hpp"
#include "test/cts/codegen/querycompilation/QueryRunSupport.hpp"
#include "test/ir/IRTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace norda::codegen {
namespace {

enum class BackendKind { VM, MachineCode };

class AssertSingleTranslatorTest : public testing::TestWithParam<BackendKind> {
   protected:
   // Compiles the check over the VALUES list of keys 1 .. rows, reading its key column.
   void compile(int rows) {
      // Ordering the pipelines checks the depth of the stack, measured from here.
      Thread::markStackBase();
      std::vector<std::pair<std::string, std::string>> values;
      for (int i = 1; i <= rows; ++i) values.emplace_back(test::bigint(i), test::text("r"));
      std::string input = test::valuesOf(values);
      query.reset();
      // The check defines no IUs: the root reads its input's.
      std::unique_ptr<algebra::Operator> tree = algebra::PlanReader(nullptr).readPlan(R"({"operator": "assertsingle", "input": )" + input + "}");
      std::vector<std::unique_ptr<algebra::IU>*> slots;
      static_cast<algebra::AssertSingle&>(*tree).getInput()->getProducedIUs(slots);
      std::vector<const algebra::IU*> ius;
      for (auto* slot : slots) ius.push_back(slot->get());
      root = std::make_unique<algebra::ExecutionTarget>(std::move(tree), true, std::move(ius), std::vector<std::string>{"a", "b"});
      target = consumer.createExecutionTarget({});
      std::unique_ptr<Backend> backend;
      if (GetParam() == BackendKind::VM)
         backend = std::make_unique<VMBackend>(Backend::nullResolver);
      else
         backend = std::make_unique<LLVMBackend>(Backend::nullResolver, true);
      query = CompiledQuery::compile(*root, *target, std::move(backend));
   }
   std::vector<int64_t> run() {
      keys.clear();
      execution.run(*query);
      return keys;
   }

   std::vector<int64_t> keys;
   CallbackConsumer consumer{[this](std::vector<norda::SqlValue> row) { keys.push_back(row[0].getIntegerValue(row[0].getType())); }};
   std::unique_ptr<algebra::ExecutionTarget> root;
   std::unique_ptr<ExecutionTarget> target;
   std::unique_ptr<CompiledQuery> query;
   test::QueryRun execution;
};

TEST_P(AssertSingleTranslatorTest, NoRowOrOneRowPasses) {
   for (int rows : {0, 1}) {
      SCOPED_TRACE(rows);
      compile(rows);
      std::vector<int64_t> expected(rows, 1);
      EXPECT_EQ(run(), expected);
      // A second execution starts with no row seen.
      EXPECT_EQ(run(), expected);
   }
}

TEST_P(AssertSingleTranslatorTest, ASecondRowRaises21000) {
   compile(2);
   EXPECT_EQ(ir::test::sqlstateOf([&] { run(); }), "21000");
   EXPECT_EQ(ir::test::sqlstateOf([&] { run(); }), "21000");
}

INSTANTIATE_TEST_SUITE_P(Backends, AssertSingleTranslatorTest, testing::Values(BackendKind::VM, BackendKind::MachineCode));

}
}
