// The in-memory grouping: the choice of its result-merging logic, the evaluation of the aggregated values per input
// tuple, and the DISTINCT machinery that stores every (group, value) pair once and folds the pairs into their groups
// when the input has ended.
#include "cts/codegen/querycompilation/GroupByTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/GroupBy.hpp"
#include "cts/codegen/ConsumerContext.hpp"
#include "cts/codegen/HashTableProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/GroupByResultMergingLogic.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/ProfileTraceScope.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/operator/HashTable.hpp"

namespace norda::codegen {

namespace {

// The spooling group-by translators are not built: every grouping gets the in-memory one.
const bool registered = TranslationMapping::registerClass<GroupByTranslator>(algebra::OperatorKind::GroupBy);
const bool registeredShared = [] {
   TranslationMapping::registerSharedTranslator(
      algebra::OperatorKind::GroupBy,
      [](const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, int32_t consumerCount,
         Pipeline* feedingPipeline) -> std::unique_ptr<MaterializingOperatorTranslator> {
         return std::make_unique<GroupByTranslator>(op, context, pipeline, algebra::IUSet(), consumerCount, feedingPipeline);
      });
   return true;
}();

// Above this many estimated input rows the output pipeline runs in parallel.
constexpr double parallelOutputRows = 100000.0;

const algebra::GroupBy& groupByOf(const algebra::Operator& op) { return static_cast<const algebra::GroupBy&>(op); }

bool inputMayBeParallel(const algebra::GroupBy& op) { return op.getAggregation().canBeParallel(); }

uint8_t outputParallelism(const algebra::GroupBy& op) {
   if (op.isSingleton(false)) return 0;
   return op.estimateInputCardinality() > parallelOutputRows ? Pipeline::parallelMode : 1;
}

std::vector<uint32_t> keyIndicesOf(const AggregationTranslator& aggregation) {
   std::vector<uint32_t> indices;
   for (const auto& [valueIndex, position] : aggregation.getGroupKeys()) indices.push_back(valueIndex);
   return indices;
}

values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

// A distinct pair already stored is dropped.
class DistinctProbe final : public HashTable::ProbeCallback {
   public:
   void onFound(CodeGen& codegen, const HashTable::Found& found) override { codegen.getIRBuilder().br(found.done); }
};

// A new distinct pair is its keys alone.
class DistinctInsert final : public HashTable::InsertCallback {
   public:
   ir::IRValue getPayloadSize(CodeGen& codegen) const override { return codegen.getIRBuilder().constInt32(0); }
   void initializePayload(CodeGen&, ir::IRValue) const override {}
};

// A pair that another worker stored too is dropped.
class DropDuplicate final : public HashTable::MergeCallback {
   public:
   void onMatch(CodeGen&, ir::IRValue, ir::IRValue) override {}
};

// Hands every stored (group keys, value) pair to the logic.
class DistinctEnumeration final : public HashTable::EnumerateCallback {
   public:
   DistinctEnumeration(GroupByTranslator::ResultMergingLogic& logic, uint32_t valueIndex) : logic(logic), valueIndex(valueIndex) {}
   void onEntry(CodeGen&, ir::IRValue, std::span<const SqlValue> stored, ir::IRValue) override {
      std::vector<SqlValue> keyValues(stored.begin(), stored.end() - 1);
      logic.mergeDistinctValue(valueIndex, std::move(keyValues), stored.back());
   }

