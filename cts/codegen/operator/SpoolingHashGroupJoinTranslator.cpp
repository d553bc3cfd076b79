// The spooling group join: the records of the left and the right rows, the generated merge of two records of one
// key, the replay of the distinct records, and the consumer through which the object produces the groups.
#include "cts/codegen/operator/SpoolingHashGroupJoinTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/operator/GroupJoin.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/proxy/SpoolingHashGroupifyProxy.hpp"
#include "cts/codegen/operator/GroupJoinSupport.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineCallback.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/ProfileTraceScope.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

using algebra::GroupJoin;
using ir::IRValue;
using P = proxy::SpoolingHashGroupify;

// Computes a group join by turning the rows of both inputs into records of one run-time object. A
// record holds the key bytes, the states of the right aggregates, the states of the left values
// and one origin byte, in this order; storeRecord writes it for both sides, and the generated
// merge folds two records of equal keys into one. The left pipeline's start opens the object and
// the right pipeline's end closes it, after the distinct values have been replayed. The output
// pipeline then has the object call a generated consumer per group, which skips groups whose
// origin byte is 0.
values::RawValue raw(CodeGen& codegen, IRValue value) { return {&codegen, value}; }

const GroupJoin& groupJoinOf(const algebra::Operator& op) { return static_cast<const GroupJoin&>(op); }

// The element type is Int8, so the offset counts bytes; the parts of a record are packed one
// behind the other and have no struct type to address them by.
IRValue offsetPointer(ir::IRCodegen& ir, IRValue pointer, uint32_t bytes, const char* name) {
   IRValue offset = ir.constInt64(bytes);
   return ir.gep(ir::Type(ir::Type::Int8), pointer, {&offset, 1}, name);
}

// A whole byte per flag lets the merge combine two of them with a bitwise or and the consumer test
// the result against zero.
const ir::Type flagType(ir::Type::Int8);

// Serves twice: to set up the state of each left expression and as the lookup key for its result.
// Both places have to build the same operation, or the lookup finds nothing.
AggregationTranslator::Operation anyOperation() {
   AggregationTranslator::Operation any;
   any.function = AggregationTranslator::Function::Any;
   return any;
}

}

// Members are initialized in the order the header declares them, and keyHashing is computed from
// storedKeyTypes, so storedKeyTypes has to stay declared ahead of it.
SpoolingHashGroupJoinTranslator::SpoolingHashGroupJoinTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                                 const algebra::IUSet& requiredIUs, int32_t consumerCount)
   : MaterializingOperatorTranslator(P::getType(), "groupBy", op, context, pipeline, 0, consumerCount), aggregation(nullptr), leftValues(nullptr),
     leftPipeline(context.createPipeline(0)), rightPipeline(context.createPipeline(0)), storedKeyTypes(groupJoinStoredKeyTypes(groupJoinOf(op))),
     keyHashing(groupJoinKeyColumns(groupJoinOf(op), storedKeyTypes)) {
   if (isInConsumerPipeline()) consumerFinished(requiredIUs);
}

SpoolingHashGroupJoinTranslator::~SpoolingHashGroupJoinTranslator() = default;

const GroupJoin& SpoolingHashGroupJoinTranslator::groupJoin() const { return groupJoinOf(op); }

// Settles the layout of the records before code that uses it is generated: the right aggregates'
// states, one state per left expression, and the columns of the distinct objects. leftStatesOf,
// originOf and storeRecord compute their offsets from the sizes fixed here.
void SpoolingHashGroupJoinTranslator::allConsumersRegistered() {
   const GroupJoin& op = groupJoin();
   initializeGroupJoinAggregation(aggregation, op, storedKeyTypes);
   std::map<uint32_t, AggregationTranslator::OperationSet> leftSources;
   std::vector<Type> leftTypes;
   // Left expression j becomes source j with a single state, and produceMaterializedResult later
   // fetches its value under the same number j.
   for (uint32_t j = 0; j < op.getLeftExpressions().size(); ++j) {
      leftSources[j].insert(anyOperation());
      leftTypes.push_back(op.getLeftExpressions()[j]->getType());
   }
   std::vector<const Collator*> leftCollations(leftTypes.size(), nullptr);
   leftValues.initializeFromSources(leftSources, leftTypes, leftCollations, true);

   // The columns are numbered like the values that consume collects for a right row: the keys
   // first, then the right expressions. With two keys, right expression 0 is column 2 and takes
   // its collation from entry 2 of the right collates, or none if the list is shorter.
   std::vector<HashTable::KeyColumn> valueColumns = keyHashing.getKeys();
   for (size_t j = 0; j < op.getRightExpressions().size(); ++j) {
      size_t source = storedKeyTypes.size() + j;
      valueColumns.push_back({op.getRightExpressions()[j]->getType(), source < op.getRightCollates().size() ? op.getRightCollates()[source] : nullptr});
   }
   // The keys fill the first columns, so with two keys the indices are 0 and 1.
   std::vector<uint32_t> keyIndices;
   for (uint32_t i = 0; i < storedKeyTypes.size(); ++i) keyIndices.push_back(i);
   distinct = std::make_unique<SpoolingGroupByDistinct>(*this, aggregation, valueColumns, keyIndices);

   createGroupJoinInputs(*this, context, op, leftPipeline, rightPipeline);
}

