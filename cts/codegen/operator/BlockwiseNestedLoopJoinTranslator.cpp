// The blockwise nested-loop join: its two pipelines, the stored tuples of both sides, the loops over the stored left
// tuples for a right tuple or a block of them, and the report of the left tuples without a partner; the judgement of
// one pair lives beside it, in the generated function of BlockwiseNestedLoopJoinFunction.
#include "cts/codegen/operator/BlockwiseNestedLoopJoinTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/builder/QueryRuntimeProxy.hpp"
#include "cts/codegen/operator/BlockwiseNestedLoopJoinSupport.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/ProfileTraceScope.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

using algebra::JoinType;
using ir::IRValue;
using namespace bnl;

namespace {

const algebra::Join& joinOf(const algebra::Operator& op) { return static_cast<const algebra::Join&>(op); }

// A join without a marker is never null-aware. With one, the marker's type decides: a nullable
// marker can also come out as NULL, which is what nullMark stands for beside the two other mark
// bytes.
bool isNullAware(const algebra::Join& join) { return join.getMarker() && join.getMarker()->getType().isNullable(); }

// The IUs of the side that the consumer or the condition reads.
KeyPayloadStorage storedTupleOf(const algebra::Operator& side, const algebra::Join& join, const algebra::IUSet& required) {
   // The consumer's needs and the condition's inputs are gathered for both sides together, and the
   // side's own IUs then pick out its share. If the consumer wants a.x and the condition compares
   // a.y with b.z, the left side stores x and y and the right side stores z.
   algebra::IUSet read = required;
   // A join may have no condition; its sides then store just what the consumer reads, which can be
   // nothing at all. Such tuples still count, because the loops run by leftSize and rightSize and
   // not by stored bytes.
   if (join.getCondition()) join.getCondition()->collectInputs(read);
   algebra::IUSet stored;
   for (const algebra::IU* iu : side.getProducedIUSet())
      if (read.contains(iu)) stored.insert(iu);
   KeyPayloadStorage tuple;
   tuple.layout({}, {}, stored, false);
   return tuple;
}

}

// The join belongs to two pipelines: it ends a new one fed by the left input and is an operator of
// the given one, fed by the right input. Both tuple layouts are fixed here, so that the code that
// stores a tuple and the code that reads it work from the same layout.
BlockwiseNestedLoopJoinTranslator::BlockwiseNestedLoopJoinTranslator(const algebra::Operator& op, CompilationContext& context,
                                                                     Pipeline& pipeline, const algebra::IUSet& requiredIUs)
   : TypedStatefulOperatorTranslator<proxy::BlockwiseNestedLoopJoin>("bnlJoin", op, context, pipeline, requiredIUs),
     translation(joinOf(op), requiredIUs), kind(joinOf(op).getJoinType()), nullAware(isNullAware(joinOf(op))),
     leftTuple(storedTupleOf(*const_cast<algebra::Join&>(joinOf(op)).getLeft(), joinOf(op), requiredIUs)),
     rightTuple(storedTupleOf(*const_cast<algebra::Join&>(joinOf(op)).getRight(), joinOf(op), requiredIUs)),
     leftPipeline(context.createPipeline(0)) {
   // Only the two mark kinds insist on a marker; for the others a missing marker merely makes
   // nullAware false.
   if ((kind == JoinType::LeftMark || kind == JoinType::RightMark) && !join().getMarker())
      RuntimeException::throwAssertionFailed("a mark join without its marker");
   // The join is the sink of the left pipeline, which runs before its own; the run-time object is used by one
   // thread at a time, so both pipelines are serial.
   leftPipeline.addTranslator(*this);
   pipeline.addDependency(leftPipeline);
   pipeline.mergeParallelism(0);
   // The domain's scans lie in the right input.
   translation.connectMagicSet(context, leftPipeline);
   auto& sides = const_cast<algebra::Join&>(join());
   // Each input's translator is created in the pipeline it feeds. That is what lets consume tell
   // the sides apart by the pipeline being generated.
   context.createOperatorTranslator(*sides.getLeft(), leftPipeline, translation.getRequiredLeftIUs());
   context.createOperatorTranslator(*sides.getRight(), pipeline, translation.getRequiredRightIUs());
}

