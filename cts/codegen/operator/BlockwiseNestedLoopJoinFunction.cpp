// The pair function of the blockwise nested-loop join, "bnlJoinTuples": one left tuple against one right tuple, or one
// tuple alone in an outer check. It evaluates the join condition on the two tuples' values, keeps their mark bytes,
// hands joined tuples on (the code of every operator above the join is generated inside it) and tells its caller,
// through the bits of its result, which loops it may cut short. Only the code of the join's own kind is generated.
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/builder/TruthTest.hpp"
#include "cts/codegen/operator/BlockwiseNestedLoopJoinSupport.hpp"
#include "cts/codegen/operator/BlockwiseNestedLoopJoinTranslator.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/KeyPayloadStorage.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

using algebra::JoinType;
using ir::IRValue;
using namespace bnl;

std::vector<SqlValue> BlockwiseNestedLoopJoinTranslator::loadOrNull(const KeyPayloadStorage& layout, IRValue tuple, IRValue missing) const {
   std::vector<SqlValue> values;
   if (missing == IRValue::None || layout.attributes.empty())
      layout.loadValues(getCodeGen(), tuple, values);
   else
      // The tuple of the other side is not read in an outer check.
      layout.loadValuesOrNull(getCodeGen(), tuple, values, missing);
   return values;
}

SqlValue BlockwiseNestedLoopJoinTranslator::markerOf(IRValue mark) const {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   SqlValue marker;
   marker.type = join().getMarker()->getType();
   marker.data = raw(codegen, ir.eq(mark, ir.constInt8(joinedMark)));
   if (nullAware) marker.nullIndicator = raw(codegen, ir.eq(mark, ir.constInt8(nullMark)));
   return marker;
}

