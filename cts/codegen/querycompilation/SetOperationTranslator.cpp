// The in-memory set operations: storing the inputs' rows in the partitioned hash table with their counters, the
// generated merge and comparison functions, the run-time merges at the end of each input and the result scan.
#include "cts/codegen/querycompilation/SetOperationTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/operator/SetOperation.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/proxy/HashTableProxy.hpp"
#include "cts/codegen/comparison/KeyComparison.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/ProfileTraceScope.hpp"
#include "cts/codegen/querycompilation/SpoolingDecision.hpp"
#include "cts/codegen/querycompilation/SpoolingSetOperationTranslator.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/operator/HashTable.hpp"

namespace norda::codegen {

namespace {

using algebra::OperatorKind;

// A query compiled with spooling operators groups the rows in the spooling hash grouping instead.
const bool registered = [] {
   // One factory is registered for the five kinds while the process initialises its static
   // objects. UNION ALL is not in the list and so does not reach this translator.
   for (OperatorKind kind : {OperatorKind::Union, OperatorKind::Intersect, OperatorKind::IntersectAll, OperatorKind::Except, OperatorKind::ExceptAll})
      TranslationMapping::registerTranslator(kind, [](const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                      const algebra::IUSet& requiredIUs) -> std::unique_ptr<OperatorTranslator> {
         // The test sits inside the factory, so the choice between the two translators is made for
         // each operator as it is translated, not once at registration.
         if (useSpoolingOperators()) return SpoolingSetOperationTranslator::create(op, context, pipeline, requiredIUs);
         return std::make_unique<SetOperationTranslator>(op, context, pipeline, requiredIUs);
      });
   // The value only gives the constant something to be initialised with; the registration is the
   // side effect that matters.
   return true;
}();

// Above this many estimated result rows the output pipeline runs in parallel.
constexpr double parallelOutputRows = 100000.0;

// The cast is unchecked, so the operator passed in must be a set operation, as it is for the kinds
// registered above.
const algebra::SetOperation& setOperationOf(const algebra::Operator& op) { return static_cast<const algebra::SetOperation&>(op); }

// The comparison is strict: an estimate of exactly 100000 rows still yields 1. Only the output
// pipeline asks here; allConsumersRegistered() creates the input pipelines with mode 1 whatever
// the estimate.
uint8_t outputParallelism(const algebra::Operator& op) { return op.estimateOutputCardinality() > parallelOutputRows ? Pipeline::parallelMode : 1; }

// The count fixes the payload layout that the probe, insert, merge and scan code share. With 8
// bytes per counter, EXCEPT ALL has 8 bytes behind a row, INTERSECT ALL 16 and the other kinds
// none.
uint32_t counterCountOf(OperatorKind kind) {
   if (kind == OperatorKind::ExceptAll) return 1;
   if (kind == OperatorKind::IntersectAll) return 2;
   return 0;
}

}

// Builds one key description that fits the rows of all inputs, because they are stored in, and
// compared through, the same table layout. It starts from the output column's type and only ever
// widens it to nullable.
std::vector<HashTable::KeyColumn> SetOperationTranslator::columnsOf(const algebra::SetOperation& op) {
   std::vector<HashTable::KeyColumn> columns;
   for (size_t c = 0; c < op.getIUs().size(); ++c) {
      Type type = op.getIUs()[c]->getType();
      for (const auto& list : op.getValues()) {
         const Type& valueType = list[c]->getType();
         // Nullability is stripped from both sides before comparing, so a nullable and a
         // non-nullable integer column go together, while an integer against a text column throws.
         if (valueType.withNullable(false) != type.withNullable(false))
            RuntimeException::throwAssertionFailed("an input of a set operation has a column of another type");
         // One nullable input is enough to make the key nullable for all of them. The check above
         // still works for the next input, since it ignores nullability.
         if (valueType.isNullable()) type = type.withNullable(true);
      }
      columns.push_back({type, op.getCollates()[c]});
   }
   return columns;
}

namespace {

values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

// The payload is addressed as bytes so that the offset counts bytes: counter 0 starts at byte 0,
// counter 1 at byte 8. The index must be below the kind's counter count.
values::Ptr<values::Int64> counterAt(CodeGen& codegen, ir::IRValue payload, uint32_t index) {
   return values::Ptr<values::UInt8>(&codegen, payload).offsetBy(values::Int64::constant(codegen, 8 * index)).asPtrTo<values::Int64>();
}

values::Int64 loadCounter(CodeGen& codegen, ir::IRValue payload, uint32_t index) { return counterAt(codegen, payload, index).load("counter"); }

void storeCounter(CodeGen& codegen, ir::IRValue payload, uint32_t index, values::Int64 value) { counterAt(codegen, payload, index).store(value); }

// A row the input stored already: the ALL kinds count the copy, the others drop it.
class ProbeMain final : public HashTable::ProbeCallback {
   public:
   explicit ProbeMain(uint32_t counters) : counters(counters) {}
   void processEntry(CodeGen& codegen, std::vector<SqlValue>&, values::RawValue rest) override {
      // Only counter 0 changes here; the insertion already counted the first copy, so a third copy
      // raises it from 2 to 3.
      if (counters >= 1) storeCounter(codegen, rest.value, 0, loadCounter(codegen, rest.value, 0).add(values::Int64::constant(codegen, 1)));
      // Leaving through breakBlock at the first match ends the lookup, so the duplicate does not
      // become a second entry.
      codegen.br(breakBlock.getId());
   }