BlockwiseNestedLoopJoinTranslator::~BlockwiseNestedLoopJoinTranslator() = default;

const algebra::Join& BlockwiseNestedLoopJoinTranslator::join() const { return joinOf(op); }

// The kind's number selects a bit of the set. For number 3, 0x55A shifted right by 3 is 0xAB,
// whose lowest bit is set, so the stored left tuples carry a mark. The answer is fixed while code
// is generated, so generated code never tests for the presence of a mark byte.
bool BlockwiseNestedLoopJoinTranslator::hasLeftMark() const { return inSet(kind, leftMarkKinds); }

// Number 3 is the one kind in both mark sets, since 0x55A and 0xAAC share only the bit 0x8. The
// other kinds of the two sets mark one side only.
bool BlockwiseNestedLoopJoinTranslator::hasRightMark() const { return inSet(kind, rightMarkKinds); }

void BlockwiseNestedLoopJoinTranslator::initializeQueryState(InitialState&) {
   CodeGen& codegen = getCodeGen();
   // The run-time object sizes its block from 32 bits of the budget.
   uint64_t budget = static_cast<uint32_t>(getSpoolingOperatorDefaultMemory());
   proxy::BlockwiseNestedLoopJoin::Cinitialize::call(raw(codegen, getState()), raw(codegen, getQueryResources()),
                                                    raw(codegen, codegen.getIRBuilder().constInt64(static_cast<int64_t>(budget))));
}

void BlockwiseNestedLoopJoinTranslator::tearDownQueryState() { proxy::BlockwiseNestedLoopJoin::Cdestroy::call(raw(getCodeGen(), getState())); }

// Memory and the left count are set up at the start of the left pipeline only. The right pipeline
// must find the stored left tuples untouched, so it returns here without emitting anything.
void BlockwiseNestedLoopJoinTranslator::beginPipeline(PipelineContext& pipelineContext) {
   if (&pipelineContext.getCurrentPipeline() != &leftPipeline) return;
   CodeGen& codegen = getCodeGen();
   proxy::MemoryAllocatingOperator::CinitMem::call(raw(codegen, getState()));
   storeField(codegen.getIRBuilder(), getState(), leftSizeOffset, wordType, codegen.getIRBuilder().constInt64(0));
}

void BlockwiseNestedLoopJoinTranslator::forceRerun(RerunSet& set) {
   OperatorTranslator::forceRerun(set);
   translation.collectRightReruns(context, set, false);
}

// Tuples of both inputs arrive here. The inputs feed different pipelines, so the one being
// generated says which side this tuple comes from.
void BlockwiseNestedLoopJoinTranslator::consume(ConsumerContext& consumerContext) {
   if (leftPipeline.isBeingGenerated())
      consumeLeft(consumerContext);
   else
      consumeRight(consumerContext);
}

// The values are evaluated once, before any space is requested, because the tuple's size is
// computed from them; the same values are then stored, so size and contents agree.
std::vector<SqlValue> BlockwiseNestedLoopJoinTranslator::valuesOf(ConsumerContext& consumerContext, const KeyPayloadStorage& tuple) const {
   std::vector<SqlValue> values;
   tuple.evaluateAttributes(context, consumerContext, values);
   return values;
}

