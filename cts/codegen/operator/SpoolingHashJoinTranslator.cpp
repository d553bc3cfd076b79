// The spooling hash join's code: the stored rows of both sides, the calls of the run-time object of the join's kind
// in the build and probe pipelines, and the generated "join" and consumer functions the run time calls back.
#include "cts/codegen/operator/SpoolingHashJoinTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/comparison/KeyComparison.hpp"
#include "cts/codegen/proxy/SpoolingHashJoinProxy.hpp"
#include "cts/codegen/builder/TruthTest.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/JoinKeyConversion.hpp"
#include "cts/codegen/querycompilation/KeyPayloadStorage.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineCallback.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

#include <algorithm>

namespace norda::codegen {

namespace {

using algebra::JoinType;
using ir::IRValue;

// Joins its inputs through a run-time object that stores the left rows, probes them with the right
// ones and calls back into generated code. The left input fills the object in a build pipeline of
// its own, and the right input runs afterwards in the join's output pipeline. The generated join
// function reloads a pair of rows, checks flags, keys and residuals, and for the kinds other than
// anti and mark continues with the rest of the pipeline. Those kinds produce through a separate
// consumer function. The end of the probe lets the object produce what is left and then releases
// its memory.
values::RawValue raw(CodeGen& codegen, IRValue value) { return {&codegen, value}; }

const algebra::Join& joinOf(const algebra::Operator& op) { return static_cast<const algebra::Join&>(op); }

bool isOneOf(JoinType kind, std::initializer_list<JoinType> kinds) { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); }

// For these kinds a left tuple without a partner still matters to the output, so consumeLeft keeps
// even a tuple whose key cannot match. A mark join belongs here because it puts out each left
// tuple, with or without a partner.
bool preservesLeft(JoinType kind) {
   return isOneOf(kind, {JoinType::LeftOuter, JoinType::FullOuter, JoinType::LeftAnti, JoinType::LeftMark, JoinType::LeftSingle});
}
// The mirror of preservesLeft for probe tuples. Its negation also tells for which kinds an empty
// build side means an empty result, so an added kind has to be placed here with both uses in mind.
bool preservesRight(JoinType kind) {
   return isOneOf(kind, {JoinType::RightOuter, JoinType::FullOuter, JoinType::RightAnti, JoinType::RightMark, JoinType::RightSingle});
}
// A single matching pair does not settle the output of these kinds: anti joins want the tuples
// without a partner, mark joins one row per tuple with the answer attached.
bool producesThroughConsumer(JoinType kind) { return isOneOf(kind, {JoinType::LeftAnti, JoinType::RightAnti, JoinType::LeftMark, JoinType::RightMark}); }
// In these kinds left tuples whose key cannot match are stored apart from the hashed ones. The
// left anti, mark and single kinds also keep such tuples, but store them hashed with their failed
// flag set.
bool hasExtraList(JoinType kind) { return isOneOf(kind, {JoinType::LeftOuter, JoinType::FullOuter}); }
// The kinds whose run-time object reports an empty build side.
bool hasLeftEmptyFlag(JoinType kind) { return !preservesRight(kind); }
bool isMark(JoinType kind) { return kind == JoinType::LeftMark || kind == JoinType::RightMark; }
// The kind is tested first, so the marker is looked up for mark joins alone. A marker that cannot
// be NULL needs none of the NULL bookkeeping.
bool hasNullableMarker(const algebra::Join& join) { return isMark(join.getJoinType()) && join.getMarker()->getType().isNullable(); }

// Calls f with the proxy of the kind's run-time class.
template <class F>
decltype(auto) withKind(JoinType kind, F&& f) {
   // The kind is known while the code is generated, so the choice is made here once and the
   // generated code calls the chosen class directly.
   switch (kind) {
      case JoinType::Inner: return f.template operator()<proxy::SpoolingHashJoinInner>();
      case JoinType::LeftOuter: return f.template operator()<proxy::SpoolingHashJoinLeftOuter>();
      case JoinType::RightOuter: return f.template operator()<proxy::SpoolingHashJoinRightOuter>();
      case JoinType::FullOuter: return f.template operator()<proxy::SpoolingHashJoinFullOuter>();
      case JoinType::LeftSemi: return f.template operator()<proxy::SpoolingHashJoinLeftSemi>();
      case JoinType::RightSemi: return f.template operator()<proxy::SpoolingHashJoinRightSemi>();
      case JoinType::LeftAnti: return f.template operator()<proxy::SpoolingHashJoinLeftAnti>();
      case JoinType::RightAnti: return f.template operator()<proxy::SpoolingHashJoinRightAnti>();
      case JoinType::LeftMark: return f.template operator()<proxy::SpoolingHashJoinLeftMark>();
      case JoinType::RightMark: return f.template operator()<proxy::SpoolingHashJoinRightMark>();
      case JoinType::LeftSingle: return f.template operator()<proxy::SpoolingHashJoinLeftSingle>();
      case JoinType::RightSingle: return f.template operator()<proxy::SpoolingHashJoinRightSingle>();
   }
   RuntimeException::throwAssertionFailed("a join kind without a spooling run time");
}

// The kinds' run-time objects are of different types, and the query state has to hold the one that
// initializeQueryState sets up.
ir::Type stateTypeOf(JoinType kind) {
   return withKind(kind, []<class P>() { return P::getType(); });
}

// Types and collations belong together by position, so keyCollations needs an entry for each key
// type.
std::vector<HashTable::KeyColumn> keyColumnsOf(const algebra::JoinKeys& keys) {
   std::vector<HashTable::KeyColumn> columns;
   for (size_t i = 0; i < keys.keyTypes.size(); ++i) columns.push_back({keys.keyTypes[i], keys.keyCollations[i]});
   return columns;
}

// The side's stored IUs: those the join hands on or its residuals read, as far as the side's input delivers them.
std::vector<const algebra::IU*> storedIUsOf(const algebra::IUSet& stored, const algebra::IUSet& delivered, const algebra::JoinKeys& keys) {
   // Being a set, it stores an IU once even if the join hands it on and several residuals read it.
   algebra::IUSet all = stored;
   algebra::IUSet read;
   for (const auto* list : {&keys.leftResiduals, &keys.rightResiduals, &keys.residuals})
      for (const algebra::Expression* predicate : *list) predicate->collectInputs(read);
   // A residual may read IUs of both sides; the test leaves those of the other side out of this
   // side's row.
   for (const algebra::IU* iu : read)
      if (delivered.contains(iu)) all.insert(iu);
   return {all.begin(), all.end()};
}

// Fixes the order of a row's columns: keys, failed flag, NULL flag, IUs. rowValues writes and
// bindRow reads in this order, so the three have to change together. With one key, both flags and
// two IUs, the key is column 0, the flags are 1 and 2, and the IUs are 3 and 4.
std::vector<Type> rowTypesOf(const std::vector<Type>& keyTypes, bool failedFlag, bool nullFlag, const std::vector<const algebra::IU*>& ius) {
   std::vector<Type> types = keyTypes;
   if (failedFlag) types.emplace_back(TypeTag::Bool, false);
   if (nullFlag) types.emplace_back(TypeTag::Bool, false);
   for (const algebra::IU* iu : ius) types.push_back(iu->getType());
   return types;
}

}

