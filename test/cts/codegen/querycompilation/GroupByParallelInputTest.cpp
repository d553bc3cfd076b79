// Tests of the in-memory grouping over a parallel input pipeline: in this program a VALUES list is the test source
// of the worker tests, which runs two rows n of each of three worker slots (0, 1, 100, 101, 200, 201) with a flag p
// that is the same for all, each slot with a worker state of its own; the workers' groups are merged at the end.
#include "cts/algebra/IU.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/querycompilation/CompiledQuery.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/osdep/ThreadPool.hpp"
#include "QueryRunSupport.hpp"
#include "rts/statement/Statement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace norda::codegen::test {
namespace {

// A grouping of the source's rows (two per slot, in a parallel or serial pipeline): value 0 reads n, value 1 p.
std::string groupingOf(bool parallel, const std::string& behavior, const std::string& aggregates) {
   const std::string flag = std::string(R"({"expression": "const", "value": {"type": ["Bool"], "value": )") + (parallel ? "true" : "false") + "}}";
   const std::string source = R"({"operator": "tableconstruction", "output": [["n", ["BigInt"]], ["p", ["Bool"]]], "values": [[)" + bigint(2) + ", " +
                              flag + "]]}";
   return R"({"operator": "groupby", "input": )" + source + R"(, "behavior": ")" + behavior +
          R"(", "values": [{"value": {"expression": "iuref", "iu": "n"}}, {"value": {"expression": "iuref", "iu": "p"}}], "aggregates": [)" +
          aggregates + "]}";
}

const std::string keepN = R"({"source": 0, "operation": {"aggregate": "keep"}, "iu": ["key", ["BigInt"]]})";
const std::string keepP = R"({"source": 1, "operation": {"aggregate": "keep"}, "iu": ["flag", ["Bool"]]})";
const std::string countStar = R"({"source": 4294967295, "operation": {"aggregate": "count"}, "iu": ["rows", ["BigInt"]]})";
const std::string countDistinctN = R"({"source": 0, "operation": {"aggregate": "count", "distinct": true}, "iu": ["numbers", ["BigInt"]]})";
const std::string countDistinctP = R"({"source": 1, "operation": {"aggregate": "count", "distinct": true}, "iu": ["flags", ["BigInt"]]})";
const std::string sumN = R"({"source": 0, "operation": {"aggregate": "sum"}, "iu": ["total", ["BigInt"]]})";

// The result rows, their bigint values joined by "|", sorted; boolean results are left out, as the callback target
// takes none.
std::vector<std::string> rowsOf(const std::string& plan) {
   // Ordering the pipelines checks the depth of the stack, measured from here.
   Thread::markStackBase();
   std::vector<std::string> rows;
   CallbackConsumer consumer([&](std::vector<norda::SqlValue> row) {
      std::string text;
      for (size_t i = 0; i < row.size(); ++i) text += (i ? "|" : "") + std::to_string(row[i].getIntegerValue(row[i].getType()));
      rows.push_back(text);
   });
   algebra::PlanReader reader(nullptr);
   std::unique_ptr<algebra::Operator> grouping = reader.readPlan(plan);
   std::vector<std::unique_ptr<algebra::IU>*> slots;
   grouping->getProducedIUs(slots);
   std::vector<const algebra::IU*> ius;
   for (auto* slot : slots)
      if ((*slot)->getType().getTag() != TypeTag::Bool) ius.push_back(slot->get());
   auto root = std::make_unique<algebra::ExecutionTarget>(std::move(grouping), true, std::move(ius), std::vector<std::string>{});
   std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
   std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(*root, *target);
   QueryRun run;
   // The merge of the workers' tables runs run-time tasks, which the generated code joins as a job worker does.
   runOnVMThread([&] {
      scheduler::ThreadHandle handle(scheduler::ThreadInformation::Type::Job, 0);
      scheduler::CurrentThreadHandleGuard guard(handle);
      query->run(run.resources, run.transaction, run.input);
   });
   std::sort(rows.begin(), rows.end());
   return rows;
}

TEST(GroupByParallelInputTest, TheWorkersGroupsAreMergedIntoOneResult) {
   struct Case {
      const char* name;
      bool parallel;
      std::string behavior;
      std::string aggregates;
      std::vector<std::string> rows;
   };
   const Case cases[] = {
      {"one group, parallel", true, "static", countStar + ", " + sumN, {"6|603"}},
      {"one group, serial", false, "static", countStar + ", " + sumN, {"2|1"}},
      {"one regular group, parallel", true, "regular", countStar, {"6"}},
      // Every worker has the group of the flag: their records merge.
      {"a group of every worker, parallel", true, "regular", keepP + ", " + countStar + ", " + sumN, {"6|603"}},
      // Groups of one worker each, spread over partitions.
      {"groups of one worker each, parallel", true, "regular", keepN + ", " + countStar,
       {"0|1", "100|1", "101|1", "1|1", "200|1", "201|1"}},
      {"groups, serial", false, "regular", keepN + ", " + keepP + ", " + countStar, {"0|1", "1|1"}},
      // The workers' distinct pairs are merged first: a value several workers saw counts once.
      {"distinct values of one group, parallel", true, "static", countDistinctN + ", " + countDistinctP, {"6|1"}},
      {"distinct values of a group of every worker, parallel", true, "regular", keepP + ", " + countDistinctN + ", " + countStar, {"6|6"}},
      {"distinct values of groups of one worker each, parallel", true, "regular", keepN + ", " + countDistinctP, {"0|1", "100|1", "101|1", "1|1", "200|1", "201|1"}},
      {"distinct values, serial", false, "regular", keepP + ", " + countDistinctN, {"2"}},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(rowsOf(groupingOf(c.parallel, c.behavior, c.aggregates)), c.rows);
   }
}

}
}
