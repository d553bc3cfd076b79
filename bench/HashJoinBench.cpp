// Speed of the in-memory hash join as machine code: the build of 10^6 and the probe of 10^7 tuples (every probe finds
// one partner), counted by a grouping, with the join's pipelines in their serial and in their parallel form, beside
// the memory read bandwidth measured in the same run. The source is this program's own: a loop over the numbers
// below a count, since no stored table is needed to feed the join. The parallel form runs on one worker here: the
// figures compare its code (one table per worker merged at the build's end, atomic markers) with the serial one.
#include "cts/algebra/AggregationLogic.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/ExecutionTarget.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/GroupBy.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/Join.hpp"
#include "cts/algebra/OperatorBases.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/codegen/ConsumerContext.hpp"
#include "cts/codegen/backend/LLVMBackend.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/CompiledQuery.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineDriver.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "infra/osdep/Thread.hpp"
#include "ir/IRCodegen.hpp"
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

// The numbers 0 to count - 1 as one bigint column; its code decides the parallelism of its pipeline.
class Numbers final : public algebra::LeafOperator {
   public:
   Numbers(int64_t count, bool parallel) : count(count), parallel(parallel), number(std::make_unique<algebra::IU>(Type(TypeTag::BigInt, false))) {
      cardinality = static_cast<double>(count);
   }
   const algebra::IU* getNumber() const { return number.get(); }
   int64_t getCount() const { return count; }
   bool isParallel() const { return parallel; }

   void enumerateExpressions(const ExpressionSlotCallback&) override {}
   void getProduced(algebra::IUSet& out) const override { out.insert(number.get()); }
   void getProducedIUs(std::vector<std::unique_ptr<algebra::IU>*>& out) override { out.push_back(&number); }
   void unnest(UnnestingInfo&, std::unique_ptr<Operator>&) override {}
   void optimize(OptimizerPass, std::unique_ptr<Operator>&, OptimizerContext&&) override {}
   double estimateOutputCardinality() const override { return cardinality; }
   void estimateCostBounds(double& lower, double& upper) const override { lower = upper = cardinality; }
   const FDInfo& getFDs() override {
      if (!fds) fds = std::make_unique<FDInfo>();
      return *fds;
   }
   bool isSingleton(bool) const override { return false; }
   algebra::OperatorKind getKind() const override { return algebra::OperatorKind::KMeans; }
   void read(json::IO&) override {}
   void write(json::IO&) const override {}

   private:
   int64_t count;
   bool parallel;
   std::unique_ptr<algebra::IU> number;
};

// Drives its pipeline with one worker that loops over the numbers.
class NumbersTranslator final : public OperatorTranslator, public PipelineDriver {
   public:
   NumbersTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs)
      : OperatorTranslator(op, context, pipeline, requiredIUs) {
      pipeline.setDriver(*this, numbers().isParallel() ? Pipeline::parallelMode : 0);
   }
   void consume(ConsumerContext&) override {}
   void drivePipeline(PipelineContext& pipelineContext) override {
      pipeline.launchSerial(pipelineContext, [&](ConsumerContext& consumerContext, std::span<const ir::IRValue>) {
         CodeGen& codegen = getCodeGen();
         ir::IRCodegen& ir = codegen.getIRBuilder();
         ir::IRFunction function = ir.currentFunction();
         ir::BlockId before = ir.currentBlock;
         ir::BlockId loop = ir.createBlock("numbers", function);
         ir::BlockId done = ir.createBlock("numbersDone", function);
         ir.br(loop);
         codegen.setInsertBlock(loop);
         ir::IRValue i = ir.phi(ir::Type::Int64, 2, "number");
         ir.setPhiIncoming(i, 0, ir.constInt64(0), before);
         {
            ConsumerContext row = ConsumerContext::derive(consumerContext, false);
            SqlValue value;
            value.type = Type(TypeTag::BigInt, false);
            value.data = {&codegen, i};
            row.setIUValue(*numbers().getNumber(), value);
            row.leaveOperator();
         }
         ir::IRValue next = ir.add(i, ir.constInt64(1), "nextNumber");
         ir.setPhiIncoming(i, 1, next, ir.currentBlock);
         ir.condBr(ir.ult(next, ir.constInt64(numbers().getCount())), loop, done);
         codegen.setInsertBlock(done);
      });
   }

   private:
   const Numbers& numbers() const { return static_cast<const Numbers&>(op); }
};

// The leaf poses as an operator kind that has no translator of its own in the server.
const bool registered = TranslationMapping::registerClass<NumbersTranslator>(algebra::OperatorKind::KMeans);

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
