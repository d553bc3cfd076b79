// The in-memory group join: the table of left rows with their group records, the folding of the right rows and
// of the distinct pairs into them, and the result scan that applies the semantic.
#include "cts/codegen/operator/HashGroupJoinTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/operator/GroupJoin.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/proxy/HashTableProxy.hpp"
#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/builder/NativeStruct.hpp"
#include "cts/codegen/operator/FilterJoin.hpp"
#include "cts/codegen/operator/GroupJoinSupport.hpp"
#include "cts/codegen/operator/HashJoinTranslator.hpp"
#include "cts/codegen/operator/SpoolingHashGroupJoinTranslator.hpp"
#include "cts/codegen/operator/TableScanTranslator.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/ParallelWorkerStateLoop.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/ProfileTraceScope.hpp"
#include "cts/codegen/querycompilation/SpoolingDecision.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/operator/HashTable.hpp"

#include <cstddef>
#include <functional>

namespace norda::codegen {

namespace {

using algebra::GroupJoin;
using ir::IRValue;

// The cast is unchecked, so the operator must be of kind GroupJoin; the registration below and the
// constructor pass nothing else.
const GroupJoin& groupJoinOf(const algebra::Operator& op) { return static_cast<const GroupJoin&>(op); }

// The spooled merge of two records cannot reach a user-defined aggregate's combine function.
bool hasUserDefinedAggregate(const GroupJoin& op) {
   for (const GroupJoin::Aggregate& aggregate : op.getRightAggregates())
      if (aggregate.operation.function == algebra::AggregateOperation::Function::UserDefined) return true;
   return false;
}

// Under spooling operators the group join keeps to its memory budget where it can.
const bool registered = [] {
   // Registration happens during static initialization: the constant has no other use than to run
   // this lambda once before the translators are needed.
   TranslationMapping::registerTranslator(algebra::OperatorKind::GroupJoin,
                                          [](const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                             const algebra::IUSet& requiredIUs) -> std::unique_ptr<OperatorTranslator> {
                                             // Both conditions must hold for the spooling
                                             // translator. A group join with a user-defined
                                             // aggregate therefore stays in memory even when
                                             // spooling operators are in use, and then its table
                                             // has no budget to keep to.
                                             if (useSpoolingOperators() && !hasUserDefinedAggregate(groupJoinOf(op)))
                                                return std::make_unique<SpoolingHashGroupJoinTranslator>(op, context, pipeline, requiredIUs);
                                             return std::make_unique<HashGroupJoinTranslator>(op, context, pipeline, requiredIUs);
                                          });
   return true;
}();

// Above this many estimated result rows the output pipeline runs in parallel.
constexpr double parallelOutputRows = 100000.0;

// The comparison is strict: an estimate of exactly 100000 rows still gives mode 1, and 100001
// gives the parallel mode. Only the estimate counts, not the number of rows the table really
// holds.
uint8_t outputParallelism(const algebra::Operator& op) { return op.estimateOutputCardinality() > parallelOutputRows ? Pipeline::parallelMode : 1; }

values::RawValue raw(CodeGen& codegen, IRValue value) { return {&codegen, value}; }

// The types keep the order of the expressions. The left payload stores and loads its values by
// position, so this order has to match the one in which consumeLeft evaluates them.
std::vector<Type> typesOf(const GroupJoin::Expressions& expressions) {
   std::vector<Type> types;
   for (const auto& expression : expressions) types.push_back(expression->getType());
   return types;
}

// The element type is Int8, so the index counts bytes. With a group record of 24 bytes, the result
// points 24 bytes behind the start of the payload, where the left values begin.
IRValue offsetPointer(ir::IRCodegen& ir, IRValue pointer, uint32_t bytes) {
   IRValue offset = ir.constInt64(bytes);
   return ir.gep(ir::Type(ir::Type::Int8), pointer, {&offset, 1}, "leftValues");
}

}

// A new entry: an empty group record, then the values of the left expressions.
class HashGroupJoinTranslator::InsertLeft final : public HashTable::InsertCallback {
   public:
   // The values are only viewed, not owned; the caller's vector must live until the insertion has
   // been emitted.
   InsertLeft(const HashGroupJoinTranslator& translator, std::span<const SqlValue> values) : translator(translator), values(values) {}
   // The size is that of the group record plus that of the left values, the latter computed at run
   // time from the values themselves. A record of 24 bytes with 40 bytes of values asks for 64.
   values::RawValue payloadSize(CodeGen& codegen) const override {
      ir::IRCodegen& ir = codegen.getIRBuilder();
      IRValue record = ir.constInt32(static_cast<int32_t>(translator.aggregation.getGroupRecordSize()));
      // Without left expressions the size is a constant, and initializePayload skips its store
      // under the same condition. The two tests have to stay alike, or values would be written
      // into space that was not asked for.
      if (values.empty()) return {&codegen, record};
      return {&codegen, ir.add(record, ir.trunc(translator.leftPayload.emitSize(codegen, values), ir::Type::Int32), "payloadSize")};
   }
   // The layout is the record at offset 0 and the left values at getGroupRecordSize(). Folding and
   // merging address the record at the start, and ProduceEntry finds the values by the same
   // offset, so a change here must be made there too.
   void initializePayload(CodeGen& codegen, values::RawValue rest) const override {
      ir::IRValue payload = rest.value;
      // The record has to be valid before any right row arrives, because a left row without
      // partners reaches the result scan with exactly this state.
      translator.aggregation.initializeGroupRecord(codegen, payload);
      if (!values.empty())
         translator.leftPayload.store(codegen, offsetPointer(codegen.getIRBuilder(), payload, translator.aggregation.getGroupRecordSize()), values);
   }

