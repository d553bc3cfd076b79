// The materializing translator bases: counting the consumers down to the building of the inputs, driving
// the output pipeline, the early release of the stored result and its rebuilding in recursive queries.
#include "cts/codegen/querycompilation/MaterializingOperatorTranslator.hpp"

#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/RerunSet.hpp"
#include "infra/util/Setting.hpp"

namespace norda::codegen {

// Read while code is generated, by both cleanUpPipeline and forceRerun, and the two must agree: a
// result that is freed after its output pipeline can only be produced again if the inputs run
// again too.
Setting<bool> materializingOperatorReuseResults(SettingOptions::Mutable, "materializing_operator_reuse_results",
                                                "Whether the materialized operators should reuse their results (during recursive SQL) or "
                                                "discard them early for a better memory footprint",
                                                false);

// The base gets an empty IU set because the consumers' needs are not known yet; consumerFinished
// fills it in.
MaterializingOperatorTranslator::MaterializingOperatorTranslator(const ir::Type& stateType, std::string name, const algebra::Operator& op,
                                                                 CompilationContext& context, Pipeline& drivenPipeline,
                                                                 uint8_t drivenParallelism, int32_t consumerCount)
   : StatefulOperatorTranslator(stateType, std::move(name), op, context, drivenPipeline, algebra::IUSet()),
     pendingConsumers(consumerCount), drivenParallelism(drivenParallelism) {
   drivenPipeline.setDriver(*this, drivenParallelism);
}

// With a consumerCount of 2, the first report only adds its IUs and leaves 1 pending; the second
// brings the count to 0 and builds the inputs with the union of both sets.
void MaterializingOperatorTranslator::consumerFinished(const algebra::IUSet& ius) {
   // Must come before the countdown, since allConsumersRegistered fixes the stored layout and IUs
   // added later would be missing from it.
   requiredIUs.insertAll(ius);
   // A report after the last one takes the count below zero and builds nothing again.
   if (--pendingConsumers == 0) allConsumersRegistered();
}

void MaterializingOperatorTranslator::declarePipelineDependencies() {
   for (Pipeline* input : getInputPipelines()) pipeline.addDependency(*input);
}

void MaterializingOperatorTranslator::cleanUpPipeline(PipelineContext& pipelineContext) {
   // The translator also takes part in the passes of its input pipeline. Without the pipeline
   // comparison the result would be emptied right after it was filled, before the driven pipeline
   // had read it.
   if (&pipelineContext.getCurrentPipeline() != &pipeline || materializingOperatorReuseResults.get()) return;
   resetMaterializedResult();
}

bool MaterializingOperatorTranslator::collectPipelinesForRerun(RerunSet& set, const algebra::Operator& changed) {
   bool found = false;
   // Every input is asked, also after one has answered.
   std::vector<OperatorTranslator*> inputs = getInputTranslators();
   for (OperatorTranslator* input : inputs) found |= input->collectPipelinesForRerun(set, changed);
   if (!found) return false;
   set.addPipeline(pipeline);
   resetMaterializedResult();
   // The reset drops the tuples of all inputs, so even those that do not read the changed operator
   // have to deliver theirs again.
   for (OperatorTranslator* input : inputs) input->forceRerun(set);
   return true;
}

void MaterializingOperatorTranslator::forceRerun(RerunSet& set) {
   set.addPipeline(pipeline);
   // The driven pipeline is in the set by now; stopping here makes it read the stored result again
   // without rebuilding it.
   if (!isInConsumerPipeline() || materializingOperatorReuseResults.get()) return;
   for (OperatorTranslator* input : getInputTranslators()) input->forceRerun(set);
}

void MaterializingOperatorTranslator::prepareRerun(Pipeline& armed) {
   std::vector<Pipeline*> inputs = getInputPipelines();
   // Only the first input pipeline triggers the reset. With two inputs, a reset for the second as
   // well would throw away what the first had just stored.
   if (!inputs.empty() && inputs.front() == &armed) resetMaterializedResult();
}

UnaryMaterializingOperatorTranslator::UnaryMaterializingOperatorTranslator(const ir::Type& stateType, std::string name,
                                                                           const algebra::Operator& op, CompilationContext& context,
                                                                           Pipeline& drivenPipeline, uint8_t inputParallelism,
                                                                           uint8_t drivenParallelism, int32_t consumerCount,
                                                                           Pipeline* feedingPipeline)
   : MaterializingOperatorTranslator(stateType, std::move(name), op, context, drivenPipeline, drivenParallelism, consumerCount),
     inputPipeline(feedingPipeline ? *feedingPipeline : context.createPipeline(inputParallelism)) {
   // A feeding pipeline already has its own chain of translators, so this one is attached beside
   // it; a newly created pipeline takes it as a regular member of the chain.
   if (feedingPipeline)
      inputPipeline.attachTranslator(*this);
   else
      inputPipeline.addTranslator(*this);
}

}
