// Recursive queries with UNION ALL spooled step by step: the seed and step pipelines storing into the segments of a
// run-time spooling iteration, the step end that arms the next step, and the scans of the last step and of the
// whole result.
#include "cts/codegen/querycompilation/SpoolingIterationTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/operator/Iteration.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/QueryRuntimeProxy.hpp"
#include "cts/codegen/proxy/SpoolingIterationProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineCallback.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/ProfileTraceScope.hpp"
#include "infra/util/RuntimeException.hpp"

namespace norda::codegen {

namespace {

using P = proxy::SpoolingIteration;

// Emits a recursive UNION ALL whose rows are kept in a runtime object that the seed pipeline fills
// and the step pipeline extends. Each of the two pipelines opens with begin and closes with its
// own finish call, and consume stores the rows in between. The end of a step decides in generated
// code whether the same step pipeline is armed once more. produceIncrement and
// produceMaterializedResult share one scan routine and differ in the runtime call that selects the
// rows.
values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

}

// Only creates the two input pipelines and adds this translator to both. The translation of the
// inputs, the stored columns and their layout wait for allConsumersRegistered, so storage stays
// null until then.
SpoolingIterationTranslator::SpoolingIterationTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                         const algebra::IUSet& requiredIUs, int32_t consumerCount)
   : MaterializingOperatorTranslator(P::getType(), "iteration", op, context, pipeline, 0, consumerCount), seedPipeline(context.createPipeline(0)),
     stepPipeline(context.createPipeline(0)) {
   seedPipeline.addTranslator(*this);
   stepPipeline.addTranslator(*this);
   if (isInConsumerPipeline()) consumerFinished(requiredIUs);
}

const algebra::Iteration& SpoolingIterationTranslator::iteration() const { return static_cast<const algebra::Iteration&>(op); }

// Sets up stored and storage together. They must keep matching positions, since scanRows assigns
// the i-th value of a loaded row to stored[i].
void SpoolingIterationTranslator::allConsumersRegistered() {
   translateIterationInputs(context, iteration(), seedPipeline, stepPipeline, stored, storage);
}

void SpoolingIterationTranslator::initializeQueryState(InitialState&) {
   CodeGen& codegen = getCodeGen();
   P::Cinitialize::call(raw(codegen, getState()), raw(codegen, getQueryResources()));
   emitResetStoredRows(context);
}

void SpoolingIterationTranslator::tearDownQueryState() { P::Cdestroy::call(raw(getCodeGen(), getState())); }

// begin is emitted for the pipelines that write rows; the check keeps it out of those that merely
// read them.
void SpoolingIterationTranslator::preparePipeline(PipelineContext& pipelineContext) {
   Pipeline& current = pipelineContext.getCurrentPipeline();
   if (&current == &seedPipeline || &current == &stepPipeline) P::Cbegin::call(raw(getCodeGen(), getState()));
}

// Serves both inputs: the pipeline being generated tells whether the row comes from the seed or
// from the step. Rows are not compared with earlier ones, as UNION ALL keeps duplicates, so a
// recursion that keeps producing the same row does not end by itself.
void SpoolingIterationTranslator::consume(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   std::vector<SqlValue> values = evaluateIterationRow(context, consumerContext, iteration(), seedPipeline.isBeingGenerated(), stored);
   const values::Int32 size = values::truncToInt32(raw(codegen, storage->emitSize(codegen, values)), "tupleSize");
   ir::IRValue row = P::CstoreInputTuple::call(raw(codegen, getState()), size).value;
   storage->store(codegen, row, values);
   // The end of the step tests this count through emitRowsReached.
   emitCountStoredRow(context);
}

// The end of the seed only closes its input, without testing for rows: the first step follows
// through the pipeline dependency. The decision to go on is made at the end of each step.
void SpoolingIterationTranslator::endPipeline(PipelineContext& pipelineContext) {
   Pipeline& current = pipelineContext.getCurrentPipeline();
   CodeGen& codegen = getCodeGen();
   if (&current == &seedPipeline) {
      P::CfinishLeft::call(raw(codegen, getState()));
      return;
   }
   if (&current != &stepPipeline) return;
   const values::RawValue added = P::CfinishRight::call(raw(codegen, getState()));
   // A recursion without end stops when the statement is cancelled.
   proxy::QueryRuntime::CcheckForCancelation::call(raw(codegen, getQueryResources()));
   ir::BlockId again = values::BasicBlock(codegen, "iterationStep").getId();
   ir::BlockId done = values::BasicBlock(codegen, "iterationDone").getId();
   // Goes on only if the step added rows and the row count has not been reached. The select yields
   // false when it has been reached and added otherwise: not reached with added true leads to
   // again, while reached with added true, or added false, leads to done.
   codegen.condBr(values::UInt1(values::UInt1(raw(codegen, emitRowsReached(context))).select(values::UInt1::constant(codegen, false), added)), again, done);
   codegen.setInsertBlock(again);
   // Arms the step pipeline instead of running it here; control then continues to done, and this
   // pipeline ends normally before the next step.
   emitNextStep(context, iteration(), stepPipeline);
   codegen.br(done);
   codegen.setInsertBlock(done);
}

