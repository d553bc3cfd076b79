// The code of row limits: the countdown of a serial pipeline and the run-time sharing of a parallel one.
#include "cts/codegen/querycompilation/LimitTranslator.hpp"

#include "cts/algebra/Sort.hpp"
#include "cts/codegen/ConsumerContext.hpp"
#include "cts/codegen/LimitProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "infra/util/Setting.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

Setting<bool> useOptimizedLimit(SettingOptions::Mutable, "use_optimized_limit", "Use optimized LIMIT implementation without materialization.", true);

namespace {

const algebra::Sort& sortOf(const algebra::Operator& op) { return static_cast<const algebra::Sort&>(op); }

}

bool LimitTranslator::handles(const algebra::Operator& op) {
   const algebra::Sort& sort = sortOf(op);
   return useOptimizedLimit.get() && sort.getOrder().empty() && sort.getSortGroups().empty() && sort.getCount() != 0 && sort.getOffset() == 0 &&
          sort.getDistinct() == 0;
}

LimitTranslator::LimitTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                 const algebra::IUSet& requiredIUs)
   : OperatorTranslator(op, context, pipeline, requiredIUs) {
   context.createOperatorTranslator(*sortOf(op).getInput(), pipeline, requiredIUs);
   remainingGlobalLimit = context.getQueryState().declareMember("remainingGlobalLimit", ir::Type::Int64);
   spinlock = context.getQueryState().declareMember("spinlock", ir::Type::Int8);
}

void LimitTranslator::initializeQueryState(InitialState&) { emitReset(); }

void LimitTranslator::emitReset() {
   ir::IRCodegen& builder = context.getIRBuilder();
   const QueryStateLayout& state = context.getQueryState();
   state.emitStore(builder, getQueryStatePointer(), remainingGlobalLimit, builder.constInt64(static_cast<int64_t>(sortOf(op).getCount())));
   state.emitStore(builder, getQueryStatePointer(), spinlock, builder.constInt8(0));
}

void LimitTranslator::prepareRerun(Pipeline& armed) {
   if (&armed == &pipeline) emitReset();
}

void LimitTranslator::declareThreadState(PipelineContext& pipelineContext) {
   if (pipelineContext.isParallel()) localLimit = pipelineContext.getThreadStateLayout().declareMember("localLimit", ir::Type::Int64);
}

void LimitTranslator::initializeThreadState(PipelineContext& pipelineContext) {
   if (!pipelineContext.isParallel()) return;
   ir::IRCodegen& builder = context.getIRBuilder();
   builder.store(ir::Type(ir::Type::Int64), pipelineContext.getStateFieldPtr(localLimit), builder.constInt64(0), {});
}

void LimitTranslator::consume(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   const QueryStateLayout& state = context.getQueryState();
   auto raw = [&](ir::IRValue value) { return values::RawValue{&codegen, value}; };
   ir::IRValue remaining = ir::IRValue::None;
   ir::IRValue admitted;
   if (pipeline.isParallel()) {
      PipelineContext& pipelineContext = pipeline.getActiveContext();
      QueryStateLayout& workerState = pipelineContext.getThreadStateLayout();
      admitted = proxy::Limit::CreduceLimit::call(raw(pipelineContext.getStateFieldPtr(localLimit)),
                                                  raw(state.emitMemberPointer(builder, getQueryStatePointer(), remainingGlobalLimit)),
                                                  raw(state.emitMemberPointer(builder, getQueryStatePointer(), spinlock)),
                                                  raw(pipelineContext.getThreadStateContainer()),
                                                  raw(builder.constInt64(workerState.getOffset(localLimit))),
                                                  raw(builder.constInt64(workerState.getSize())))
                    .value;
   } else {
      remaining = state.emitLoad(builder, getQueryStatePointer(), remainingGlobalLimit);
      admitted = builder.ugt(remaining, builder.constInt64(0), "limitLeft");
   }
   ir::BlockId take = builder.createBlock("limitTake", builder.currentFunction());
   ir::BlockId after = builder.createBlock("limitEnd", builder.currentFunction());
   builder.condBr(admitted, take, after);
   codegen.setInsertBlock(take);
   if (remaining != ir::IRValue::None)
      state.emitStore(builder, getQueryStatePointer(), remainingGlobalLimit, builder.sub(remaining, builder.constInt64(1)));
   {
      ConsumerContext passed = ConsumerContext::derive(consumerContext, true);
      passed.leaveOperator();
   }
   if (!codegen.isBlockTerminated()) builder.br(after);
   codegen.setInsertBlock(after);
}

}