SpoolingHashJoinTranslator::SpoolingHashJoinTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                       const algebra::IUSet& requiredIUs)
   : StatefulOperatorTranslator(stateTypeOf(joinOf(op).getJoinType()), "hashJoin", op, context, pipeline, requiredIUs),
     translation(joinOf(op), requiredIUs), kind(joinOf(op).getJoinType()), keyTypes(translation.getCondition().keyTypes),
     collations(translation.getCondition().keyCollations), keyHash(keyColumnsOf(translation.getCondition())),
     buildPipeline(context.createPipeline(0)), threeValued(hasNullableMarker(joinOf(op))) {
   // Two flags about the unmarked side are enough for one key without residuals and for no other
   // shape, so a nullable marker elsewhere stops the compilation instead of giving wrong NULLs.
   if (threeValued && !marksInThreeValues(join())) RuntimeException::throwAssertionFailed("a three-valued mark join of another shape");
   const algebra::JoinKeys& keys = translation.getCondition();
   for (auto [side, stored, delivered, sideKeys] :
        {std::tuple{&left, &translation.getStoredLeftIUs(), &translation.getRequiredLeftIUs(), &keys.leftKeys},
         std::tuple{&right, &translation.getStoredRightIUs(), &translation.getRequiredRightIUs(), &keys.rightKeys}}) {
      side->ius = storedIUsOf(*stored, *delivered, keys);
      for (size_t i = 0; i < sideKeys->size(); ++i) {
         const algebra::IU* iu = algebra::referencedIU(*(*sideKeys)[i]);
         auto found = std::find(side->ius.begin(), side->ius.end(), iu);
         // An IU that is itself key i can be read back from the key column and needs no second
         // copy, provided the key has the IU's own type; a converted key might not give back the
         // original value. With key a and stored IUs a and b, the row holds a, the failed flag and
         // b, and keyIUs records the pair of 0 and a.
         if (!iu || found == side->ius.end() || iu->getType() != keyTypes[i]) continue;
         // Once removed, the IU is not found again for a second key that refers to it, so bindRow
         // sets it only once.
         side->ius.erase(found);
         side->keyIUs.emplace_back(i, iu);
      }
      // A key that cannot match is flagged, so that the pair's comparison never reads it.
      side->hasFailedFlag = !keyTypes.empty();
      // A three-valued marker of a tuple without a partner depends on whether its own key was NULL.
      side->hasNullFlag = threeValued && (side == &left) == (kind == JoinType::LeftMark);
      // Built after both flags are decided, because each takes a column. The NULL flag goes into
      // the left row of a left mark join and into the right row of a right mark join.
      side->layout = CompactStorage(rowTypesOf(keyTypes, side->hasFailedFlag, side->hasNullFlag, side->ius));
   }
   // An unmatched marker depends on the other side as a whole: whether it had a tuple and whether
   // one of its keys was NULL. Both facts are gathered at run time while that side is read, so
   // they live in the query state.
   if (threeValued) {
      unmarked.hasTuple = context.getQueryState().declareMember("unmarkedSideHasTuple", ir::Type::Int8);
      unmarked.hasNullKey = context.getQueryState().declareMember("unmarkedSideHasNullKey", ir::Type::Int8);
   }
   // Without a build tuple such a kind has no output: the probe side is not read at all.
   if (hasLeftEmptyFlag(kind)) skipFlag = pipeline.declareSkipFlag(*this);
   // The join is the sink of its build pipeline, which runs before the probe.
   buildPipeline.addTranslator(*this);
   pipeline.addDependency(buildPipeline);
   // The build pipeline is the one connected because consumeLeft, which runs in it, pushes the
   // left values into the magic set.
   translation.connectMagicSet(context, buildPipeline);
   auto& sides = const_cast<algebra::Join&>(join());
   context.createOperatorTranslator(*sides.getLeft(), buildPipeline, translation.getRequiredLeftIUs());
   context.createOperatorTranslator(*sides.getRight(), pipeline, translation.getRequiredRightIUs());
   // One run-time object takes the tuples of both sides: one thread at a time.
   buildPipeline.setParallelismMode(0);
   pipeline.setParallelismMode(0);
}