   private:
   const HashGroupJoinTranslator& translator;
   std::span<const SqlValue> values;
};

// A right row computes its values and folds them into the record of its entry; only then are its distinct pairs
// recorded, so the distinct tables hold keys of the left side alone.
class HashGroupJoinTranslator::ProbeRight final : public HashTable::ProbeCallback {
   public:
   using Values = std::function<std::vector<AggregationTranslator::InputValue>(ConsumerContext&)>;
   // The keys are a view of the caller's converted keys, which must outlive the probe; they are
   // used again to form the distinct pairs.
   ProbeRight(HashGroupJoinTranslator& translator, ConsumerContext& context, Values computeValues, std::span<const SqlValue> keys)
      : translator(translator), context(context), computeValues(std::move(computeValues)), keys(keys) {}
   // This is emitted at the point where an entry's keys match. The right values are computed here
   // and not earlier, so a row without a partner pays for none of them, nor can their evaluation
   // raise an error for it.
   void processEntry(CodeGen& codegen, std::vector<SqlValue>&, values::RawValue rest) override {
      ConsumerContext partnered = ConsumerContext::derive(context, true);
      std::vector<AggregationTranslator::InputValue> values = computeValues(partnered);
      translator.aggregation.updateGroup(codegen, translator.getQueryResources(), translator.getTransaction(), rest.value, values);
      for (const DistinctTable& distinct : translator.distinctTables) {
         // A pair is the join keys followed by one value, the column order allConsumersRegistered
         // gives the distinct table and FoldDistinct takes apart again. For keys (7, 3) and value
         // 20 it is (7, 3, 20).
         std::vector<SqlValue> pair(keys.begin(), keys.end());
         pair.push_back(values[distinct.valueIndex].value);
         KnownPair known;
         NewPair insert;
         // The lookup drops a repeated pair at once, so a value that occurs a thousand times in
         // one group is folded once, when the right input has ended.
         distinct.table.emitLookupOrInsert(codegen, translator.distinctTablePointer(distinct), pair, &known, &insert);
      }
      // Leaving at the first match ends the probe: a group has one left row, so a right row folds
      // into one record at most.
      codegen.br(breakBlock.getId());
   }

   private:
   // A pair already stored is dropped; a new one is its keys alone.
   class KnownPair final : public HashTable::ProbeCallback {
      public:
      void processEntry(CodeGen& codegen, std::vector<SqlValue>&, values::RawValue) override { codegen.br(breakBlock.getId()); }
   };
   class NewPair final : public HashTable::InsertCallback {
      public:
      // The whole content of a pair is in its key columns, so there is no payload to reserve and
      // nothing for initializePayload to write.
      values::RawValue payloadSize(CodeGen& codegen) const override { return {&codegen, codegen.getIRBuilder().constInt32(0)}; }
      void initializePayload(CodeGen&, values::RawValue) const override {}
   };

   HashGroupJoinTranslator& translator;
   ConsumerContext& context;
   Values computeValues;
   std::span<const SqlValue> keys;
};

// A right row of a parallel pipeline whose keys the table holds goes on at the block given.
class HashGroupJoinTranslator::PresentInMain final : public HashTable::ProbeCallback {
   public:
   explicit PresentInMain(ir::BlockId present) : present(present) {}
   // The jump leaves the probe directly for the caller's block. If no entry matches, control falls
   // out behind the lookup instead, which is how consumeRight tells the two cases apart.
   void processEntry(CodeGen& codegen, std::vector<SqlValue>&, values::RawValue) override { codegen.br(present); }

   private:
   ir::BlockId present;
};

// A right row of a parallel pipeline folds into the record of its keys in the worker's table, created by its first row.
class HashGroupJoinTranslator::UpdateWorkerGroup final : public HashTable::ProbeCallback, public HashTable::InsertCallback {
   public:
   // The object serves as both callbacks of one lookup: processEntry runs where the worker already
   // has the group, payloadSize and initializePayload where it has not.
   UpdateWorkerGroup(HashGroupJoinTranslator& translator, std::span<const AggregationTranslator::InputValue> values)
      : translator(translator), values(values) {}
   void processEntry(CodeGen& codegen, std::vector<SqlValue>&, values::RawValue rest) override {
      translator.aggregation.updateGroup(codegen, translator.getQueryResources(), translator.getTransaction(), rest.value, values);
      codegen.br(breakBlock.getId());
   }
   // A worker's entry holds the group record alone. The left values exist only in the main table,
   // so worker entries must not be read with the layout of InsertLeft.
   values::RawValue payloadSize(CodeGen& codegen) const override {
      return {&codegen, codegen.getIRBuilder().constInt32(static_cast<int32_t>(translator.aggregation.getGroupRecordSize()))};
   }
   // The first row of a group is taken in while its record is made. Since the insert path does not
   // go through processEntry as well, the row is counted once.
   void initializePayload(CodeGen& codegen, values::RawValue rest) const override {
      ir::IRValue record = rest.value;
      translator.aggregation.initializeGroupFromTuple(codegen, translator.getQueryResources(), translator.getTransaction(), record, values);
      // Only a new group can fill the table, so the check belongs to the insertion and not to the
      // update. It comes after the record is complete because a flush reads it right away.
      translator.emitFlushWhenFull(codegen, table, foldState);
   }

