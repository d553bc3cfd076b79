// The temporary result: storing the input tuples in compact rows of a run-time Temp, merging the workers' Temps,
// and the chunk-wise scan that replays the rows under each consumer's IUs.
#include "cts/codegen/querycompilation/TempTranslator.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/Operator.hpp"
#include "cts/algebra/operator/PassThroughOperators.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/proxy/TempProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/ProfileTraceScope.hpp"
#include "cts/codegen/querycompilation/SpoolingTempTranslator.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

using P = proxy::Temp;

// Above this many estimated rows the result is scanned in parallel.
constexpr double parallelScanRows = 100000.0;

// Spooled under spooling operators.
const bool registered = [] {
   // Both registrations run as a side effect of initialising this constant during static
   // initialisation.
   TranslationMapping::registerTranslator(algebra::OperatorKind::Temp,
                                          [](const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                             const algebra::IUSet& requiredIUs) -> std::unique_ptr<OperatorTranslator> {
                                             return createTempTranslator(op, context, pipeline, requiredIUs, 1);
                                          });
   TranslationMapping::registerSharedTranslator(algebra::OperatorKind::Temp,
                                                [](const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, int32_t consumerCount,
                                                   Pipeline*) -> std::unique_ptr<MaterializingOperatorTranslator> {
                                                   // A shared result starts with an empty IU set and
                                                   // only the number of its consumers; the layout waits
                                                   // for allConsumersRegistered.
                                                   return createTempTranslator(op, context, pipeline, algebra::IUSet(), consumerCount);
                                                });
   return true;
}();

values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }


// The comparison is strict: an estimate of exactly 100000 rows still gives 1.
uint8_t scanParallelism(const algebra::Operator& op) { return op.estimateOutputCardinality() > parallelScanRows ? Pipeline::parallelMode : 1; }

}

// The pointer is to UInt8, so the offset counts bytes whatever is stored there; callers cast the
// result to the type they load.
values::Ptr<values::UInt8> TempTranslator::bytesAt(CodeGen& codegen, ir::IRValue record, uint64_t offset) {
   return values::Ptr<values::UInt8>(&codegen, record).offsetBy(values::Int64::constant(codegen, static_cast<int64_t>(offset)));
}

ir::IRValue TempTranslator::loadPointerAt(CodeGen& codegen, ir::IRValue record, uint64_t offset, const char* name) {
   return values::Ptr<values::Ptr<values::UInt8>>(bytesAt(codegen, record, offset)).load(name).value;
}

// Neither the input's translator nor the row layout exists after construction, because the set of
// IUs to store is not settled until allConsumersRegistered. The translator keeps a reference to
// the input operator, so the operator tree must outlive it.
TempTranslator::TempTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs,
                               int32_t consumerCount)
   : UnaryMaterializingOperatorTranslator(P::getType(), "temp", op, context, pipeline, 1, scanParallelism(op), consumerCount), input(inputOf(op)) {
   if (isInConsumerPipeline()) consumerFinished(requiredIUs);
}

// Must run before any row is stored or scanned, as consume and produceMaterializedResult both use
// storage. It is meant to run once: layOut appends to stored, and a second pass would list the IUs
// twice.
void TempTranslator::allConsumersRegistered() {
   context.createOperatorTranslator(input, inputPipeline, requiredIUs);
   storage.emplace(layOut(requiredIUs, stored));
}

const algebra::Operator& TempTranslator::inputOf(const algebra::Operator& op) {
   if (op.getKind() != algebra::OperatorKind::Temp) return op;
   const auto& input = static_cast<const algebra::Temp&>(op).getInput();
   if (!input) RuntimeException::throwAssertionFailed("a temporary result without input");
   return *input;
}

// Expects stored to be empty on entry, so that entry i of stored is column i of the returned
// layout. storedValues and launchScan both rely on that pairing.
CompactStorage TempTranslator::layOut(const algebra::IUSet& ius, std::vector<const algebra::IU*>& stored) {
   std::vector<Type> types;
   for (const algebra::IU* iu : ius) {
      stored.push_back(iu);
      types.push_back(iu->getType());
   }
   return CompactStorage(types);
}

