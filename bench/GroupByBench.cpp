// Speed of the in-memory grouping as machine code: 10^7 tuples into 4, 1024 and 2^20 groups, the groups then counted
// by a grouping without keys (the shape of TPC-H Q13's two groupings), with the input pipeline in its serial and in its
// parallel form. The parallel form runs on one worker here: the figures show what its road costs per tuple (a
// thread-local table with its flushes into partition lists, the exchange, the partition tables built on demand by
// the merge code) beside the serial road (one table filled in place). The source is this program's own: the numbers
// below a count, each keyed by its residue.
#include "cts/algebra/AggregationLogic.hpp"
#include "cts/algebra/ExecutionTarget.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/GroupBy.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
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

#include <cstdint>
#include <memory>
#include <vector>

namespace norda::codegen {
namespace {

// The residues i & (groups - 1) of the numbers i below count as one bigint column; groups is a power of two. Its code
// decides the parallelism of its pipeline.
class Residues final : public algebra::LeafOperator {
   public:
   Residues(int64_t count, int64_t groups, bool parallel)
      : count(count), groups(groups), parallel(parallel), residue(std::make_unique<algebra::IU>(Type(TypeTag::BigInt, false))) {
      cardinality = static_cast<double>(count);
   }
   const algebra::IU* getResidue() const { return residue.get(); }
   int64_t getCount() const { return count; }
   int64_t getGroups() const { return groups; }
   bool isParallel() const { return parallel; }

   void enumerateExpressions(const ExpressionSlotCallback&) override {}
   void getProduced(algebra::IUSet& out) const override { out.insert(residue.get()); }
   void getProducedIUs(std::vector<std::unique_ptr<algebra::IU>*>& out) override { out.push_back(&residue); }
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
   int64_t groups;
   bool parallel;
   std::unique_ptr<algebra::IU> residue;
};

// Drives its pipeline with one worker that loops over the numbers.
class ResiduesTranslator final : public OperatorTranslator, public PipelineDriver {
   public:
   ResiduesTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs)
      : OperatorTranslator(op, context, pipeline, requiredIUs) {
      pipeline.setDriver(*this, residues().isParallel() ? Pipeline::parallelMode : 0);
   }
   void consume(ConsumerContext&) override {}
   void drivePipeline(PipelineContext& pipelineContext) override {
      pipeline.launchSerial(pipelineContext, [&](ConsumerContext& consumerContext, std::span<const ir::IRValue>) {
         CodeGen& codegen = getCodeGen();
         ir::IRCodegen& ir = codegen.getIRBuilder();
         ir::IRFunction function = ir.currentFunction();
         ir::BlockId before = ir.currentBlock;
         ir::BlockId loop = ir.createBlock("residues", function);
         ir::BlockId done = ir.createBlock("residuesDone", function);
         ir.br(loop);
         codegen.setInsertBlock(loop);
         ir::IRValue i = ir.phi(ir::Type::Int64, 2, "number");
         ir.setPhiIncoming(i, 0, ir.constInt64(0), before);
         {
            ConsumerContext row = ConsumerContext::derive(consumerContext, false);
            SqlValue value;
            value.type = Type(TypeTag::BigInt, false);
            value.data = {&codegen, ir.bitAnd(i, ir.constInt64(residues().getGroups() - 1), "residue")};
            row.setIUValue(*residues().getResidue(), value);
            row.leaveOperator();
         }
         ir::IRValue next = ir.add(i, ir.constInt64(1), "nextNumber");
         ir.setPhiIncoming(i, 1, next, ir.currentBlock);
         ir.condBr(ir.ult(next, ir.constInt64(residues().getCount())), loop, done);
         codegen.setInsertBlock(done);
      });
   }

   private:
   const Residues& residues() const { return static_cast<const Residues&>(op); }
};

// The leaf poses as an operator kind that has no translator of its own in the server.
const bool registered = TranslationMapping::registerClass<ResiduesTranslator>(algebra::OperatorKind::KMeans);

constexpr int64_t rows = 10000000;

// SELECT count(*), max(c) FROM (SELECT r, count(*) AS c FROM residues GROUP BY r): the number of groups and the
// largest group.
class GroupingRun {
   public:
   // One environment at a time exists in a process; the runs of a benchmark share it.
   GroupingRun(norda::test::ExecutionEnvironment& environment, int64_t groups, bool parallel) : environment(environment) {
      Thread::markStackBase();
      auto source = std::make_unique<Residues>(rows, groups, parallel);
      const algebra::IU* residue = source->getResidue();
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
