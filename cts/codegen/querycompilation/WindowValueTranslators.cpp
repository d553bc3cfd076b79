// lead and lag: the target row from the current one and the offset, and the value read there or the default; nth
// values from the frame's bounds and its exclusions; last_value ignoring NULLs from the rows that entered the frame.
#include "cts/codegen/querycompilation/WindowValueTranslators.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/Window.hpp"
#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/builder/LoopBuilder.hpp"
#include "cts/codegen/builder/NullGuard.hpp"
#include "cts/codegen/proxy/WindowProxy.hpp"
#include "cts/codegen/querycompilation/StoredTuple.hpp"

#include <utility>
#include <vector>

namespace norda::codegen {

namespace {

values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

using Info = algebra::AggregateInfo;

// The null indicator of a value, false for one that cannot be NULL.
ir::IRValue nullOf(ir::IRCodegen& ir, const SqlValue& value) {
   return value.nullIndicator.value != ir::IRValue::None ? value.nullIndicator.value : ir.constInt1(false);
}

}

void WindowLeadLagTranslator::provideResult(WindowFunctionState& state) const {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const Type type = info.iu->getType();
   const SqlValue null{SqlValue::makeUndefined(codegen, type), raw(codegen, ir.constInt1(true)), type.withNullable(true)};
   ir::IRValue tuple = getTuplePtr(state.tuples, state.pos);
   ir::IRValue offset = ir.constInt64(1), offsetNull = ir.constInt1(false);
   if (columns.offset >= 0) {
      SqlValue n = columns.stored->load(codegen, tuple, static_cast<uint32_t>(columns.offset));
      offset = ir.kindOf(n.data.value) == ir::Type::Int64 ? n.data.value : ir.sext(n.data.value, ir::Type::Int64);
      if (n.nullIndicator.value != ir::IRValue::None) offsetNull = n.nullIndicator.value;
   }
   // A NULL offset gives NULL, not the default.
   IfBuilder nullOffset(raw(codegen, offsetNull), "LeadLagNullOffset");
   nullOffset.elseBranch();
   // An offset beyond 64 bits from the row wraps below 0, outside every partition.
   ir::IRValue target = info.operation == algebra::AggregateInfo::WindowOperation::Lead ? ir.add(state.pos, offset) : ir.sub(state.pos, offset);
   ir::IRValue inPartition = ir.bitAnd(ir.sge(target, state.pBegin), ir.slt(target, state.pEnd), "targetInPartition");
   IfBuilder reaches(raw(codegen, inPartition), "LeadLagTarget");
   SqlValue value = columns.stored->load(codegen, getTuplePtr(state.tuples, target), static_cast<uint32_t>(columns.value));
   value.type = type;
   reaches.elseBranch();
   SqlValue otherwise = null;
   if (columns.defaultValue >= 0) {
      otherwise = columns.stored->load(codegen, tuple, static_cast<uint32_t>(columns.defaultValue));
      otherwise.type = type;
   }
   SqlValue shifted = reaches.mergeSqlValue(value, otherwise, "shifted");
   setResult(state, info, nullOffset.mergeSqlValue(null, shifted, "leadLag"));
}

void WindowNthValueTranslator::provideResult(WindowFunctionState& state) const {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const Type type = info.iu->getType();
   const bool fromLast = info.operation == Info::WindowOperation::NthValueFromLast;
   ir::IRValue startClamped = ir.constInt1(false), endClamped = ir.constInt1(false);
   ir::IRValue frameBegin = computeFrameBegin(state, startClamped), frameEnd = computeFrameEnd(state, endClamped);
   ir::IRValue noRow = incompleteFrame(startClamped, endClamped);
   // Without a position the first (last) row. A position is checked only where it is not NULL.
   ir::IRValue n = ir.constInt64(1);
   if (columns.offset >= 0) {
      SqlValue position = columns.stored->load(codegen, getTuplePtr(state.tuples, state.pos), static_cast<uint32_t>(columns.offset));
      n = ir.kindOf(position.data.value) == ir::Type::Int64 ? position.data.value : ir.sext(position.data.value, ir::Type::Int64);
      ir::IRValue positionNull = nullOf(ir, position);
      emitRefuseNull(codegen, ir.bitAnd(ir.bitNot(positionNull), ir.sle(n, ir.constInt64(0)), "nonPositivePosition"),
                     proxy::Window::CthrowNonPositiveNthValue::object());
      noRow = ir.bitOr(noRow, positionNull);
      n = ir.select(positionNull, ir.constInt64(1), n, "position");
   }
   // The rows skipped from the chosen end, at most the frame's size so that no position can overflow: with as many
   // the index lies outside the frame, and the exclusions only move it further out.
   ir::IRValue size = ir.select(ir.slt(frameBegin, frameEnd), ir.sub(frameEnd, frameBegin), ir.constInt64(0), "frameSize");
   ir::IRValue skipped = ir.sub(n, ir.constInt64(1));
   skipped = ir.select(ir.ult(skipped, size), skipped, size, "skipped");
   ir::IRValue index = fromLast ? ir.sub(ir.sub(frameEnd, ir.constInt64(1)), skipped) : ir.add(frameBegin, skipped);
   // The excluded ranges, in row order and cut to the frame; the index steps over each one it reaches.
   std::vector<std::pair<ir::IRValue, ir::IRValue>> excluded;
   ir::IRValue afterPos = ir.add(state.pos, ir.constInt64(1));
   if (info.exclude == Info::Exclusion::CurrentRow) excluded.emplace_back(state.pos, afterPos);
   if (info.exclude == Info::Exclusion::Group || info.exclude == Info::Exclusion::Ties) {
      const auto [peersBegin, peersEnd] = currentPeers(state);
      if (info.exclude == Info::Exclusion::Group) {
         excluded.emplace_back(peersBegin, peersEnd);
      } else {
         excluded.emplace_back(peersBegin, state.pos);
         excluded.emplace_back(afterPos, peersEnd);
      }
   }
   ir::IRValue frameLimit = ir.select(ir.slt(frameBegin, frameEnd), frameEnd, frameBegin);
   auto cut = [&](ir::IRValue position) {
      ir::IRValue atLeast = ir.select(ir.slt(position, frameBegin), frameBegin, position);
      return ir.select(ir.slt(frameLimit, atLeast), frameLimit, atLeast, "exclusionCut");
   };
   for (auto& [from, to] : excluded) {
      from = cut(from);
      to = cut(to);
   }
   ir::IRValue zero = ir.constInt64(0);
   if (fromLast) {
      for (auto range = excluded.rbegin(); range != excluded.rend(); ++range)
         index = ir.sub(index, ir.select(ir.slt(index, range->second), ir.sub(range->second, range->first), zero), "nthRow");
   } else {
      for (const auto& [from, to] : excluded) index = ir.add(index, ir.select(ir.sge(index, from), ir.sub(to, from), zero), "nthRow");
   }
   ir::IRValue take = ir.bitAnd(ir.bitAnd(ir.sge(index, frameBegin), ir.slt(index, frameEnd)), ir.bitNot(noRow), "takeRow");
   IfBuilder read(raw(codegen, take), "NthValueRow");
   SqlValue value = loadValue(state, index);
   value.type = type;
   read.elseBranch();
   const SqlValue null{SqlValue::makeUndefined(codegen, type), raw(codegen, ir.constInt1(true)), type.withNullable(true)};
   setResult(state, info, read.mergeSqlValue(value, null, "nthValue"));
}

void WindowNthValueTranslator::declareLoopState(WindowLoopState& loopState) { declareFrameState(loopState); }

void WindowLastValueIgnoreNullsTranslator::declareLoopState(WindowLoopState& loopState) {
   declareFrameState(loopState);
   const ir::Type int64(ir::Type::Int64);
   lastValuePos = loopState.addMember("lastValuePos", int64);
   lastValue = loopState.addMember("lastValue", ir::Type(static_cast<ir::Type::Kind>(SqlValue::getIRKind(columns.stored->getColumnType(static_cast<uint32_t>(columns.value))))));
   lastValueNull = loopState.addMember("lastValueNull", ir::Type(ir::Type::Int1));
   prevFrameEnd = loopState.addMember("prevFrameEnd", int64);
}

void WindowLastValueIgnoreNullsTranslator::initializeState(WindowFunctionState& state) {
   CodeGen& codegen = getCodeGen();
   state.values[lastValuePos - 1] = state.pBegin;
   state.values[lastValue - 1] = SqlValue::makeUndefined(codegen, columns.stored->getColumnType(static_cast<uint32_t>(columns.value))).value;
   startPartition(state);
}

void WindowLastValueIgnoreNullsTranslator::startPartition(WindowFunctionState& state) {
   // The other members are not read while no value is seen.
   state.values[lastValueNull - 1] = getCodeGen().getIRBuilder().constInt1(true);
   state.values[prevFrameEnd - 1] = state.pBegin;
}

void WindowLastValueIgnoreNullsTranslator::provideResult(WindowFunctionState& state) const {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const Type type = info.iu->getType();
   ir::IRValue startClamped = ir.constInt1(false), endClamped = ir.constInt1(false);
   ir::IRValue frameBegin = computeFrameBegin(state, startClamped), frameEnd = computeFrameEnd(state, endClamped);
   ir::IRValue scanned = state.values[prevFrameEnd - 1];
   // The rows from the frame's end back to the previous row's frame end, newest first, up to the first that is not
   // NULL: the loop ends there, with that row as the last value.
   const ir::Type int64(ir::Type::Int64);
   const ir::Type valueType(static_cast<ir::Type::Kind>(SqlValue::getIRKind(columns.stored->getColumnType(static_cast<uint32_t>(columns.value)))));
   const PhiLoopBuilder::LoopVariable variables[] = {
      {int64, raw(codegen, ir.sub(frameEnd, ir.constInt64(1))), "pos"},
      {int64, raw(codegen, state.values[lastValuePos - 1]), "lastValuePos"},
      {ir::Type(ir::Type::Int1), raw(codegen, state.values[lastValueNull - 1]), "lastValueNull"},
      {valueType, raw(codegen, state.values[lastValue - 1]), "lastValue"}};
   PhiLoopBuilder loop("LastValueIgnoreNulls", raw(codegen, frameEnd));
   loop.begin(raw(codegen, ir.sgt(frameEnd, scanned)), variables, 4);
   ir::IRValue pos = loop.getValue(0).value;
   SqlValue value = loadValue(state, pos);
   ir::IRValue isNull = nullOf(ir, value);
   const values::RawValue next[] = {raw(codegen, ir.sub(pos, ir.constInt64(1))), raw(codegen, ir.select(isNull, loop.getValue(1).value, pos)),
                                    raw(codegen, ir.bitAnd(isNull, loop.getValue(2).value)),
                                    raw(codegen, ir.select(isNull, loop.getValue(3).value, value.data.value))};
   loop.next(raw(codegen, ir.bitAnd(isNull, ir.sgt(pos, scanned))), next);
   values::RawValue given[3] = {};
   ir::IRValue foundPos = loop.getFinalValue(1, given[0]).value;
   ir::IRValue foundNull = loop.getFinalValue(2, given[1]).value;
   ir::IRValue found = loop.getFinalValue(3, given[2]).value;
   // A value that left the frame at its start leaves no other: every row up to the frame's end was looked at.
   ir::IRValue resultNull = ir.bitOr(ir.bitOr(foundNull, ir.slt(foundPos, frameBegin)), incompleteFrame(startClamped, endClamped), "lastValueIsNull");
   state.values[lastValuePos - 1] = foundPos;
   state.values[lastValueNull - 1] = foundNull;
   state.values[lastValue - 1] = found;
   state.values[prevFrameEnd - 1] = ir.select(ir.sgt(frameEnd, scanned), frameEnd, scanned, "prevFrameEnd");
   setResult(state, info, SqlValue{raw(codegen, found), raw(codegen, resultNull), type});
}

}