SpoolingHashJoinTranslator::~SpoolingHashJoinTranslator() = default;

// Tells whether the two flags about the unmarked side can decide a nullable marker. A plain x IN
// (SELECT y ...) has one key and no residual and fits. With two keys or a residual, a NULL on the
// other side would matter to some tuples and not to others, which one flag for the whole side
// cannot express.
bool SpoolingHashJoinTranslator::marksInThreeValues(const algebra::Join& join) {
   if (!join.getCondition()) return false;
   algebra::JoinKeys keys = join.computeJoinKeys();
   return keys.keyTypes.size() == 1 && !keys.keyTypes[0].isNullable() && keys.leftResiduals.empty() && keys.rightResiduals.empty() &&
          keys.residuals.empty();
}

const algebra::Join& SpoolingHashJoinTranslator::join() const { return joinOf(op); }

// Both inputs end up in consume, and the pipeline being generated is what tells them apart.
bool SpoolingHashJoinTranslator::isBuilding() const { return buildPipeline.isBeingGenerated(); }

values::RawValue SpoolingHashJoinTranslator::object() const { return raw(getCodeGen(), getState()); }

void SpoolingHashJoinTranslator::declareFunctions() {
   CodeContainer& container = *getCodeGen().getContainer();
   const ir::Type pointer(ir::Type::Ptr);
   const FunctionArgument parameters[] = {{pointer, "queryState"}, {pointer, "threadState"}, {pointer, "leftTuple"}, {pointer, "rightTuple"}};
   // The order of the parameters has to agree with the bindings in defineCallbacks and with the
   // direct call in storeRightTuple.
   joinFunction.declare(container, "join", values::UInt1::irType(), parameters);
   // For the other kinds the consumer stays undeclared, and defineCallbacks takes the missing id
   // as the sign to generate none.
   if (!producesThroughConsumer(kind)) return;
   const bool leftSide = preservesLeft(kind);
   const bool marks = kind == JoinType::LeftMark || kind == JoinType::RightMark;
   const FunctionArgument consumerParameters[] = {{pointer, "queryState"}, {pointer, "threadState"},
                                                  {pointer, leftSide ? "leftTuple" : "rightTuple"}, {values::UInt1::irType(), "joined"}};
   const char* name = kind == JoinType::LeftAnti    ? "leftAntiConsumer"
                      : kind == JoinType::RightAnti ? "rightAntiConsumer"
                      : kind == JoinType::LeftMark  ? "leftMarkConsumer"
                                                    : "rightMarkConsumer";
   // The joined parameter stands last so that an anti consumer can simply be declared with the
   // first three; a mark consumer needs it as the value of the marker.
   consumerFunction.declare(container, name, ir::Type(), std::span(consumerParameters, marks ? 4 : 3));
}

void SpoolingHashJoinTranslator::initializeQueryState(InitialState&) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   std::vector<values::RawValue> arguments{object(), raw(codegen, getQueryResources())};
   // These kinds get the address of the skip flag in the query state, through which the object
   // reports an empty build side. The argument has its place directly behind the resources, so the
   // order of these pushes matters.
   if (hasLeftEmptyFlag(kind)) arguments.push_back(raw(codegen, getQueryStateEntry(skipFlag)));
   arguments.push_back(raw(codegen, ir.functionRef(joinFunction.id)));
   if (producesThroughConsumer(kind)) arguments.push_back(raw(codegen, ir.functionRef(consumerFunction.id)));
   arguments.push_back(raw(codegen, getQueryStatePointer()));
   // The buffer grows for larger probe rows; this covers every row without strings.
   arguments.push_back(raw(codegen, ir.constInt32(static_cast<int32_t>(right.layout.getFixedSize() + 64))));
   arguments.push_back(raw(codegen, ir.constInt64(static_cast<int64_t>(getSpoolingOperatorDefaultMemory()))));
   // Only the two kinds with an extra list take this argument, and it comes last.
   if (hasExtraList(kind)) arguments.push_back(raw(codegen, ir.constInt8(1)));
   // The kinds' initialize differ in their arguments: the list is built for the kind.
   withKind(kind, [&]<class P>() { codegen.callRuntime(P::Cinitialize::declareIn(codegen), arguments); });
}

void SpoolingHashJoinTranslator::tearDownQueryState() {
   withKind(kind, [&]<class P>() { P::Cdestroy::call(object()); });
}

// Without worker state the context answers None, which is no value a call could pass, so a null
// pointer takes its place.
IRValue SpoolingHashJoinTranslator::threadStateArgument(PipelineContext& pipelineContext) const {
   ir::IRCodegen& ir = getCodeGen().getIRBuilder();
   IRValue state = pipelineContext.getThreadState();
   return state == IRValue::None ? ir.constPtr(nullptr) : state;
}