// Appends one left tuple: evaluate, compute the size, ask the run-time object for a place, count
// it, then write the mark and the values. The generated code is the same whether or not the left
// side is spooled; that flag is first read in the right pipeline.
void BlockwiseNestedLoopJoinTranslator::consumeLeft(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ConsumerContext left = ConsumerContext::derive(consumerContext, false);
   // Every left tuple's outer values belong to the domain.
   translation.pushToMagicSet(left);
   const uint32_t markBytes = hasLeftMark() ? 1 : 0;
   std::vector<SqlValue> values = valuesOf(left, leftTuple);
   // The size requested includes the mark byte: values of 24 bytes ask for 25 when the kind marks
   // left tuples, and for 24 otherwise.
   IRValue bytes = ir.add(leftTuple.emitTupleSize(codegen, values), ir.constInt32(static_cast<int32_t>(markBytes)), "leftTupleSize");
   IRValue stored = proxy::BlockwiseNestedLoopJoin::CstoreLeftInputTuple::call(raw(codegen, getState()), raw(codegen, bytes)).value;
   // The generated code keeps this count itself, one per stored tuple. The loops over the left
   // side, in memory and spooled, take their bounds from it, so each stored tuple must be counted
   // exactly once.
   IRValue count = loadField(ir, getState(), leftSizeOffset, wordType, "leftSize");
   storeField(ir, getState(), leftSizeOffset, wordType, ir.add(count, ir.constInt64(1)));
   // The tuple lies behind its mark byte when it has one.
   if (markBytes) {
      // The place comes without a mark in it, so every tuple starts explicitly as unmatched; the
      // final pass relies on this for tuples that never met a partner.
      ir.store(byteType, stored, ir.constInt8(unmatchedMark), {});
      stored = bytesBehind(ir, stored, markBytes, "leftTuple");
   }
   leftTuple.storeValues(codegen, stored, values);
}