// A right row may be stored only after the left pipeline's start has opened the object, and the
// right pipeline's end closes it for both sides. The dependency guarantees this order.
void SpoolingHashGroupJoinTranslator::declarePipelineDependencies() {
   MaterializingOperatorTranslator::declarePipelineDependencies();
   rightPipeline.addDependency(leftPipeline);
}

// Expects the address behind the key bytes, not the start of the record: the keys vary in length,
// while the distances from the right states on are fixed.
IRValue SpoolingHashGroupJoinTranslator::leftStatesOf(IRValue rightStates) const {
   return offsetPointer(context.getIRBuilder(), rightStates, aggregation.getGroupRecordSize(), "leftStates");
}

// With 24 bytes of right states and 16 bytes of left states the flag lies at byte 40, the last of
// the 41 bytes that storeRecord adds to the keys.
IRValue SpoolingHashGroupJoinTranslator::originOf(IRValue rightStates) const {
   return offsetPointer(context.getIRBuilder(), rightStates, aggregation.getGroupRecordSize() + leftValues.getGroupRecordSize(), "origin");
}

// initializeQueryState passes the merge function's address to the object, which needs the
// declaration; the bodies follow in defineFunctions.
void SpoolingHashGroupJoinTranslator::declareFunctions() {
   mergeFunction = declareSpoolingGroupMerge(*getCodeGen().getContainer(), "groupByMerge");
   distinct->declareFunctions("groupJoinDistinctMerge", "groupJoinDistinctConsumer");
}

void SpoolingHashGroupJoinTranslator::defineFunctions() {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // The merge runs without a query state; no user-defined aggregate reaches a spooling group join.
   defineSpoolingGroupMerge(codegen, mergeFunction, aggregation.getGroupKeyLayout(), aggregation.getKeyCollations(),
                            [&](IRValue resources, IRValue existing, IRValue incoming) {
                               IRValue none = ir.constPtr(nullptr);
                               aggregation.mergeGroupRecords(codegen, resources, none, existing, incoming);
                               // The left values survive in whichever order the records of the key meet.
                               leftValues.mergeGroupRecords(codegen, resources, none, leftStatesOf(existing), leftStatesOf(incoming));
                               // Either record can stem from a left row, so the flags are or-ed: 0
                               // with 1 gives 1 in both orders. Like the merged states, the result
                               // goes into the existing record, and a group that has met a left
                               // row once keeps its 1 through later merges.
                               IRValue origin = ir.bitOr(ir.load(flagType, originOf(existing), {}, "existingOrigin"),
                                                         ir.load(flagType, originOf(incoming), {}, "incomingOrigin"));
                               ir.store(flagType, originOf(existing), origin, {});
                            });
   // A replayed distinct value takes the same way into the object as a right row: its left states
   // are empty and its origin is 0, so the merge adds it to its group without making the group
   // look as if it had a left row.
   distinct->defineFunctions([&](uint32_t valueIndex, std::span<const SqlValue> keys, const SqlValue& value) {
      storeRecord(
         keys,
         [&](IRValue rightStates, IRValue leftStates) {
            aggregation.initializeGroupFromDistinct(codegen, getStringAllocator(), rightStates, valueIndex, value);
            leftValues.initializeGroupRecord(codegen, leftStates);
         },
         false);
   });
}