// A left mark join marks left tuples, so its unmarked side is the right one, and the reverse for a
// right mark join. While a left mark join probes, both sides of the comparison are false and the
// result is true; while it builds, the result is false.
bool SpoolingHashJoinTranslator::consumesUnmarkedSide() const { return threeValued && isBuilding() == (kind == JoinType::RightMark); }

// noteUnmarkedTuple only ever sets these flags, so without the clearing a NULL key of an earlier
// run would still turn markers to NULL in the next.
void SpoolingHashJoinTranslator::resetUnmarkedSide() const {
   CodeGen& codegen = getCodeGen();
   const values::RawValue state{&codegen, getQueryStatePointer()}, no{&codegen, codegen.getIRBuilder().constInt8(0)};
   for (QueryStateLayout::MemberId member : {unmarked.hasTuple, unmarked.hasNullKey}) context.getQueryState().emitStore(state, member, no);
}

// Has to be emitted ahead of the branch that drops tuples whose key cannot match: such tuples,
// NULL keys among them, find no partner but still influence the markers.
void SpoolingHashJoinTranslator::noteUnmarkedTuple(const Keys& keys) const {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const values::RawValue state{&codegen, getQueryStatePointer()};
   const QueryStateLayout& layout = context.getQueryState();
   layout.emitStore(state, unmarked.hasTuple, {&codegen, ir.constInt8(1)});
   // A key that cannot be NULL leaves keys.null at None, and then the tuple's presence is all
   // there is to note.
   if (keys.null == IRValue::None) return;
   // The or keeps what earlier tuples left behind: after one NULL key the flag stays 1 however
   // many other keys follow.
   IRValue seen = ir.bitOr(layout.emitLoad(state, unmarked.hasNullKey).value, ir.zext(keys.null, ir::Type::Int8));
   layout.emitStore(state, unmarked.hasNullKey, {&codegen, seen});
}

// Gives SQL's answer for IN when no partner was found: NULL if the other side has a NULL key, or
// if the own key is NULL and the other side has a tuple; otherwise FALSE. 3 IN (1, NULL) is NULL
// through the first flag and NULL IN (1) through the second, while NULL IN an empty set has both
// flags at 0 and is FALSE.
IRValue SpoolingHashJoinTranslator::unmatchedMarkIsNull(IRValue ownKeyNull) const {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const values::RawValue state{&codegen, getQueryStatePointer()};
   const QueryStateLayout& layout = context.getQueryState();
   IRValue nullKey = ir.isNotZero(layout.emitLoad(state, unmarked.hasNullKey).value);
   IRValue tuples = ir.isNotZero(layout.emitLoad(state, unmarked.hasTuple).value);
   return ir.bitOr(nullKey, ir.bitAnd(tuples, ownKeyNull));
}

// The flags of the unmarked side are cleared at the start of the pipeline that fills them: the
// build for a right mark join, the probe for a left one. Clearing them at the probe of a right
// mark join would erase what the build has just noted.
void SpoolingHashJoinTranslator::beginPipeline(PipelineContext& pipelineContext) {
   CodeGen& codegen = getCodeGen();
   // A rerun of the unmarked side starts from what it has not seen yet.
   if (threeValued && (&pipelineContext.getCurrentPipeline() == &buildPipeline) == (kind == JoinType::RightMark)) resetUnmarkedSide();
   if (&pipelineContext.getCurrentPipeline() == &buildPipeline) {
      // A rerun of the build starts from an empty join, whose probe runs unless this build ends empty.
      if (hasLeftEmptyFlag(kind))
         context.getQueryState().emitStore(values::RawValue{&codegen, getQueryStatePointer()}, skipFlag, values::RawValue{&codegen, codegen.getIRBuilder().constInt8(0)});
      proxy::SpoolingHashJoin::CbeginWorkLeft::call(object());
   } else if (&pipelineContext.getCurrentPipeline() == &pipeline) {
      proxy::SpoolingHashJoin::CbeginWorkRight::call(object());
   }
}

void SpoolingHashJoinTranslator::endPipeline(PipelineContext& pipelineContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   if (&pipelineContext.getCurrentPipeline() == &buildPipeline) {
      proxy::SpoolingHashJoin::CfinishWorkLeft::call(object());
      return;
   }
   if (&pipelineContext.getCurrentPipeline() != &pipeline) return;
   // Usually consumeRight has generated the bodies already. If it was never reached, for instance
   // because a selection below the join has a constant false condition, the object still holds
   // references to both functions, so they need bodies all the same.
   defineCallbacks();
   // What the kind produces once the probe side is done runs on the calling thread, with its worker state.
   IRValue threadState = ir.constPtr(nullptr);
   // With an empty layout the null pointer is passed on, and defineCallbacks gives the consumers
   // no worker state by the same test on the size.
   if (pipeline.getThreadStateLayout().getSize()) {
      threadState = pipeline.emitCurrentThreadState();
      pipeline.emitInitializeThreadState(threadState);
   }
   // This call can still reach the generated functions with stored rows, so the release of the
   // memory has to stay behind it.
   withKind(kind, [&]<class P>() { P::CfinishPipelineWork::call(object(), raw(codegen, threadState)); });
   // Nothing reads the join's tuples once the probe has ended.
   proxy::SpoolingHashJoin::CreleaseMem::call(object());
}

