// Speed of the in-memory hash join as machine code: the build of 10^6 and the probe of 10^7 tuples (every probe finds
// one partner), counted by a grouping, with the join's pipelines in their serial and in their parallel form, beside
// the memory read bandwidth measured in the same run. The source is this program's own: a loop over the numbers
// below a count, since no stored table is needed to feed the join. The parallel form runs on one worker here: the
// figures compare its code (one table per worker merged at the build's end, atomic markers) with the serial one.
#include "bench/NumberSource.hpp"
#include "cts/algebra/aggregation/AggregationLogic.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Join.hpp"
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

#include <chrono>
#include <cstdint>
#include <memory>
#include <numeric>
#include <vector>

namespace norda::codegen {
namespace {

using bench::Numbers;

constexpr int64_t buildRows = 1000000;
constexpr int64_t probeRows = 10000000;

// count(*) over the inner hash join of the numbers below build with the numbers below probe: the probes below build
// find one partner each, the others none.
class JoinRun {
   public:
   // One environment at a time exists in a process; the runs of a benchmark share it.
   JoinRun(norda::test::ExecutionEnvironment& environment, int64_t build, int64_t probe, bool parallel) : environment(environment) {
      Thread::markStackBase();
      auto left = std::make_unique<Numbers>(build, parallel);
      auto right = std::make_unique<Numbers>(probe, parallel);
      const algebra::IU* leftKey = left->getNumber();
      const algebra::IU* rightKey = right->getNumber();
      auto condition = std::make_unique<algebra::Comparison>(std::make_unique<algebra::IURef>(leftKey), std::make_unique<algebra::IURef>(rightKey),
                                                             algebra::Comparison::Mode::Equal, nullptr);
      auto join = std::make_unique<algebra::Join::Inner>(std::move(left), std::move(right), std::move(condition));
      join->setMethod(algebra::Join::Method::Hash);
      join->setStoredCardinality(static_cast<double>(std::min(build, probe)));
      auto grouping = std::make_unique<algebra::GroupBy>(std::move(join), algebra::AggregationLogic::Behavior::Static);
      const algebra::IU* count = grouping->getAggregation().addCountStar();
      plan = std::make_unique<algebra::ExecutionTarget>(std::move(grouping), true, std::vector<const algebra::IU*>{count}, std::vector<std::string>{});
      target = consumer.createExecutionTarget({});
      query = CompiledQuery::compile(*plan, *target, std::make_unique<LLVMBackend>(Backend::nullResolver, false));
   }
   // The number of joined tuples.
   int64_t run() {
      query->run(environment.resources, environment.transaction, environment.input);
      return last;
   }

   private:
   int64_t last = 0;
   CallbackConsumer consumer{[this](std::vector<norda::SqlValue> row) { last = row[0].getIntegerValue(row[0].getType()); }};
   std::unique_ptr<algebra::ExecutionTarget> plan;
   std::unique_ptr<ExecutionTarget> target;
   std::unique_ptr<CompiledQuery> query;
   norda::test::ExecutionEnvironment& environment;
};

// The build alone: the probe side is empty.
void hashJoinBuild(benchmark::State& state) {
   norda::test::ExecutionEnvironment environment;
   JoinRun join(environment, buildRows, 0, state.range(0) != 0);
   for (auto _ : state) benchmark::DoNotOptimize(join.run());
   state.SetItemsProcessed(state.iterations() * buildRows);
   state.SetLabel(state.range(0) ? "parallel form" : "serial");
}
BENCHMARK(hashJoinBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The build and the probe of 10^7 tuples; the probe rate is what the build leaves of the time.
void hashJoinBuildAndProbe(benchmark::State& state) {
   norda::test::ExecutionEnvironment environment;
   JoinRun join(environment, buildRows, probeRows, state.range(0) != 0);
   JoinRun buildOnly(environment, buildRows, 0, state.range(0) != 0);
   double probeSeconds = 0;
   for (auto _ : state) {
      auto start = std::chrono::steady_clock::now();
      int64_t joined = join.run();
      auto middle = std::chrono::steady_clock::now();
      state.PauseTiming();
      buildOnly.run();
      auto end = std::chrono::steady_clock::now();
      state.ResumeTiming();
      if (joined != buildRows) state.SkipWithError("wrong join result");
      probeSeconds += std::chrono::duration<double>((middle - start) - (end - middle)).count();
   }
   state.SetItemsProcessed(state.iterations() * probeRows);
   state.counters["probe tuples/s"] = benchmark::Counter(static_cast<double>(state.iterations() * probeRows) / probeSeconds);
   state.SetLabel(state.range(0) ? "parallel form" : "serial");
}
BENCHMARK(hashJoinBuildAndProbe)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The memory read bandwidth: a sum over 256 MiB of words.
void memoryReadBandwidth(benchmark::State& state) {
   std::vector<uint64_t> words(uint64_t{32} << 20, 1);
   for (auto _ : state) benchmark::DoNotOptimize(std::accumulate(words.begin(), words.end(), uint64_t{0}));
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * words.size() * sizeof(uint64_t)));
}
BENCHMARK(memoryReadBandwidth)->Unit(benchmark::kMillisecond);

}
}
