// The code of the cursor operators: the filling of a cursor with the compact rows of its query's values, passing
// the rows a limited fetch returns at once to the operator above (or every row where the execution names no
// cursor), and the serial walk over the chunks of a cursor's row index between the rows a FETCH passes.
#include "cts/algebra/operator/CursorOperators.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/codegen/layout/CompactStorage.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/proxy/CursorProxy.hpp"
#include "cts/codegen/proxy/LimitProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/DebugValuePrinting.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/InitialState.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/PipelineDriver.hpp"
#include "cts/codegen/querycompilation/ProfileTraceScope.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "cts/codegen/querycompilation/WorkerStateLoop.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

#include <limits>
#include <vector>

namespace norda::codegen {

namespace {

// Generates code for both sides of a cursor: one translator fills it, the other reads it back. The
// filling side decides per execution, from tags of the execution input, whether a row goes to the
// operator above, into the cursor, or first one and later the other; this choice lives in the
// query state that all workers share, while each worker collects its rows in its own thread state.
// At the end of the pipeline the workers' collectors are finalized before the cursor is marked as
// materialized. The reading side moves the cursor once, turns the returned row range into chunk
// numbers and positions, and loads the rows with a compact layout like the one that stored them.
values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

// The trace line of the label and the 64-bit integers at the level.
void traceIntegers(CodeGen& codegen, uint32_t level, const char* label, std::initializer_list<ir::IRValue> integers) {
   // The trace printer takes typed SQL values, so each raw integer is wrapped as a BigInt first.
   std::vector<SqlValue> values;
   for (ir::IRValue integer : integers) values.push_back(SqlValue{raw(codegen, integer), {}, Type(TypeTag::BigInt, false)});
   emitTraceLine(codegen, level, label, values);
}

// The order of the values is kept: the storage layout built from these types addresses value i by
// its position, and consume evaluates the values in this same order.
std::vector<Type> typesOf(const std::vector<std::unique_ptr<algebra::Expression>>& values) {
   std::vector<Type> types;
   for (const auto& value : values) types.push_back(value->getType());
   return types;
}

// The execution input's value under a cursor tag.
ir::IRValue loadTag(CodeGen& codegen, InitialState& state, uint32_t tag) {
   // The tag is a constant in the generated code, but the value is read when that code runs, so
   // the same code can serve executions with different limits, directions and cursors.
   return proxy::ExecutionInputInfo::CloadUInt64::call(raw(codegen, state.getExecutionInfo()),
                                                       raw(codegen, codegen.getIRBuilder().constInt32(static_cast<int32_t>(tag))))
      .value;
}

// The cursor the execution input names by its id and cookie tags.
ir::IRValue loadCursor(CodeGen& codegen, InitialState& state) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // Tag values arrive as 64-bit integers; the id and the cookie are cut to their low 32 bits for
   // the lookup, which takes both.
   ir::IRValue id = ir.trunc(loadTag(codegen, state, Cursor::CursorIdTag), ir::Type::Int32, "cursorId");
   ir::IRValue cookie = ir.trunc(loadTag(codegen, state, Cursor::CursorCookieTag), ir::Type::Int32, "cursorCookie");
   return proxy::Cursor::CgetCursor::call(raw(codegen, id), raw(codegen, cookie)).value;
}

// What the filling query does with a row.
enum FillMode : int8_t {
   // Also the mode of an execution that names no cursor. The enumerators are stored in the Int8
   // member "mode" and compared there by generated code, so they have to fit into 8 bits.
   passEveryRow = 0,
   // Not a final mode: the first row that finds the limit used up switches the query to
   // storeEveryRow.
   passWhileTheFetchLimitAllows = 1,
   // Set from the start for a limit of 0, or reached later from passWhileTheFetchLimitAllows;
   // consume never leaves it again.
   storeEveryRow = 2,
};

// Sits in the pipeline of its input and keeps no rows in generated structures of its own: a row is
// either handed on within the same pipeline or copied into the worker's norda::CursorCreate
// object.
class CursorCreateTranslator final : public OperatorTranslator {
   public:
   // The layout is initialized through create(), which reads the operator held by the base class,
   // so the base has to be constructed first.
   CursorCreateTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs)
      : OperatorTranslator(op, context, pipeline, requiredIUs), storage(typesOf(create().getValues())) {
      // The pipeline runs as its input does: an ordered input (a sort's output) is delivered on one
      // thread, so the cursor's rows keep its order; the workers of an unordered one store theirs as
      // they come.
      algebra::IUSet inputs;
      // The input is asked for just the columns that the stored value expressions read.
      for (const auto& value : create().getValues()) inputs.insertAll(value->collectInputs());
      context.createOperatorTranslator(*create().getInput(), pipeline, inputs);
      QueryStateLayout& state = context.getQueryState();
      // These four members are in the query state, not in the thread state, because the mode, the
      // remaining count, its lock and the cursor concern all workers together.
      modeMember = state.declareMember("mode", ir::Type::Int8);
      remainingMember = state.declareMember("remainingGlobalFetchLimit", ir::Type::Int64);
      spinlockMember = state.declareMember("spinlock", ir::Type::Int8);
      cursorMember = state.declareMember("cursor", ir::Type::Ptr);
   }