   private:
   uint32_t counters;
};

// The first copy of a row: one copy, none matched.
class InsertMain final : public HashTable::InsertCallback {
   public:
   explicit InsertMain(uint32_t counters) : counters(counters) {}
   // The size must agree with the offsets of counterAt(): two counters need 16 bytes, and a kind
   // without counters asks for 0.
   values::RawValue payloadSize(CodeGen& codegen) const override { return values::UInt32::constant(codegen, 8 * counters); }
   void initializePayload(CodeGen& codegen, values::RawValue rest) const override {
      ir::IRValue payload = rest.value;
      // The copy being inserted counts as 1 because ProbeMain sees only the later ones. A row
      // arriving three times is inserted with 1 and then raised to 2 and 3.
      if (counters >= 1) storeCounter(codegen, payload, 0, values::Int64::constant(codegen, 1));
      if (counters >= 2) storeCounter(codegen, payload, 1, values::Int64::constant(codegen, 0));
   }

   private:
   uint32_t counters;
};

// Copies of one row stored by several workers of an input, or flushed apart, become one entry with their copies added.
class ParallelMerge final : public HashTable::MergeCallback {
   public:
   explicit ParallelMerge(uint32_t counters) : counters(counters) {}
   void mergeEntries(CodeGen& codegen, std::vector<SqlValue>&, values::RawValue targetRest, values::RawValue sourceRest) override {
      ir::IRValue existing = targetRest.value;
      ir::IRValue incoming = sourceRest.value;
      // Without counters there is nothing to fold: the target entry already stands for the row,
      // and the source entry adds no information.
      if (counters == 0) return;
      // Entries with 2 and 3 copies become one with 5. Counter 1 is left out, as InsertMain sets
      // it to 0 and neither the probe nor this merge changes it.
      const values::Int64 added = loadCounter(codegen, incoming, 0);
      storeCounter(codegen, existing, 0, loadCounter(codegen, existing, 0).add(added));
   }