void SpoolingHashGroupJoinTranslator::initializeQueryState(InitialState&) {
   CodeGen& codegen = getCodeGen();
   P::Cinitialize::call(raw(codegen, getState()), raw(codegen, getQueryResources()), mergeFunction.getAddress(codegen),
                        raw(codegen, codegen.getIRBuilder().constInt64(static_cast<int64_t>(getSpoolingOperatorDefaultMemory()))));
   distinct->initializeObjects();
}

void SpoolingHashGroupJoinTranslator::tearDownQueryState() {
   P::Cdestroy::call(raw(getCodeGen(), getState()));
   distinct->destroyObjects();
}

// The distinct objects have to be reset together with the main one, since values left in them
// would be replayed into the groups of the next run.
void SpoolingHashGroupJoinTranslator::resetMaterializedResult() {
   P::Creset::call(raw(getCodeGen(), getState()));
   distinct->resetObjects();
}

// Works in two calls: the first reserves a record of the computed size, the second hands it in
// with its hash. What lies between them fills the keys, both groups of states and the flag.
void SpoolingHashGroupJoinTranslator::storeRecord(std::span<const SqlValue> keys, const std::function<void(IRValue, IRValue)>& init, bool leftRow) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const CompactStorage& layout = aggregation.getGroupKeyLayout();
   IRValue hash = keyHashing.hashKeys(codegen, keys);
   IRValue keyBytes = layout.emitSize(codegen, keys);
   // The 1 is the origin byte. With 20 bytes of keys, 24 of right states and 16 of left states the
   // record takes 20 + 41 = 61 bytes; the key part is known only at run time because strings vary
   // in length.
   uint32_t fixed = aggregation.getGroupRecordSize() + leftValues.getGroupRecordSize() + 1;
   IRValue size = ir.trunc(ir.add(keyBytes, ir.constInt64(fixed)), ir::Type::Int32, "recordSize");
   values::RawValue object = raw(codegen, getState());
   IRValue record = P::CstoreInputTuple::call(object, raw(codegen, size)).value;
   layout.store(codegen, record, keys);
   IRValue states = ir.gep(ir::Type(ir::Type::Int8), record, {&keyBytes, 1}, "states");
   init(states, leftStatesOf(states));
   ir.store(flagType, originOf(states), ir.constInt8(leftRow ? 1 : 0), {});
   // Comes last because the object groups and merges by the record's contents, which have to be
   // complete by then.
   P::CstoreInputTupleDone::call(object, raw(codegen, hash));
}

void SpoolingHashGroupJoinTranslator::forceRerun(RerunSet& set) {
   MaterializingOperatorTranslator::forceRerun(set);
   collectGroupJoinRightReruns(context, set, groupJoinOf(op));
}

// Serves both inputs; the pipeline being generated tells which side the row comes from. Both sides
// convert their keys to the same stored types, so that equal keys get equal hashes and meet in one
// group.
void SpoolingHashGroupJoinTranslator::consume(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   const GroupJoin& op = groupJoin();
   bool leftSide = leftPipeline.isBeingGenerated();
   IRValue failed = IRValue::None;
   std::vector<SqlValue> keys = convertGroupJoinKeys(context, consumerContext, op, leftSide, storedKeyTypes, failed);
   // The values of the left expressions, or those of the right sources: the keys, then the right expressions.
   std::vector<AggregationTranslator::InputValue> values;
   if (!leftSide)
      for (const SqlValue& key : keys) values.push_back({key, key.type.isDynamicString()});
   for (const auto& expression : leftSide ? op.getLeftExpressions() : op.getRightExpressions()) {
      SqlValue value = evaluateExpression(context, consumerContext, *expression);
      values.push_back({value, value.type.isDynamicString()});
   }
   ir::BlockId done = values::BasicBlock(codegen, "tupleDone").getId();
   // A row whose key conversion failed jumps past the storing. While failed is still None no
   // conversion can fail, and the test is not emitted.
   if (failed != IRValue::None) {
      ir::BlockId store = values::BasicBlock(codegen, "storeRecord").getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, failed}), done, store);
      codegen.setInsertBlock(store);
   }
   if (leftSide) {
      storeRecord(
         keys,
         [&](IRValue rightStates, IRValue leftStates) {
            // A left row adds nothing to the aggregates, so its right states just get their
            // initial values; without a partner they stay that way and give the results of an
            // empty group.
            aggregation.initializeGroupRecord(codegen, rightStates);
            leftValues.initializeGroupFromTuple(codegen, getQueryResources(), getTransaction(), leftStates, values);
         },
         true);
   } else {
      storeRecord(
         keys,
         [&](IRValue rightStates, IRValue leftStates) {
            aggregation.initializeGroupFromTuple(codegen, getQueryResources(), getTransaction(), rightStates, values);
            leftValues.initializeGroupRecord(codegen, leftStates);
         },
         false);
      // The row's values also go to the distinct objects, whose records come back through
      // storeRecord when the right pipeline ends. Left rows feed no aggregate and are not stored
      // there.
      distinct->store(keys, values);
   }
   codegen.br(done);
   codegen.setInsertBlock(done);
}