   // A fetch limit of 0 (DECLARE) stores every row; one of 2^63 - 1 or more passes every row and leaves the
   // cursor with none; any other passes that many rows and stores the rest.
   void initializeQueryState(InitialState& state) override {
      CodeGen& codegen = getCodeGen();
      ir::IRCodegen& ir = codegen.getIRBuilder();
      const QueryStateLayout& layout = context.getQueryState();
      ir::IRValue queryState = getQueryStatePointer();
      // All members get defaults before the branch, so the path without a cursor leaves none of
      // them unset: every row passes and the cursor is null, which endPipeline tests for.
      layout.emitStore(values::RawValue{&codegen, queryState}, modeMember, values::UInt8::constant(codegen, passEveryRow));
      layout.emitStore(values::RawValue{&codegen, queryState}, cursorMember, values::Ptr<values::UInt8>::null(codegen));
      layout.emitStore(values::RawValue{&codegen, queryState}, spinlockMember, values::UInt8::constant(codegen, 0));
      layout.emitStore(values::RawValue{&codegen, queryState}, remainingMember, values::Int64::constant(codegen, 0));
      // Only the id tag is tested for presence; the limit and the cookie are read inside the
      // branch, so an execution that names a cursor has to supply them as well.
      ir::IRValue named = proxy::ExecutionInputInfo::Ccontains::call(raw(codegen, state.getExecutionInfo()),
                                                                     raw(codegen, ir.constInt32(static_cast<int32_t>(Cursor::CursorIdTag))))
                             .value;
      ir::IRFunction function = ir.currentFunction();
      ir::BlockId withCursor = values::BasicBlock::inFunction(codegen, "cursorNamed", function).getId();
      ir::BlockId done = values::BasicBlock::inFunction(codegen, "cursorStateDone", function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, named}), withCursor, done);
      codegen.setInsertBlock(withCursor);
      ir::IRValue limit = loadTag(codegen, state, Cursor::FetchLimitTag);
      // Stored whatever the mode turns out to be, but read only while the mode is
      // passWhileTheFetchLimitAllows.
      layout.emitStore(values::RawValue{&codegen, queryState}, remainingMember, values::RawValue{&codegen, limit});
      // The comparison is unsigned, so a limit with the top bit set, such as the bit pattern of
      // -1, counts as unlimited rather than as less than zero.
      ir::IRValue unlimited = ir.uge(limit, ir.constInt64(std::numeric_limits<int64_t>::max()));
      // Zero is tested first. A limit of 0 gives storeEveryRow, 5 gives
      // passWhileTheFetchLimitAllows with 5 rows remaining, and 2^63 - 1 gives passEveryRow.
      ir::IRValue mode = ir.select(ir.eq(limit, ir.constInt64(0)), ir.constInt8(storeEveryRow),
                                   ir.select(unlimited, ir.constInt8(passEveryRow), ir.constInt8(passWhileTheFetchLimitAllows)));
      layout.emitStore(values::RawValue{&codegen, queryState}, modeMember, values::RawValue{&codegen, mode});
      layout.emitStore(values::RawValue{&codegen, queryState}, cursorMember, values::RawValue{&codegen, loadCursor(codegen, state)});
      codegen.br(done);
      codegen.setInsertBlock(done);
   }

   void declareThreadState(PipelineContext& pipelineContext) override {
      // The hooks for thread state and pipeline end act only for the pipeline this operator
      // belongs to; for another one the members below would not exist in its state.
      if (&pipelineContext.getCurrentPipeline() != &pipeline) return;
      QueryStateLayout& layout = pipelineContext.getThreadStateLayout();
      // Reserves raw memory with the size and alignment of the runtime class in each worker's
      // state. Nothing is constructed here, hence the explicit Cinit and Cdestroy calls.
      createMember = layout.declareObject("cursorcreate", sizeof(norda::CursorCreate), alignof(norda::CursorCreate));
      // A serial pipeline counts down the query state member directly and has no local limit. The
      // member id then stays 0 and must not be used, so each use is guarded by a test for a
      // parallel pipeline.
      if (pipelineContext.isParallel()) localLimitMember = layout.declareMember("localLimit", ir::Type::Int64);
   }

   void initializeThreadState(PipelineContext& pipelineContext) override {
      if (&pipelineContext.getCurrentPipeline() != &pipeline) return;
      CodeGen& codegen = getCodeGen();
      ir::IRCodegen& ir = codegen.getIRBuilder();
      // Null when the execution names no cursor; the collector is initialized all the same, so
      // that finalize and destroy need no case distinction in the generated code.
      ir::IRValue cursor = context.getQueryState().emitLoad(values::RawValue{&codegen, getQueryStatePointer()}, cursorMember).value;
      proxy::CursorCreate::Cinit::call(raw(codegen, pipelineContext.getStateFieldPtr(createMember)), raw(codegen, cursor));
      // A worker starts with a local limit of zero; the full limit is in the shared member at that
      // point.
      if (pipelineContext.isParallel()) ir.store(ir::Type(ir::Type::Int64), pipelineContext.getStateFieldPtr(localLimitMember), ir.constInt64(0), {});
   }

   void tearDownThreadState(PipelineContext& pipelineContext) override {
      if (&pipelineContext.getCurrentPipeline() != &pipeline) return;
      // Counterpart of the Cinit call in initializeThreadState, emitted under the same pipeline
      // test so that the two stay paired.
      proxy::CursorCreate::Cdestroy::call(raw(getCodeGen(), pipelineContext.getStateFieldPtr(createMember)));
   }

   // The filling query is the root of its plan and runs once per execution; no recursive step arms it again.
   void prepareRerun(Pipeline&) override { RuntimeException::throwAssertionFailed("a cursor's filling query was armed to run again"); }

   // Every worker's last rows go to the cursor, which is complete then.
   void endPipeline(PipelineContext& pipelineContext) override {
      if (&pipelineContext.getCurrentPipeline() != &pipeline) return;
      CodeGen& codegen = getCodeGen();
      ir::IRCodegen& ir = codegen.getIRBuilder();
      {
         // Between the construction of the loop and its close, getStateFieldPtr addresses the
         // state of the worker being visited, so the finalize call has to be emitted inside this
         // span.
         WorkerStateLoop loop(pipelineContext);
         proxy::CursorCreate::Cfinalize::call(raw(codegen, pipelineContext.getStateFieldPtr(createMember)));
         loop.close();
      }
      ir::IRValue cursor = context.getQueryState().emitLoad(values::RawValue{&codegen, getQueryStatePointer()}, cursorMember).value;
      ir::IRFunction function = ir.currentFunction();
      ir::BlockId mark = values::BasicBlock::inFunction(codegen, "cursorMaterialized", function).getId();
      ir::BlockId done = values::BasicBlock::inFunction(codegen, "cursorEndDone", function).getId();
      // Without a named cursor the pointer is null and there is nothing to mark. The mark follows
      // the worker loop because a cursor is complete only after the last collector has been
      // finalized.
      codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.isZero(ir.ptr2int(cursor))}), done, mark);
      codegen.setInsertBlock(mark);
      proxy::Cursor::CsetMaterialized::call(raw(codegen, cursor));
      codegen.br(done);
      codegen.setInsertBlock(done);
   }

   // Emits a three-way decision per row. passEveryRow goes straight to the fetch block,
   // storeEveryRow to the materialize block, and the limited mode asks the limit and goes to one
   // of the two. Both meet again in the done block, where the code of the input continues.
   void consume(ConsumerContext& consumerContext) override {
      CodeGen& codegen = getCodeGen();
      ir::IRCodegen& ir = codegen.getIRBuilder();
      const QueryStateLayout& state = context.getQueryState();
      ir::IRValue queryState = getQueryStatePointer();
      ir::IRFunction function = ir.currentFunction();
      ir::BlockId materialize = values::BasicBlock::inFunction(codegen, "materializeCursor", function).getId();
      ir::BlockId fetch = values::BasicBlock::inFunction(codegen, "fetchCursor", function).getId();
      ir::BlockId limited = values::BasicBlock::inFunction(codegen, "fetchLimited", function).getId();
      ir::BlockId notPassing = values::BasicBlock::inFunction(codegen, "fetchNotEveryRow", function).getId();
      // Loaded anew for each row, since an earlier row, possibly on another worker, may have
      // switched the mode.
      ir::IRValue mode = state.emitLoad(values::RawValue{&codegen, queryState}, modeMember).value;
      codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.eq(mode, ir.constInt8(passEveryRow))}), fetch, notPassing);
      codegen.setInsertBlock(notPassing);
      codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.eq(mode, ir.constInt8(storeEveryRow))}), materialize, limited);
      codegen.setInsertBlock(limited);
      ir::IRValue fetched;
      if (pipeline.isParallel()) {
         PipelineContext& pipelineContext = pipeline.getActiveContext();
         QueryStateLayout& workerState = pipelineContext.getThreadStateLayout();
         // Workers share one limit, so the call gets the worker's local limit, the shared count
         // and its lock. The state container, the field offset and the state size describe where
         // the same field lies in the workers' states.
         fetched = proxy::Limit::CreduceLimit::call(raw(codegen, pipelineContext.getStateFieldPtr(localLimitMember)),
                                                    state.emitMemberPointer(values::RawValue{&codegen, queryState}, remainingMember).getRawValue(),
                                                    state.emitMemberPointer(values::RawValue{&codegen, queryState}, spinlockMember).getRawValue(),
                                                    raw(codegen, pipelineContext.getThreadStateContainer()),
                                                    raw(codegen, ir.constInt64(workerState.getOffset(localLimitMember))),
                                                    raw(codegen, ir.constInt64(workerState.getSize())))
                      .value;
      } else {
         ir::IRValue remaining = state.emitLoad(values::RawValue{&codegen, queryState}, remainingMember).value;
         // With a limit of 2, the first row sees 2 and leaves 1, the second sees 1 and leaves 0,
         // and the third sees 0 and is not fetched.
         fetched = ir.ugt(remaining, ir.constInt64(0), "fetchLeft");
         // The select keeps the count at 0 once it is used up. A plain subtraction would wrap to
         // the largest unsigned value, which the test above would take for rows left.
         state.emitStore(values::RawValue{&codegen, queryState}, remainingMember, values::RawValue{&codegen, ir.select(fetched, ir.sub(remaining, ir.constInt64(1)), remaining)});
      }
      ir::BlockId exhausted = values::BasicBlock::inFunction(codegen, "fetchLimitExhausted", function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, fetched}), fetch, exhausted);
      codegen.setInsertBlock(exhausted);
      // Spares later rows the limit test. The current row is not lost: it falls through to the
      // materialize block and becomes the first one this worker stores after the switch.
      state.emitStore(values::RawValue{&codegen, queryState}, modeMember, values::UInt8::constant(codegen, storeEveryRow));
      codegen.br(materialize);
      ir::BlockId done = values::BasicBlock::inFunction(codegen, "cursorCreateDone", function).getId();

      codegen.setInsertBlock(materialize);
      {
         // The materialize and fetch blocks do not dominate each other, so a value computed in one
         // must not be used in the other; each branch therefore works on a context derived for
         // itself.
         ConsumerContext stored = ConsumerContext::derive(consumerContext, true);
         std::vector<SqlValue> values;
         for (const auto& value : create().getValues()) values.push_back(evaluateExpression(context, stored, *value));
         // The size depends on the values of the row, so they are all evaluated before space is
         // requested. The runtime returns the address of that space, and the layout then writes
         // the row there.
         ir::IRValue size = ir.trunc(storage.emitSize(codegen, values), ir::Type::Int32, "tupleSize");
         PipelineContext& pipelineContext = pipeline.getActiveContext();
         ir::IRValue row =
            proxy::CursorCreate::CstoreInputTuple::call(raw(codegen, pipelineContext.getStateFieldPtr(createMember)), raw(codegen, size)).value;
         storage.store(codegen, row, values);
      }
      // Branches only if the block is still open, as evaluating the values may already have ended
      // it.
      codegen.brIfOpen(done);
      codegen.setInsertBlock(fetch);
      {
         ConsumerContext passed = ConsumerContext::derive(consumerContext, true);
         // Emits the code of the operators above into the fetch block. They may end the block
         // themselves, which is why the branch that follows is conditional too.
         passed.leaveOperator();
      }
      codegen.brIfOpen(done);
      codegen.setInsertBlock(done);
   }

   private:
   const algebra::CursorCreate& create() const { return static_cast<const algebra::CursorCreate&>(op); }

   CompactStorageLayout storage;
   // Holds a FillMode value.
   QueryStateLayout::MemberId modeMember;
   // Rows that may still be passed on; meaningful only in the limited mode.
   QueryStateLayout::MemberId remainingMember;
   // Guards the remaining count in parallel pipelines; a serial one never touches it after setting
   // it to 0.
   QueryStateLayout::MemberId spinlockMember;
   // Null when the execution names no cursor.
   QueryStateLayout::MemberId cursorMember;
   // Valid only after declareThreadState has run for the own pipeline.
   QueryStateLayout::MemberId createMember = 0;
   QueryStateLayout::MemberId localLimitMember = 0;
};

