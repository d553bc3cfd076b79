// The code of row limits: the countdown of a serial pipeline and the run-time sharing of a parallel one.
#include "cts/codegen/querycompilation/LimitTranslator.hpp"

#include "cts/algebra/operator/Sort.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/proxy/LimitProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/IterationSource.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "infra/util/Setting.hpp"
#include "ir/IRCodegen.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace norda::codegen {

Setting<bool> useOptimizedLimit(SettingOptions::Mutable, "use_optimized_limit", "Use optimized LIMIT implementation without materialization.", true);

namespace {

const algebra::Sort& sortOf(const algebra::Operator& op) { return static_cast<const algebra::Sort&>(op); }

// The pipelines the pipeline runs inside, directly or through others, each once.
std::vector<Pipeline*> pipelinesAround(const Pipeline& pipeline) {
   std::vector<Pipeline*> around(pipeline.getNestingPipelines());
   for (size_t i = 0; i < around.size(); ++i)
      for (Pipeline* outer : around[i]->getNestingPipelines())
         if (std::find(around.begin(), around.end(), outer) == around.end()) around.push_back(outer);
   return around;
}

}

bool LimitTranslator::handles(const algebra::Operator& op) {
   const algebra::Sort& sort = sortOf(op);
   return useOptimizedLimit.get() && sort.getOrder().empty() && sort.getSortGroups().empty() && sort.getCount() != 0 && sort.getOffset() == 0 &&
          sort.getDistinct() == 0;
}

bool LimitTranslator::createSortInput(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                      const algebra::IUSet& requiredIUs) {
   const algebra::Sort& sort = sortOf(op);
   if (!useOptimizedLimit.get() || !sort.getOrder().empty() || !sort.getSortGroups().empty() || sort.getCount() == 0 || sort.getDistinct() != 0) {
      context.createOperatorTranslator(*sort.getInput(), pipeline, requiredIUs);
      return false;
   }
   uint64_t count = sort.getCount(), offset = sort.getOffset();
   // A sum beyond 64 bits passes every row.
   uint64_t rows = offset > std::numeric_limits<uint64_t>::max() - count ? std::numeric_limits<uint64_t>::max() : count + offset;
   context.addOperatorTranslator([&] { return std::make_unique<LimitTranslator>(op, context, pipeline, requiredIUs, rows); });
   return true;
}

LimitTranslator::LimitTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                 const algebra::IUSet& requiredIUs, uint64_t rows)
   : OperatorTranslator(op, context, pipeline, requiredIUs), rows(rows) {
   context.createOperatorTranslator(*sortOf(op).getInput(), pipeline, requiredIUs);
   endIterationBelowLimit(context, sortOf(op));
   remainingGlobalLimit = context.getQueryState().declareMember("remainingGlobalLimit", ir::Type::Int64);
   spinlock = context.getQueryState().declareMember("spinlock", ir::Type::Int8);
   watch = context.getQueryState().declareObject("limitWatch", sizeof(LimitWatch), alignof(LimitWatch));
   usedUp = context.getQueryState().declareMember("limitUsedUp", ir::Type::Int8);
   // The pipelines this one is nested into carry the limit's watch in their worker states' container: each gets
   // worker states, if it had none, by this byte.
   around = pipelinesAround(pipeline);
   for (Pipeline* outer : around) outer->getThreadStateLayout().declareMember("limitWatched", ir::Type::Int8);
}

void LimitTranslator::initializeQueryState(InitialState&) { emitReset(); }

void LimitTranslator::emitReset() {
   CodeGen& codegen = getCodeGen();
   const QueryStateLayout& state = context.getQueryState();
   state.emitStore(values::RawValue{&codegen, getQueryStatePointer()}, remainingGlobalLimit, values::UInt64::constant(codegen, rows));
   state.emitStore(values::RawValue{&codegen, getQueryStatePointer()}, spinlock, values::UInt8::constant(codegen, 0));
   state.emitStore(values::RawValue{&codegen, getQueryStatePointer()}, usedUp, values::UInt8::constant(codegen, 0));
}

void LimitTranslator::prepareRerun(Pipeline& armed) {
   if (&armed == &pipeline) emitReset();
}

void LimitTranslator::declareThreadState(PipelineContext& pipelineContext) {
   if (!pipelineContext.isParallel()) return;
   localLimit = pipelineContext.getThreadStateLayout().declareMember("localLimit", ir::Type::Int64);
   passing = pipelineContext.getThreadStateLayout().declareMember("passing", ir::Type::Int8);
}

void LimitTranslator::initializeThreadState(PipelineContext& pipelineContext) {
   if (!pipelineContext.isParallel()) return;
   CodeGen& codegen = getCodeGen();
   values::Ptr<values::UInt64>(&codegen, pipelineContext.getStateFieldPtr(localLimit)).store(values::UInt64::constant(codegen, 0));
   values::Ptr<values::UInt8>(&codegen, pipelineContext.getStateFieldPtr(passing)).store(values::UInt8::constant(codegen, 0));
}

