// The per-entry code of the hash join: marker updates (atomic in a parallel probe), the output of each kind, the
// three-valued comparison of a mark join, the partner count of a count chain and the stored payload.
#include "cts/codegen/operator/HashJoinCallbacks.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/comparison/ValueComparison.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

using algebra::JoinType;
using ir::IRValue;

bool inSet(JoinType kind, unsigned mask) { return (mask >> static_cast<unsigned>(kind)) & 1; }

const ir::Type byteType(ir::Type::Int8);

// Emits the error of a scalar subquery with a second row when the condition holds; code goes on behind.
void raiseSecondMatch(CodeGen& codegen, IRValue condition) {
   ir::BlockId raise = values::BasicBlock(codegen, "secondMatch").getId();
   ir::BlockId fine = values::BasicBlock(codegen, "firstMatch").getId();
   codegen.condBr(values::UInt1(values::RawValue{&codegen, condition}), raise, fine);
   codegen.setInsertBlock(raise);
   proxy::RuntimeException::CthrowScalarSubqueryNonScalarException::call(codegen);
   codegen.unreachable();
   codegen.setInsertBlock(fine);
}

// Branches to target when the condition holds and goes on behind otherwise.
void branchIf(CodeGen& codegen, IRValue condition, ir::BlockId target, const char* name) {
   ir::BlockId rest = values::BasicBlock(codegen, name).getId();
   codegen.condBr(values::UInt1(values::RawValue{&codegen, condition}), target, rest);
   codegen.setInsertBlock(rest);
}

// The marker after a match: NULL (2) when the comparison was NULL and no partner was found before, else matched (1).
IRValue matchedMarkerOf(ir::IRCodegen& ir, IRValue old, IRValue nullFlag) {
   if (nullFlag == IRValue::None) return ir.constInt8(matchedMarker);
   IRValue keepsNull = ir.bitAnd(nullFlag, ir.neq(old, ir.constInt8(matchedMarker)));
   return ir.select(keepsNull, ir.constInt8(nullMarker), ir.constInt8(matchedMarker), "newMarker");
}

// In a parallel probe: sets the shared marker to its value after a match, by compare-and-swap until it holds.
void updateMarkerAtomically(ir::IRCodegen& ir, CodeGen& codegen, IRValue marker, IRValue nullFlag) {
   ir::IRFunction function = ir.currentFunction();
   ir::BlockId loop = values::BasicBlock::inFunction(codegen, "markUpdate", function).getId();
   ir::BlockId exchange = values::BasicBlock::inFunction(codegen, "markExchange", function).getId();
   ir::BlockId done = values::BasicBlock::inFunction(codegen, "markUpdated", function).getId();
   codegen.br(loop);
   codegen.setInsertBlock(loop);
   IRValue old = ir.loadAtomic(byteType, marker, {}, "oldMarker");
   IRValue wanted = matchedMarkerOf(ir, old, nullFlag);
   codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.eq(old, wanted)}), done, exchange);
   codegen.setInsertBlock(exchange);
   codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.atomicCmpXchg(marker, old, wanted)}), done, loop);
   codegen.setInsertBlock(done);
}

}

