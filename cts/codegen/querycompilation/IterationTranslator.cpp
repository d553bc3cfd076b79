// Recursive queries in memory: the seed and step pipelines storing into the Temps of the result, the duplicate check
// of UNION, the step end that appends a step's rows and arms the next step, and the scans of the increment and of
// the whole result.
#include "cts/codegen/querycompilation/IterationTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/Iteration.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/QueryRuntimeProxy.hpp"
#include "cts/codegen/proxy/TempProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/PipelineDriver.hpp"
#include "cts/codegen/querycompilation/ProfileTraceScope.hpp"
#include "cts/codegen/querycompilation/RerunSet.hpp"
#include "cts/codegen/querycompilation/SpoolingDecision.hpp"
#include "cts/codegen/querycompilation/SpoolingIterationTranslator.hpp"
#include "cts/codegen/querycompilation/TempTranslator.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/operator/HashTable.hpp"

namespace norda::codegen {

namespace {

using P = proxy::Temp;

values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

// The cast is unchecked: callers must pass an operator of kind Iteration.
const algebra::Iteration& iterationOf(const algebra::Operator& op) { return static_cast<const algebra::Iteration&>(op); }

// Every result column is a key with its own collation, so rows count as duplicates only if they
// agree in all columns. The collations must be parallel to the result IUs.
std::vector<HashTable::KeyColumn> keyColumnsOf(const algebra::Iteration& op) {
   std::vector<HashTable::KeyColumn> columns;
   for (size_t i = 0; i < op.getResultIUs().size(); ++i) columns.push_back({op.getResultIUs()[i]->getType(), op.getCollates()[i]});
   return columns;
}

// A row seen before is skipped.
class SeenBefore final : public HashTable::ProbeCallback {
   public:
   explicit SeenBefore(ir::BlockId skip) : skip(skip) {}
   // The branch leaves the path that consume goes on to fill with the store, so a duplicate is
   // neither stored nor counted.
   void processEntry(CodeGen& codegen, std::vector<SqlValue>&, values::RawValue) override { codegen.br(skip); }

   private:
   ir::BlockId skip;
};

// A row seen for the first time is remembered without payload.
class Remember final : public HashTable::InsertCallback {
   public:
   values::RawValue payloadSize(CodeGen& codegen) const override { return values::Int32::constant(codegen, 0); }
   void initializePayload(CodeGen&, values::RawValue) const override {}
};

// The scan of the rows the last step added, which drives a pipeline of the recursive input.
class IncrementScanTranslator final : public OperatorTranslator, public PipelineDriver {
   public:
   // Stored column i is bound to the increment's value i, so the operators above see this scan's
   // own IUs and not those of the iteration's result.
   IncrementScanTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs)
      : OperatorTranslator(op, context, pipeline, requiredIUs), source(sourceOf(op, context)) {
      const auto& increment = static_cast<const algebra::IterationIncrement&>(op);
      const auto& results = increment.getSource()->getResultIUs();
      for (size_t i = 0; i < results.size(); ++i) mapping.set(results[i].get(), increment.getValues()[i].get());
      pipeline.setDriver(*this, 0);
   }

   // This scan is the source of its pipeline and has no input that could push tuples into it.
   void consume(ConsumerContext&) override { RuntimeException::throwAssertionFailed("an increment scan received a tuple"); }
   void drivePipeline(PipelineContext& pipelineContext) override { source.produceIncrement(pipelineContext, mapping); }
   // The end of the seed pipeline writes the position this scan starts from.
   void declarePipelineDependencies() override { pipeline.addDependency(source.getSeedPipeline()); }
   // Iterations are compared by identity: where recursions are nested, a scan of another
   // iteration's increment answers false and leaves its pipeline out of the set.
   bool collectPipelinesForRerun(RerunSet& set, const algebra::Operator& changed) override {
      if (&changed != static_cast<const algebra::IterationIncrement&>(op).getSource()) return false;
      set.addPipeline(pipeline);
      return true;
   }

   private:
   // Static because it runs in the initialiser list, before the members exist. The cast goes to
   // the shared interface, so the scan works with the in-memory and the spooling translator alike.
   static IterationSource& sourceOf(const algebra::Operator& op, CompilationContext& context) {
      const algebra::Iteration* iteration = static_cast<const algebra::IterationIncrement&>(op).getSource();
      auto* translator = iteration ? dynamic_cast<IterationSource*>(context.lookupTranslator(*iteration)) : nullptr;
      if (!translator) RuntimeException::throwAssertionFailed("an increment scan outside the recursive input of its iteration");
      return *translator;
   }