   private:
   GroupByTranslator::ResultMergingLogic& logic;
   uint32_t valueIndex;
};

}

GroupByTranslator::ResultMergingLogic::~ResultMergingLogic() = default;

GroupByTranslator::GroupByTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                     const algebra::IUSet& requiredIUs, int32_t consumerCount, Pipeline* feedingPipeline)
   : GroupByTranslatorBase(ir::Type(ir::Type::Void), nullptr, groupByOf(op), context, pipeline, inputMayBeParallel(groupByOf(op)),
                           outputParallelism(groupByOf(op)), consumerCount, feedingPipeline),
     keyIndices(keyIndicesOf(aggregation)) {
   if (keyIndices.empty())
      logic = std::make_unique<SingleGroupResultMergingLogic>(*this);
   else
      logic = std::make_unique<MultiGroupResultMergingLogic>(*this);
   const auto& values = groupByOf(op).getAggregation().getValues();
   for (const auto& [valueIndex, argument] : aggregation.getDistinctArguments()) {
      std::vector<HashTable::KeyColumn> columns;
      for (uint32_t key : keyIndices) columns.push_back({values[key].value->getType(), values[key].collate});
      columns.push_back({values[valueIndex].value->getType(), values[valueIndex].collate});
      QueryStateLayout::MemberId entry = context.getQueryState().declareObject("distinct", sizeof(norda::HashTable), alignof(norda::HashTable));
      distinctTables.push_back({valueIndex, entry, HashTable(std::move(columns))});
   }
   if (isInConsumerPipeline()) consumerFinished(requiredIUs);
}

GroupByTranslator::~GroupByTranslator() = default;

ir::IRValue GroupByTranslator::distinctTablePointer(const DistinctTable& distinct) const {
   return context.getQueryState().emitMemberPointer(context.getIRBuilder(), getQueryStatePointer(), distinct.entry);
}

bool GroupByTranslator::isParallelInput(const PipelineContext& pipelineContext) const {
   return &pipelineContext.getCurrentPipeline() == &inputPipeline && pipelineContext.isParallel();
}

void GroupByTranslator::declareThreadState(PipelineContext& pipelineContext) {
   if (!isParallelInput(pipelineContext)) return;
   logic->declareWorkerState(pipelineContext);
   for (DistinctTable& distinct : distinctTables)
      distinct.slot = pipelineContext.getThreadStateLayout().declareObject("parallelDistinctSlot", sizeof(norda::HashTable), alignof(norda::HashTable));
}

void GroupByTranslator::initializeThreadState(PipelineContext& pipelineContext) {
   if (!isParallelInput(pipelineContext)) return;
   logic->initializeWorkerState(pipelineContext);
   CodeGen& codegen = getCodeGen();
   for (const DistinctTable& distinct : distinctTables) {
      values::RawValue table = raw(codegen, pipelineContext.getStateFieldPtr(distinct.slot));
      proxy::HashTable::CinitMT::call(table, raw(codegen, getQueryResources()), raw(codegen, codegen.getIRBuilder().constInt32(0)));
      proxy::HashTable::Creset::call(table);
   }
}

void GroupByTranslator::tearDownThreadState(PipelineContext& pipelineContext) {
   if (!isParallelInput(pipelineContext)) return;
   logic->tearDownWorkerState(pipelineContext);
   for (const DistinctTable& distinct : distinctTables) proxy::HashTable::Cdestroy::call(raw(getCodeGen(), pipelineContext.getStateFieldPtr(distinct.slot)));
}

void GroupByTranslator::initializeQueryState(InitialState&) {
   logic->initializeQueryState();
   CodeGen& codegen = getCodeGen();
   for (const DistinctTable& distinct : distinctTables)
      proxy::HashTable::Cinit::call(raw(codegen, distinctTablePointer(distinct)), raw(codegen, getQueryResources()),
                                    raw(codegen, codegen.getIRBuilder().constInt32(0)));
}

void GroupByTranslator::tearDownQueryState() {
   logic->tearDownQueryState();
   for (const DistinctTable& distinct : distinctTables) proxy::HashTable::Cdestroy::call(raw(getCodeGen(), distinctTablePointer(distinct)));
}

void GroupByTranslator::beginPipeline(PipelineContext& pipelineContext) {
   if (&pipelineContext.getCurrentPipeline() != &inputPipeline) return;
   logic->resetState(stateEntry ? getState() : ir::IRValue::None);
   for (const DistinctTable& distinct : distinctTables) proxy::HashTable::Creset::call(raw(getCodeGen(), distinctTablePointer(distinct)));
}