// The first step reads the rows that the seed stored, so the seed pipeline must have finished
// before it.
void SpoolingIterationTranslator::declarePipelineDependencies() {
   MaterializingOperatorTranslator::declarePipelineDependencies();
   stepPipeline.addDependency(seedPipeline);
}

// Produce is the runtime call that selects the rows, either the last increment or the whole
// result; the callback around it is the same for both.
template <class Produce>
void SpoolingIterationTranslator::scanRows(PipelineContext& pipelineContext, const char* name, const algebra::IUMapping* mapping) {
   pipelineContext.getCurrentPipeline().launchSerial(pipelineContext, [&](ConsumerContext&, std::span<const ir::IRValue>) {
      CodeGen& codegen = getCodeGen();
      const ir::ParameterInfo tupleParameter[] = {{"tuple", ir::Type::Ptr, 0}};
      // Rows enter at the last translator of the current pipeline, which need not be this one when
      // another pipeline does the scan.
      OperatorTranslator& source = *pipelineContext.getCurrentPipeline().getTranslators().back();
      ir::IRFunction consumer = definePipelineCallback(
         pipelineContext, source, name, tupleParameter, [&](ConsumerContext& consumerContext, std::span<const ir::IRValue> parameters) {
            std::vector<SqlValue> values = storage->load(codegen, parameters[0]);
            ConsumerContext row = ConsumerContext::derive(consumerContext, false);
            // The segment's page may be reused for the next rows while a consumer keeps this one's strings.
            ir::IRValue strings = getStringAllocator();
            // With a mapping, the value of stored[i] is set under the IU it maps to; without one,
            // under stored[i] itself. The result of mapIU is dereferenced, so a mapping must cover
            // every stored column.
            for (size_t i = 0; i < stored.size(); ++i)
               row.setIUValue(mapping ? *algebra::mapIU(*mapping, stored[i]) : *stored[i], copyStringOutOfTuple(codegen, strings, values[i]));
            row.leaveOperator();
         });
      ir::IRValue threadState = pipelineContext.getThreadState();
      if (threadState == ir::IRValue::None) threadState = values::Ptr<values::UInt8>::null(codegen).value;
      Produce::call(raw(codegen, getState()), codegen.getFunctionPtr(consumer), raw(codegen, getQueryStatePointer()), raw(codegen, threadState));
   });
}

// Gives a step only the rows of the one before it. With a seed of 1 and a step of n + 1 while n <
// 3, the steps read 1, then 2, then 3; the last adds nothing, and the result is 1, 2, 3.
void SpoolingIterationTranslator::produceIncrement(PipelineContext& pipelineContext, const algebra::IUMapping& mapping) {
   ProfileTraceScope trace(getCodeGen(), "spooled increment scan");
   scanRows<P::CproduceIncrement>(pipelineContext, "incrementScanConsumer", &mapping);
}

void SpoolingIterationTranslator::produceMaterializedResult(PipelineContext& pipelineContext, const algebra::IUMapping* mapping) {
   ProfileTraceScope trace(getCodeGen(), "spooled iteration scan");
   // scanRows loads rows through storage, which does not exist before allConsumersRegistered. The
   // check fails while code is generated, not when the query runs.
   if (!storage) RuntimeException::throwAssertionFailed("an iteration was scanned before all its consumers reported");
   scanRows<P::CproduceSpooledResult>(pipelineContext, "iterationConsumer", mapping);
}

// The row count is kept apart from the object and needs its own reset; a count left from an
// earlier run could end the recursion too early.
void SpoolingIterationTranslator::resetMaterializedResult() {
   P::Creset::call(raw(getCodeGen(), getState()));
   emitResetStoredRows(context);
}

}