   // Both pointers must be set between construction and the lookup, as consumeRight does;
   // initializePayload passes them on to the flush.
   ir::IRValue table = ir::IRValue::None;
   ir::IRValue foldState = ir::IRValue::None;

   private:
   HashGroupJoinTranslator& translator;
   std::span<const AggregationTranslator::InputValue> values;
};

// A worker's right group combines its record into that of the entry of its keys.
class HashGroupJoinTranslator::MergeRightGroups final : public HashTable::MergeCallback {
   public:
   explicit MergeRightGroups(HashGroupJoinTranslator& translator) : translator(translator) {}
   // Both sides begin with a group record, which is all that is combined. The left values behind
   // the target's record stay as they are, and the source has none.
   void mergeEntries(CodeGen& codegen, std::vector<SqlValue>&, values::RawValue targetRest, values::RawValue sourceRest) override {
      translator.aggregation.mergeGroupRecords(codegen, translator.getQueryResources(), translator.getTransaction(), targetRest.value,
                                               sourceRest.value);
   }

   private:
   HashGroupJoinTranslator& translator;
};

// Every stored distinct pair folds its value into the record of the entry of its keys.
class HashGroupJoinTranslator::FoldDistinct final : public HashTable::EnumerateCallback {
   public:
   FoldDistinct(HashGroupJoinTranslator& translator, uint32_t valueIndex) : translator(translator), valueIndex(valueIndex) {}
   void processEntry(CodeGen& codegen, std::vector<SqlValue>& stored, values::RawValue) override {
      // The last column is the value and all before it are the join keys: a stored (7, 3, 20)
      // looks up (7, 3) and folds 20.
      std::vector<SqlValue> keys(stored.begin(), stored.end() - 1);
      UpdateEntry update(translator, valueIndex, stored.back());
      // No insert callback is given because none is needed: a pair is recorded only after its row
      // has matched an entry of the main table, so the lookup finds that entry again.
      translator.mainTable.emitLookupOrInsert(codegen, translator.getState(), keys, &update, nullptr);
   }

   private:
   class UpdateEntry final : public HashTable::ProbeCallback {
      public:
      UpdateEntry(HashGroupJoinTranslator& translator, uint32_t valueIndex, const SqlValue& value)
         : translator(translator), valueIndex(valueIndex), value(value) {}
      void processEntry(CodeGen& codegen, std::vector<SqlValue>&, values::RawValue rest) override {
         translator.aggregation.updateDistinct(codegen, translator.getQueryResources(), rest.value, valueIndex, value);
         codegen.br(breakBlock.getId());
      }

      private:
      HashGroupJoinTranslator& translator;
      uint32_t valueIndex;
      const SqlValue& value;
   };

   HashGroupJoinTranslator& translator;
   uint32_t valueIndex;
};

// Every entry becomes one output row unless the semantic drops it.
class HashGroupJoinTranslator::ProduceEntry final : public HashTable::EnumerateCallback {
   public:
   ProduceEntry(HashGroupJoinTranslator& translator, ConsumerContext& context, const algebra::IUMapping* mapping)
      : translator(translator), context(context), mapping(mapping) {}
   // An entry is complete when this runs: the aggregates are computed from its record, the left
   // values are loaded from behind it, and produceGroupJoinRow applies the semantic to both.
   void processEntry(CodeGen& codegen, std::vector<SqlValue>& keys, values::RawValue rest) override {
      ir::IRValue payload = rest.value;
      const AggregationTranslator& aggregation = translator.aggregation;
      AggregationTranslator::Results results =
         aggregation.computeResults(codegen, translator.getQueryResources(), translator.getTransaction(), payload, keys);
      std::vector<SqlValue> leftValues;
      // The test mirrors the one in InsertLeft. Without left expressions nothing was stored behind
      // the record, so there is nothing to load.
      if (!translator.groupJoin().getLeftExpressions().empty())
         leftValues = translator.leftPayload.load(codegen, offsetPointer(codegen.getIRBuilder(), payload, aggregation.getGroupRecordSize()));
      produceGroupJoinRow(codegen, context, translator.groupJoin(), aggregation, translator.getQueryResources(), results, keys, leftValues, mapping);
   }