// Handles one right tuple in one of two ways, chosen at run time. With the left side in memory,
// the tuple goes to scratch memory and is judged against all left tuples now. With the left side
// spooled, it joins a block that is judged as a whole when full or at the end of the input.
void BlockwiseNestedLoopJoinTranslator::consumeRight(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRFunction function = ir.currentFunction();
   ConsumerContext right = ConsumerContext::derive(consumerContext, false);
   const uint32_t markBytes = hasRightMark() ? 1 : 0;
   // Loaded once and used for both branches below. The left pipeline has ended by now, so the
   // place chosen for the tuple and the later choice between waiting and probing cannot disagree.
   IRValue spooled = loadField(ir, getState(), spooledOffset, flagType, "isLeftSpooledToDisk");
   std::vector<SqlValue> values = valuesOf(right, rightTuple);
   IRValue bytes = ir.add(rightTuple.emitTupleSize(codegen, values), ir.constInt32(static_cast<int32_t>(markBytes)), "rightTupleSize");
   IfBuilder isSpooled(raw(codegen, spooled), "BnlIsLeftSpooled");
   // If a full block has to be judged first and the consumer ends the pipeline during that,
   // control leaves through the exit block and this tuple is never stored.
   IRValue blockTuple = storeRightTupleInBlock(bytes, right.getExitBlock());
   isSpooled.elseBranch();
   // With the left side in memory the tuple is judged at once and needs no place of its own.
   IRValue scratchTuple = proxy::BlockwiseNestedLoopJoin::CgetScratchMem::call(raw(codegen, getState()), raw(codegen, bytes)).value;
   IRValue stored = isSpooled.mergeValue(raw(codegen, blockTuple), raw(codegen, scratchTuple), "rightStored").value;
   // The tuple lies behind its mark byte when it has one.
   IRValue tuple = stored;
   if (markBytes) {
      // Marks are per right tuple, so the byte is reset before the first judgement. The judgement
      // at the sentinel, for the kinds that have one, comes after all real left tuples and depends
      // on what they left here.
      ir.store(byteType, stored, ir.constInt8(unmatchedMark), {});
      tuple = bytesBehind(ir, stored, markBytes, "rightTuple");
   }
   rightTuple.storeValues(codegen, tuple, values);
   // With the left side spooled the tuple waits in the block.
   values::BasicBlock done(codegen, "bnlConsumeRightDone");
   values::BasicBlock probe(codegen, "BnlLeftInMemory");
   IfBuilder(raw(codegen, spooled), done, probe);
   codegen.setInsertBlock(probe.getId());
   {
      ProfileTraceScope trace(codegen, "nested-loop probe");
      IRValue count = loadField(ir, getState(), leftSizeOffset, wordType, "leftSize");
      IRValue slots = loadField(ir, getState(), auxEndOffset, ir::Type(ir::Type::Ptr), "auxStart");
      // From the oldest left tuple, in the slot farthest from the lowest, to the newest (the sentinel, when there
      // is one).
      IRValue current = codegen.createAlloca(wordType, "current").value;
      // The pointer area grows downwards, so slot 0 holds the newest tuple. With two left tuples
      // and a sentinel, leftSize is 3 and the slots visited are 2, 1 and 0, the sentinel last.
      // With no left tuple the start is -1, and the signed test below ends the loop at once.
      ir.store(wordType, current, ir.sub(count, ir.constInt64(1)), {});
      // The loop's own exit, so that the profile's scope is left on the way to the join with the spooled path.
      LoopBuilder entries(codegen, "BnlLeftInMemoryEntries");
      IRValue index = ir.load(wordType, current, {}, "index");
      values::BasicBlock body(codegen, "bnlLeftInMemoryEntry");
      IfBuilder(raw(codegen, ir.slt(index, ir.constInt64(0))), entries.getExitBlock(), body);
      codegen.setInsertBlock(body.getId());
      // The next position is stored before the pair is judged, so that the skip further down can
      // overwrite it. Stepping at the end of the body would turn a skip to 0 into -1 and miss the
      // sentinel.
      ir.store(wordType, current, ir.sub(index, ir.constInt64(1)), {});
      // Each slot is a pointer of 8 bytes and the index is scaled by the word type: index 2 reads
      // at byte 16 from the lowest slot.
      IRValue left = values::Ptr<values::Ptr<values::UInt8>>(raw(codegen, ir.gep(wordType, slots, {&index, 1}))).load("leftEntry").value;
      IRValue outerMode = ir.constInt8(0);
      // In memory the sentinel is at index 0; in the spooled scan it is at the highest index
      // instead. Kinds without a sentinel keep the plain pair mode throughout, and no test is
      // generated for them.
      if (inSet(kind, rightPreservingKinds)) outerMode = ir.select(ir.isZero(index), ir.constInt8(rightOuterCheck), ir.constInt8(0), "outerMode");
      IRValue result = callJoinTuples(pipeline.getActiveContext().getThreadState(), left, stored, outerMode);
      ir::BlockId go = values::BasicBlock::inFunction(codegen, "bnlJoinedOne", function).getId();
      // Stop is compared as the whole value 8, unlike the other results, which are tested bit by
      // bit. The pair function therefore has to return it alone.
      codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.eq(result, ir.constInt32(resultStop))}), right.getExitBlock(), go);
      codegen.setInsertBlock(go);
      if (inSet(kind, rightSkippingKinds)) {
         // A right tuple that is decided visits only the sentinel, when there is one.
         IfBuilder skip(raw(codegen, ir.isNotZero(ir.bitAnd(result, ir.constInt32(resultRightDone)))), "BnlSkipFurtherLtTuples");
         // Of the skipping kinds 5, 7 and 9, the last two also preserve the right side: they store
         // 0 and go on to the sentinel, while kind 5 stores -1 and ends the loop. This relies on
         // the done bit not being returned at the sentinel for kinds 7 and 9, since storing 0
         // there would visit it again.
         ir.store(wordType, current, ir.constInt64(inSet(kind, rightPreservingKinds) ? 0 : -1), {});
      }
      // One right tuple can meet a very long left side, so cancellation is checked after each pair
      // and not just once per tuple.
      proxy::QueryRuntime::CcheckForCancelation::call(raw(codegen, getQueryResources()));
   }
   codegen.br(done.getId());
   codegen.setInsertBlock(done.getId());
}

