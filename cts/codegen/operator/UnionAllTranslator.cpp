// UNION ALL: the input pipelines with the own pipeline nested into them, the tuple each input hands over and the
// consumer function that runs the own pipeline's code on it.
#include "cts/codegen/operator/UnionAllTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/SetOperation.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/LimitTranslator.hpp"
#include "cts/codegen/querycompilation/PipelineDependencyGraph.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

const bool registered = TranslationMapping::registerClass<UnionAllTranslator>(algebra::OperatorKind::UnionAll);

const algebra::SetOperation& unionAllOf(const algebra::Operator& op) { return static_cast<const algebra::SetOperation&>(op); }

}

UnionAllTranslator::UnionAllTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& ownPipeline,
                                       const algebra::IUSet& requiredIUs)
   : OperatorTranslator(op, context, ownPipeline, requiredIUs) {
   const algebra::SetOperation& set = unionAllOf(op);
   for (size_t c = 0; c < set.getIUs().size(); ++c) {
      // A column is nullable when any input's may be NULL.
      Type type = set.getIUs()[c]->getType();
      for (const auto& list : set.getValues())
         if (list[c]->getType().isNullable()) type = type.withNullable(true);
      tupleLayout.addColumn(type);
   }
   tupleLayout.computeLayout();
   // The translators towards the sink are in the own pipeline already, as a translator joins before its inputs'.
   // A union that is the input of another (unions nest left-deep) serves the limit above that one: its own
   // inputs' scans must be watched too.
   for (OperatorTranslator* translator : ownPipeline.getTranslators())
      if (auto* found = dynamic_cast<const LimitTranslator*>(translator))
         limit = found;
      else if (auto* outer = dynamic_cast<const UnionAllTranslator*>(translator); outer && outer != this && outer->limit)
         limit = outer->limit;
   bool anyParallel = false;
   for (size_t d = 0; d < set.getValues().size(); ++d) {
      const size_t firstPipeline = context.getPipelines().size();
      Pipeline& input = context.createPipeline(ownPipeline.getParallelismMode() != 0 ? 1 : 0);
      input.addTranslator(*this);
      inputPipelines.push_back(&input);
      algebra::IUSet inputRequired;
      for (const auto& value : set.getValues()[d]) value->collectInputs(inputRequired);
      context.createOperatorTranslator(*set.getInputs()[d], input, inputRequired);
      std::vector<Pipeline*>& branch = inputBranches.emplace_back();
      for (size_t p = firstPipeline; p < context.getPipelines().size(); ++p) branch.push_back(context.getPipelines()[p].get());
      ownPipeline.nestInto(input);
      anyParallel |= input.isParallel();
   }
   if (!anyParallel)
      ownPipeline.setParallelismMode(0);
   else if (ownPipeline.getParallelismMode() == 1)
      ownPipeline.setParallelismMode(Pipeline::parallelMode);
}

const algebra::SetOperation& UnionAllTranslator::unionAll() const { return unionAllOf(op); }

uint32_t UnionAllTranslator::currentInput() const {
   for (uint32_t d = 0; d < inputPipelines.size(); ++d)
      if (inputPipelines[d]->isBeingGenerated()) return d;
   RuntimeException::throwAssertionFailed("a union consumed a tuple outside its input pipelines");
}

void UnionAllTranslator::declareFunctions() {
   const ir::Type pointer(ir::Type::Ptr);
   const FunctionArgument parameters[] = {{pointer, "queryState"}, {pointer, "threadState"}, {pointer, "tuple"}};
   consumerFunction.declare(*getCodeGen().getContainer(), "unionAllConsumer", values::UInt1::irType(), parameters);
}

