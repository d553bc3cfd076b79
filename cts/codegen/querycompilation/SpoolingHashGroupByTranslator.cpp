// The spooling grouping with keys: the group records of the input tuples and of the replayed distinct values, the
// generated merge of two records of one group, and the consumer through which the main object produces the groups.
#include "cts/codegen/querycompilation/SpoolingHashGroupByTranslator.hpp"

#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/proxy/SpoolingHashGroupifyProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineCallback.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/ProfileTraceScope.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

using P = proxy::SpoolingHashGroupify;

// Emits a hash grouping in which no tuple looks up its group: each one becomes a complete record
// of keys and initial states, and the runtime object joins records of equal keys through the
// generated merge. Distinct arguments take a detour, as their values are collected in separate
// objects and come back through storeGroup once the input pipeline ends. Only after that replay
// does the main object's input end, and the output pipeline then receives the groups through a
// callback. All of these steps share the main object in the translator's query state.
values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

// The cast is unchecked, so the translator may only be created for a GroupBy operator.
const algebra::GroupBy& groupByOf(const algebra::Operator& op) { return static_cast<const algebra::GroupBy&>(op); }

}

// keyHashing and distinct are built from keyIndices, and members are initialized in the order of
// their declaration, so keyIndices must stay declared ahead of both.
SpoolingHashGroupByTranslator::SpoolingHashGroupByTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                             const algebra::IUSet& requiredIUs, int32_t consumerCount)
   : GroupByTranslatorBase(P::getType(), "groupBy", groupByOf(op), context, pipeline, false, 0, consumerCount, nullptr, true),
     keyIndices(groupKeyIndices()),
     keyHashing(keyColumnsOf(groupByOf(op), keyIndices)), distinct(*this, aggregation, valueColumnsOf(groupByOf(op)), keyIndices) {
   if (isInConsumerPipeline()) consumerFinished(requiredIUs);
}

// Has to precede the code that takes the callbacks' addresses: initializeQueryState for the
// merges, endPipeline for the distinct consumers.
void SpoolingHashGroupByTranslator::declareFunctions() {
   mergeFunction = declareSpoolingGroupMerge(*getCodeGen().getContainer(), "groupByMerge");
   distinct.declareFunctions("groupByDistinctMerge", "groupByDistinctConsumer");
}

void SpoolingHashGroupByTranslator::defineFunctions() {
   CodeGen& codegen = getCodeGen();
   // The merge runs without a query state: it has the query resources, and no user-defined aggregate reaches it.
   defineSpoolingGroupMerge(codegen, mergeFunction, aggregation.getGroupKeyLayout(), aggregation.getKeyCollations(),
                            [&](ir::IRValue resources, ir::IRValue existing, ir::IRValue incoming) {
                               aggregation.mergeGroupRecords(codegen, resources, codegen.getIRBuilder().constPtr(nullptr), existing, incoming);
                            });
   distinct.defineFunctions([&](uint32_t valueIndex, std::span<const SqlValue> keyValues, const SqlValue& value) {
      // A unique value enters the main object as a further group record with the same keys, and
      // the ordinary merge folds it into the group that the input tuples formed. For
      // count(distinct x) and a key whose tuples carry 4, 4, 5, two such records are stored.
      storeGroup(keyValues, [&](ir::IRValue states) { aggregation.initializeGroupFromDistinct(codegen, getStringAllocator(), states, valueIndex, value); });
   });
}

// The main object's budget comes on top of those of the distinct objects: with two distinct
// arguments, three default budgets are handed out.
void SpoolingHashGroupByTranslator::initializeQueryState(InitialState&) {
   CodeGen& codegen = getCodeGen();
   P::Cinitialize::call(raw(codegen, getState()), raw(codegen, getQueryResources()), mergeFunction.getAddress(codegen),
                        raw(codegen, codegen.getIRBuilder().constInt64(static_cast<int64_t>(getSpoolingOperatorDefaultMemory()))));
   distinct.initializeObjects();
}

void SpoolingHashGroupByTranslator::tearDownQueryState() {
   P::Cdestroy::call(raw(getCodeGen(), getState()));
   distinct.destroyObjects();
}

// Input tuples and replayed distinct values both pass through here, so their records have the same
// layout and the same key hash. Without that, a replayed value would not find the group it belongs
// to.
void SpoolingHashGroupByTranslator::storeGroup(std::span<const SqlValue> keyValues, const std::function<void(ir::IRValue states)>& init) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const CompactStorage& layout = aggregation.getGroupKeyLayout();
   ir::IRValue hash = keyHashing.hashKeys(codegen, keyValues);
   ir::IRValue keyBytes = layout.emitSize(codegen, keyValues);
   // The record size is the variable key part plus the fixed state part: 12 bytes of keys and 24
   // bytes of states ask for 36 bytes, with the states starting at byte 12.
   ir::IRValue size = ir.trunc(ir.add(keyBytes, ir.constInt64(aggregation.getGroupRecordSize())), ir::Type::Int32, "groupSize");
   values::RawValue object = raw(codegen, getState());
   ir::IRValue record = P::CstoreInputTuple::call(object, raw(codegen, size)).value;
   layout.store(codegen, record, keyValues);
   // Uses the same offset that statesBehind later derives from the stored keys, so the merge and
   // the output find the states where init wrote them.
   init(ir.gep(ir::Type(ir::Type::Int8), record, {&keyBytes, 1}, "states"));
   // Announces the finished record. Keys and states must both be written by now, because a merge
   // reads them.
   P::CstoreInputTupleDone::call(object, raw(codegen, hash));
}

