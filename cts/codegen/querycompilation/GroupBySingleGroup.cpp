// The result of a grouping without keys: one group record in the query state.
#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/GroupByResultMergingLogic.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/WorkerStateLoop.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

// Generates the code that aggregates a whole input into one record in the query state. A serial
// input folds its tuples straight into that record; a parallel one folds them into a record per
// worker, and these are merged into the query state's record afterwards. Values of DISTINCT
// aggregates bypass the workers' records and fold into the query state's record directly. For a
// regular aggregation, consuming a tuple also sets a flag in the query state, which producing the
// result tests to tell an empty input from one whose record merely still looks initial.
GroupByTranslator::SingleGroupResultMergingLogic::SingleGroupResultMergingLogic(GroupByTranslator& translator) : translator(translator) {
   translator.registerState(translator.getAggregation().getGroupRecordType(), "groupBySingleResult");
   // Without a regular aggregation the member is not declared and its id stays 0, so
   // seenFlagPointer() may be called only behind isRegular().
   if (isRegular()) hasSeenInputTuple = translator.getContext().getQueryState().declareMember("hasSeenInputTuple", ir::Type::Int8);
}

bool GroupByTranslator::SingleGroupResultMergingLogic::isRegular() const {
   return !translator.groupBy().getAggregation().hasDefaultBehavior();
}

// Emits the address computation anew at the current insert position. It starts from the query
// state, so workers too reach the one shared flag and not a copy of their own.
ir::IRValue GroupByTranslator::SingleGroupResultMergingLogic::seenFlagPointer() const {
   CompilationContext& context = translator.getContext();
   return context.getQueryState().emitMemberPointer(values::RawValue{&context.getCodeGen(), translator.getQueryStatePointer()}, hasSeenInputTuple).value;
}

void GroupByTranslator::SingleGroupResultMergingLogic::initializeQueryState() { resetState(translator.getState()); }

// Only the record is reached through the given state; the flag is found from the query state
// pointer. Both are reset together, as a flag left at 1 would let a following empty input produce
// a row.
void GroupByTranslator::SingleGroupResultMergingLogic::resetState(ir::IRValue state) {
   CodeGen& codegen = translator.getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   if (isRegular()) ir.store(ir::Type(ir::Type::Int8), seenFlagPointer(), ir.constInt8(0), {});
   translator.getAggregation().initializeGroupRecord(codegen, state);
}

// The answer depends on the record's type alone, so declaring, initialising, merging and consuming
// agree on whether "mainResult" exists.
bool GroupByTranslator::SingleGroupResultMergingLogic::foldsInWorkers() const {
   return translator.getAggregation().getGroupRecordType().getSizeAndAlignment().size > 0;
}

void GroupByTranslator::SingleGroupResultMergingLogic::declareWorkerState(PipelineContext& pipelineContext) {
   if (!foldsInWorkers()) return;
   ir::SizeAndAlignment layout = translator.getAggregation().getGroupRecordType().getSizeAndAlignment();
   // The layout holds the alignment as an exponent of two: 3 stands for 1 << 3 = 8 bytes.
   mainResult = pipelineContext.getThreadStateLayout().declareObject("mainResult", static_cast<uint32_t>(layout.size), uint32_t{1} << layout.alignment);
}

void GroupByTranslator::SingleGroupResultMergingLogic::initializeWorkerState(PipelineContext& pipelineContext) {
   if (!foldsInWorkers()) return;
   // updateGroup folds into what the record already holds, so the initial values must be in place
   // before the worker's first tuple.
   translator.getAggregation().initializeGroupRecord(translator.getCodeGen(), pipelineContext.getStateFieldPtr(mainResult));
}

void GroupByTranslator::SingleGroupResultMergingLogic::mergeWorkerResults(PipelineContext& pipelineContext) {
   if (!foldsInWorkers()) return;
   WorkerStateLoop loop(pipelineContext);
   // Emitted once inside the loop over the worker states, with the query state's record as the
   // target. The seen flag needs no merging, since workers set it in the query state itself.
   translator.getAggregation().mergeGroupRecords(translator.getCodeGen(), translator.getQueryResources(), translator.getTransaction(), translator.getState(),
                                                 pipelineContext.getStateFieldPtr(mainResult));
   loop.close();
}