void SpoolingHashGroupJoinTranslator::beginPipeline(PipelineContext& pipelineContext) {
   // The right pipeline adds to the objects the left one has opened, so its own start must not
   // open them again.
   if (&pipelineContext.getCurrentPipeline() != &leftPipeline) return;
   P::CstartAcceptingData::call(raw(getCodeGen(), getState()));
   distinct->startObjects();
}

void SpoolingHashGroupJoinTranslator::endPipeline(PipelineContext& pipelineContext) {
   if (&pipelineContext.getCurrentPipeline() != &rightPipeline) return;
   ProfileTraceScope trace(getCodeGen(), "spooling group join");
   // The replay stores further records into the main object and therefore has to come before the
   // call that ends its input.
   distinct->finishAndReplay();
   P::CfinishAcceptingData::call(raw(getCodeGen(), getState()));
}

void SpoolingHashGroupJoinTranslator::produceMaterializedResult(PipelineContext& pipelineContext, const algebra::IUMapping* mapping) {
   Pipeline& output = pipelineContext.getCurrentPipeline();
   output.launchSerial(pipelineContext, [&](ConsumerContext&, std::span<const IRValue>) {
      CodeGen& codegen = getCodeGen();
      ir::IRCodegen& ir = codegen.getIRBuilder();
      const ir::ParameterInfo tupleParameter[] = {{"tuple", ir::Type::Ptr, 0}};
      ir::IRFunction consumer = definePipelineCallback(
         pipelineContext, *output.getTranslators().back(), "hashGroupJoinConsumer", tupleParameter,
         [&](ConsumerContext& consumerContext, std::span<const IRValue> parameters) {
            const CompactStorage& layout = aggregation.getGroupKeyLayout();
            std::vector<SqlValue> keys = layout.load(codegen, parameters[0]);
            // The states have no fixed place in the record: they start where the loaded keys end,
            // so the keys are loaded first.
            IRValue states = statesBehind(codegen, layout, parameters[0], keys);
            // A key that only right rows have is no group.
            ir::BlockId group = values::BasicBlock(codegen, "leftRowPresent").getId();
            ir::BlockId noGroup = values::BasicBlock(codegen, "noLeftRow").getId();
            codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.isZero(ir.load(flagType, originOf(states), {}, "origin"))}), noGroup, group);
            codegen.setInsertBlock(group);
            // The record's memory is reused by the next partition's groups while a consumer keeps the key strings.
            IRValue strings = getStringAllocator();
            for (SqlValue& key : keys) key = copyStringOutOfTuple(codegen, strings, key);
            AggregationTranslator::Results results = aggregation.computeResults(codegen, getQueryResources(), getTransaction(), states, keys);
            AggregationTranslator::Results left = leftValues.computeResults(codegen, getQueryResources(), getTransaction(), leftStatesOf(states), {});
            std::vector<SqlValue> leftExpressionValues;
            for (uint32_t j = 0; j < groupJoin().getLeftExpressions().size(); ++j) leftExpressionValues.push_back(left.at({j, anyOperation()}));
            produceGroupJoinRow(codegen, consumerContext, groupJoin(), aggregation, getQueryResources(), results, keys, leftExpressionValues, mapping);
            codegen.brIfOpen(noGroup);
            codegen.setInsertBlock(noGroup);
         });
      // A pipeline without worker state has no value to pass here, and the call still needs its
      // argument, so a null pointer is passed.
      IRValue threadState = pipelineContext.getThreadState();
      if (threadState == IRValue::None) threadState = ir.constPtr(nullptr);
      P::CproduceSpooledResults::call(raw(codegen, getState()), codegen.getFunctionPtr(consumer), raw(codegen, getQueryStatePointer()),
                                      raw(codegen, threadState));
   });
}

}