std::vector<SqlValue> TempTranslator::storedValues(ConsumerContext& consumerContext, const std::vector<const algebra::IU*>& stored) {
   ConsumerContext child = ConsumerContext::derive(consumerContext, false);
   std::vector<SqlValue> values;
   for (const algebra::IU* iu : stored) {
      const SqlValue* value = child.findIUValue(*iu);
      // Each stored IU needs a value here: skipping one would shift the later values into the
      // wrong columns.
      if (!value) RuntimeException::throwAssertionFailed("a stored IU of a temporary result has no value");
      values.push_back(*value);
   }
   return values;
}

void TempTranslator::initializeQueryState(InitialState&) {
   CodeGen& codegen = getCodeGen();
   P::Cinit::call(raw(codegen, getState()), raw(codegen, getQueryResources()));
}

void TempTranslator::tearDownQueryState() { P::Cdestroy::call(raw(getCodeGen(), getState())); }

// The thread state methods and endPipeline use this test to do nothing for the scanning pipelines,
// which read the shared Temp, and for a serial input, which writes straight into it.
bool TempTranslator::isParallelInput(const PipelineContext& pipelineContext) const {
   return &pipelineContext.getCurrentPipeline() == &inputPipeline && pipelineContext.isParallel();
}

void TempTranslator::declareThreadState(PipelineContext& pipelineContext) {
   if (!isParallelInput(pipelineContext)) return;
   ir::SizeAndAlignment layout = P::getType().getSizeAndAlignment();
   // The type reports its alignment as a power of two, while declareObject gets it in bytes: 3
   // becomes 1 << 3 = 8.
   workerTemp = pipelineContext.getThreadStateLayout().declareObject("temp", static_cast<uint32_t>(layout.size), uint32_t{1} << layout.alignment);
}

void TempTranslator::initializeThreadState(PipelineContext& pipelineContext) {
   if (!isParallelInput(pipelineContext)) return;
   CodeGen& codegen = getCodeGen();
   P::Cinit::call(raw(codegen, pipelineContext.getStateFieldPtr(workerTemp)), raw(codegen, getQueryResources()));
}

// Uses the same condition as initializeThreadState, so that exactly the worker Temps that were
// initialised are destroyed.
void TempTranslator::tearDownThreadState(PipelineContext& pipelineContext) {
   if (isParallelInput(pipelineContext)) P::Cdestroy::call(raw(getCodeGen(), pipelineContext.getStateFieldPtr(workerTemp)));
}

void TempTranslator::consume(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   std::vector<SqlValue> values = storedValues(consumerContext, stored);
   // The member id in workerTemp is valid only after declareThreadState has run for a parallel
   // input; a serial one uses the Temp in the query state.
   ir::IRValue target = inputPipeline.isParallel() ? inputPipeline.getActiveContext().getStateFieldPtr(workerTemp) : getState();
   // Rows vary in size with their values, so the size is computed per tuple at run time. The Temp
   // then hands out a row of that size, which store must fill from the same values.
   const values::Int32 size = values::truncToInt32(raw(codegen, storage->emitSize(codegen, values)), "tupleSize");
   ir::IRValue row = P::CstoreInputTuple::call(raw(codegen, target), size).value;
   storage->store(codegen, row, values);
}

// The scans read only the shared Temp, so rows left in worker Temps would be missing from the
// result. The run time gets the container of worker states, the offset of the Temp within one
// state and the size of a state to find each worker's Temp.
void TempTranslator::endPipeline(PipelineContext& pipelineContext) {
   if (!isParallelInput(pipelineContext)) return;
   CodeGen& codegen = getCodeGen();
   // A worker state's initialised flag lies just behind it.
   QueryStateLayout& workerState = pipelineContext.getThreadStateLayout();
   P::CmergeChunksMT::call(raw(codegen, getState()), raw(codegen, pipelineContext.getThreadStateContainer()),
                           values::UInt64::constant(codegen, workerState.getOffset(workerTemp)), values::UInt64::constant(codegen, workerState.getSize()));
}