namespace {

// Every distinct value folds into the one record.
class FoldDistinct final : public HashTable::EnumerateCallback {
   public:
   FoldDistinct(GroupByTranslator& translator, uint32_t valueIndex) : translator(translator), valueIndex(valueIndex) {}
   void processEntry(CodeGen& codegen, std::vector<SqlValue>& stored, values::RawValue) override {
      // The value is the last column of a stored pair, behind any group keys.
      translator.getAggregation().updateDistinct(codegen, translator.getQueryResources(), translator.getState(), valueIndex, stored.back());
   }

   private:
   GroupByTranslator& translator;
   uint32_t valueIndex;
};

}

void GroupByTranslator::SingleGroupResultMergingLogic::mergeDistinctParallel(PipelineContext&, const HashTable& distinctTable, uint32_t valueIndex,
                                                                             ir::IRValue distinctState) {
   CodeGen& codegen = translator.getCodeGen();
   FoldDistinct fold(translator, valueIndex);
   // The partitions must be finished before the scan below walks them. The scan is serial because
   // all pairs meet in the same record, whereas with keys they spread over partitions of groups.
   distinctTable.emitFinishPartitions(codegen, distinctState, translator.getQueryStatePointer(), false, true);
   distinctTable.emitPartitionedSerialEnumerate(translator.getContext(), distinctState, fold, true);
}

ir::IRValue GroupByTranslator::SingleGroupResultMergingLogic::consumeTuple(ConsumerContext&, std::span<const SqlValue>,
                                                                           std::span<const AggregationTranslator::InputValue> values) {
   CodeGen& codegen = translator.getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const bool parallel = translator.getInputPipeline().isParallel();
   if (isRegular()) {
      if (parallel) {
         // Workers only ever store 1, and only while the flag still reads 0.
         const ir::Type byte(ir::Type::Int8);
         // Several workers may read 0 at once and each store 1, which leaves the same result.
         // Later tuples only read the byte, so the workers do not keep writing to shared memory.
         IfBuilder first(values::RawValue{&codegen, ir.isZero(ir.loadAtomic(byte, seenFlagPointer(), {}, "hasSeenInputTuple"))}, "FirstTuple");
         ir.storeAtomic(byte, seenFlagPointer(), ir.constInt8(1), {});
      } else {
         ir.store(ir::Type(ir::Type::Int8), seenFlagPointer(), ir.constInt8(1), {});
      }
   }
   // A parallel input with an empty record also takes the query state's record, as no "mainResult"
   // was declared for it; with no bytes in it, workers have nothing to collide on.
   ir::IRValue record = parallel && foldsInWorkers() ? translator.getInputPipeline().getActiveContext().getStateFieldPtr(mainResult) : translator.getState();
   translator.getAggregation().updateGroup(codegen, translator.getQueryResources(), translator.getTransaction(), record, values);
   // Without keys there is no group hash to hand back.
   return ir::IRValue::None;
}

// The keys are ignored: the record is known without a lookup.
void GroupByTranslator::SingleGroupResultMergingLogic::mergeDistinctValue(uint32_t valueIndex, std::vector<SqlValue>, const SqlValue& value) {
   translator.getAggregation().updateDistinct(translator.getCodeGen(), translator.getQueryResources(), translator.getState(), valueIndex,
                                              value);
}

void GroupByTranslator::SingleGroupResultMergingLogic::produceResult(PipelineContext& pipelineContext, const algebra::IUMapping* mapping) {
   pipelineContext.getCurrentPipeline().launchSerial(pipelineContext, [&](ConsumerContext& consumerContext, std::span<const ir::IRValue>) {
      CodeGen& codegen = translator.getCodeGen();
      ir::IRCodegen& ir = codegen.getIRBuilder();
      // With default behaviour the row is produced untested; after an empty input it is read from
      // the record as resetState() left it.
      if (!isRegular()) {
         translator.produceGroup(consumerContext, translator.getState(), {}, mapping);
         return;
      }
      // A regular aggregation of an empty input has no group.
      IfBuilder hasResult(values::RawValue{&codegen, ir.isNotZero(ir.load(ir::Type(ir::Type::Int8), seenFlagPointer(), {}, "hasSeenInputTuple"))},
                          "HasResult");
      translator.produceGroup(consumerContext, translator.getState(), {}, mapping);
   });
}

}