   private:
   HashGroupJoinTranslator& translator;
   ConsumerContext& context;
   const algebra::IUMapping* mapping;
};

// The main table's columns are built from storedKeyTypes, so that member has to be initialized
// first, which in C++ follows the order of declaration in the class. The right pipeline starts
// with mode 0 and may be raised to 1 in allConsumersRegistered, once the aggregates are known.
HashGroupJoinTranslator::HashGroupJoinTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                 const algebra::IUSet& requiredIUs, int32_t consumerCount)
   : MaterializingOperatorTranslator(proxy::HashTable::getType(), "groupBy", op, context, pipeline, outputParallelism(op), consumerCount),
     aggregation(nullptr), leftPipeline(context.createPipeline(1)), rightPipeline(context.createPipeline(0)),
     storedKeyTypes(groupJoinStoredKeyTypes(groupJoinOf(op))), mainTable(groupJoinKeyColumns(groupJoinOf(op), storedKeyTypes)),
     leftPayload(typesOf(groupJoinOf(op).getLeftExpressions())) {
   if (isInConsumerPipeline()) consumerFinished(requiredIUs);
}

HashGroupJoinTranslator::~HashGroupJoinTranslator() = default;

const GroupJoin& HashGroupJoinTranslator::groupJoin() const { return groupJoinOf(op); }

// The steps depend on each other: the aggregation must be set up before its distinct arguments can
// be listed, and the distinct tables must be known before the right pipeline's parallelism is
// decided.
void HashGroupJoinTranslator::allConsumersRegistered() {
   const GroupJoin& op = groupJoin();
   initializeGroupJoinAggregation(aggregation, op, op.getCompareTypes());
   for (const auto& [valueIndex, argument] : aggregation.getDistinctArguments()) {
      // Each distinct argument gets a table keyed by the main table's columns plus the value, so
      // the join keys compare there just as they do in the main table.
      std::vector<HashTable::KeyColumn> columns = mainTable.getKeys();
      // A value index counts the right keys first and the right expressions after them. With two
      // keys, value index 3 is right expression 1.
      uint32_t expression = valueIndex - static_cast<uint32_t>(op.getRightKey().size());
      columns.push_back({op.getRightExpressions()[expression]->getType(),
                         valueIndex < op.getRightCollates().size() ? op.getRightCollates()[valueIndex] : nullptr});
      // The run-time table lives in the query state, and only its member id is kept here;
      // distinctTablePointer turns the id into an address where code is emitted.
      QueryStateLayout::MemberId entry = context.getQueryState().declareObject("distinct", sizeof(norda::HashTable), alignof(norda::HashTable));
      distinctTables.push_back({valueIndex, entry, HashTable(std::move(columns))});
   }
   // Workers of the right input fold into small tables of their own, merged into the entries, where the records can
   // merge; the distinct pairs of several workers are not merged.
   if (distinctTables.empty() && aggregation.canMergeRecords()) rightPipeline.setParallelismMode(1);
   createGroupJoinInputs(*this, context, op, leftPipeline, rightPipeline);
   // The lookup follows createGroupJoinInputs because that call makes the input translators. A
   // target whose translator is not a table scan is passed over, and the join then works without
   // the prefilter.
   if (std::optional<FilterJoinTarget> prefilter = findGroupJoinPrefilterTarget(op))
      if (auto* scan = dynamic_cast<TableScanTranslator*>(context.lookupTranslator(*prefilter->scan))) scan->registerPrefilter(*this, prefilter->column);
}

// The column's values are compared as they are stored, without conversion, so the one key must
// have the very same type, nullability aside. A 32-bit column against a 64-bit stored key does not
// qualify, nor does a join over two keys.
bool HashGroupJoinTranslator::probesInStorage(const Type& stored) const {
   return storedKeyTypes.size() == 1 && storedKeyTypes[0].withNullable(false) == stored.withNullable(false);
}

std::optional<ScanFilterProbe> HashGroupJoinTranslator::storageProbe(uint32_t column, const Type& stored, bool prefilter) const {
   if (!probesInStorage(stored)) return std::nullopt;
   // The probe refers to the main table itself, with the key type and collation its entries were
   // stored under, so storage asks the same question as the lookup in consumeRight.
   ScanFilterProbe probe{column, raw(getCodeGen(), getState()), storedKeyTypes[0], mainTable.getKeys()[0].collation};
   // As a join's prefilter: a table beyond a core's caches only by its key bits.
   if (prefilter) probe.skipped = mainTable.generateWorthPrefetching(getCodeGen(), getState());
   return probe;
}

void HashGroupJoinTranslator::declarePipelineDependencies() {
   MaterializingOperatorTranslator::declarePipelineDependencies();
   // Right rows look entries up but never add any to the main table. If they ran before the left
   // input was complete and linked, they would miss their partners.
   rightPipeline.addDependency(leftPipeline);
}

ir::IRValue HashGroupJoinTranslator::distinctTablePointer(const DistinctTable& distinct) const {
   return context.getQueryState().emitMemberPointer(values::RawValue{&context.getCodeGen(), getQueryStatePointer()}, distinct.entry).value;
}

