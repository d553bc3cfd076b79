// Tests of the in-memory sort over a parallel input pipeline: in this program a VALUES list is the test source of
// the worker tests, which runs the rows n = slot * 100 + row of three worker slots with a flag p that is the same
// for all, each slot filling a sort of its own; the workers' sorts are merged at the pipeline's end, serially for
// few rows and by merging sorted runs in parallel for many, in the VM and as machine code; the serial units of a
// sort's plan started in VM code are compiled by the adaptive backend once the plan's earlier runs paid for it.
#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/Sort.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/backend/AdaptivePlanBackend.hpp"
#include "cts/codegen/backend/LLVMBackend.hpp"
#include "ir/CompilationMode.hpp"
#include "cts/codegen/querycompilation/CompiledQuery.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/osdep/ThreadPool.hpp"
#include "infra/util/JSONNode.hpp"
#include "ir/VMBackend.hpp"
#include "QueryRunSupport.hpp"
#include "rts/statement/Statement.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace norda::codegen::test {
namespace {

// A sort of the source's rowsPerSlot rows per slot, parallel or serial, with the keys and fields.
std::string sortOf(int64_t rowsPerSlot, bool parallel, const std::string& order, const std::string& fields) {
   const std::string flag = std::string(R"({"expression": "const", "value": {"type": ["Bool"], "value": )") + (parallel ? "true" : "false") + "}}";
   const std::string source = R"({"operator": "tableconstruction", "output": [["n", ["BigInt"]], ["p", ["Bool"]]], "values": [[)" +
                              bigint(rowsPerSlot) + ", " + flag + "]]}";
   return R"({"operator": "sort", "input": )" + source + R"(, "order": [)" + order + "], " + fields + "}";
}

std::string key(const char* iu, bool descending) {
   return R"({"value": {"expression": "iuref", "iu": ")" + std::string(iu) + R"("}, "descending": )" + (descending ? "true" : "false") +
          R"(, "nullFirst": false})";
}

// The numbers n of the result, in order.
std::vector<int64_t> numbersOf(const std::string& plan, bool machineCode) {
   // Ordering the pipelines checks the depth of the stack, measured from here.
   Thread::markStackBase();
   std::vector<int64_t> numbers;
   CallbackConsumer consumer([&](std::vector<norda::SqlValue> row) { numbers.push_back(row[0].getIntegerValue(row[0].getType())); });
   algebra::PlanReader reader(nullptr);
   std::unique_ptr<algebra::Operator> tree = reader.readPlan(plan);
   std::vector<std::unique_ptr<algebra::IU>*> slots;
   static_cast<algebra::Sort&>(*tree).getInput()->getProducedIUs(slots);
   auto root = std::make_unique<algebra::ExecutionTarget>(std::move(tree), true, std::vector<const algebra::IU*>{slots[0]->get()},
                                                          std::vector<std::string>{"n"});
   std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
   std::unique_ptr<Backend> backend;
   if (machineCode)
      backend = std::make_unique<LLVMBackend>(Backend::nullResolver, true);
   else
      backend = std::make_unique<VMBackend>(Backend::nullResolver);
   std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(*root, *target, std::move(backend));
   QueryRun run;
   // The merge of the workers' sorts runs run-time tasks, which the generated code joins as a job worker does.
   runOnVMThread([&] {
      scheduler::ThreadHandle handle(scheduler::ThreadInformation::Type::Job, 0);
      scheduler::CurrentThreadHandleGuard guard(handle);
      query->run(run.resources, run.transaction, run.input);
   });
   return numbers;
}

// The numbers the source runs, largest first.
std::vector<int64_t> descendingNumbers(int64_t rowsPerSlot, int64_t slots) {
   std::vector<int64_t> numbers;
   for (int64_t slot = 0; slot < slots; ++slot)
      for (int64_t row = 0; row < rowsPerSlot; ++row) numbers.push_back(slot * 100 + row);
   std::sort(numbers.rbegin(), numbers.rend());
   return numbers;
}

TEST(SortParallelInputTest, TheWorkersSortsAreMergedIntoOneOrder) {
   const std::vector<int64_t> all = descendingNumbers(2, 3);
   struct Case {
      const char* name;
      bool parallel;
      std::string order;
      std::string fields;
      std::vector<int64_t> numbers;
   };
   const Case cases[] = {
      {"all, parallel", true, key("n", true), R"("count": 0, "offset": 0, "distinct": 0)", all},
      {"the best three, parallel", true, key("n", true), R"("count": 3, "offset": 0, "distinct": 0)", {201, 200, 101}},
      {"two after one, parallel", true, key("n", true), R"("count": 2, "offset": 1, "distinct": 0)", {200, 101}},
      {"after an offset, parallel", true, key("n", true), R"("count": 0, "offset": 4, "distinct": 0)", {1, 0}},
      // Every row has the same flag: one row for the flag, the first by n.
      {"distinct flags, parallel", true, key("p", false) + ", " + key("n", true), R"("count": 0, "offset": 0, "distinct": 1)", {201}},
      {"distinct numbers with a limit, parallel", true, key("n", false), R"("count": 2, "offset": 0, "distinct": 1)", {0, 1}},
      {"the best two, serial", false, key("n", true), R"("count": 2, "offset": 0, "distinct": 0)", {1, 0}},
   };
   for (bool machineCode : {false, true}) {
      for (const Case& c : cases) {
         SCOPED_TRACE(std::string(c.name) + (machineCode ? ", machine code" : ", VM"));
         EXPECT_EQ(numbersOf(sortOf(2, c.parallel, c.order, c.fields), machineCode), c.numbers);
      }
   }
}

// A serial sort's plan started in VM code under the adaptive backend: its serial units (a pipeline's start function,
// which calls its serial worker directly) are compiled to machine code once the VM time of the plan's earlier runs
// pays for that, and every run, before and after, gives the rows in order. The runs are bounded in number and time.
TEST(SortParallelInputTest, ASerialUnitIsCompiledOnceEarlierRunsPaidForIt) {
   norda::test::LogCapture capture;
   norda::test::ScopedSetting<InitialCompilationMode> initial(initialCompilationMode, InitialCompilationMode::VMCode);
   norda::test::ScopedSetting<bool> logging(logAdaptiveCompilation, true);
   Thread::markStackBase();
   constexpr int64_t rows = 20000;
   std::vector<int64_t> numbers;
   CallbackConsumer consumer([&](std::vector<norda::SqlValue> row) { numbers.push_back(row[0].getIntegerValue(row[0].getType())); });
   algebra::PlanReader reader(nullptr);
   std::unique_ptr<algebra::Operator> tree = reader.readPlan(sortOf(rows, false, key("n", true), R"("count": 0, "offset": 0, "distinct": 0)"));
   std::vector<std::unique_ptr<algebra::IU>*> slots;
   static_cast<algebra::Sort&>(*tree).getInput()->getProducedIUs(slots);
   auto root = std::make_unique<algebra::ExecutionTarget>(std::move(tree), true, std::vector<const algebra::IU*>{slots[0]->get()},
                                                          std::vector<std::string>{"n"});
   std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
   QueryRun run;
   std::unique_ptr<CompiledQuery> query =
      CompiledQuery::compile(*root, *target, std::make_unique<AdaptivePlanBackend>(run.resources.getScheduler(), nullptr, AdaptivePlanBackend::CancellationCheck{}, false));
   auto serialUnitCompiled = [&] {
      for (const auto& record : capture.records("adaptc-compilation")) {
         const JSONNode& value = record->findChild("v");
         if (value.findChild("lambda-func").readString().find("_start") != std::string::npos && !value.findChild("cancelled").readBool())
            return true;
      }
      return false;
   };
   std::vector<int64_t> expected(rows);
   for (int64_t n = 0; n < rows; ++n) expected[n] = rows - 1 - n;
   const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
   // The number of runs before the first compilation of a serial unit was seen.
   int compiledAfter = -1;
   int runsAfter = 0;
   for (int i = 0; i < 200 && runsAfter < 2 && std::chrono::steady_clock::now() < deadline; ++i) {
      if (compiledAfter < 0 && serialUnitCompiled()) compiledAfter = i;
      if (compiledAfter >= 0) ++runsAfter;
      numbers.clear();
      runOnVMThread([&] {
         scheduler::ThreadHandle handle(scheduler::ThreadInformation::Type::Job, 0);
         scheduler::CurrentThreadHandleGuard guard(handle);
         query->run(run.resources, run.transaction, run.input);
      });
      ASSERT_EQ(numbers, expected) << "run " << i;
   }
   // Nothing is compiled before a first run has shown what the unit costs.
   EXPECT_GE(compiledAfter, 1);
   EXPECT_EQ(runsAfter, 2);
}

TEST(SortParallelInputTest, ManyRowsAreMergedFromSortedRunsInParallel) {
   for (bool machineCode : {false, true}) {
      SCOPED_TRACE(machineCode ? "machine code" : "VM");
      EXPECT_EQ(numbersOf(sortOf(6000, true, key("n", true), R"("count": 0, "offset": 0, "distinct": 0)"), machineCode),
                descendingNumbers(6000, 3));
   }
}

}
}