void SpoolingHashJoinTranslator::forceRerun(RerunSet& set) {
   OperatorTranslator::forceRerun(set);
   translation.collectRightReruns(context, set, true);
}

void SpoolingHashJoinTranslator::consume(ConsumerContext& consumerContext) {
   if (isBuilding())
      consumeLeft(consumerContext);
   else
      consumeRight(consumerContext);
}

// Evaluates one side's key expressions and converts them to the types common to both sides,
// without which equal keys could differ in hash or bytes. The members failed and null gather over
// all keys and stay None where a key can neither fail nor be NULL, so callers emit a test only
// where one is needed.
SpoolingHashJoinTranslator::Keys SpoolingHashJoinTranslator::computeKeys(ConsumerContext& consumerContext,
                                                                         const std::vector<const algebra::Expression*>& expressions,
                                                                         bool zeroForRaising) const {
   CodeGen& codegen = getCodeGen();
   Keys keys;
   for (size_t i = 0; i < expressions.size(); ++i) {
      if (zeroForRaising && expressions[i]->canThrow()) {
         SqlValue zero;
         zero.type = keyTypes[i].withNullable(false);
         zero.data = SqlValue::makeUndefined(codegen, zero.type);
         keys.values.push_back(zero);
         continue;
      }
      SqlValue value = evaluateExpression(context, consumerContext, *expressions[i]);
      // The NULL is taken from the value as evaluated, because a three-valued join has a key type
      // that is not nullable and the converted key could no longer show it.
      if (threeValued && value.nullIndicator.value != IRValue::None)
         keys.null = values::UInt1(&codegen, keys.null).orOfPresent(values::UInt1(&codegen, value.nullIndicator.value)).value;
      keys.values.push_back(convertJoinKey(codegen, value, keyTypes[i], keys.failed));
   }
   return keys;
}

// Puts the values into the column order of rowTypesOf, which layout.store relies on.
std::vector<SqlValue> SpoolingHashJoinTranslator::rowValues(ConsumerContext& consumerContext, const Side& side, const Keys& keys) const {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   std::vector<SqlValue> values = keys.values;
   // The constructor gives the row this column whether or not the keys at hand can fail. Where
   // they cannot, failed is None and a constant false fills the column, so that the join function
   // can test it without a special case.
   if (side.hasFailedFlag) {
      SqlValue flag;
      flag.type = Type(TypeTag::Bool, false);
      flag.data = raw(codegen, keys.failed == IRValue::None ? ir.constInt1(false) : keys.failed);
      values.push_back(flag);
   }
   if (side.hasNullFlag) {
      SqlValue flag;
      flag.type = Type(TypeTag::Bool, false);
      flag.data = raw(codegen, keys.null == IRValue::None ? ir.constInt1(false) : keys.null);
      values.push_back(flag);
   }
   for (const algebra::IU* iu : side.ius) {
      // The input was asked to deliver these IUs. If one has no value, the row could not be filled
      // as its layout demands, so the compilation stops.
      const SqlValue* value = consumerContext.findIUValue(*iu);
      if (!value) RuntimeException::throwAssertionFailed("a stored IU of the join has no value");
      values.push_back(*value);
   }
   return values;
}

void SpoolingHashJoinTranslator::storeRow(const Side& side, IRValue row, const std::vector<SqlValue>& values) const {
   side.layout.store(getCodeGen(), row, values);
}

void SpoolingHashJoinTranslator::consumeLeft(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRFunction function = ir.currentFunction();
   // Values computed for this join's keys are kept apart from the context the input handed over.
   ConsumerContext leftContext = ConsumerContext::derive(consumerContext, false);
   // Every left tuple's outer values belong to the domain, those that cannot match included.
   translation.pushToMagicSet(leftContext);
   Keys keys = computeKeys(leftContext, translation.getCondition().leftKeys);
   if (consumesUnmarkedSide()) noteUnmarkedTuple(keys);
   ir::BlockId done = values::BasicBlock::inFunction(codegen, "leftStored", function).getId();
   // A tuple whose key cannot match is dropped unless its kind reports it.
   if (keys.failed != IRValue::None && !preservesLeft(kind)) {
      ir::BlockId store = values::BasicBlock::inFunction(codegen, "leftCanMatch", function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, keys.failed}), done, store);
      codegen.setInsertBlock(store);
   }
   // Values, size and hash are computed ahead of the branch below because both of its arms need
   // the size and the row is written once behind them.
   std::vector<SqlValue> values = rowValues(leftContext, left, keys);
   IRValue size = ir.trunc(left.layout.emitSize(codegen, values), ir::Type::Int32);
   IRValue hash = keyHash.hashKeys(codegen, keys.values);
   IRValue row;
   if (hasExtraList(kind) && keys.failed != IRValue::None) {
      // A left tuple that cannot match goes to the extra list and is produced with NULLs.
      ir::BlockId extra = values::BasicBlock::inFunction(codegen, "leftExtraList", function).getId();
      ir::BlockId hashed = values::BasicBlock::inFunction(codegen, "leftHashed", function).getId();
      ir::BlockId stored = values::BasicBlock::inFunction(codegen, "leftPlaced", function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, keys.failed}), extra, hashed);
      codegen.setInsertBlock(extra);
      IRValue extraRow = proxy::SpoolingHashJoin::CstoreLeftInputTupleExtra::call(object(), raw(codegen, size), raw(codegen, ir.constInt8(1))).value;
      // The phi needs the block from which the jump really leaves, and that need not be the block
      // opened above, so the current one is read right before the jump.
      ir::BlockId extraEnd = codegen.getCurrentBlock();
      codegen.br(stored);
      codegen.setInsertBlock(hashed);
      IRValue hashedRow = proxy::SpoolingHashJoin::CstoreLeftInputTuple::call(object(), raw(codegen, size), raw(codegen, hash)).value;
      ir::BlockId hashedEnd = codegen.getCurrentBlock();
      codegen.br(stored);
      codegen.setInsertBlock(stored);
      // Both arms return an address for the row; joining the two here lets a single storeRow serve
      // them.
      row = codegen.createPhi(ir::Type(ir::Type::Ptr), 2, "leftRow").value;
      codegen.setPhiIncoming({&codegen, row}, 0, {&codegen, extraRow}, extraEnd);
      codegen.setPhiIncoming({&codegen, row}, 1, {&codegen, hashedRow}, hashedEnd);
   } else {
      // Left anti, mark and single joins also bring their tuples with a failed key here. These are
      // hashed like the others, and the failed flag in the row makes the join function refuse each
      // pair.
      row = proxy::SpoolingHashJoin::CstoreLeftInputTuple::call(object(), raw(codegen, size), raw(codegen, hash)).value;
   }
   // Left rows need no finishing call as right rows do, since the hash was already passed when the
   // memory was requested.
   storeRow(left, row, values);
   codegen.br(done);
   codegen.setInsertBlock(done);
}