   private:
   uint32_t counters;
};

// Every entry of the result becomes its row, once or as many times as its count says.
class EnumMain final : public HashTable::EnumerateCallback {
   public:
   EnumMain(const SetOperationTranslator& translator, ConsumerContext& context, const algebra::IUMapping* mapping)
      : translator(translator), context(context), mapping(mapping) {}
   void processEntry(CodeGen& codegen, std::vector<SqlValue>& keys, values::RawValue rest) override {
      ir::IRValue payload = rest.value;
      ir::IRCodegen& ir = codegen.getIRBuilder();
      const auto& ius = translator.setOperation().getIUs();
      auto emitRow = [&] {
         ConsumerContext row = ConsumerContext::derive(context, translator.getCounterCount() > 0);
         for (size_t c = 0; c < ius.size(); ++c) {
            // With a mapping the row goes out under the mapped IUs instead of the operation's own.
            // The keys are matched by position, which holds because columnsOf() builds them in the
            // order of getIUs().
            const algebra::IU* iu = mapping ? algebra::mapIU(*mapping, ius[c].get()) : ius[c].get();
            row.setIUValue(*iu, keys[c]);
         }
         row.leaveOperator();
      };
      // A kind without counters keeps a row at most once, so no loop is generated around the
      // consumers' code.
      if (translator.getCounterCount() == 0) {
         emitRow();
         return;
      }
      ir::IRFunction function = ir.currentFunction();
      // Counter 0 is taken as the number of result rows for this entry, so by the time of the scan
      // it must hold the result count, not just the copies of the first input.
      const values::Int64 count = loadCounter(codegen, payload, 0);
      // The block is remembered before the branch below leaves it, since the loop's phi has to
      // name it as the predecessor that supplies the start value.
      ir::BlockId before = codegen.getCurrentBlock();
      ir::BlockId loop = values::BasicBlock::inFunction(codegen, "Matches", function).getId();
      ir::BlockId done = values::BasicBlock::inFunction(codegen, "MatchesDone", function).getId();
      // The loop tests its index only after emitting a row. Without this check an entry with count
      // 0 would emit one row and go on with index -1.
      codegen.condBr(count.isZero(), done, loop);
      codegen.setInsertBlock(loop);
      // The index counts down from the stored count: for 3 it takes the values 3, 2 and 1, and the
      // loop ends when the next value is 0.
      const values::Int64 index(codegen.createPhi(values::Int64::irType(), 2, "index"));
      codegen.setPhiIncoming(index, 0, count, before);
      // The consumers' code is generated once, within the loop body; the repetition happens when
      // the generated code runs.
      emitRow();
      // The consumers' code may already have ended the current block, in which case no back edge
      // can be added.
      if (!codegen.isBlockTerminated()) {
         const values::Int64 next = index.sub(values::Int64::constant(codegen, 1), "nextIndex");
         // The back edge starts at the current block rather than at "Matches", because the
         // consumers' code may have opened further blocks.
         codegen.setPhiIncoming(index, 1, next, codegen.getCurrentBlock());
         codegen.condBr(next.isZero(), done, loop);
      }
      codegen.setInsertBlock(done);
   }

   private:
   const SetOperationTranslator& translator;
   ConsumerContext& context;
   const algebra::IUMapping* mapping;
};

}

SetOperationTranslator::SetOperationTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                               const algebra::IUSet& requiredIUs, int32_t consumerCount)
   : MaterializingOperatorTranslator(proxy::HashTable::getType(), "setOp", op, context, pipeline, outputParallelism(op), consumerCount),
     counters(counterCountOf(op.getKind())), table(columnsOf(setOperationOf(op))) {
   // This stands in the body so that the base class, the counters and the table are complete
   // before the required IUs are reported.
   if (isInConsumerPipeline()) consumerFinished(requiredIUs);
}

SetOperationTranslator::~SetOperationTranslator() = default;

const algebra::SetOperation& SetOperationTranslator::setOperation() const { return setOperationOf(op); }

std::vector<Pipeline*> SetOperationTranslator::createInputPipelines(OperatorTranslator& sink, CompilationContext& context,
                                                                  const algebra::SetOperation& op, uint8_t parallelismMode) {
   std::vector<Pipeline*> inputs;
   for (size_t i = 0; i < op.getValues().size(); ++i) {
      Pipeline& input = context.createPipeline(parallelismMode);
      input.addTranslator(sink);
      inputs.push_back(&input);
      algebra::IUSet inputRequired;
      // Only the IUs that the input's value expressions read are requested, so the input is not
      // asked for columns the operation does not use.
      for (const auto& value : op.getValues()[i]) value->collectInputs(inputRequired);
      // Values, inputs and returned pipelines share the index i. The index that consume() and
      // endPipeline() look up later relies on this order.
      context.createOperatorTranslator(*op.getInputs()[i], input, inputRequired);
   }
   return inputs;
}

