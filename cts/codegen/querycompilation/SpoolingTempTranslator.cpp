// The spooled temporary result: storing the input tuples in a temporary segment and the serial scan that replays
// them under each consumer's IUs.
#include "cts/codegen/querycompilation/SpoolingTempTranslator.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/Operator.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/proxy/SpoolingTempProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineCallback.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/ProfileTraceScope.hpp"
#include "cts/codegen/querycompilation/SpoolingDecision.hpp"
#include "cts/codegen/querycompilation/TempTranslator.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

using P = proxy::SpoolingTemp;

// Stores the input rows of a temporary result in a run-time object held in the query state and
// generates the scans that read them back. Once the consumers have reported,
// allConsumersRegistered fixes the row layout; consume then writes rows in that layout and
// produceMaterializedResult loads them in it. The calls that start and finish accepting data
// enclose the writing, and a scan may only follow them.
values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

}

std::unique_ptr<MaterializingOperatorTranslator> createTempTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                                      const algebra::IUSet& requiredIUs, int32_t consumerCount) {
   // Both translators take the same arguments, and the spooling one reuses static helpers of
   // TempTranslator to find the input, lay out the rows and collect the values.
   if (useSpoolingOperators()) return std::make_unique<SpoolingTempTranslator>(op, context, pipeline, requiredIUs, consumerCount);
   return std::make_unique<TempTranslator>(op, context, pipeline, requiredIUs, consumerCount);
}

SpoolingTempTranslator::SpoolingTempTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                               const algebra::IUSet& requiredIUs, int32_t consumerCount)
   : UnaryMaterializingOperatorTranslator(P::getType(), "temp", op, context, pipeline, 0, 0, consumerCount), input(TempTranslator::inputOf(op)) {
   if (isInConsumerPipeline()) consumerFinished(requiredIUs);
}

void SpoolingTempTranslator::allConsumersRegistered() {
   // The input's translator is created only now because the IUs it has to deliver are not known
   // before the consumers have reported.
   context.createOperatorTranslator(input, inputPipeline, requiredIUs);
   // The call fills "stored" besides returning the layout. Position i means the same IU in both,
   // which consume and the scan rely on.
   storage.emplace(TempTranslator::layOut(requiredIUs, stored));
}

void SpoolingTempTranslator::initializeQueryState(InitialState&) {
   CodeGen& codegen = getCodeGen();
   P::Cinitialize::call(raw(codegen, getState()), raw(codegen, getQueryResources()));
}

void SpoolingTempTranslator::tearDownQueryState() { P::Cdestroy::call(raw(getCodeGen(), getState())); }

void SpoolingTempTranslator::beginPipeline(PipelineContext& pipelineContext) {
   if (&pipelineContext.getCurrentPipeline() == &inputPipeline) P::CstartAcceptingData::call(raw(getCodeGen(), getState()));
}

void SpoolingTempTranslator::endPipeline(PipelineContext& pipelineContext) {
   if (&pipelineContext.getCurrentPipeline() == &inputPipeline) P::CfinishAcceptingData::call(raw(getCodeGen(), getState()));
}

void SpoolingTempTranslator::consume(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   std::vector<SqlValue> values = TempTranslator::storedValues(consumerContext, stored);
   // The size depends on the values of the tuple, so generated code computes it at run time before
   // it asks for the space.
   ir::IRValue size = ir.trunc(storage->emitSize(codegen, values), ir::Type::Int32, "tupleSize");
   ir::IRValue row = P::CstoreInputTuple::call(raw(codegen, getState()), raw(codegen, size)).value;
   // The run time only hands out the space for the row; its contents are complete once this store
   // has run.
   storage->store(codegen, row, values);
}

void SpoolingTempTranslator::produceMaterializedResult(PipelineContext& pipelineContext, const algebra::IUMapping* mapping) {
   CodeGen& codegen = getCodeGen();
   // The layout is empty until allConsumersRegistered has run, and the scan below dereferences it.
   if (!storage) RuntimeException::throwAssertionFailed("a temporary result was scanned before all its consumers reported");
   ir::IRFunction produce = P::CproduceSpooledResults::object().declare(codegen);
   // The run-time function drives the scan and calls the body generated here, passing the address
   // of a stored row as parameters[0].
   pipelineContext.getCurrentPipeline().launchWorker(
      pipelineContext, produce, {raw(codegen, getState())},
      [&](ConsumerContext& consumerContext, std::span<const ir::IRValue> parameters) {
         ProfileTraceScope trace(codegen, "spooled temp scan");
         std::vector<SqlValue> values = storage->load(codegen, parameters[0]);
         ConsumerContext output = ConsumerContext::derive(consumerContext, false);
         // The segment's page may be reused for the next tuples while a consumer keeps this one's strings.
         ir::IRValue strings = getStringAllocator();
         // A mapping renames each stored IU to the one this consumer knows, so the same rows can
         // serve consumers with different IUs; without a mapping the stored IU itself is set.
         for (size_t i = 0; i < stored.size(); ++i)
            output.setIUValue(mapping ? *algebra::mapIU(*mapping, stored[i]) : *stored[i], copyStringOutOfTuple(codegen, strings, values[i]));
         output.leaveOperator();
         // The rest of the callback is still to be generated behind the consumer's code, so that
         // code must leave its block open.
         if (codegen.isBlockTerminated()) RuntimeException::throwAssertionFailed("the consumer of a temporary result ended its block");
      },
      P::CproduceSpooledResults::getCallbackSignature());
}

void SpoolingTempTranslator::resetMaterializedResult() { P::Creset::call(raw(getCodeGen(), getState())); }

}