void SpoolingHashJoinTranslator::consumeRight(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRFunction function = codegen.getIRBuilder().currentFunction();
   // The callbacks contain the rest of the output pipeline and use its active context, so they are
   // generated while that pipeline is.
   defineCallbacks();
   ConsumerContext rightContext = ConsumerContext::derive(consumerContext, false);
   ir::BlockId done = values::BasicBlock::inFunction(codegen, "rightDone", function).getId();
   const std::vector<const algebra::Expression*>& rightKeys = translation.getCondition().rightKeys;
   // The other kinds that run their probe side after an empty build are outer and single joins, which compute
   // every probe tuple's keys as PostgreSQL does.
   if ((kind == JoinType::RightAnti || kind == JoinType::RightMark) &&
       std::ranges::any_of(rightKeys, [](const algebra::Expression* key) { return key->canThrow(); })) {
      // After an empty build the tuple has no partner whatever its keys, so keys that can raise (an overflow)
      // are not computed: "x IN (<no rows>)" is FALSE and "x NOT IN (<no rows>)" TRUE without x. Such a key is
      // no column the output reads back, so a zero of its type stands in for it.
      ir::BlockId emptyBuild = values::BasicBlock::inFunction(codegen, "afterEmptyBuild", function).getId();
      ir::BlockId probeKeys = values::BasicBlock::inFunction(codegen, "computeKeys", function).getId();
      // Whether the build was empty is known only at run time, so both variants are emitted and
      // the branch picks one. Right anti and mark joins do reach this point after an empty build,
      // because they declare no skip flag.
      codegen.condBr(values::UInt1(proxy::SpoolingHashJoin::CisLeftEmpty::call(object())), emptyBuild, probeKeys);
      codegen.setInsertBlock(emptyBuild);
      {
         // What is evaluated in this arm does not exist in the other, so it gets a context of its
         // own.
         ConsumerContext withoutKeys = ConsumerContext::derive(rightContext, true);
         storeRightTuple(withoutKeys, computeKeys(withoutKeys, rightKeys, true), done);
      }
      codegen.setInsertBlock(probeKeys);
   }
   storeRightTuple(rightContext, computeKeys(rightContext, rightKeys), done);
   codegen.setInsertBlock(done);
}

// Each path ends in a jump to done, so a caller goes on there and can call this more than once
// with the same block.
void SpoolingHashJoinTranslator::storeRightTuple(ConsumerContext& rightContext, const Keys& keys, ir::BlockId done) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRFunction function = ir.currentFunction();
   if (consumesUnmarkedSide()) noteUnmarkedTuple(keys);
   std::vector<SqlValue> values = rowValues(rightContext, right, keys);
   IRValue threadState = threadStateArgument(pipeline.getActiveContext());
   // A failed key leads to one of three ways. Kinds that do not preserve the right side drop the
   // tuple, and right and full outer joins produce it at once. Right anti, mark and single joins
   // let it probe like any other tuple; the join function refuses it by its flag, and it counts as
   // one without a partner.
   if (keys.failed != IRValue::None && !preservesRight(kind)) {
      // No build tuple can match it.
      ir::BlockId store = values::BasicBlock::inFunction(codegen, "rightCanMatch", function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, keys.failed}), done, store);
      codegen.setInsertBlock(store);
   } else if (keys.failed != IRValue::None && (kind == JoinType::RightOuter || kind == JoinType::FullOuter)) {
      // Produced at once with NULLs for the left side, without a probe.
      ir::BlockId unmatched = values::BasicBlock::inFunction(codegen, "rightWithoutPartner", function).getId();
      ir::BlockId store = values::BasicBlock::inFunction(codegen, "rightCanMatch", function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, keys.failed}), unmatched, store);
      codegen.setInsertBlock(unmatched);
      IRValue size = ir.trunc(right.layout.emitSize(codegen, values), ir::Type::Int32);
      // The join function reads its tuples from stored rows, so even a tuple that is not probed
      // has to be laid out in memory first.
      IRValue buffer = proxy::SpoolingHashJoin::CreserveProbeScratch::call(object(), raw(codegen, size)).value;
      storeRow(right, buffer, values);
      // The null pointer in the place of the left row makes the join function bind the left
      // columns as NULL and skip the comparison. The result of the call is not used, as no left
      // tuple has been matched.
      const values::RawValue arguments[] = {{&codegen, getQueryStatePointer()}, {&codegen, threadState}, {&codegen, ir.constPtr(nullptr)}, {&codegen, buffer}};
      joinFunction.call(codegen, arguments);
      codegen.br(done);
      codegen.setInsertBlock(store);
   }
   // The size is computed again because the one above belongs to the branch for tuples without a
   // partner and is not available on this path.
   IRValue size = ir.trunc(right.layout.emitSize(codegen, values), ir::Type::Int32);
   IRValue hash = keyHash.hashKeys(codegen, keys.values);
   withKind(kind, [&]<class P>() {
      // The first call returns the memory for the row and the second probes with it, so the row
      // has to be complete in between. The worker state goes along for the callbacks made from
      // there.
      IRValue row = P::CstoreRightInputTuple::call(object(), raw(codegen, size)).value;
      storeRow(right, row, values);
      P::CstoreRightInputTupleDone::call(object(), raw(codegen, threadState), raw(codegen, hash));
   });
   codegen.br(done);
}