// Each tuple starts as a group of one. For sum(x), three tuples of one key with 1, 2 and 3 become
// three records, which merges fold into a single group with 6.
void SpoolingHashGroupByTranslator::consume(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   ConsumerContext child = ConsumerContext::derive(consumerContext, false);
   // The layouts copy keys and distinct values into the records; a state that keeps a string copies it.
   std::vector<AggregationTranslator::InputValue> values = evaluateValues(child);
   std::vector<SqlValue> keyValues;
   // The key layout and keyHashing both expect the keys in the order of keyIndices.
   for (uint32_t key : keyIndices) keyValues.push_back(values[key].value);
   storeGroup(keyValues, [&](ir::IRValue states) {
      aggregation.initializeGroupFromTuple(codegen, getQueryResources(), getTransaction(), states, values);
   });
   distinct.store(keyValues, values);
}

// The translator takes part in its output pipeline as well; the check keeps the start calls out of
// every pipeline but the input.
void SpoolingHashGroupByTranslator::beginPipeline(PipelineContext& pipelineContext) {
   if (&pipelineContext.getCurrentPipeline() != &inputPipeline) return;
   P::CstartAcceptingData::call(raw(getCodeGen(), getState()));
   distinct.startObjects();
}

void SpoolingHashGroupByTranslator::endPipeline(PipelineContext& pipelineContext) {
   if (&pipelineContext.getCurrentPipeline() != &inputPipeline) return;
   ProfileTraceScope trace(getCodeGen(), "spooling group by");
   // The consumers store into the main object, so it must still accept records here. Exchanging
   // this with the next call would replay values into an object whose input has already ended.
   distinct.finishAndReplay();
   P::CfinishAcceptingData::call(raw(getCodeGen(), getState()));
}

// The groups are pushed, not pulled: the serial worker makes one call, and the object runs the
// generated callback for each final group, which loads the keys, locates the states behind them
// and passes the row on.
void SpoolingHashGroupByTranslator::produceMaterializedResult(PipelineContext& pipelineContext, const algebra::IUMapping* mapping) {
   Pipeline& output = pipelineContext.getCurrentPipeline();
   output.launchSerial(pipelineContext, [&](ConsumerContext&, std::span<const ir::IRValue>) {
      CodeGen& codegen = getCodeGen();
      ir::IRCodegen& ir = codegen.getIRBuilder();
      const ir::ParameterInfo tupleParameter[] = {{"tuple", ir::Type::Ptr, 0}};
      // The groups enter the pipeline where its serial worker starts: at this translator, or at the scan of a shared
      // result that another pipeline reads.
      ir::IRFunction consumer = definePipelineCallback(
         pipelineContext, *output.getTranslators().back(), "groupBySpooledConsumer", tupleParameter, [&](ConsumerContext& consumerContext, std::span<const ir::IRValue> parameters) {
            const CompactStorage& layout = aggregation.getGroupKeyLayout();
            std::vector<SqlValue> keyValues = layout.load(codegen, parameters[0]);
            ir::IRValue states = statesBehind(codegen, layout, parameters[0], keyValues);
            // The group's memory is reused by the next partition's groups while a consumer keeps the key strings.
            ir::IRValue strings = getStringAllocator();
            for (SqlValue& key : keyValues) key = copyStringOutOfTuple(codegen, strings, key);
            ConsumerContext group = ConsumerContext::derive(consumerContext, false);
            produceGroup(group, states, keyValues, mapping);
         });
      ir::IRValue threadState = pipelineContext.getThreadState();
      // The pipeline may have no thread state, but the call still takes a pointer for it.
      if (threadState == ir::IRValue::None) threadState = ir.constPtr(nullptr);
      P::CproduceSpooledResults::call(raw(codegen, getState()), codegen.getFunctionPtr(consumer), raw(codegen, getQueryStatePointer()),
                                      raw(codegen, threadState));
   });
}

// The distinct objects are reset together with the main one; records left over from an earlier run
// would otherwise be replayed into the new groups.
void SpoolingHashGroupByTranslator::resetMaterializedResult() {
   P::Creset::call(raw(getCodeGen(), getState()));
   distinct.resetObjects();
}

}