// Finds room for a right tuple in the block and returns its place. If the block is full, it is
// judged and emptied, and the allocation is tried once more; control goes to exit when the
// consumer wants no more. The caller writes the tuple's bytes afterwards, which is early enough
// because the block is next scanned for a later tuple or at the end of the input.
IRValue BlockwiseNestedLoopJoinTranslator::storeRightTupleInBlock(IRValue size, ir::BlockId exit) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRFunction function = ir.currentFunction();
   // Each use emits a separate call; a null result means that the block has no room left.
   auto allocate = [&] {
      return proxy::MemoryAllocatingOperator::CallocMem::call(raw(codegen, getState()), raw(codegen, size),
                                                               raw(codegen, ir.constInt32(sizeof(void*))))
         .value;
   };
   IRValue first = allocate();
   IfBuilder overflow(raw(codegen, ir.isZero(ir.ptr2int(first))), "BnlRightOverflow");
   // The full block is judged against the spooled left side and emptied.
   const values::RawValue arguments[] = {{&codegen, getQueryStatePointer()}, {&codegen, threadStateOrNull(ir, pipeline.getActiveContext().getThreadState())}};
   // The block function reads rightSize and the slots from the run-time object, so it has to run
   // before the memory is released and the count reset below.
   IRValue more = codegen.callRuntime(getRightBlockFunction(), arguments).value;
   ir::BlockId emptied = values::BasicBlock::inFunction(codegen, "bnlRightBlockEmptied", function).getId();
   codegen.condBr(values::UInt1(values::RawValue{&codegen, more}), emptied, exit);
   codegen.setInsertBlock(emptied);
   proxy::MemoryAllocatingOperator::CreleaseAllMem::call(raw(codegen, getState()));
   // The count has to fall together with the memory, or the next scan would follow slots that are
   // gone. If the block is full at 500 tuples, the next one resets the count to 0 here and raises
   // it to 1 below.
   storeField(ir, getState(), rightSizeOffset, wordType, ir.constInt64(0));
   IRValue second = allocate();
   {
      // A second failure comes from an empty block, so judging once more could not help: the tuple
      // alone exceeds the memory, and the query ends with an exception.
      IfBuilder tooLarge(raw(codegen, ir.isZero(ir.ptr2int(second))), "BnlRightTupleTooLarge");
      proxy::RuntimeException::CthrowTupleTooLargeException::call(codegen);
      codegen.unreachable();
   }
   // On the overflow path the second allocation counts, otherwise the first; the code below sees a
   // single, non-null pointer.
   IRValue tuple = overflow.mergeValue(raw(codegen, second), raw(codegen, first), "rightInBlock").value;
   // allocMem has just reserved the lowest slot of the pointer area.
   ir.store(ir::Type(ir::Type::Ptr), loadField(ir, getState(), auxEndOffset, ir::Type(ir::Type::Ptr), "auxStart"), tuple, {});
   // Loaded only now, behind the overflow path, which may have reset it. Slot and count advance
   // together, so the indexes from 0 to rightSize - 1 are exactly the filled slots.
   IRValue count = loadField(ir, getState(), rightSizeOffset, wordType, "rightSize");
   storeField(ir, getState(), rightSizeOffset, wordType, ir.add(count, ir.constInt64(1)));
   proxy::QueryRuntime::CcheckForCancelation::call(raw(codegen, getQueryResources()));
   return tuple;
}

// Calls the pair function for one left and one right tuple, turning each stored address into a
// mark pointer and a value pointer. A side without marks gets a null mark pointer. When lone left
// tuples are reported the right address is null, and for a kind with right marks its value pointer
// is an offset from null, so the pair function has to go by outerMode.
IRValue BlockwiseNestedLoopJoinTranslator::callJoinTuples(IRValue threadState, IRValue leftTuple, IRValue rightTuple, IRValue outerMode) {
   ir::IRCodegen& ir = getCodeGen().getIRBuilder();
   // The mark byte comes first in a tuple that has one.
   auto split = [&](IRValue tuple, bool marked, const char* name) -> std::pair<IRValue, IRValue> {
      if (!marked) return {ir.constPtr(nullptr), tuple};
      return {tuple, bytesBehind(ir, tuple, 1, name)};
   };
   auto [leftMark, leftValues] = split(leftTuple, hasLeftMark(), "leftTuple");
   auto [rightMark, rightValues] = split(rightTuple, hasRightMark(), "rightTuple");
   const values::RawValue arguments[] = {{&getCodeGen(), getQueryStatePointer()}, {&getCodeGen(), threadStateOrNull(ir, threadState)}, {&getCodeGen(), leftMark}, {&getCodeGen(), leftValues}, {&getCodeGen(), rightMark}, {&getCodeGen(), rightValues}, {&getCodeGen(), outerMode}};
   return getCodeGen().callRuntime(getJoinFunction(), arguments).value;
}

// Defined on first use and then shared by the in-memory probe, the block function and the final
// pass over the left tuples.
ir::IRFunction BlockwiseNestedLoopJoinTranslator::getJoinFunction() {
   if (joinFunction == ir::IRFunction::None) defineJoinFunction();
   return joinFunction;
}