void TempTranslator::produceMaterializedResult(PipelineContext& pipelineContext, const algebra::IUMapping* mapping) {
   CodeGen& codegen = getCodeGen();
   ProfileTraceScope trace(codegen, "temp scan");
   if (!storage) RuntimeException::throwAssertionFailed("a temporary result was scanned before all its consumers reported");
   ir::IRValue state = getState();
   // First chunk and chunk count are loaded by the generated code, after the input pipeline has
   // filled the Temp. The scan starts at row 0 of the first chunk.
   ir::IRValue first = loadPointerAt(codegen, state, P::firstChunkOffset, "chunk");
   const values::Int64 chunkCount = bytesAt(codegen, state, P::chunkCountOffset).asPtrTo<values::Int64>().load("chunkCount");
   launchScan(pipelineContext, *storage, stored, mapping, first, values::Int64::constant(codegen, 0).value, chunkCount.value);
}

// Hands the run time's enumeration to the pipeline's launcher, with the lambda generating the
// callback that scans one chunk. It uses no member state, so the layout and the stored IUs come
// from the caller and must be the ones the rows were written with.
void TempTranslator::launchScan(PipelineContext& pipelineContext, const CompactStorage& storage, const std::vector<const algebra::IU*>& stored,
                                const algebra::IUMapping* mapping, ir::IRValue first, ir::IRValue startIndex, ir::IRValue progress) {
   CodeGen& codegen = pipelineContext.getCompilationContext().getCodeGen();
   ir::IRFunction enumerate = P::Cenumerate::object().declare(codegen);
   pipelineContext.getCurrentPipeline().launchWorker(
      pipelineContext, enumerate, {raw(codegen, first), raw(codegen, startIndex), raw(codegen, progress)},
      [&](ConsumerContext& consumerContext, std::span<const ir::IRValue> parameters) {
         // Each worker gets a chunk and the position of its first row to scan.
         ir::IRValue chunk = parameters[0];
         const values::Int64 start(&codegen, parameters[1]);
         const values::Int64 count = bytesAt(codegen, chunk, P::chunkEntryCountOffset).asPtrTo<values::Int64>().load("count");
         // The entries lie in the chunk itself as an array of row pointers, so this takes their
         // address instead of loading a pointer.
         const ir::IRValue entries = bytesAt(codegen, chunk, P::chunkEntriesOffset).value;
         ir::BlockId entry = codegen.getCurrentBlock();
         ir::BlockId loop = values::BasicBlock(codegen, "ScanChunk").getId();
         ir::BlockId done = values::BasicBlock(codegen, "chunkDone").getId();
         // The loop tests at its end, so a chunk without rows to scan must be skipped here. Both
         // tests are for inequality, which requires start to be at most count: with start 1 and
         // count 3, rows 1 and 2 are scanned and the next position 3 ends the loop.
         codegen.condBr(start.neq(count), loop, done);
         codegen.setInsertBlock(loop);
         const values::Int64 pos(codegen.createPhi(values::Int64::irType(), 2, "pos"));
         codegen.setPhiIncoming(pos, 0, start, entry);
         ir::IRValue row = values::Ptr<values::Ptr<values::UInt8>>(&codegen, entries).offsetBy(values::RawValue{&codegen, pos.value}).load("row").value;
         {
            std::vector<SqlValue> values = storage.load(codegen, row);
            // A fresh context per generated loop body, holding the stored IUs under the names this
            // consumer knows: with a mapping the renamed IU is bound, otherwise the stored one.
            ConsumerContext output = ConsumerContext::derive(consumerContext, false);
            for (size_t i = 0; i < stored.size(); ++i) output.setIUValue(mapping ? *algebra::mapIU(*mapping, stored[i]) : *stored[i], values[i]);
            output.leaveOperator();
         }
         // The step to the next row is appended to the block the consumers leave open, so none of
         // them may end it.
         if (codegen.isBlockTerminated()) RuntimeException::throwAssertionFailed("the consumer of a temporary result ended its block");
         const values::Int64 next = pos.add(values::Int64::constant(codegen, 1), "nextPos");
         // The back edge comes from the current block, not from loop, because the consumers' code
         // may have added blocks of its own.
         codegen.setPhiIncoming(pos, 1, next, codegen.getCurrentBlock());
         codegen.condBr(next.neq(count), loop, done);
         codegen.setInsertBlock(done);
      },
      P::Cenumerate::getCallbackSignature());
}

// Touches the shared Temp alone; worker Temps are set up and destroyed with the thread state.
void TempTranslator::resetMaterializedResult() { P::Creset::call(raw(getCodeGen(), getState())); }

}