void BlockwiseNestedLoopJoinTranslator::defineJoinFunction() {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   PipelineContext& pipelineContext = pipeline.getActiveContext();
   values::RawValue queryState, threadState, leftMarkArgument, leftTupleArgument, rightMarkArgument, rightTupleArgument, outerModeArgument;
   const ir::Type pointer(ir::Type::Ptr);
   const FunctionArgument parameters[] = {{pointer, "queryState", &queryState},           {pointer, "threadState", &threadState},
                                          {pointer, "leftMark", &leftMarkArgument},       {pointer, "leftTuple", &leftTupleArgument},
                                          {pointer, "rightMark", &rightMarkArgument},     {pointer, "rightTuple", &rightTupleArgument},
                                          {values::UInt8::irType(), "outerMode", &outerModeArgument}};
   FunctionHelper helper(codegen, "bnlJoinTuples", values::Int32::irType(), parameters);
   const ir::IRFunction function = helper.getFunctionId();
   const ir::BlockId stop = helper.createReturnBlock(values::Int32::constant(codegen, resultStop)).getId();
   {
      CompilationContext::QueryStateScope scope(context, queryState.value);
      IRValue savedState = pipelineContext.getThreadState();
      pipelineContext.setThreadState(pipeline.getThreadStateLayout().getSize() ? threadState.value : IRValue::None);
      const IRValue leftMark = leftMarkArgument.value, leftValues = leftTupleArgument.value, rightMark = rightMarkArgument.value,
                    rightValues = rightTupleArgument.value, outerMode = outerModeArgument.value;
      const values::Ptr<values::Int32> result(codegen.createAlloca(values::Int32::irType(), "joinResult").getRawValue());
      result.store(values::Int32::constant(codegen, 0));
      ir::BlockId finish = values::BasicBlock::inFunction(codegen, "bnlReturnResult", function).getId();
      ir::BlockId passOn = values::BasicBlock::inFunction(codegen, "bnlPassOn", function).getId();
      auto block = [&](const char* name) { return values::BasicBlock::inFunction(codegen, name, function).getId(); };
      auto markOf = [&](IRValue pointer) { return values::Ptr<values::UInt8>(&codegen, pointer).load("mark").value; };
      auto setMark = [&](IRValue pointer, int8_t value) {
         values::Ptr<values::UInt8>(&codegen, pointer).store(values::UInt8::constant(codegen, static_cast<uint8_t>(value)));
      };
      auto setResult = [&](IRValue value) { result.store(values::Int32(&codegen, value)); };
      // Goes on behind when the mark is not joined yet, else to target.
      auto unlessJoined = [&](IRValue pointer, ir::BlockId target, const char* name) {
         ir::BlockId rest = block(name);
         codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.eq(markOf(pointer), ir.constInt8(joinedMark))}), target, rest);
         codegen.setInsertBlock(rest);
      };
      auto returnWith = [&](int32_t bits) {
         setResult(ir.constInt32(bits));
         codegen.br(finish);
      };

      ConsumerContext output(codegen, stop, pipeline, pipeline.getPosition(*this));
      const bool leftPreserving = inSet(kind, leftPreservingKinds), rightPreserving = inSet(kind, rightPreservingKinds);
      IRValue rightCheck = rightPreserving ? ir.eq(outerMode, ir.constInt8(rightOuterCheck), "rightOuterCheck") : IRValue::None;
      IRValue leftCheck = leftPreserving ? ir.eq(outerMode, ir.constInt8(leftOuterCheck), "leftOuterCheck") : IRValue::None;
      leftTuple.bindToIUs(output, loadOrNull(leftTuple, leftValues, rightCheck), nullptr);
      rightTuple.bindToIUs(output, loadOrNull(rightTuple, rightValues, leftCheck), nullptr);

      const bool alone = leftPreserving || rightPreserving;
      ir::BlockId pair = block("bnlJoinConditionOuterModeCheck");
      ir::BlockId outer = alone ? block("bnlOuterCheck") : ir::BlockId{};
      if (alone)
         codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.eq(outerMode, ir.constInt8(pairCheck))}), pair, outer);
      else
         codegen.br(pair);

      // A pair. The kinds that look for a first partner only skip a tuple that has one.
      codegen.setInsertBlock(pair);
      auto skipDecided = [&](IRValue pointer, int32_t bits, const char* name) {
         ir::BlockId decided = block(name);
         unlessJoined(pointer, decided, "bnlUndecided");
         ir::BlockId go = codegen.getCurrentBlock();
         codegen.setInsertBlock(decided);
         returnWith(bits);
         codegen.setInsertBlock(go);
      };
      if (inSet(kind, leftSkippingKinds)) skipDecided(leftMark, resultLeftDone, "BnlAlreadyJoined");
      if (inSet(kind, rightSkippingKinds)) skipDecided(rightMark, resultRightDone, "BnlAlreadyJoinedRight");
      ir::BlockId matched = block("BnlJoinCondition");
      ir::BlockId nullSeen{};
      if (const algebra::Expression* condition = join().getCondition()) {
         ConsumerContext judged = ConsumerContext::derive(output, true);
         SqlValue value = evaluateExpression(context, judged, *condition);
         if (nullAware && value.nullIndicator.value != IRValue::None) {
            nullSeen = block("BnlJoinConditionNullViolation");
            ir::BlockId known = block("bnlJoinConditionKnown");
            codegen.condBr(values::UInt1(values::RawValue{&codegen, value.nullIndicator.value}), nullSeen, known);
            codegen.setInsertBlock(known);
            codegen.condBr(values::UInt1(values::RawValue{&codegen, value.data.value}), matched, finish);
         } else {
            codegen.condBr(values::UInt1(values::RawValue{&codegen, emitIsTrue(codegen, value)}), matched, finish);
         }
      } else {
         codegen.br(matched);
      }
      if (nullSeen) {
         // A NULL comparison makes an unmatched mark NULL; a partner outranks it.
         codegen.setInsertBlock(nullSeen);
         IRValue pointer = kind == JoinType::LeftMark ? leftMark : rightMark;
         ir::BlockId mark = block("bnlMarkNull");
         codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.eq(markOf(pointer), ir.constInt8(unmatchedMark))}), mark, finish);
         codegen.setInsertBlock(mark);
         setMark(pointer, nullMark);
         returnWith(kind == JoinType::LeftMark ? resultLeftChanged : 0);
      }

      codegen.setInsertBlock(matched);
      auto raiseIfJoined = [&](IRValue pointer) {
         ir::BlockId second = block("bnlSecondMatch");
         unlessJoined(pointer, second, "bnlFirstMatch");
         ir::BlockId first = codegen.getCurrentBlock();
         codegen.setInsertBlock(second);
         proxy::RuntimeException::CthrowScalarSubqueryNonScalarException::call(codegen);
         codegen.unreachable();
         codegen.setInsertBlock(first);
      };
      // The result of a left mark set to joined: whether it changed.
      auto joinLeft = [&] {
         IRValue old = markOf(leftMark);
         setMark(leftMark, joinedMark);
         setResult(ir.select(ir.eq(old, ir.constInt8(joinedMark)), ir.constInt32(0), ir.constInt32(resultLeftChanged)));
      };
      switch (kind) {
         case JoinType::Inner: codegen.br(passOn); break;
         case JoinType::LeftOuter:
            joinLeft();
            codegen.br(passOn);
            break;
         case JoinType::RightOuter:
            setMark(rightMark, joinedMark);
            codegen.br(passOn);
            break;
         case JoinType::FullOuter:
            joinLeft();
            setMark(rightMark, joinedMark);
            codegen.br(passOn);
            break;
         case JoinType::LeftSemi:
            setMark(leftMark, joinedMark);
            setResult(ir.constInt32(resultLeftChanged | resultLeftDone));
            codegen.br(passOn);
            break;
         case JoinType::RightSemi:
            setMark(rightMark, joinedMark);
            setResult(ir.constInt32(resultRightDone));
            codegen.br(passOn);
            break;
         case JoinType::LeftAnti:
         case JoinType::LeftMark:
            setMark(leftMark, joinedMark);
            returnWith(resultLeftChanged | resultLeftDone);
            break;
         case JoinType::RightAnti:
         case JoinType::RightMark:
            setMark(rightMark, joinedMark);
            returnWith(resultRightDone);
            break;
         case JoinType::LeftSingle:
            raiseIfJoined(leftMark);
            setMark(leftMark, joinedMark);
            setResult(ir.constInt32(resultLeftChanged));
            codegen.br(passOn);
            break;
         case JoinType::RightSingle:
            raiseIfJoined(rightMark);
            setMark(rightMark, joinedMark);
            codegen.br(passOn);
            break;
      }

      // A tuple alone: the kinds that report tuples without a partner hand on those that found none; a mark join
      // hands on every tuple with its mark.
      if (alone) {
         codegen.setInsertBlock(outer);
         if (kind == JoinType::LeftMark || kind == JoinType::RightMark) {
            codegen.br(passOn);
         } else {
            IRValue pointer = kind == JoinType::FullOuter ? ir.select(rightCheck, rightMark, leftMark, "aloneMark")
                              : rightPreserving           ? rightMark
                                                          : leftMark;
            unlessJoined(pointer, finish, "bnlWithoutPartner");
            codegen.br(passOn);
         }
      }

      codegen.setInsertBlock(passOn);
      {
         ConsumerContext handedOn = ConsumerContext::derive(output, false);
         if (kind == JoinType::LeftMark) handedOn.setIUValue(*join().getMarker(), markerOf(markOf(leftMark)));
         if (kind == JoinType::RightMark) handedOn.setIUValue(*join().getMarker(), markerOf(markOf(rightMark)));
         handedOn.leaveOperator();
      }
      codegen.brIfOpen(finish);
      codegen.setInsertBlock(finish);
      codegen.ret(result.load("result"));
      pipelineContext.setThreadState(savedState);
   }
   joinFunction = helper.finish();
}

}