ir::IRFunction BlockwiseNestedLoopJoinTranslator::getRightBlockFunction() {
   if (rightBlockFunction == ir::IRFunction::None) defineRightBlockFunction();
   return rightBlockFunction;
}

// Generates the function that judges the whole block against the spooled left side. The left side
// is the outer loop, so the spool is read once per block and not once per right tuple: 1000 right
// tuples in 4 blocks cost 4 scans. It returns true to go on and false when the consumer has ended
// the pipeline.
void BlockwiseNestedLoopJoinTranslator::defineRightBlockFunction() {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // The pair function first, outside the body of this one.
   getJoinFunction();
   values::RawValue queryState, threadStateArgument;
   const FunctionArgument parameters[] = {{ir::Type(ir::Type::Ptr), "queryState", &queryState},
                                          {ir::Type(ir::Type::Ptr), "threadState", &threadStateArgument}};
   FunctionHelper helper(codegen, "bnlJoinRightBlockWithSpooledLeftFunc", values::UInt1::irType(), parameters);
   rightBlockFunction = helper.getFunctionId();
   ir::BlockId stop = values::BasicBlock::inFunction(codegen, "return", rightBlockFunction).getId();
   {
      // This body has its own query state parameter. The scope makes getState refer to it, which
      // is why the state is fetched inside and not taken from the calling function.
      CompilationContext::QueryStateScope scope(context, queryState.value);
      IRValue threadState = threadStateArgument.value;
      IRValue state = getState();
      // The flag tells the scan whether marks may change during it. The final pass, which never
      // reports a changed tuple, passes false.
      proxy::BlockwiseNestedLoopJoin::CstartScanSpooledLeft::call(raw(codegen, state), raw(codegen, ir.constInt1(hasLeftMark())));
      IRValue rightCount = loadField(ir, state, rightSizeOffset, wordType, "rightSize");
      IRValue leftCount = loadField(ir, state, leftSizeOffset, wordType, "leftSize");
      IRValue slots = loadField(ir, state, auxEndOffset, ir::Type(ir::Type::Ptr), "auxStart");
      IRValue sizeSlot = codegen.createAlloca(ir::Type(ir::Type::Int32), "spooledTupleSize").value;
      IRValue tupleSlot = codegen.createAlloca(ir::Type(ir::Type::Ptr), "spooledTuplePtr").value;
      CountingLoop lefts(codegen, leftCount, "BnlSpooledLeftEntries");
      // The next tuple's size and address come back through the two slots; only the address is
      // read here. One call per index keeps the scan in step with the loop, so index i stands for
      // the i-th stored tuple.
      proxy::BlockwiseNestedLoopJoin::CnextSpooledLeft::call(raw(codegen, state), raw(codegen, sizeSlot), raw(codegen, tupleSlot));
      IRValue left = values::Ptr<values::Ptr<values::UInt8>>(raw(codegen, tupleSlot)).load("spooledTuple").value;
      IRValue outerMode = ir.constInt8(0);
      // The spool delivers the oldest tuple first, so the sentinel is the last one: with leftSize
      // 5 it is index 4. Every right tuple of the block has then met all real left tuples before
      // it is judged alone.
      if (inSet(kind, rightPreservingKinds))
         outerMode = ir.select(ir.eq(lefts.index(), ir.sub(leftCount, ir.constInt64(1))), ir.constInt8(rightOuterCheck), ir.constInt8(0),
                               "outerMode");
      {
         // From the newest right tuple of the block, in the lowest slot, to the oldest.
         CountingLoop rights(codegen, rightCount, "BnlInMemoryRightEntries");
         IRValue index = rights.index();
         IRValue entry = values::Ptr<values::Ptr<values::UInt8>>(raw(codegen, ir.gep(wordType, slots, {&index, 1}))).load("rightEntry").value;
         IRValue result = callJoinTuples(threadState, left, entry, outerMode);
         ir::BlockId go = values::BasicBlock::inFunction(codegen, "bnlJoinedOneInBlock", rightBlockFunction).getId();
         codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.eq(result, ir.constInt32(resultStop))}), stop, go);
         codegen.setInsertBlock(go);
         // The changed mark is reported before the branch below may leave the inner loop. In the
         // other order, a left tuple decided by its first partner would move on without its new
         // mark being reported, and later blocks and the final pass read the marks from the spool.
         if (hasLeftMark()) {
            IfBuilder changed(raw(codegen, ir.isNotZero(ir.bitAnd(result, ir.constInt32(resultLeftChanged)))), "BnlUpdateSpooledMark");
            proxy::BlockwiseNestedLoopJoin::CmarkLeftDirty::call(raw(codegen, state));
         }
         if (inSet(kind, leftSkippingKinds)) {
            ir::BlockId next = values::BasicBlock::inFunction(codegen, "bnlNextRightEntry", rightBlockFunction).getId();
            // Leaving the inner loop goes on with the next left tuple. The bit for a decided right
            // tuple is not acted on here: such a tuple is passed again with each later left tuple
            // of the scan.
            codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.isNotZero(ir.bitAnd(result, ir.constInt32(resultLeftDone)))}), rights.exit(), next);
            codegen.setInsertBlock(next);
         }
         proxy::QueryRuntime::CcheckForCancelation::call(raw(codegen, getQueryResources()));
         rights.close();
      }
      lefts.close();
      proxy::BlockwiseNestedLoopJoin::CfinishScanSpooledLeft::call(raw(codegen, state));
      codegen.ret(values::UInt1::constant(codegen, true));
      // The block before this one has returned, so the stop block is entered only from the branch
      // in the inner loop. It needs its own end of the scan, because the one above is not on its
      // path.
      codegen.setInsertBlockNoLink(stop);
      // The consumer wants no more tuples; nothing is scanned again.
      proxy::BlockwiseNestedLoopJoin::CfinishScanSpooledLeft::call(raw(codegen, state));
      codegen.ret(values::UInt1::constant(codegen, false));
   }
   helper.finish();
}