   IterationSource& source;
   algebra::IUMapping mapping;
};

// The initialiser runs for its side effect, when the program starts; the value itself carries no
// information.
const bool registered = [] {
   // UNION ALL spools its steps under spooling operators; UNION's check of the rows seen before is in memory.
   TranslationMapping::registerTranslator(algebra::OperatorKind::Iteration,
                                          [](const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                             const algebra::IUSet& requiredIUs) -> std::unique_ptr<OperatorTranslator> {
                                             if (iterationOf(op).isUnionAll() && useSpoolingOperators())
                                                return std::make_unique<SpoolingIterationTranslator>(op, context, pipeline, requiredIUs);
                                             return std::make_unique<IterationTranslator>(op, context, pipeline, requiredIUs);
                                          });
   TranslationMapping::registerClass<IncrementScanTranslator>(algebra::OperatorKind::IterationIncrement);
   return true;
}();

}

// The translator's own state is the Temp with the whole result. The second Temp, target, takes the
// rows of the running seed or step, so a step can scan the result without meeting its own output.
// The member increment is a position in the result: where the rows of the last run begin. Both
// input pipelines feed this one translator.
IterationTranslator::IterationTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                         const algebra::IUSet& requiredIUs, int32_t consumerCount)
   : MaterializingOperatorTranslator(P::getType(), "temp", op, context, pipeline, 1, consumerCount), seedPipeline(context.createPipeline(0)),
     stepPipeline(context.createPipeline(0)) {
   seedPipeline.addTranslator(*this);
   stepPipeline.addTranslator(*this);
   QueryStateLayout& state = context.getQueryState();
   ir::SizeAndAlignment temp = P::getType().getSizeAndAlignment();
   // The type gives its alignment as a power of two: 3 stands for 8 bytes.
   target = state.declareObject("target", static_cast<uint32_t>(temp.size), uint32_t{1} << temp.alignment);
   increment = state.declareObject("increment", sizeof(norda::Temp::Position), alignof(norda::Temp::Position));
   // Only UNION has a check table; elsewhere the presence of checkLayout decides whether check
   // code is emitted.
   if (!iterationOf(op).isUnionAll()) {
      checkTable = state.declareObject("checkTable", sizeof(norda::HashTable), alignof(norda::HashTable));
      checkLayout.emplace(keyColumnsOf(iterationOf(op)));
   }
   if (isInConsumerPipeline()) consumerFinished(requiredIUs);
}

const algebra::Iteration& IterationTranslator::iteration() const { return iterationOf(op); }

// All result IUs are stored, whatever the consumers require. Until this has run, storage is empty
// and the result cannot be scanned.
void IterationTranslator::allConsumersRegistered() {
   translateIterationInputs(context, iteration(), seedPipeline, stepPipeline, stored, storage);
}

// The increment position is not set here: the end of the seed pipeline writes it before a step
// reads it.
void IterationTranslator::initializeQueryState(InitialState&) {
   CodeGen& codegen = getCodeGen();
   P::Cinit::call(raw(codegen, getState()), raw(codegen, getQueryResources()));
   P::Cinit::call(raw(codegen, getQueryStateEntry(target)), raw(codegen, getQueryResources()));
   if (checkLayout)
      checkLayout->emitInit(codegen, getQueryStateEntry(checkTable), getQueryResources());
   emitResetStoredRows(context);
}

void IterationTranslator::tearDownQueryState() {
   CodeGen& codegen = getCodeGen();
   if (checkLayout) checkLayout->emitDestroy(codegen, getQueryStateEntry(checkTable));
   P::Cdestroy::call(raw(codegen, getQueryStateEntry(target)));
   P::Cdestroy::call(raw(codegen, getState()));
}

// The table is cleared for the seed but not for a step, because a step must be checked against all
// earlier rows. With edges 1 to 2 and 2 to 1, seed 1 leads to 2, and the next step finds 1 already
// seen and adds nothing. Clearing the table at each step would keep such a cycle running for ever.
void IterationTranslator::preparePipeline(PipelineContext& pipelineContext) {
   if (checkLayout && &pipelineContext.getCurrentPipeline() == &seedPipeline)
      checkLayout->emitReset(getCodeGen(), getQueryStateEntry(checkTable));
}

void IterationTranslator::consume(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   // Seed and step rows both arrive here; the pipeline being generated decides which side's
   // expressions are evaluated.
   std::vector<SqlValue> values = evaluateIterationRow(context, consumerContext, iteration(), seedPipeline.isBeingGenerated(), stored);
   ir::BlockId skip = values::BasicBlock(codegen, "iterationSkip").getId();
   if (checkLayout) {
      SeenBefore seen(skip);
      Remember remember;
      // Lookup and insert are one operation, so duplicates within a single step are dropped as
      // well as those of earlier steps.
      checkLayout->emitLookupOrInsert(codegen, getQueryStateEntry(checkTable), values, &seen, &remember);
   }
   // The size is computed from the row's values at run time, and the row is then written into
   // exactly that room, so both calls must get the same values.
   const values::Int32 size = values::truncToInt32(raw(codegen, storage->emitSize(codegen, values)), "tupleSize");
   ir::IRValue row = P::CstoreInputTuple::call(raw(codegen, getQueryStateEntry(target)), size).value;
   storage->store(codegen, row, values);
   // Counted on the storing path only, so skipped duplicates do not use up the row bound.
   emitCountStoredRow(context);
   codegen.br(skip);
   codegen.setInsertBlock(skip);
}