uint32_t SetOperationTranslator::inputBeingGenerated(const std::vector<Pipeline*>& inputPipelines) {
   // A consumer context does not say which input a tuple came from, so the pipeline now being
   // generated identifies it.
   for (uint32_t i = 0; i < inputPipelines.size(); ++i)
      if (inputPipelines[i]->isBeingGenerated()) return i;
   RuntimeException::throwAssertionFailed("a set operation consumed a tuple outside its input pipelines");
}

void SetOperationTranslator::allConsumersRegistered() {
   inputPipelines = createInputPipelines(*this, context, setOperation(), 1);
   // There is one slot per input so that declareThreadState() can assign by index. The 0 is a
   // placeholder, and the slots are read for parallel inputs only.
   parallelHashtables.assign(inputPipelines.size(), 0);
}

uint32_t SetOperationTranslator::inputOf(const PipelineContext& pipelineContext) const {
   for (uint32_t i = 0; i < inputPipelines.size(); ++i)
      if (inputPipelines[i] == &pipelineContext.getCurrentPipeline()) return i;
   RuntimeException::throwAssertionFailed("a set operation was asked for a pipeline that is not its input's");
}

bool SetOperationTranslator::isParallelInput(const PipelineContext& pipelineContext) const {
   // The output pipeline is ruled out first: it may run in parallel too, but its workers have no
   // tables of their own, and inputOf() would throw for it.
   return &pipelineContext.getCurrentPipeline() != &pipeline && pipelineContext.isParallel();
}

void SetOperationTranslator::declareFunctions() {
   // UNION ends its inputs without a run-time merge of the kind, so it needs no row comparison.
   // The undeclared comparator is what defineFunctions() tests for.
   if (getOperator().getKind() == OperatorKind::Union) return;
   const ir::Type pointer(ir::Type::Ptr);
   const FunctionArgument parameters[] = {{pointer, "leftTuple"}, {pointer, "rightTuple"}, {pointer, "leftPayload"}, {pointer, "rightPayload"}};
   comparator.declare(*getCodeGen().getContainer(), "comparator", values::Int32::irType(), parameters);
}

void SetOperationTranslator::defineFunctions() {
   // Generates the function that folds a range of partitions into a target table. ParallelMerge
   // decides what happens when both sides hold the same row.
   merger = definePartitionMerge(context, "merger", [&](ir::IRValue target, ir::IRValue partitions, ir::IRValue from, ir::IRValue to) {
      ParallelMerge merge(counters);
      table.emitMergeRange(getCodeGen(), target, partitions, from, to, merge);
   });
   if (comparator.id == ir::IRFunction::None) return;
   CodeGen& codegen = getCodeGen();
   values::RawValue leftTuple, rightTuple, leftPayload, rightPayload;
   const FunctionHelper::ParameterBinding bindings[] = {{&leftTuple}, {&rightTuple}, {&leftPayload}, {&rightPayload}};
   FunctionHelper function(codegen, comparator, bindings);
   // The keys are loaded for the comparison and are needed before it as well, since
   // payloadBehindKeys() takes them to find where each row's counters begin.
   std::vector<SqlValue> left = table.loadKeysAt(codegen, leftTuple.value);
   std::vector<SqlValue> right = table.loadKeysAt(codegen, rightTuple.value);
   // The run-time merges read and update the counters behind the two rows.
   if (counters > 0) {
      // Both payload pointers are stored before the comparison, so the caller gets them for
      // unequal rows too. For kinds without counters the two parameters are left unwritten.
      values::Ptr<values::Ptr<values::UInt8>>(leftPayload).store(values::Ptr<values::UInt8>(&codegen, table.payloadBehindKeys(codegen, leftTuple.value, left)));
      values::Ptr<values::Ptr<values::UInt8>>(rightPayload).store(values::Ptr<values::UInt8>(&codegen, table.payloadBehindKeys(codegen, rightTuple.value, right)));
   }
   // The collations come from the table's own key columns, so two rows are compared here under the
   // same collations that the table was given.
   std::vector<const Collator*> collators;
   for (const HashTable::KeyColumn& key : table.getKeys()) collators.push_back(key.collation);
   values::BasicBlock differ = values::BasicBlock::inFunction(codegen, "differ", comparator.id);
   // Generation goes on in the current block when all columns match and branches to "differ"
   // otherwise. The result is 0 for equal and 1 for different rows; it tells nothing about their
   // order.
   emitKeysEqual(codegen, left, right, collators, differ.getId());
   codegen.ret(values::Int32::constant(codegen, 0));
   // The equal path has just returned, so nothing falls through into this block; it is reached
   // only by the branches of the key comparison.
   codegen.setInsertBlockNoLink(differ.getId());
   codegen.ret(values::Int32::constant(codegen, 1));
   function.finish();
}