void HashGroupJoinTranslator::initializeQueryState(InitialState&) {
   CodeGen& codegen = getCodeGen();
   mainTable.emitInit(codegen, getState(), getQueryResources());
   for (const DistinctTable& distinct : distinctTables)
      distinct.table.emitInit(codegen, distinctTablePointer(distinct), getQueryResources());
}

void HashGroupJoinTranslator::tearDownQueryState() {
   mainTable.emitDestroy(getCodeGen(), getState());
   for (const DistinctTable& distinct : distinctTables) distinct.table.emitDestroy(getCodeGen(), distinctTablePointer(distinct));
}

// Emptying happens only at the start of the left pipeline, so a repeated run begins without the
// entries and pairs of the last one. Doing it at the start of the right pipeline would throw away
// the left rows just stored.
void HashGroupJoinTranslator::beginPipeline(PipelineContext& pipelineContext) {
   if (&pipelineContext.getCurrentPipeline() != &leftPipeline) return;
   mainTable.emitReset(getCodeGen(), getState());
   for (const DistinctTable& distinct : distinctTables) distinct.table.emitReset(getCodeGen(), distinctTablePointer(distinct));
}

// Null means the pipeline has no worker table, either because it is serial or because it is
// neither input's pipeline. The three thread-state methods share this answer, so they declare,
// initialize and destroy the same tables.
QueryStateLayout::MemberId* HashGroupJoinTranslator::workerTableOf(const PipelineContext& pipelineContext) {
   if (!pipelineContext.isParallel()) return nullptr;
   if (&pipelineContext.getCurrentPipeline() == &leftPipeline) return &leftParallelHashtable;
   if (&pipelineContext.getCurrentPipeline() == &rightPipeline) return &rightParallelHashtable;
   return nullptr;
}

void HashGroupJoinTranslator::declareThreadState(PipelineContext& pipelineContext) {
   QueryStateLayout::MemberId* table = workerTableOf(pipelineContext);
   if (!table) return;
   const char* name = table == &leftParallelHashtable ? "leftParallelHashtable" : "rightParallelHashtable";
   *table = pipelineContext.getThreadStateLayout().declareObject(name, sizeof(norda::HashTable), alignof(norda::HashTable));
   // The fold state goes with the right table only: it drives the choice between folding in place
   // and through the worker's table, which the left side does not have.
   if (table == &rightParallelHashtable)
      rightFoldState = pipelineContext.getThreadStateLayout().declareObject("rightFoldState", sizeof(RightFoldState), alignof(RightFoldState));
}

void HashGroupJoinTranslator::initializeThreadState(PipelineContext& pipelineContext) {
   QueryStateLayout::MemberId* table = workerTableOf(pipelineContext);
   if (!table) return;
   CodeGen& codegen = getCodeGen();
   IRValue local = pipelineContext.getStateFieldPtr(*table);
   // The mainTable object describes the key columns and emits the code, while the pointer names
   // the table worked on. That is why the same object serves the workers' tables, whose keys and
   // hashes must agree with the main table for the merges.
   mainTable.emitInitMT(codegen, local, getQueryResources());
   mainTable.emitReset(codegen, local);
   if (table != &rightParallelHashtable) return;
   // Every worker starts with its own table.
   const values::NativeStructPtr<RightFoldState> fold(raw(codegen, pipelineContext.getStateFieldPtr(rightFoldState)));
   // With inPlace at zero the first rows go through the worker's table, and the first flush
   // decides whether that pays.
   fold.field<values::UInt64, offsetof(RightFoldState, rows)>("foldRowsPtr").store(values::UInt64::constant(codegen, 0));
   fold.field<values::UInt64, offsetof(RightFoldState, inPlace)>("inPlacePtr").store(values::UInt64::constant(codegen, 0));
}

void HashGroupJoinTranslator::tearDownThreadState(PipelineContext& pipelineContext) {
   QueryStateLayout::MemberId* table = workerTableOf(pipelineContext);
   if (!table) return;
   mainTable.emitDestroy(getCodeGen(), pipelineContext.getStateFieldPtr(*table));
}

void HashGroupJoinTranslator::resetMaterializedResult() {
   mainTable.emitReleaseMem(getCodeGen(), getState());
   for (const DistinctTable& distinct : distinctTables) distinct.table.emitReleaseMem(getCodeGen(), distinctTablePointer(distinct));
}

void HashGroupJoinTranslator::forceRerun(RerunSet& set) {
   MaterializingOperatorTranslator::forceRerun(set);
   collectGroupJoinRightReruns(context, set, groupJoin());
}

// Both inputs push into this one sink, so the pipeline being generated at the moment tells the
// side.
void HashGroupJoinTranslator::consume(ConsumerContext& consumerContext) {
   if (leftPipeline.isBeingGenerated())
      consumeLeft(consumerContext);
   else
      consumeRight(consumerContext);
}