// Closes a run in a fixed order: note the end of the result, append the new rows, then decide on
// another step. If the result holds 3 rows and a step stored 2, the position stays behind row 3
// and the next scan reads rows 4 and 5.
void IterationTranslator::endPipeline(PipelineContext& pipelineContext) {
   Pipeline& current = pipelineContext.getCurrentPipeline();
   if (&current != &seedPipeline && &current != &stepPipeline) return;
   CodeGen& codegen = getCodeGen();
   // Each round of the recursion passes here, so even one that would not end by itself can be
   // cancelled.
   proxy::QueryRuntime::CcheckForCancelation::call(raw(codegen, getQueryResources()));
   // The rows of this run begin where the result ends now.
   P::CgetEnd::call(raw(codegen, getState()), raw(codegen, getQueryStateEntry(increment)));
   // Merging before the position is taken would put it behind the new rows; each step would then
   // seem to have added nothing.
   P::Cmerge::call(raw(codegen, getQueryStateEntry(target)), raw(codegen, getState()));
   // After the seed there is no decision: the first step runs through its pipeline dependency,
   // even if the seed gave no rows.
   if (&current != &stepPipeline) return;
   const values::RawValue nothingAdded = P::CisEnd::call(raw(codegen, getState()), raw(codegen, getQueryStateEntry(increment)));
   // The select acts as a logical or: finished if the bound is reached, otherwise if nothing was
   // added. Without a bound the first operand is constantly false.
   const values::UInt1 finished(values::UInt1(raw(codegen, emitRowsReached(context))).select(values::UInt1::constant(codegen, true), nothingAdded));
   ir::BlockId again = values::BasicBlock(codegen, "iterationStep").getId();
   ir::BlockId done = values::BasicBlock(codegen, "iterationDone").getId();
   codegen.condBr(finished, done, again);
   codegen.setInsertBlock(again);
   emitNextStep(context, iteration(), stepPipeline);
   codegen.br(done);
   codegen.setInsertBlock(done);
}

void IterationTranslator::declarePipelineDependencies() {
   MaterializingOperatorTranslator::declarePipelineDependencies();
   // The first step reads the increment that the end of the seed pipeline sets up.
   stepPipeline.addDependency(seedPipeline);
}

void IterationTranslator::produceIncrement(PipelineContext& pipelineContext, const algebra::IUMapping& mapping) {
   CodeGen& codegen = getCodeGen();
   ProfileTraceScope trace(codegen, "increment scan");
   ir::IRValue position = getQueryStateEntry(increment);
   const values::Ptr<values::UInt8> chunk(&codegen, TempTranslator::loadPointerAt(codegen, position, proxy::TempPosition::chunkOffset, "incrementChunk"));
   const values::Int64 index = TempTranslator::bytesAt(codegen, position, proxy::TempPosition::indexOffset).asPtrTo<values::Int64>().load("incrementIndex");
   // A result that was empty before the last run starts at its first chunk.
   const values::RawValue first = raw(codegen, TempTranslator::loadPointerAt(codegen, getState(), P::firstChunkOffset, "firstChunk"));
   // A null chunk means that the position was taken while the result had no chunk yet, as at the
   // end of the seed. This is tested at run time because the same code serves later steps, whose
   // position lies inside the result.
   const values::UInt1 none = chunk.toInteger().eq(values::UInt64::constant(codegen, 0));
   const values::RawValue start = none.select(first, chunk);
   // The index belongs to the saved chunk, so both switch on the same test: a scan from the first
   // chunk begins at index 0.
   TempTranslator::launchScan(pipelineContext, *storage, stored, &mapping, start.value, none.select(values::Int64::constant(codegen, 0), index).value,
                              values::Int64::constant(codegen, 0).value);
}

void IterationTranslator::produceMaterializedResult(PipelineContext& pipelineContext, const algebra::IUMapping* mapping) {
   CodeGen& codegen = getCodeGen();
   ProfileTraceScope trace(codegen, "iteration scan");
   if (!storage) RuntimeException::throwAssertionFailed("an iteration was scanned before all its consumers reported");
   ir::IRValue first = TempTranslator::loadPointerAt(codegen, getState(), P::firstChunkOffset, "chunk");
   // The chunk count is loaded when the scan starts, since the number of steps and rows is known
   // only at run time.
   const values::Int64 chunkCount = TempTranslator::bytesAt(codegen, getState(), P::chunkCountOffset).asPtrTo<values::Int64>().load("chunkCount");
   TempTranslator::launchScan(pipelineContext, *storage, stored, mapping, first, values::Int64::constant(codegen, 0).value, chunkCount.value);
}

// The check table and the increment are left alone: the seed pipeline clears the one when it
// starts and rewrites the other when it ends.
void IterationTranslator::resetMaterializedResult() {
   CodeGen& codegen = getCodeGen();
   P::Creset::call(raw(codegen, getState()));
   P::Creset::call(raw(codegen, getQueryStateEntry(target)));
   emitResetStoredRows(context);
}

}