void HashJoinTranslator::ProbeRight::processEntry(CodeGen& codegen, std::vector<SqlValue>& stored, values::RawValue rest) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   JoinType kind = translator.kind;
   bool parallel = translator.pipeline.isParallel();
   ConsumerContext pair = ConsumerContext::derive(context, true);
   IRValue marker = IRValue::None;
   if (inSet(kind, markerKinds)) {
      marker = rest.value;
      // A left tuple that has its partner is not looked at again. Without a condition on both sides (and without the
      // stop at a first match) a matched entry was marked by a probe of these keys that marks every equal entry, so
      // the rest of the chain is decided too: a key repeated on both sides costs one walk of its chain, not one per probe.
      // Where the left keys are a key of the left input this entry is the only one with these keys: the walk ends here.
      if (kind == JoinType::LeftSemi || kind == JoinType::LeftAnti || kind == JoinType::LeftMark) {
         bool chainDecided = translator.join().isSingleMatch() || translator.translation.getCondition().residuals.empty();
         branchIf(codegen, ir.eq(ir.load(byteType, marker, {}), ir.constInt8(matchedMarker)),
                  chainDecided ? breakBlock.getId() : continueBlock.getId(), "entryOpen");
      }
   }
   translator.bindLeftTuple(pair, translator.loadLeftTuple(translator.skipMarker(rest.value), stored));
   IRValue nullFlag = residualNull;
   translator.emitResidualChecks(pair, translator.translation.getCondition().residuals, translator.nullAware, continueBlock.getId(), nullFlag);

   if (marker != IRValue::None) {
      if (parallel && nullFlag != IRValue::None) {
         updateMarkerAtomically(ir, codegen, marker, nullFlag);
      } else if (parallel && kind == JoinType::LeftSingle) {
         raiseSecondMatch(codegen, ir.neq(ir.atomicXchg(marker, ir.constInt8(matchedMarker)), ir.constInt8(unmatchedMarker)));
      } else if (parallel && kind != JoinType::LeftOuter && kind != JoinType::FullOuter) {
         // Only the worker that sets the marker first acts on the match.
         branchIf(codegen, ir.neq(ir.atomicXchg(marker, ir.constInt8(matchedMarker)), ir.constInt8(unmatchedMarker)), continueBlock.getId(), "firstPartner");
      } else if (parallel) {
         // A hot entry is not written over and over.
         ir::BlockId set = values::BasicBlock(codegen, "markMatched").getId();
         ir::BlockId marked = values::BasicBlock(codegen, "marked").getId();
         codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.isZero(ir.load(byteType, marker, {}))}), set, marked);
         codegen.setInsertBlock(set);
         ir.storeAtomic(byteType, marker, ir.constInt8(matchedMarker), {});
         codegen.br(marked);
         codegen.setInsertBlock(marked);
      } else {
         IRValue old = ir.load(byteType, marker, {}, "marker");
         if (kind == JoinType::LeftSingle) raiseSecondMatch(codegen, ir.eq(old, ir.constInt8(matchedMarker)));
         ir.store(byteType, marker, matchedMarkerOf(ir, old, nullFlag), {});
      }
   }
   if (rightMarker != IRValue::None) {
      IRValue old = ir.load(byteType, rightMarker, {}, "rightMarker");
      if (kind == JoinType::RightSingle) raiseSecondMatch(codegen, ir.neq(old, ir.constInt8(unmatchedMarker)));
      ir.store(byteType, rightMarker, matchedMarkerOf(ir, old, nullFlag), {});
   }

   switch (kind) {
      case JoinType::Inner:
      case JoinType::LeftSemi:
      case JoinType::RightSemi: {
         ConsumerContext output = ConsumerContext::derive(pair, false);
         output.leaveOperator();
         break;
      }
      case JoinType::LeftOuter:
      case JoinType::RightOuter:
      case JoinType::FullOuter:
      case JoinType::LeftSingle:
      case JoinType::RightSingle: translator.callJoined(pair, payload.value, translator.storeRightTuple(pair)); break;
      case JoinType::RightMark:
         // A NULL comparison leaves the walk on: a later entry may still be a partner.
         branchIf(codegen, ir.eq(ir.load(byteType, rightMarker, {}), ir.constInt8(matchedMarker)), breakBlock.getId(), "markOpen");
         return;
      default: break;
   }
   if (codegen.isBlockTerminated()) return;
   if (translator.join().isSingleMatch() || kind == JoinType::RightSemi || kind == JoinType::RightAnti) codegen.br(breakBlock.getId());
}

void HashJoinTranslator::ProbeRightCount::processEntry(CodeGen& codegen, std::vector<SqlValue>& stored, values::RawValue rest) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ConsumerContext pair = ConsumerContext::derive(context, true);
   translator.bindLeftTuple(pair, translator.loadLeftTuple(translator.skipMarker(rest.value), stored));
   IRValue nullFlag = IRValue::None;
   translator.emitResidualChecks(pair, translator.translation.getCondition().residuals, false, continueBlock.getId(), nullFlag);
   const ir::Type counterType(ir::Type::Int64);
   ir.store(counterType, counter, ir.add(ir.load(counterType, counter, {}), ir.constInt64(1)), {});
}