void BlockwiseNestedLoopJoinTranslator::endPipeline(PipelineContext& pipelineContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   if (&pipelineContext.getCurrentPipeline() == &leftPipeline) {
      // The right-preserving kinds judge every right tuple once more against a sentinel behind the left tuples.
      proxy::BlockwiseNestedLoopJoin::CleftInputDone::call(raw(codegen, getState()),
                                                           raw(codegen, ir.constInt1(inSet(kind, rightPreservingKinds))));
      return;
   }
   if (&pipelineContext.getCurrentPipeline() != &pipeline) return;
   {
      ProfileTraceScope trace(codegen, "nested-loop end of right input");
      // At the join: a join towards the source whose empty build side skips the right input must not skip the left
      // tuples this kind keeps.
      pipeline.launchSerialAt(pipeline.getPosition(*this), pipelineContext,
                              [&](ConsumerContext& consumerContext, std::span<const IRValue>) { finishRightInput(consumerContext); });
   }
   // Memory is released only after the last block and the final pass, both of which still read the
   // stored tuples.
   proxy::BlockwiseNestedLoopJoin::CreleaseMem::call(raw(codegen, getState()));
}

// Completes the join once the right input is exhausted. The last block must be judged before the
// left tuples are reported: a left tuple whose only partner waits in that block would otherwise
// still be unmatched and be reported as alone.
void BlockwiseNestedLoopJoinTranslator::finishRightInput(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRFunction function = ir.currentFunction();
   ir::BlockId done = values::BasicBlock::inFunction(codegen, "bnlConsumeRightDone", function).getId();
   // The last block, even an empty one: the right-preserving kinds report its tuples without a partner there.
   ir::BlockId last = values::BasicBlock::inFunction(codegen, "BnlIsLeftSpooledFinal", function).getId();
   ir::BlockId judged = values::BasicBlock::inFunction(codegen, "bnlLastBlockJudged", function).getId();
   // With the left side in memory, each right tuple was judged on arrival and nothing is waiting.
   codegen.condBr(values::UInt1(values::RawValue{&codegen, loadField(ir, getState(), spooledOffset, flagType, "isLeftSpooledToDisk")}), last, judged);
   codegen.setInsertBlock(last);
   const values::RawValue arguments[] = {{&codegen, getQueryStatePointer()}, {&codegen, threadStateOrNull(ir, pipeline.getActiveContext().getThreadState())}};
   // A false result means that the consumer has ended the pipeline, so the report of the left
   // tuples is skipped too.
   codegen.condBr(values::UInt1(values::RawValue{&codegen, codegen.callRuntime(getRightBlockFunction(), arguments).value}), judged, consumerContext.getExitBlock());
   codegen.setInsertBlock(judged);
   if (inSet(kind, leftPreservingKinds)) flushLeftEntries();
   codegen.brIfOpen(done);
   codegen.setInsertBlock(done);
}