void SetOperationTranslator::initializeQueryState(InitialState&) {
   CodeGen& codegen = getCodeGen();
   // This is the shared table in the query state. Serial inputs store into it directly, and the
   // rows of parallel workers are gathered into it by endPipeline().
   table.emitInit(codegen, getState(), getQueryResources());
}

void SetOperationTranslator::tearDownQueryState() { table.emitDestroy(getCodeGen(), getState()); }

void SetOperationTranslator::preparePipeline(PipelineContext& pipelineContext) {
   // Only the first input resets the table; doing so for a later one would drop what the earlier
   // inputs stored. The emptiness check comes first because front() needs an element.
   if (!inputPipelines.empty() && &pipelineContext.getCurrentPipeline() == inputPipelines.front())
      table.emitReset(getCodeGen(), getState());
}

void SetOperationTranslator::declareThreadState(PipelineContext& pipelineContext) {
   // A serial input stores straight into the query state's table and needs no member in the thread
   // state.
   if (!isParallelInput(pipelineContext)) return;
   parallelHashtables[inputOf(pipelineContext)] =
      pipelineContext.getThreadStateLayout().declareObject("parallelHashtable", sizeof(norda::HashTable), alignof(norda::HashTable));
}

void SetOperationTranslator::initializeThreadState(PipelineContext& pipelineContext) {
   if (!isParallelInput(pipelineContext)) return;
   CodeGen& codegen = getCodeGen();
   ir::IRValue worker = pipelineContext.getStateFieldPtr(parallelHashtables[inputOf(pipelineContext)]);
   table.emitInitMT(codegen, worker, getQueryResources());
   // The reset in preparePipeline() covers only the shared table, so each worker's table is made
   // ready here, after its initialisation.
   table.emitReset(codegen, worker);
}

void SetOperationTranslator::tearDownThreadState(PipelineContext& pipelineContext) {
   // The condition matches that of initializeThreadState(), so exactly the tables that were set up
   // for workers are destroyed.
   if (!isParallelInput(pipelineContext)) return;
   table.emitDestroy(getCodeGen(), pipelineContext.getStateFieldPtr(parallelHashtables[inputOf(pipelineContext)]));
}

void SetOperationTranslator::consume(ConsumerContext& consumerContext) {
   uint32_t input = inputBeingGenerated(inputPipelines);
   ConsumerContext child = ConsumerContext::derive(consumerContext, false);
   std::vector<SqlValue> row;
   // The whole row is the key, so the values must come in the column order that columnsOf() gave
   // the table.
   for (const auto& value : setOperation().getValues()[input]) row.push_back(evaluateExpression(context, child, *value));
   ProbeMain probe(counters);
   InsertMain insert(counters);
   Pipeline& inputPipeline = *inputPipelines[input];
   // New rows go into the partition lists, where the end of the input finds them whoever stored them.
   if (inputPipeline.isParallel())
      table.emitLookupOrInsert(getCodeGen(), inputPipeline.getActiveContext().getStateFieldPtr(parallelHashtables[input]), row, &probe, &insert, true);
   else
      table.emitLookupOrInsert(getCodeGen(), getState(), row, &probe, &insert, true);
}