void HashJoinTranslator::MarkNull::processEntry(CodeGen& codegen, std::vector<SqlValue>& stored, values::RawValue rest) {
   IRValue entryPayload = rest.value;
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRFunction function = ir.currentFunction();
   bool leftMarker = inSet(translator.kind, markerKinds);
   IRValue target = leftMarker ? entryPayload : rightMarker;
   if (translator.nullKeyIndex) {
      // A shadow holds no tuple: it stands for one whose keys other than "=" equal the lookup's and whose "=" key is
      // a value, which compares as NULL with a NULL right key; there being no condition on both sides, nothing
      // else is compared.
      ir::BlockId shadow = values::BasicBlock::inFunction(codegen, "shadowEntry", function).getId();
      ir::BlockId tuple = values::BasicBlock::inFunction(codegen, "tupleEntry", function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.eq(ir.load(byteType, entryPayload, {}), ir.constInt8(shadowMarker))}), shadow, tuple);
      codegen.setInsertBlock(shadow);
      if (followShadows && !leftMarker) {
         // The right tuple's mark is NULL unless it has a partner, which a NULL key never finds.
         ir.store(byteType, rightMarker, ir.constInt8(nullMarker), {});
         codegen.br(breakBlock.getId());
      } else if (followShadows) {
         const IRValue one = ir.constInt64(1);
         IRValue marker = ir.load(ir::Type(ir::Type::Ptr), ir.gep(byteType, entryPayload, {&one, 1}), {}, "shadowed");
         ir::BlockId record = values::BasicBlock::inFunction(codegen, "markShadowed", function).getId();
         codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.isZero(ir.load(byteType, marker, {}))}), record, continueBlock.getId());
         codegen.setInsertBlock(record);
         if (translator.pipeline.isParallel())
            ir.atomicCmpXchg(marker, ir.constInt8(unmatchedMarker), ir.constInt8(nullMarker));
         else
            ir.store(byteType, marker, ir.constInt8(nullMarker), {});
      }
      codegen.brIfOpen(continueBlock.getId());
      codegen.setInsertBlock(tuple);
   }
   ConsumerContext pair = ConsumerContext::derive(context, true);
   translator.bindLeftTuple(pair, translator.loadLeftTuple(translator.skipMarker(entryPayload), stored));
   ir::BlockId open = values::BasicBlock::inFunction(codegen, "markNullOpen", function).getId();
   // The probe's own marker is final once set (its lookup ran before this walk), so the walk ends there instead
   // of visiting every other entry of a NULL probe or of the NULL list.
   ir::BlockId settled = leftMarker ? values::BasicBlock::inFunction(codegen, "markNullDone", function).getId() : breakBlock.getId();
   codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.isZero(ir.load(byteType, target, {}))}), open, settled);
   codegen.setInsertBlock(open);
   // Every pair this walk sees has a NULL part: the probe's key, the entry's key or a left residual that was NULL when
   // the entry was stored. So the three-valued conjunction is NULL unless a key comparison or a residual is FALSE.
   IRValue anyFalse = ir.constInt1(false);
   const algebra::JoinKeys& condition = translator.translation.getCondition();
   for (size_t i = 0; i < keys.size(); ++i) {
      const SqlValue& probe = keys[i];
      const SqlValue& kept = stored[i];
      IRValue probeNull = values::UInt1(&codegen, probe.nullIndicator.value).valueOrFalse(codegen).value;
      IRValue keptNull = values::UInt1(&codegen, kept.nullIndicator.value).valueOrFalse(codegen).value;
      // The data of a NULL is not read: it compares as its type's zero.
      SqlValue left = probe, right = kept;
      left.data = {&codegen, ir.select(probeNull, SqlValue::makeUndefined(codegen, probe.type).value, probe.data.value)};
      right.data = {&codegen, ir.select(keptNull, SqlValue::makeUndefined(codegen, kept.type).value, kept.data.value)};
      IRValue equal = emitValuesEqual(codegen, left, right, condition.keyCollations[i]);
      IRValue eitherNull = ir.bitOr(probeNull, keptNull);
      IRValue isFalse;
      if (condition.keyTypes[i].isNullable()) {
         // IS NOT DISTINCT FROM: NULL equals NULL only.
         IRValue same = ir.select(eitherNull, ir.bitAnd(probeNull, keptNull), equal);
         isFalse = values::UInt1(&codegen, same).notOrTrue(codegen).value;
      } else {
         isFalse = ir.bitAnd(values::UInt1(&codegen, eitherNull).notOrTrue(codegen).value, values::UInt1(&codegen, equal).notOrTrue(codegen).value);
      }
      if (i < keyFailed.size() && keyFailed[i] != IRValue::None) isFalse = ir.select(keyFailed[i], values::UInt1(&codegen, keptNull).notOrTrue(codegen).value, isFalse);
      anyFalse = ir.bitOr(anyFalse, isFalse);
   }
   for (const algebra::Expression* residual : condition.residuals) {
      SqlValue value = evaluateExpression(translator.context, pair, *residual);
      IRValue isNull = values::UInt1(&codegen, value.nullIndicator.value).valueOrFalse(codegen).value;
      anyFalse = ir.bitOr(anyFalse, ir.bitAnd(values::UInt1(&codegen, isNull).notOrTrue(codegen).value, values::UInt1(&codegen, value.data.value).notOrTrue(codegen).value));
   }
   ir::BlockId record = values::BasicBlock::inFunction(codegen, "markNull", function).getId();
   codegen.condBr(values::UInt1(values::RawValue{&codegen, values::UInt1(&codegen, anyFalse).notOrTrue(codegen).value}), record, leftMarker ? settled : continueBlock.getId());
   codegen.setInsertBlock(record);
   if (leftMarker && translator.pipeline.isParallel())
      ir.atomicCmpXchg(target, ir.constInt8(unmatchedMarker), ir.constInt8(nullMarker));
   else
      ir.store(byteType, target, ir.constInt8(nullMarker), {});
   codegen.br(settled);
   if (leftMarker) codegen.setInsertBlock(settled);
}