void LimitTranslator::beginPipeline(PipelineContext& pipelineContext) {
   if (!pipelineContext.isParallel() || &pipelineContext.getCurrentPipeline() != &pipeline) return;
   CodeGen& codegen = getCodeGen();
   const QueryStateLayout& state = context.getQueryState();
   auto raw = [&](ir::IRValue value) { return values::RawValue{&codegen, value}; };
   QueryStateLayout& workerState = pipelineContext.getThreadStateLayout();
   ir::IRValue watchPointer = state.emitMemberPointer(values::RawValue{&codegen, getQueryStatePointer()}, watch).value;
   proxy::Limit::CwatchRowErrors::call(raw(watchPointer), raw(pipelineContext.getThreadStateContainer()),
                                       state.emitMemberPointer(values::RawValue{&codegen, getQueryStatePointer()}, remainingGlobalLimit).getRawValue(),
                                       values::UInt64::constant(codegen, workerState.getOffset(localLimit)),
                                       values::UInt64::constant(codegen, workerState.getOffset(passing)), values::UInt64::constant(codegen, workerState.getSize()));
   emitWatchAround();
}

void LimitTranslator::emitWatchAround() const {
   // A serial limit has no watch: its pipeline's rows pass one at a time.
   if (!pipeline.isParallel()) return;
   CodeGen& codegen = getCodeGen();
   const QueryStateLayout& state = context.getQueryState();
   const values::RawValue watchPointer = state.emitMemberPointer(values::RawValue{&codegen, getQueryStatePointer()}, watch).getRawValue();
   // A container not made yet (a later union input's) is null and left out: that input gives it the watch as it starts.
   for (Pipeline* outer : around)
      proxy::Limit::CwatchRowErrorsAbove::call(watchPointer,
                                               state.emitLoad(values::RawValue{&codegen, getQueryStatePointer()}, outer->getThreadStateContainerMember()).getRawValue());
}

void LimitTranslator::consume(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   const QueryStateLayout& state = context.getQueryState();
   auto raw = [&](ir::IRValue value) { return values::RawValue{&codegen, value}; };
   values::UInt64 remaining;
   values::UInt1 admitted;
   // The arguments that name the calling worker's quota among those of the pipeline's workers.
   std::vector<values::RawValue> quotas;
   if (pipeline.isParallel()) {
      PipelineContext& pipelineContext = pipeline.getActiveContext();
      QueryStateLayout& workerState = pipelineContext.getThreadStateLayout();
      quotas = {raw(pipelineContext.getStateFieldPtr(localLimit)), state.emitMemberPointer(values::RawValue{&codegen, getQueryStatePointer()}, remainingGlobalLimit).getRawValue(),
                raw(pipelineContext.getThreadStateContainer()), values::UInt64::constant(codegen, workerState.getOffset(localLimit)),
                values::UInt64::constant(codegen, workerState.getSize())};
      admitted = values::UInt1(proxy::Limit::CreduceLimit::call(quotas[0], quotas[1], state.emitMemberPointer(values::RawValue{&codegen, getQueryStatePointer()}, spinlock).getRawValue(),
                                                                quotas[2], quotas[3], quotas[4]));
   } else {
      remaining = values::UInt64(state.emitLoad(values::RawValue{&codegen, getQueryStatePointer()}, remainingGlobalLimit).getRawValue());
      admitted = remaining.ugt(values::UInt64::constant(codegen, 0));
   }
   // Once the limit is used up no further tuple can pass: where the pipeline can end its worker early, its source
   // stops producing instead of running to its end.
   const ir::BlockId stop = consumerContext.getExitBlock();
   ir::BlockId take = values::BasicBlock(codegen, "limitTake").getId();
   ir::BlockId after = values::BasicBlock(codegen, "limitEnd").getId();
   // The way out of a used-up limit first marks it so, which keeps the pipelines that feed nothing else from starting.
   auto leaveUsedUp = [&](const char* name) {
      const ir::BlockId block = values::BasicBlock(codegen, name).getId();
      codegen.emitInBlock(block, [&] {
         state.emitStore(values::RawValue{&codegen, getQueryStatePointer()}, usedUp, values::UInt8::constant(codegen, 1));
         codegen.br(stop != ir::BlockId{} ? stop : after);
      });
      return block;
   };
   codegen.condBr(admitted, take, leaveUsedUp("limitRefused"));
   codegen.setInsertBlock(take);
   values::UInt64 left;
   if (remaining.value != ir::IRValue::None) {
      left = remaining.sub(values::UInt64::constant(codegen, 1));
      state.emitStore(values::RawValue{&codegen, getQueryStatePointer()}, remainingGlobalLimit, left);
   }
   // A parallel worker's error raised above the limit belongs to an admitted row: the run time raises it at once.
   const values::Ptr<values::UInt8> passingFlag(&codegen, pipeline.isParallel() ? pipeline.getActiveContext().getStateFieldPtr(passing) : ir::IRValue::None);
   if (passingFlag.value != ir::IRValue::None) passingFlag.store(values::UInt8::constant(codegen, 1));
   {
      ConsumerContext passed = ConsumerContext::derive(consumerContext, true);
      passed.leaveOperator();
   }
   if (!codegen.isBlockTerminated() && passingFlag.value != ir::IRValue::None) passingFlag.store(values::UInt8::constant(codegen, 0));
   if (!codegen.isBlockTerminated()) {
      if (stop == ir::BlockId{}) {
         codegen.br(after);
      } else {
         // The tuple that took the last unit stops the pipeline at once: looking for a next tuple that cannot pass
         // could take a selective input to its end.
         const values::UInt1 usedUpNow = left.value != ir::IRValue::None
                                         ? left.isZero()
                                         : values::UInt1(proxy::Limit::CisUsedUp::call(quotas[0], quotas[1], quotas[2], quotas[3], quotas[4]));
         codegen.condBr(usedUpNow, leaveUsedUp("limitUsedUp"), after);
      }
   }
   codegen.setInsertBlock(after);
}

}