bool HashGroupJoinTranslator::prefetchesFrom(const algebra::IUSet& bound) const {
   // Left rows are stored without a lookup, so there is no slot to read ahead for them.
   if (leftPipeline.isBeingGenerated()) return false;
   std::vector<const algebra::Expression*> keys;
   for (const auto& key : groupJoin().getRightKey()) keys.push_back(key.get());
   return HashJoinTranslator::keysReadAheadFrom(keys, bound);
}

void HashGroupJoinTranslator::emitPrefetch(ConsumerContext& consumerContext, unsigned pass) {
   // The probe compares the entry's first keys; its aggregates are met again only when the worker's groups are flushed.
   constexpr uint32_t firstKeyBytes = 8;
   HashJoinTranslator::emitLookupReadAhead(getCodeGen(), mainTable, getState(), consumerContext, pass, firstKeyBytes, [&](ConsumerContext& right) {
      // A key the compare types cannot hold only reads some slot ahead.
      IRValue failed = IRValue::None;
      // The hash must come from the same conversion to the stored types as in consumeRight;
      // otherwise the slot read ahead would not be the one probed later.
      return mainTable.hashKeys(getCodeGen(), convertGroupJoinKeys(context, right, groupJoin(), false, storedKeyTypes, failed));
   });
}

// A left row becomes an entry with an empty group record and its evaluated left expressions. The
// expressions are evaluated before the branch on a failed conversion, and a row whose conversion
// failed jumps past the store.
void HashGroupJoinTranslator::consumeLeft(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   IRValue failed = IRValue::None;
   std::vector<SqlValue> keys = convertGroupJoinKeys(context, consumerContext, groupJoin(), true, storedKeyTypes, failed);
   std::vector<SqlValue> values;
   for (const auto& expression : groupJoin().getLeftExpressions()) values.push_back(evaluateExpression(context, consumerContext, *expression));
   ir::BlockId done = values::BasicBlock(codegen, "leftStored").getId();
   // If no key conversion can fail, there is no condition to test and the store follows without a
   // branch.
   if (failed != IRValue::None) {
      ir::BlockId store = values::BasicBlock(codegen, "storeLeft").getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, failed}), done, store);
      codegen.setInsertBlock(store);
   }
   InsertLeft insert(*this, values);
   // The workers of a parallel left pipeline each store into a table of their own.
   IRValue target = leftPipeline.isParallel() ? leftPipeline.getActiveContext().getStateFieldPtr(leftParallelHashtable) : getState();
   // A lazy insertion only stores the entry; it is linked into the directory in endPipeline. Until
   // then no lookup can find it.
   mainTable.emitInsertLazy(codegen, target, keys, insert, IRValue::None);
   codegen.br(done);
   codegen.setInsertBlock(done);
}

