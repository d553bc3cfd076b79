// Speed of the in-memory grouping as machine code: 10^7 tuples into 4, 1024 and 2^20 groups, the groups then counted
// by a grouping without keys (the shape of TPC-H Q13's two groupings), with the input pipeline in its serial and in its
// parallel form. The parallel form runs on one worker here: the figures show what its road costs per tuple (a
// thread-local table with its flushes into partition lists, the exchange, the partition tables built on demand by
// the merge code) beside the serial road (one table filled in place). The source is this program's own: the numbers
// below a count, each keyed by its residue.
#include "bench/NumberSource.hpp"
#include "cts/algebra/aggregation/AggregationLogic.hpp"
#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/backend/LLVMBackend.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/CompiledQuery.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "infra/osdep/Thread.hpp"
#include "rts/statement/Statement.hpp"
#include "test/rts/statement/ExecutionTestSupport.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace norda::codegen {
namespace {

using bench::Numbers;

constexpr int64_t rows = 10000000;

// SELECT count(*), max(c) FROM (SELECT r, count(*) AS c FROM residues GROUP BY r): the number of groups and the
// largest group.
class GroupingRun {
   public:
   // One environment at a time exists in a process; the runs of a benchmark share it.
   GroupingRun(norda::test::ExecutionEnvironment& environment, int64_t groups, bool parallel) : environment(environment) {
      Thread::markStackBase();
      // The residues i & (groups - 1) of the numbers; groups is a power of two.
      auto source = std::make_unique<Numbers>(rows, parallel, groups - 1);
      const algebra::IU* residue = source->getNumber();
      auto grouping = std::make_unique<algebra::GroupBy>(std::move(source), algebra::AggregationLogic::Behavior::Regular);
      grouping->getAggregation().addAggregate(std::make_unique<algebra::IURef>(residue), nullptr);
      const algebra::IU* size = grouping->getAggregation().addCountStar();
      grouping->setStoredCardinality(static_cast<double>(groups));
      auto counting = std::make_unique<algebra::GroupBy>(std::move(grouping), algebra::AggregationLogic::Behavior::Static);
      const algebra::IU* count = counting->getAggregation().addCountStar();
      const algebra::IU* largest = counting->getAggregation().addMax(std::make_unique<algebra::IURef>(size), nullptr);
      plan = std::make_unique<algebra::ExecutionTarget>(std::move(counting), true, std::vector<const algebra::IU*>{count, largest},
                                                        std::vector<std::string>{});
      target = consumer.createExecutionTarget({});
      query = CompiledQuery::compile(*plan, *target, std::make_unique<LLVMBackend>(Backend::nullResolver, false));
   }
   // The groups and the largest group's tuples.
   std::pair<int64_t, int64_t> run() {
      query->run(environment.resources, environment.transaction, environment.input);
      return last;
   }

   private:
   std::pair<int64_t, int64_t> last;
   CallbackConsumer consumer{[this](std::vector<norda::SqlValue> row) {
      last = {row[0].getIntegerValue(row[0].getType()), row[1].getIntegerValue(row[1].getType())};
   }};
   std::unique_ptr<algebra::ExecutionTarget> plan;
   std::unique_ptr<ExecutionTarget> target;
   std::unique_ptr<CompiledQuery> query;
   norda::test::ExecutionEnvironment& environment;
};

// Arguments: the groups (a power of two) and the form (0 serial, 1 parallel).
void groupBy(benchmark::State& state) {
   const int64_t groups = state.range(0);
   norda::test::ExecutionEnvironment environment;
   GroupingRun grouping(environment, groups, state.range(1) != 0);
   for (auto _ : state) {
      auto [count, largest] = grouping.run();
      if (count != groups || largest != (rows + groups - 1) / groups) state.SkipWithError("wrong grouping result");
   }
   state.SetItemsProcessed(state.iterations() * rows);
   state.SetLabel(state.range(1) ? "parallel form" : "serial");
}
BENCHMARK(groupBy)->ArgsProduct({{4, 1024, 1 << 20}, {0, 1}})->Unit(benchmark::kMillisecond);

}
}