void HashJoinTranslator::MarkNullOfKeys::processEntry(CodeGen& codegen, std::vector<SqlValue>& stored, values::RawValue rest) {
   mark.payload = payload;
   mark.continueBlock = continueBlock;
   mark.breakBlock = breakBlock;
   mark.exitBlock = exitBlock;
   mark.hash = hash;
   mark.processEntry(codegen, stored, rest);
}

void HashJoinTranslator::PushUnmatched::processEntry(CodeGen& codegen, std::vector<SqlValue>& stored, values::RawValue rest) {
   IRValue entryPayload = rest.value;
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRFunction function = ir.currentFunction();
   JoinType kind = translator.kind;
   IRValue marker = ir.load(byteType, entryPayload, {}, "marker");
   ir::BlockId after = values::BasicBlock::inFunction(codegen, "unmatchedDone", function).getId();
   if (translator.nullKeyIndex && kind == JoinType::LeftMark) branchIf(codegen, ir.eq(marker, ir.constInt8(shadowMarker)), after, "tupleEntry");
   if (kind != JoinType::LeftMark) {
      ir::BlockId unmatched = values::BasicBlock::inFunction(codegen, "unmatched", function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.eq(marker, ir.constInt8(matchedMarker))}), after, unmatched);
      codegen.setInsertBlock(unmatched);
   }
   {
      ConsumerContext output = ConsumerContext::derive(context, true);
      if (inSet(kind, outerKinds)) {
         translator.callJoined(output, payload.value, ir.constPtr(nullptr));
      } else {
         translator.bindLeftTuple(output, translator.loadLeftTuple(translator.skipMarker(entryPayload), stored));
         if (kind == JoinType::LeftMark) output.setIUValue(*translator.join().getMarker(), translator.markOf(marker));
         output.leaveOperator();
      }
   }
   codegen.brIfOpen(after);
   codegen.setInsertBlock(after);
}

HashJoinTranslator::InsertLeft::InsertLeft(const HashJoinTranslator& translator, std::span<const SqlValue> values)
   : translator(translator), values(values.begin(), values.end()) {}

values::RawValue HashJoinTranslator::InsertLeft::payloadSize(CodeGen& codegen) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   IRValue size = translator.left.emitPayloadSize(codegen, values);
   if (translator.storesMarker()) size = ir.add(size, ir.constInt32(1), "withMarker");
   return {&codegen, size};
}

void HashJoinTranslator::InsertLeft::initializePayload(CodeGen& codegen, values::RawValue rest) const {
   IRValue entryPayload = rest.value;
   ir::IRCodegen& ir = codegen.getIRBuilder();
   if (translator.storesMarker()) ir.store(byteType, entryPayload, ir.constInt8(unmatchedMarker), {});
   translator.left.storePayload(codegen, translator.skipMarker(entryPayload), values);
   stored = entryPayload;
}

values::RawValue HashJoinTranslator::InsertShadow::payloadSize(CodeGen& codegen) const {
   return {&codegen, codegen.getIRBuilder().constInt32(1 + sizeof(void*))};
}

void HashJoinTranslator::InsertShadow::initializePayload(CodeGen& codegen, values::RawValue rest) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir.store(byteType, rest.value, ir.constInt8(shadowMarker), {});
   const IRValue one = ir.constInt64(1);
   ir.store(ir::Type(ir::Type::Ptr), ir.gep(byteType, rest.value, {&one, 1}), marker, {});
}

}