void GroupByTranslator::consume(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   ConsumerContext child = ConsumerContext::derive(consumerContext, false);
   std::vector<AggregationTranslator::InputValue> values;
   for (const auto& value : groupBy().getAggregation().getValues()) {
      SqlValue evaluated = evaluateExpression(context, child, *value.value);
      // Without tracking of temporary strings every string is taken as one that may not outlive the tuple.
      values.push_back({evaluated, evaluated.type.isDynamicString()});
   }
   std::vector<SqlValue> keyValues;
   for (uint32_t key : keyIndices) keyValues.push_back(values[key].value);
   logic->consumeTuple(child, keyValues, values);
   // The group exists now, so that the pairs folded in at the end always find it.
   for (const DistinctTable& distinct : distinctTables) {
      std::vector<SqlValue> pair = keyValues;
      pair.push_back(values[distinct.valueIndex].value);
      DistinctProbe probe;
      DistinctInsert insert;
      if (inputPipeline.isParallel())
         distinct.table.findOrInsert(codegen, inputPipeline.getActiveContext().getStateFieldPtr(distinct.slot), pair, probe, &insert, true);
      else
         distinct.table.findOrInsert(codegen, distinctTablePointer(distinct), pair, probe, &insert);
   }
}

void GroupByTranslator::endPipeline(PipelineContext& pipelineContext) {
   if (isParallelInput(pipelineContext)) {
      logic->mergeWorkerResults(pipelineContext);
      CodeGen& codegen = getCodeGen();
      ir::IRCodegen& ir = codegen.getIRBuilder();
      QueryStateLayout& workerState = pipelineContext.getThreadStateLayout();
      for (const DistinctTable& distinct : distinctTables) {
         ir::IRFunction initialMerge = defineInitialMerge(distinct);
         values::RawValue table = raw(codegen, distinctTablePointer(distinct));
         // A worker state's initialised flag lies just behind it.
         proxy::HashTable::CexchangePartitions::call(table, raw(codegen, pipelineContext.getThreadStateContainer()),
                                                     raw(codegen, ir.constInt64(workerState.getOffset(distinct.slot))),
                                                     raw(codegen, ir.constInt64(workerState.getSize())), raw(codegen, ir.functionRef(initialMerge)));
         proxy::HashTable::CfinishPartitions::call(table, raw(codegen, getQueryStatePointer()), raw(codegen, ir.constInt1(false)),
                                                   raw(codegen, ir.constInt1(true)));
         logic->mergeDistinctParallel(pipelineContext, distinct.table, distinct.valueIndex, distinctTablePointer(distinct));
      }
      return;
   }
   if (&pipelineContext.getCurrentPipeline() != &inputPipeline || distinctTables.empty()) return;
   ProfileTraceScope trace(getCodeGen(), "merge distinct hash tables");
   for (const DistinctTable& distinct : distinctTables) {
      DistinctEnumeration enumeration(*logic, distinct.valueIndex);
      distinct.table.enumerate(getCodeGen(), distinctTablePointer(distinct), enumeration);
   }
}

ir::IRFunction GroupByTranslator::definePartitionMerge(const char* name, const PartitionMergeBody& body) {
   return codegen::definePartitionMerge(context, name, body);
}

ir::IRFunction GroupByTranslator::defineInitialMerge(const DistinctTable& distinct) {
   return definePartitionMerge("groupByDistinctInitialMerge", [&](ir::IRValue target, ir::IRValue partitions, ir::IRValue from, ir::IRValue to) {
      DropDuplicate drop;
      distinct.table.mergePartitions(getCodeGen(), target, partitions, from, to, drop);
      logic->finishDistinctPartition(distinct.table, target);
   });
}

void GroupByTranslator::produceMaterializedResult(PipelineContext& pipelineContext, const algebra::IUMapping* mapping) {
   ProfileTraceScope trace(getCodeGen(), "groupby result scan");
   logic->produceResult(pipelineContext, mapping);
}

void GroupByTranslator::resetMaterializedResult() {
   logic->discardMaterializedResult();
   for (const DistinctTable& distinct : distinctTables) proxy::HashTable::CreleaseMem::call(raw(getCodeGen(), distinctTablePointer(distinct)));
}

}