// A right row takes one of three ways. A serial pipeline folds it straight into its entry. In a
// parallel one the worker either does the same under the slot's lock bit or collects the row in
// its own table, depending on the flag the last flush set.
void HashGroupJoinTranslator::consumeRight(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   const GroupJoin& op = groupJoin();
   IRValue failed = IRValue::None;
   std::vector<SqlValue> keys = convertGroupJoinKeys(context, consumerContext, groupJoin(), false, storedKeyTypes, failed);
   ir::BlockId done = values::BasicBlock(codegen, "tupleDone").getId();
   if (failed != IRValue::None) {
      ir::BlockId probe = values::BasicBlock(codegen, "probeMain").getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, failed}), done, probe);
      codegen.setInsertBlock(probe);
   }
   // The aggregated values by source: the keys in their compare types, then the right expressions, which are computed
   // only for a row whose keys the table holds (most rows of a large right input may have no partner).
   auto aggregatedValues = [&](ConsumerContext& partnered) {
      std::vector<AggregationTranslator::InputValue> values;
      for (size_t i = 0; i < keys.size(); ++i) {
         SqlValue key = keys[i];
         // The stored key may be nullable only for the sake of left rows with NULL keys. The
         // aggregation was set up over the compare types, so the value is given back their
         // nullability before it is handed over.
         key.type = key.type.withNullable(op.getCompareTypes()[i].isNullable());
         values.push_back({key, key.type.isDynamicString()});
      }
      // Keys first, then expressions: this is the numbering the aggregates' sources and the
      // distinct value indexes rely on.
      for (const auto& expression : op.getRightExpressions()) {
         SqlValue value = evaluateExpression(context, partnered, *expression);
         values.push_back({value, value.type.isDynamicString()});
      }
      return values;
   };
   // One hash serves the main table and the worker's table alike, since both have the same key
   // columns.
   IRValue hash = mainTable.hashKeys(codegen, keys);
   if (rightPipeline.isParallel()) {
      IRValue foldState = rightPipeline.getActiveContext().getStateFieldPtr(rightFoldState);
      const values::NativeStructPtr<RightFoldState> fold(raw(codegen, foldState));
      const values::Ptr<values::UInt64> rowsAt = fold.field<values::UInt64, offsetof(RightFoldState, rows)>("foldRowsPtr");
      const values::Ptr<values::UInt64> inPlaceAt = fold.field<values::UInt64, offsetof(RightFoldState, inPlace)>("inPlacePtr");
      // The row is counted before it is looked up, in both modes, so the count also includes rows
      // that find no partner.
      const values::UInt64 rows = rowsAt.load("foldRows").add(values::UInt64::constant(codegen, 1), "foldRows");
      rowsAt.store(rows);
      ir::BlockId inPlace = values::BasicBlock(codegen, "foldInPlace").getId();
      ir::BlockId throughTable = values::BasicBlock(codegen, "foldThroughTable").getId();
      codegen.condBr(inPlaceAt.load("inPlace").isNotZero(), inPlace, throughTable);
      {
         // The row folds into its entry while the worker holds the slot's lock bit, which an error exit releases;
         // after inPlaceRows rows the worker goes back to its table, which is empty since its last flush.
         codegen.setInsertBlock(inPlace);
         // The mode changes for the rows that follow, while the present one still folds in place.
         // Were inPlaceRows 1000, the 1000th row would clear the flag and the 1001st would be the
         // first to go through the table again.
         IfBuilder measureAgain(rows.eq(values::UInt64::constant(codegen, inPlaceRows)), "measureAgain");
         rowsAt.store(values::UInt64::constant(codegen, 0));
         inPlaceAt.store(values::UInt64::constant(codegen, 0));
         measureAgain.finish();
         ProbeRight probe(*this, consumerContext, aggregatedValues, keys);
         probe.queryResources = raw(codegen, getQueryResources());
         mainTable.emitLookupOrInsert(codegen, getState(), keys, &probe, nullptr, false, raw(codegen, hash), HashTable::Locking::LockBit);
         codegen.brIfOpen(done);
      }
      codegen.setInsertBlock(throughTable);
      // The workers fold their rows into tables of their own; the entries' slots are read past the lock bit of a
      // flush that combines into them meanwhile.
      ir::BlockId present = values::BasicBlock(codegen, "inMainTable").getId();
      PresentInMain presence(present);
      // The main table is asked first, so a key without a left row never takes up room in the
      // worker's table. The flush depends on this as well, as it expects an entry for every group.
      mainTable.emitLookupOrInsert(codegen, getState(), keys, &presence, nullptr, false, raw(codegen, hash), HashTable::Locking::IgnoreLockBit);
      // Control arrives here only if no entry matched, and the row is then finished.
      codegen.brIfOpen(done);
      codegen.setInsertBlock(present);
      ConsumerContext partnered = ConsumerContext::derive(consumerContext, true);
      std::vector<AggregationTranslator::InputValue> values = aggregatedValues(partnered);
      UpdateWorkerGroup update(*this, values);
      update.table = rightPipeline.getActiveContext().getStateFieldPtr(rightParallelHashtable);
      update.foldState = foldState;
      // The same object is passed for a match and for a miss. No locking mode is named, as the
      // table belongs to this worker alone.
      mainTable.emitLookupOrInsert(codegen, update.table, keys, &update, &update, false, raw(codegen, hash));
   } else {
      ProbeRight probe(*this, consumerContext, aggregatedValues, keys);
      mainTable.emitLookupOrInsert(codegen, getState(), keys, &probe, nullptr, false, raw(codegen, hash));
   }
   codegen.brIfOpen(done);
   codegen.setInsertBlock(done);
}

// The folding runs once the right input has ended, when each table holds every distinct pair
// exactly once.
void HashGroupJoinTranslator::mergeDistinctAggregates() {
   for (const DistinctTable& distinct : distinctTables) {
      FoldDistinct fold(*this, distinct.valueIndex);
      distinct.table.emitEnumerate(getCodeGen(), distinctTablePointer(distinct), fold);
   }
}

// The worker's groups are combined into the main table as soon as their number reaches
// workerGroupLimit, which keeps the table small however many groups the input has. The flush also
// measures how well collecting paid off and sets the mode for the next rows.
void HashGroupJoinTranslator::emitFlushWhenFull(CodeGen& codegen, IRValue workerTable, IRValue foldState) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const values::Ptr<values::UInt64> countAt =
      values::NativeStructPtr<norda::HashTable>(raw(codegen, workerTable)).field<values::UInt64, offsetof(norda::HashTable, entryCount)>("entryCountPtr");
   ir::BlockId flush = ir.createBlock("flushRight", ir.currentFunction());
   ir::BlockId flushed = ir.createBlock("rightFlushed", ir.currentFunction());
   // The check is emitted behind every new group, so testing for equality suffices to catch the
   // limit.
   codegen.condBr(countAt.load("entryCount").eq(values::UInt64::constant(codegen, workerGroupLimit)), flush, flushed);
   codegen.setInsertBlock(flush);
   // Every group's keys were found in the table before the group was made, so each meets its entry; other workers
   // may combine into the same entries at once.
   MergeRightGroups merge(*this);
   mainTable.emitMergeInto(codegen, getState(), workerTable, merge, HashTable::Locking::LockBit, raw(codegen, getQueryResources()));
   // The worker's table starts over from zero groups; without the reset, the equality above would
   // not be met a second time.
   countAt.store(values::UInt64::constant(codegen, 0));
   const values::NativeStructPtr<RightFoldState> fold(raw(codegen, foldState));
   const values::Ptr<values::UInt64> rowsAt = fold.field<values::UInt64, offsetof(RightFoldState, rows)>("foldRowsPtr");
   // The table is worth its cost only if several rows share a group. Were the limit 1000, a table
   // filled by 1500 rows would have met at most two rows a group and switch to folding in place,
   // while one filled by 50000 rows would carry on as before.
   const values::UInt1 fewRowsAGroup = rowsAt.load("foldRows").ule(values::UInt64::constant(codegen, 2 * workerGroupLimit));
   fold.field<values::UInt64, offsetof(RightFoldState, inPlace)>("inPlacePtr").store(values::UInt64(raw(codegen, ir.zext(fewRowsAGroup.value, ir::Type::Int64))));
   // The count starts afresh in either mode: it runs up to inPlaceRows when folding in place, or
   // measures the next filling of the table.
   rowsAt.store(values::UInt64::constant(codegen, 0));
   codegen.br(flushed);
   codegen.setInsertBlock(flushed);
}