SpoolingHashJoinTranslator::Keys SpoolingHashJoinTranslator::bindRow(ConsumerContext& consumerContext, const Side& side, IRValue row,
                                                                     bool mayBeNull) const {
   // The counterpart of rowValues: it sets the IUs from the row's columns and returns keys and
   // flags for the comparison.
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   std::vector<SqlValue> values;
   auto load = [&](std::vector<SqlValue>& loaded) { loaded = side.layout.load(codegen, row); };
   if (!mayBeNull)
      load(values);
   else
      // A missing side's columns are NULL.
      loadOrNull(codegen, ir.isZero(ir.ptr2int(row)), values, load);
   Keys keys;
   // Counts through the columns behind the keys. A flag may be read only if the side has it, or
   // the IUs after it shift: with one key and a failed flag the flag is column 1 and the first IU
   // column 2.
   size_t next = keyTypes.size();
   keys.values.assign(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(next));
   if (side.hasFailedFlag) keys.failed = values[next++].data.value;
   if (side.hasNullFlag) keys.null = values[next++].data.value;
   // A spooled tuple's page is reused for later tuples while consumers (hash tables, aggregates) keep its strings.
   const ir::IRValue strings = getStringAllocator();
   auto bind = [&](const algebra::IU& iu, SqlValue value) {
      // On a side that can be missing, even a column declared NOT NULL can be NULL, so its type is
      // widened before consumers see it.
      value.type = mayBeNull ? iu.getType().withNullable(true) : iu.getType();
      consumerContext.setIUValue(iu, copyStringOutOfTuple(codegen, strings, value));
   };
   // The constructor took these IUs out of the side's list, so they come from their key columns
   // instead.
   for (const auto& [key, iu] : side.keyIUs) bind(*iu, values[key]);
   for (const algebra::IU* iu : side.ius) bind(*iu, values[next++]);
   return keys;
}