// Is both operator and driver: it creates no input translator, so its rows originate in
// drivePipeline and not in consume.
class CursorScanTranslator final : public OperatorTranslator, public PipelineDriver {
   public:
   CursorScanTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs)
      : OperatorTranslator(op, context, pipeline, requiredIUs), storage(static_cast<const algebra::CursorScan&>(op).getTypes()) {
      pipeline.setDriver(*this, 0);
      QueryStateLayout& state = context.getQueryState();
      directionMember = state.declareMember("fetchDirection", ir::Type::Int32);
      limitMember = state.declareMember("fetchLimit", ir::Type::Int64);
      cursorMember = state.declareMember("cursor", ir::Type::Ptr);
   }

   void initializeQueryState(InitialState& state) override {
      CodeGen& codegen = getCodeGen();
      ir::IRCodegen& ir = codegen.getIRBuilder();
      const QueryStateLayout& layout = context.getQueryState();
      ir::IRValue queryState = getQueryStatePointer();
      // The tags are read without a test for their presence, unlike in the filling operator: a
      // scan makes no sense without a cursor, so its execution has to supply direction, limit, id
      // and cookie.
      layout.emitStore(values::RawValue{&codegen, queryState}, directionMember, values::RawValue{&codegen, ir.trunc(loadTag(codegen, state, Cursor::FetchDirectionTag), ir::Type::Int32, "direction")});
      layout.emitStore(values::RawValue{&codegen, queryState}, limitMember, values::RawValue{&codegen, loadTag(codegen, state, Cursor::FetchLimitTag)});
      layout.emitStore(values::RawValue{&codegen, queryState}, cursorMember, values::RawValue{&codegen, loadCursor(codegen, state)});
   }

   void drivePipeline(PipelineContext& pipelineContext) override {
      // Serial because the walk moves the cursor, a change that must happen once per execution,
      // and because the rows have to leave in the cursor's order.
      pipeline.launchSerial(pipelineContext, [this](ConsumerContext& consumerContext, std::span<const ir::IRValue>) {
         ProfileTraceScope profile(getCodeGen(), "cursor scan");
         emitWalk(consumerContext);
      });
   }

   // Never reached: the scan is the source of its pipeline.
   void consume(ConsumerContext&) override { RuntimeException::throwAssertionFailed("a cursor scan consumes no input"); }

   private:
   // Moves the cursor once and walks the rows of the range from its first towards its last row: chunk after
   // chunk, each from its first entry in the walk's direction (9999 backwards) to the one before its end.
   void emitWalk(ConsumerContext& consumerContext) {
      CodeGen& codegen = getCodeGen();
      ir::IRCodegen& ir = codegen.getIRBuilder();
      const QueryStateLayout& state = context.getQueryState();
      ir::IRValue queryState = getQueryStatePointer();
      ir::IRValue cursor = state.emitLoad(values::RawValue{&codegen, queryState}, cursorMember).value;
      ir::IRValue direction = state.emitLoad(values::RawValue{&codegen, queryState}, directionMember).value;
      ir::IRValue limit = state.emitLoad(values::RawValue{&codegen, queryState}, limitMember).value;
      // The runtime returns the range through these two stack slots: the first and the last row
      // number, both inclusive. When walking backwards the first is the larger one.
      ir::IRValue fromSlot = codegen.createAlloca(ir::Type(ir::Type::Int64), "from").value;
      ir::IRValue toSlot = codegen.createAlloca(ir::Type(ir::Type::Int64), "to").value;
      proxy::Cursor::CmoveCursor::call(raw(codegen, cursor), raw(codegen, direction), raw(codegen, limit), raw(codegen, fromSlot),
                                       raw(codegen, toSlot));
      ir::IRValue from = ir.load(ir::Type(ir::Type::Int64), fromSlot, {}, "fromRow");
      ir::IRValue to = ir.load(ir::Type(ir::Type::Int64), toSlot, {}, "toRow");
      ir::IRFunction function = ir.currentFunction();
      ir::BlockId rows = values::BasicBlock::inFunction(codegen, "scanCursorRows", function).getId();
      ir::BlockId done = values::BasicBlock::inFunction(codegen, "scanCursorDone", function).getId();
      // A first row of -1 stands for an empty range; the last row is not looked at then.
      codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.eq(from, ir.constInt64(-1))}), done, rows);

      codegen.setInsertBlock(rows);
      const ir::IRValue size = ir.constInt64(Cursor::chunkSize);
      // The step is 1 or -1. The loops below end on inequality tests, so any other step could jump
      // over the end and never stop.
      ir::IRValue inc = proxy::Cursor::CgetIncrement::call(raw(codegen, direction), raw(codegen, limit)).value;
      ir::IRValue forward = ir.eq(inc, ir.constInt64(1));
      // With 10000 rows per chunk, walking forward from row 9998 to 10001 gives fromChunk 0,
      // endChunk 2, beginPos 9998 and endPos 2: positions 9998 and 9999 of chunk 0, then 0 and 1
      // of chunk 1.
      ir::IRValue fromChunk = ir.sdiv(from, size, "fromChunk");
      ir::IRValue endChunk = ir.add(ir.sdiv(to, size), inc, "endChunk");
      ir::IRValue beginPos = ir.srem(from, size, "beginPos");
      // One step past the last row in walking direction, so it may be 10000 or -1. Backwards from
      // row 10001 to 9998, endChunk is -1, beginPos 1 and endPos 9997: positions 1 and 0 of chunk
      // 1, then 9999 and 9998 of chunk 0.
      ir::IRValue endPos = ir.add(ir.srem(to, size), inc, "endPos");
      ir::IRValue startPos = ir.select(forward, ir.constInt64(0), ir.constInt64(Cursor::chunkSize - 1), "startPos");
      ir::IRValue wholeChunkEnd = ir.select(forward, size, ir.constInt64(-1), "wholeChunkEnd");
      ir::IRValue lastChunk = ir.sub(endChunk, inc, "lastChunk");
      traceIntegers(codegen, 2, "scanCursor", {fromChunk, endChunk, beginPos, endPos});
      ir::BlockId chunkLoop = values::BasicBlock::inFunction(codegen, "scanCursorLoop", function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.neq(fromChunk, endChunk)}), chunkLoop, done);

      codegen.setInsertBlock(chunkLoop);
      // The two phis carry the state of the outer loop: where to start in the chunk and which
      // chunk it is. Edge 0 comes from the setup above, edge 1 from the end of the previous chunk.
      ir::IRValue chunkBegin = codegen.createPhi(ir::Type(ir::Type::Int64), 2, "beginPos").value;
      ir::IRValue curChunk = codegen.createPhi(ir::Type(ir::Type::Int64), 2, "curChunk").value;
      // The edge names the block rows as predecessor, which holds as long as the setup code stays
      // within that one block.
      codegen.setPhiIncoming({&codegen, chunkBegin}, 0, {&codegen, beginPos}, rows);
      codegen.setPhiIncoming({&codegen, curChunk}, 0, {&codegen, fromChunk}, rows);
      // Only the last chunk stops at endPos; those before it run to their edge. If the range lies
      // within one chunk, beginPos and endPos both apply to it.
      ir::IRValue chunkEnd = ir.select(ir.eq(curChunk, lastChunk), endPos, wholeChunkEnd, "chunkEnd");
      traceIntegers(codegen, 3, "scanCursorChunk", {curChunk, chunkBegin, chunkEnd});
      ir::IRValue chunk = proxy::Cursor::CgetChunk::call(raw(codegen, cursor), raw(codegen, curChunk)).value;
      // Taken after the runtime call and the trace, because the phi of the inner loop needs the
      // block that really branches to it, which need not be the one the chunk began in.
      ir::BlockId chunkHead = codegen.getCurrentBlock();
      ir::BlockId tupleLoop = values::BasicBlock::inFunction(codegen, "scanChunkLoop", function).getId();
      ir::BlockId chunkDone = values::BasicBlock::inFunction(codegen, "scanChunkDone", function).getId();
      // The inner loop tests its condition at the end, so a chunk without rows to visit has to be
      // skipped here.
      codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.neq(chunkBegin, chunkEnd)}), tupleLoop, chunkDone);

      codegen.setInsertBlock(tupleLoop);
      ir::IRValue tupleIdx = codegen.createPhi(ir::Type(ir::Type::Int64), 2, "tupleIdx").value;
      codegen.setPhiIncoming({&codegen, tupleIdx}, 0, {&codegen, chunkBegin}, chunkHead);
      traceIntegers(codegen, 4, "scanCursorTuple", {curChunk, tupleIdx});
      // A chunk is an array of row pointers: the index selects the pointer, and the row is read
      // through it.
      ir::IRValue tuple = values::Ptr<values::Ptr<values::UInt8>>(&codegen, chunk).offsetBy(values::RawValue{&codegen, tupleIdx}).load("tuple").value;
      const auto& scan = static_cast<const algebra::CursorScan&>(op);
      std::vector<const algebra::IU*> ius = scan.listIUs();
      std::vector<SqlValue> values = storage.load(codegen, tuple);
      for (size_t i = 0; i < ius.size(); ++i) {
         // The columns and the layout's types share one order. The type is replaced by that of the
         // column, which is what the operators above expect to find.
         values[i].type = ius[i]->getType();
         consumerContext.setIUValue(*ius[i], values[i]);
      }
      consumerContext.leaveOperator();
      // If the operators above have ended the block, a further branch would be invalid, so no back
      // edge is added.
      if (!codegen.isBlockTerminated()) {
         ir::IRValue next = ir.add(tupleIdx, inc, "nextTupleIdx");
         // The operators above may have opened new blocks, so the back edge starts at the current
         // block and not at tupleLoop.
         codegen.setPhiIncoming({&codegen, tupleIdx}, 1, {&codegen, next}, codegen.getCurrentBlock());
         codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.neq(next, chunkEnd)}), tupleLoop, chunkDone);
      }
      codegen.setInsertBlock(chunkDone);
      ir::IRValue nextChunk = ir.add(curChunk, inc, "nextChunk");
      // Only the first chunk starts at beginPos; every later one starts at its edge, 0 forwards
      // and 9999 backwards.
      codegen.setPhiIncoming({&codegen, chunkBegin}, 1, {&codegen, startPos}, chunkDone);
      codegen.setPhiIncoming({&codegen, curChunk}, 1, {&codegen, nextChunk}, chunkDone);
      codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.neq(nextChunk, endChunk)}), chunkLoop, done);
      codegen.setInsertBlock(done);
   }

   CompactStorageLayout storage;
   QueryStateLayout::MemberId directionMember;
   QueryStateLayout::MemberId limitMember;
   QueryStateLayout::MemberId cursorMember;
};

// The constant exists for its initializer, which registers both translators during static
// initialization, before a plan can ask for them.
const bool registered = [] {
   TranslationMapping::registerClass<CursorCreateTranslator>(algebra::OperatorKind::CursorCreate);
   TranslationMapping::registerClass<CursorScanTranslator>(algebra::OperatorKind::CursorScan);
   return true;
}();

}

}
