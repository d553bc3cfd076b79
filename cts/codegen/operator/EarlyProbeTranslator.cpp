// The code of early probes: the probed values' tag test against the join's hash table around the hand-over.
#include "cts/codegen/operator/EarlyProbeTranslator.hpp"

#include "cts/algebra/operator/EarlyProbe.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/codegen/operator/FilterJoin.hpp"
#include "cts/codegen/operator/HashJoinTranslator.hpp"
#include "cts/codegen/operator/TableScanTranslator.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/RerunSet.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

// Puts a test in front of the hand-over of each input tuple: only when the join's table may
// contain the tuple's key values does the tuple go on. The constructor sets up the input in the
// same pipeline, declarePipelineDependencies orders the table's build before it and offers one key
// column to a scan below, and consume emits the branch. The translators of the input and of the
// join are looked up in the context at each use and not kept. Where the join has no hash table
// translator, each of these steps falls back to passing tuples through.
const bool registered = TranslationMapping::registerClass<EarlyProbeTranslator>(algebra::OperatorKind::EarlyProbe);

const algebra::EarlyProbe& probeOf(const algebra::Operator& op) { return static_cast<const algebra::EarlyProbe&>(op); }

}

EarlyProbeTranslator::EarlyProbeTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                           const algebra::IUSet& requiredIUs)
   : OperatorTranslator(op, context, pipeline, requiredIUs) {
   algebra::IUSet inputRequired = requiredIUs;
   // consume evaluates the probed values from the input's tuple, so the columns they read have to
   // be produced below even when no operator above asks for them.
   for (const auto& value : probeOf(op).getValues()) value->collectInputs(inputRequired);
   context.createOperatorTranslator(*probeOf(op).getInput(), pipeline, inputRequired);
}

OperatorTranslator* EarlyProbeTranslator::inputTranslator() const { return context.lookupTranslator(*probeOf(op).getInput()); }

HashJoinTranslator* EarlyProbeTranslator::builderTranslator() const {
   const algebra::Operator* builder = probeOf(op).getBuilder();
   // The result is null without a builder and also when the builder's translator is of another
   // kind; callers take both as "no filter".
   return builder ? dynamic_cast<HashJoinTranslator*>(context.lookupTranslator(*builder)) : nullptr;
}

void EarlyProbeTranslator::consume(ConsumerContext& consumerContext) {
   HashJoinTranslator* join = builderTranslator();
   if (!join) {
      consumerContext.leaveOperator();
      return;
   }
   std::vector<SqlValue> values;
   for (const auto& value : probeOf(op).getValues()) values.push_back(evaluateExpression(context, consumerContext, *value));
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   ir::BlockId passed = values::BasicBlock::inFunction(codegen, "earlyProbeHit", function).getId();
   ir::BlockId after = values::BasicBlock::inFunction(codegen, "earlyProbeEnd", function).getId();
   // A wrong yes costs only a vain probe in the join later, while a no ends the tuple here.
   codegen.condBr(values::UInt1(values::RawValue{&codegen, join->emitMayContain(values)}), passed, after);
   codegen.setInsertBlock(passed);
   {
      // Values computed in the hit block do not exist on the path that skips it, so the operators
      // above work on a derived context that ends before the end block is opened.
      ConsumerContext taken = ConsumerContext::derive(consumerContext, true);
      taken.leaveOperator();
   }
   // The operators above may have closed the block already, and a block takes only one terminator.
   codegen.brIfOpen(after);
   codegen.setInsertBlock(after);
}

void EarlyProbeTranslator::declarePipelineDependencies() {
   HashJoinTranslator* join = builderTranslator();
   if (!join) return;
   // The test reads the finished table, so the build must be complete before the first tuple is
   // probed.
   pipeline.addDependency(join->getBuildPipeline());
   const auto& values = probeOf(op).getValues();
   std::optional<FilterJoinTarget> target;
   if (values.size() == 1) {
      // A single value that is not a plain column leaves the target empty; the test in consume
      // then does all the filtering.
      if (const algebra::IU* probed = algebra::referencedIU(*values[0])) target = findProbedScan(*probeOf(op).getInput(), probed);
   } else {
      // Of several keys, the scan tests the one whose values meet the table least often by that key's bits alone.
      std::vector<const algebra::Expression*> probedKeys;
      for (const auto& value : values) probedKeys.push_back(value.get());
      const algebra::Operator& left = *const_cast<algebra::Join&>(static_cast<const algebra::Join&>(*probeOf(op).getBuilder())).getLeft();
      target = findRarestKeyScan(join->getJoinKeys().leftKeys, left, probedKeys, *probeOf(op).getInput(),
                                 [&](uint32_t key) { return join->canPrefilterByKey(key); });
      // With several keys the join has to learn which one the scan tests; with a single value
      // there is no choice to tell it.
      if (target) join->prefilterByKey(target->key, target->column);
   }
   if (!target) return;
   if (auto* scan = dynamic_cast<TableScanTranslator*>(context.lookupTranslator(*target->scan))) scan->registerPrefilter(*join, target->column);
}

bool EarlyProbeTranslator::collectPipelinesForRerun(RerunSet& set, const algebra::Operator& changed) {
   OperatorTranslator* input = inputTranslator();
   bool found = input && input->collectPipelinesForRerun(set, changed);
   // The builder is not below this operator, so the search through the input does not cover it. A
   // rebuilt table may hold keys the old one lacked, and tuples dropped before may now have to
   // pass.
   if (&changed == probeOf(op).getBuilder()) {
      forceRerun(set);
      return true;
   }
   return found;
}

void EarlyProbeTranslator::forceRerun(RerunSet& set) {
   set.addPipeline(pipeline);
   if (OperatorTranslator* input = inputTranslator()) input->forceRerun(set);
}

}