// Passes each real left tuple once to the pair function in left outer mode, without a right tuple.
// Tuples with a partner are passed as well; this loop does not look at the marks and leaves that
// decision to the pair function.
void BlockwiseNestedLoopJoinTranslator::flushLeftEntries() {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRFunction function = ir.currentFunction();
   IRValue state = getState();
   IRValue spooled = loadField(ir, state, spooledOffset, flagType, "isLeftSpooledToDisk");
   IRValue slots = loadField(ir, state, auxEndOffset, ir::Type(ir::Type::Ptr), "auxStart");
   IRValue leftCount = loadField(ir, state, leftSizeOffset, wordType, "leftSize");
   // The full join's last stored tuple is its sentinel.
   IRValue count = kind == JoinType::FullOuter ? ir.sub(leftCount, ir.constInt64(1)) : leftCount;
   // Wraps code in a run-time test of the spooled flag. The start and end of the scan are tested
   // separately because the loop between them serves both cases.
   auto whenSpooled = [&](const char* name, auto&& emit) {
      IfBuilder isSpooled(raw(codegen, spooled), name);
      emit();
   };
   whenSpooled("BnlFlushLeftIsSpooledA", [&] {
      proxy::BlockwiseNestedLoopJoin::CstartScanSpooledLeft::call(raw(codegen, state), raw(codegen, ir.constInt1(false)));
   });
   IRValue sizeSlot = codegen.createAlloca(ir::Type(ir::Type::Int32), "spooledTupleSize").value;
   IRValue tupleSlot = codegen.createAlloca(ir::Type(ir::Type::Ptr), "spooledTuplePtr").value;
   {
      CountingLoop lefts(codegen, count, "BnlFlushLeftEntries");
      IfBuilder fromSpool(raw(codegen, spooled), "BnlFlushLeftIsSpooled");
      proxy::BlockwiseNestedLoopJoin::CnextSpooledLeft::call(raw(codegen, state), raw(codegen, sizeSlot), raw(codegen, tupleSlot));
      IRValue spooledTuple = values::Ptr<values::Ptr<values::UInt8>>(raw(codegen, tupleSlot)).load("spooledTuple").value;
      fromSpool.elseBranch();
      // Oldest first: in memory the slot farthest from the lowest.
      IRValue position = ir.sub(ir.sub(leftCount, ir.constInt64(1)), lefts.index());
      IRValue entry = values::Ptr<values::Ptr<values::UInt8>>(raw(codegen, ir.gep(wordType, slots, {&position, 1}))).load("leftEntry").value;
      IRValue left = fromSpool.mergeValue(raw(codegen, spooledTuple), raw(codegen, entry), "leftTuple").value;
      IRValue result = callJoinTuples(pipeline.getActiveContext().getThreadState(), left, ir.constPtr(nullptr), ir.constInt8(leftOuterCheck));
      ir::BlockId go = values::BasicBlock::inFunction(codegen, "bnlFlushedOne", function).getId();
      // A stop leaves only the loop, so that the end of the scan below is still reached when the
      // left side is spooled.
      codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.eq(result, ir.constInt32(resultStop))}), lefts.exit(), go);
      codegen.setInsertBlock(go);
      lefts.close();
   }
   whenSpooled("BnlFlushLeftIsSpooledC", [&] { proxy::BlockwiseNestedLoopJoin::CfinishScanSpooledLeft::call(raw(codegen, state)); });
}

}