void SetOperationTranslator::endPipeline(PipelineContext& pipelineContext) {
   // The output pipeline gathers nothing, and inputOf() below would throw for it.
   if (&pipelineContext.getCurrentPipeline() == &pipeline) return;
   uint32_t input = inputOf(pipelineContext);
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   bool parallel = pipelineContext.isParallel();
   QueryStateLayout& workerState = pipelineContext.getThreadStateLayout();
   // A worker state's initialised flag lies just behind it; without workers' tables the table flushes its own rows.
   ir::IRValue container = parallel ? pipelineContext.getThreadStateContainer() : values::Ptr<values::UInt8>::null(codegen).value;
   ir::IRValue offset = values::UInt64::constant(codegen, parallel ? workerState.getOffset(parallelHashtables[input]) : 0).value;
   ir::IRValue flag = values::UInt64::constant(codegen, parallel ? workerState.getSize() : 0).value;
   values::RawValue state = raw(codegen, getState());
   // Gathering the rows has to come before the steps below, as both the build and the merges of
   // the kinds work on the partitions it fills.
   table.emitExchangePartitions(codegen, state.value, container, offset, flag, ir.functionRef(merger));
   OperatorKind kind = getOperator().getKind();
   // The rows of all UNION inputs simply gather in the same partitions. A row found in two inputs
   // is folded by "merger" when the scan builds the partition tables.
   if (kind == OperatorKind::Union) return;
   // The first input has nothing to be merged with yet, so its partitions only become tables. For
   // three inputs A, B and C, A is finished here, and B and C each go through the merge below.
   if (input == 0) {
      table.emitFinishPartitions(codegen, state.value, getQueryStatePointer(), false, parallel);
      return;
   }
   values::RawValue inParallel = values::UInt1::constant(codegen, parallel);
   values::RawValue compare = comparator.getAddress(codegen);
   // The kind is known at compile time, so the generated code contains one merge call and no
   // switch. UNION has already returned above.
   switch (kind) {
      case OperatorKind::Intersect: proxy::HashTable::CmergeIntersect::call(state, compare, inParallel); break;
      case OperatorKind::IntersectAll: proxy::HashTable::CmergeIntersectAll::call(state, compare, inParallel); break;
      case OperatorKind::Except: proxy::HashTable::CmergeExcept::call(state, compare, inParallel); break;
      case OperatorKind::ExceptAll: proxy::HashTable::CmergeExceptAll::call(state, compare, inParallel); break;
      default: RuntimeException::throwAssertionFailed("a set operation of an unknown kind");
   }
}

void SetOperationTranslator::declarePipelineDependencies() {
   // The base class's dependencies are kept and the chain between the inputs is added: with three
   // inputs the second waits for the first and the third for the second.
   MaterializingOperatorTranslator::declarePipelineDependencies();
   // Every input stores into the one table, and each merge needs the partitions the inputs before it left.
   for (size_t i = 1; i < inputPipelines.size(); ++i) inputPipelines[i]->addDependency(*inputPipelines[i - 1]);
}

void SetOperationTranslator::produceMaterializedResult(PipelineContext& pipelineContext, const algebra::IUMapping* mapping) {
   CodeGen& codegen = getCodeGen();
   ProfileTraceScope trace(codegen, "set operation result scan");
   // The scan builds the partition tables that no merge built (UNION's) through "merger".
   HashTable::ScanDriver scan = HashTable::getPartitionedScanDriver(codegen, getState());
   // The callback generates the body of the worker function whose signature the scan driver
   // supplies, and the driver's function calls it with the three morsel parameters read below.
   pipeline.launchWorker(
      pipelineContext, scan.function, scan.arguments,
      [&](ConsumerContext& consumerContext, std::span<const ir::IRValue> parameters) {
         // The rows are produced into the worker's own consumer context, not one that belongs to
         // the pipeline outside the worker function.
         EnumMain produce(*this, consumerContext, mapping);
         table.emitEnumerateMorsel(codegen, parameters[0], parameters[1], parameters[2], produce);
      },
      scan.signature);
}

// Only the memory of the table is released; the table itself stays in the query state until
// tearDownQueryState() destroys it.
void SetOperationTranslator::resetMaterializedResult() { table.emitReleaseMem(getCodeGen(), getState()); }

}