void SpoolingHashJoinTranslator::defineCallbacks() {
   // consumeRight and endPipeline both call this, and a function can be given a body only once.
   if (callbacksDefined) return;
   callbacksDefined = true;
   CodeGen& codegen = getCodeGen();
   PipelineContext& pipelineContext = pipeline.getActiveContext();
   // Values of the surrounding function cannot be used inside the callbacks. The pipeline's worker
   // state is replaced by each callback's own parameter meanwhile and put back at the end.
   IRValue savedState = pipelineContext.getThreadState();
   const bool hasWorkerState = pipeline.getThreadStateLayout().getSize() != 0;
   {
      values::RawValue queryState, threadState, leftArgument, rightArgument;
      const FunctionHelper::ParameterBinding bindings[] = {{&queryState}, {&threadState}, {&leftArgument}, {&rightArgument}};
      FunctionHelper function(codegen, joinFunction, bindings);
      const ir::IRFunction joinId = joinFunction.id;
      ir::BlockId mismatch = values::BasicBlock::inFunction(codegen, "notEqual", joinId).getId();
      // A consumer that wants no more tuples still counts the pair as matched.
      ir::BlockId stop = values::BasicBlock::inFunction(codegen, "consumerDone", joinId).getId();
      // Code of the operators behind the join finds the query state through the context, which has
      // to name this function's parameter while its body is generated.
      CompilationContext::QueryStateScope scope(context, queryState.value);
      pipelineContext.setThreadState(hasWorkerState ? threadState.value : IRValue::None);
      ConsumerContext output(codegen, stop, pipeline, pipeline.getPosition(*this));
      // The object passes a null row for the side that an outer or single join fills with NULLs; a
      // full outer join can lack either side. Anti and mark kinds are not listed, as they never
      // produce from this function.
      const bool leftMayBeNull = isOneOf(kind, {JoinType::RightOuter, JoinType::FullOuter, JoinType::RightSingle});
      const bool rightMayBeNull = isOneOf(kind, {JoinType::LeftOuter, JoinType::FullOuter, JoinType::LeftSingle});
      const values::Ptr<values::UInt8> leftRow(leftArgument), rightRow(rightArgument);
      // Both rows are bound before the checks because residuals may read IUs of both sides, and so
      // may the consumers once the pair is accepted.
      Keys leftKeys = bindRow(output, left, leftRow.value, leftMayBeNull);
      Keys rightKeys = bindRow(output, right, rightRow.value, rightMayBeNull);
      ir::BlockId produce = values::BasicBlock::inFunction(codegen, "pairMatched", joinId).getId();
      // Stays None for the kinds that fill up neither side, and then no test is emitted. For a
      // full outer join it becomes the or of both null tests.
      values::UInt1 missing(&codegen, IRValue::None);
      if (leftMayBeNull) missing = missing.orOfPresent(leftRow.toInteger().isZero());
      if (rightMayBeNull) missing = missing.orOfPresent(rightRow.toInteger().isZero());
      if (missing.value != IRValue::None) {
         // A NULL-padded tuple is produced without a comparison.
         ir::BlockId compare = values::BasicBlock::inFunction(codegen, "comparePair", joinId).getId();
         codegen.condBr(missing, produce, compare);
         codegen.setInsertBlock(compare);
      }
      {
         // A NULL-padded pair jumps to pairMatched without running the comparison, so values
         // computed for the residuals must not be visible to the consumers there. The separate
         // context keeps them out.
         ConsumerContext check = ConsumerContext::derive(output, true);
         for (IRValue failed : {leftKeys.failed, rightKeys.failed}) {
            if (failed == IRValue::None) continue;
            ir::BlockId canMatch = values::BasicBlock::inFunction(codegen, "keysCanMatch", joinId).getId();
            codegen.condBr(values::UInt1(values::RawValue{&codegen, failed}), mismatch, canMatch);
            codegen.setInsertBlock(canMatch);
         }
         // Rows are brought together by hash, and different keys can share one, so the keys
         // themselves decide, compared under the join's collations.
         emitKeysEqual(codegen, leftKeys.values, rightKeys.values, collations, mismatch);
         const algebra::JoinKeys& keys = translation.getCondition();
         for (const auto* list : {&keys.leftResiduals, &keys.rightResiduals, &keys.residuals})
            for (const algebra::Expression* predicate : *list) {
               SqlValue value = evaluateExpression(context, check, *predicate);
               ir::BlockId passed = values::BasicBlock::inFunction(codegen, "residualHolds", joinId).getId();
               // Only true lets the pair pass; a residual that is NULL rejects it just as false
               // does.
               codegen.condBr(values::UInt1(values::RawValue{&codegen, emitIsTrue(codegen, value)}), passed, mismatch);
               codegen.setInsertBlock(passed);
            }
         codegen.br(produce);
      }
      codegen.setInsertBlock(produce);
      // Anti and mark kinds only decide here; their consumer produces.
      if (!producesThroughConsumer(kind)) output.leaveOperator();
      // Returning true reports the pair as matched. The consumers' code may have ended the block
      // already, in which case no second return is added.
      if (!codegen.isBlockTerminated()) codegen.ret(values::UInt1::constant(codegen, true));
      codegen.setInsertBlockNoLink(mismatch);
      codegen.ret(values::UInt1::constant(codegen, false));
      codegen.setInsertBlockNoLink(stop);
      codegen.ret(values::UInt1::constant(codegen, true));
   }
   // Present for the anti and mark kinds only, which declareFunctions has given a consumer.
   if (consumerFunction.id != ir::IRFunction::None) {
      values::RawValue queryState, threadState, row, joined;
      const FunctionHelper::ParameterBinding bindings[] = {{&queryState}, {&threadState}, {&row}, {&joined}};
      FunctionHelper function(codegen, consumerFunction, bindings);
      ir::BlockId stop = values::BasicBlock::inFunction(codegen, "consumerDone", consumerFunction.id).getId();
      CompilationContext::QueryStateScope scope(context, queryState.value);
      pipelineContext.setThreadState(hasWorkerState ? threadState.value : IRValue::None);
      ConsumerContext output(codegen, stop, pipeline, pipeline.getPosition(*this));
      // The row is a stored tuple of the side the kind preserves, so it is never missing and its
      // columns keep their own types.
      Keys keys = bindRow(output, preservesLeft(kind) ? left : right, row.value, false);
      // An anti consumer receives no joined argument and does no test: that it is called is
      // already the decision to put the tuple out.
      if (isMark(kind)) {
         SqlValue mark;
         mark.type = join().getMarker()->getType();
         mark.data = joined;
         if (threeValued) {
            ir::IRCodegen& ir = codegen.getIRBuilder();
            // A partner makes the marker TRUE whatever NULLs the other side holds, so the marker
            // can be NULL only where joined is 0. For 1 IN (1, NULL) joined is 1 and the indicator
            // 0, although the other side has a NULL key.
            mark.nullIndicator = raw(codegen, ir.bitAnd(ir.isZero(joined.value), unmatchedMarkIsNull(keys.null)));
         }
         output.setIUValue(*join().getMarker(), mark);
      }
      output.leaveOperator();
      if (!codegen.isBlockTerminated()) codegen.retVoid();
      codegen.setInsertBlockNoLink(stop);
      codegen.retVoid();
   }
   pipelineContext.setThreadState(savedState);
}

}