// The left pipeline ends by linking its entries so that they can be looked up. The right one ends
// by bringing into the records what is still held elsewhere, either the workers' groups or the
// distinct pairs. The output pipeline needs nothing here.
void HashGroupJoinTranslator::endPipeline(PipelineContext& pipelineContext) {
   if (&pipelineContext.getCurrentPipeline() == &leftPipeline) {
      CodeGen& codegen = getCodeGen();
      ProfileTraceScope trace(codegen, "groupjoin build");
      if (!pipelineContext.isParallel()) {
         // A serial left pipeline stored its entries in the main table itself, so they only have
         // to be linked.
         mainTable.emitBuildLazy(codegen, getState());
         return;
      }
      // The directory is sized once for all workers' entries, then the workers' tables link into it side by side.
      ir::IRCodegen& ir = codegen.getIRBuilder();
      QueryStateLayout& workerState = pipelineContext.getThreadStateLayout();
      // The call is told where a worker's table lies within its state and how large one state is,
      // so it can visit the tables of all workers in the container.
      proxy::HashTable::CreserveLazy::call(raw(codegen, getState()), raw(codegen, pipelineContext.getThreadStateContainer()),
                                           raw(codegen, ir.constInt64(workerState.getOffset(leftParallelHashtable))),
                                           raw(codegen, ir.constInt64(workerState.getSize())));
      ParallelWorkerStateLoop merge(pipelineContext, getQueryStatePointer(), "groupjoin-merge-left");
      {
         ProfileTraceScope mergeTrace(codegen, "groupjoin merge left");
         // Inside the loop body the field pointer refers to the state of the worker being merged,
         // not to one fixed table.
         mainTable.emitMergeLazy(codegen, getState(), pipelineContext.getStateFieldPtr(leftParallelHashtable));
      }
      merge.finish();
      return;
   }
   if (&pipelineContext.getCurrentPipeline() != &rightPipeline) return;
   if (pipelineContext.isParallel()) {
      // The groups the workers' tables still hold after their last flush: fewer than the limit each, merged side
      // by side. No worker reads the main table any more, so its slots are taken by spin locks, which need no
      // compare-and-exchange loop.
      CodeGen& codegen = getCodeGen();
      ParallelWorkerStateLoop loop(pipelineContext, getQueryStatePointer(), "groupjoin-merge-right");
      {
         ProfileTraceScope trace(codegen, "groupjoin merge right");
         MergeRightGroups merge(*this);
         mainTable.emitMergeInto(codegen, getState(), pipelineContext.getStateFieldPtr(rightParallelHashtable), merge, HashTable::Locking::SpinLock,
                                 raw(codegen, getQueryResources()));
      }
      loop.finish();
      return;
   }
   // The parallel branch above can return without looking at distinct pairs, because
   // allConsumersRegistered raises the right pipeline's parallelism only when there are no
   // distinct tables.
   if (distinctTables.empty()) return;
   ProfileTraceScope trace(getCodeGen(), "groupjoin merge distinct");
   mergeDistinctAggregates();
}

// The scan is handed out in ranges of directory slots, so several workers can produce rows at
// once. It only reads the entries, whose records have been complete since the right pipeline
// ended.
void HashGroupJoinTranslator::produceMaterializedResult(PipelineContext& pipelineContext, const algebra::IUMapping* mapping) {
   CodeGen& codegen = getCodeGen();
   ProfileTraceScope trace(codegen, "groupjoin result scan");
   HashTable::ScanDriver scan = HashTable::getScanDriver(codegen, getState());
   pipelineContext.getCurrentPipeline().launchWorker(
      pipelineContext, scan.function, scan.arguments,
      [&](ConsumerContext& consumerContext, std::span<const IRValue> parameters) {
         // The scan hands each worker the table and a range of its directory slots.
         ProduceEntry produce(*this, consumerContext, mapping);
         // The table and the range come from the worker function's own parameters, since this body
         // is emitted into that function.
         mainTable.emitEnumerateMorsel(codegen, parameters[0], parameters[1], parameters[2], produce);
      },
      scan.signature);
}

}