void UnionAllTranslator::defineConsumer(PipelineContext& ownContext) {
   CodeGen& codegen = getCodeGen();
   values::RawValue queryState, threadState, tupleArgument;
   const FunctionHelper::ParameterBinding bindings[] = {{&queryState}, {&threadState}, {&tupleArgument}};
   FunctionHelper function(codegen, consumerFunction, bindings);
   const ir::BlockId exit = function.getReturnBlock(2).getId();
   {
      CompilationContext::QueryStateScope scope(context, queryState.value);
      const ir::IRValue state = threadState.value;
      const ir::IRValue tuple = tupleArgument.value;
      bool hasState = pipeline.getThreadStateLayout().getSize() > 0;
      ownContext.setThreadState(hasState ? state : ir::IRValue::None);
      pipeline.emitInitializeThreadState(state);
      ConsumerContext consumerContext(codegen, exit, pipeline, pipeline.getPosition(*this));
      const auto& ius = unionAll().getIUs();
      for (uint32_t c = 0; c < ius.size(); ++c) consumerContext.setIUValue(*ius[c], tupleLayout.loadColumn(codegen, tuple, c));
      consumerContext.leaveOperator();
      ownContext.setThreadState(ir::IRValue::None);
   }
   if (!codegen.isBlockTerminated()) codegen.ret(values::UInt1::constant(codegen, true));
   function.finish();
}

void UnionAllTranslator::consume(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   uint32_t input = currentInput();
   ConsumerContext child = ConsumerContext::derive(consumerContext, false);
   ir::IRValue tuple = codegen.createAlloca(tupleLayout.getTupleType(), "tuple").value;
   const auto& values = unionAll().getValues()[input];
   for (uint32_t c = 0; c < values.size(); ++c)
      tupleLayout.storeColumnWithNullBit(codegen, tuple, c, evaluateExpression(context, child, *values[c]));
   tupleLayout.zeroGap(codegen, tuple);
   // Each worker of the input hands its tuples to its own worker state of the own pipeline.
   const values::RawValue arguments[] = {{&codegen, getQueryStatePointer()}, {&codegen, pipeline.emitCurrentThreadState()}, {&codegen, tuple}};
   ir::IRValue goesOn = consumerFunction.call(codegen, arguments).value;
   if (consumerContext.getExitBlock() == ir::BlockId{}) return;
   ir::BlockId next = values::BasicBlock(codegen, "unionAllConsumed").getId();
   codegen.condBr(values::UInt1(values::RawValue{&codegen, goesOn}), next, consumerContext.getExitBlock());
   codegen.setInsertBlock(next);
}

void UnionAllTranslator::beginPipeline(PipelineContext& pipelineContext) {
   if (&pipelineContext.getCurrentPipeline() == inputPipelines.front())
      pipeline.beginNested([&](PipelineContext& ownContext) { defineConsumer(ownContext); });
   // The own pipeline, and a limit in it, began with the first input, before the later inputs had worker states:
   // each of those hands the limit's watch on as it starts.
   else if (limit)
      limit->emitWatchAround();
}

void UnionAllTranslator::endPipeline(PipelineContext& pipelineContext) {
   if (&pipelineContext.getCurrentPipeline() == inputPipelines.back()) pipeline.endNested();
}

void UnionAllTranslator::declarePipelineDependencies() {
   for (size_t d = 1; d < inputPipelines.size(); ++d) {
      inputPipelines[d]->addDependency(*inputPipelines.front());
      inputPipelines.back()->addDependency(*inputPipelines[d - 1]);
   }
   if (!limit) return;
   // An input that starts once the inputs before it used the limit up would compute rows (a join's hash table, a
   // grouping) that nothing takes.
   const QueryStateLayout::MemberId usedUp = limit->getUsedUpFlag();
   for (size_t d = 1; d < inputPipelines.size(); ++d)
      context.getDependencyGraph().orderBranchAfter(inputBranches[d], inputPipelines, *inputPipelines[d - 1], [this, d, usedUp] {
         for (Pipeline* pipeline : inputBranches[d]) pipeline->skipWhenSet(usedUp);
      });
}

}
