// The functions that rank within frames by their own ordering: the frame of the current row from the walk's bounds
// and exclusions, handed to the run-time window, which ranks its rows or selects the row the function reads.
#include "cts/codegen/querycompilation/WindowHolisticTranslators.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/Window.hpp"
#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/proxy/WindowProxy.hpp"
#include "cts/codegen/querycompilation/StoredTuple.hpp"
#include "infra/util/RuntimeException.hpp"

#include <array>

namespace norda::codegen {

namespace {

values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

using Info = algebra::AggregateInfo;
using Op = Info::WindowOperation;
using P = proxy::Window;

// A value without a NULL indicator cannot be NULL, so it yields constant false and callers can OR
// the result without testing for None.
ir::IRValue nullOf(ir::IRCodegen& ir, const SqlValue& value) {
   return value.nullIndicator.value != ir::IRValue::None ? value.nullIndicator.value : ir.constInt1(false);
}

// Decides whether the choice slot exists; the operations named here must match the percentile
// cases of provideResult, which store into that slot.
bool isPercentile(const Info& info) { return info.operation == Op::PercentCont || info.operation == Op::PercentDisc; }

}

// Runs once per generated walk, before its loop, so the stack slots are allocated once and
// overwritten by each row instead of growing the stack per row. The frame state must be declared
// here too: currentPeers and rangeOffsetBound throw when their members were not declared.
void WindowHolisticTranslator::declareLoopState(WindowLoopState& loopState) {
   declareFrameState(loopState);
   frame = getCodeGen().createAlloca(P::Frame::getType(), "frame").value;
   if (isPercentile(info)) choice = getCodeGen().createAlloca(P::PercentileChoice::getType(), "percentileChoice").value;
}

// Fills the frame slot for the current row. The run-time calls of provideResult take the row's
// position, bounds and exclusions from this slot only, so it has to run before them on each row.
void WindowHolisticTranslator::storeFrame(WindowFunctionState& state) const {
   using Exclusion = Info::Exclusion;
   ir::IRCodegen& ir = getCodeGen().getIRBuilder();
   // A bound clamped to the partition leaves the frame the partition's rows it reaches.
   ir::IRValue clamped = ir.constInt1(false);
   // Computing the bounds may also update the carried peer group and RANGE members in
   // state.values, which is why the state is mutable. An exclusion below that asks for the peers
   // again gets the group already found for this row.
   ir::IRValue frameBegin = computeFrameBegin(state, clamped);
   ir::IRValue frameEnd = computeFrameEnd(state, clamped);
   ir::IRValue afterPos = ir.add(state.pos, ir.constInt64(1));
   // The two excluded ranges in order, both empty at the frame's end without an exclusion.
   ir::IRValue excluded[4] = {frameEnd, frameEnd, frameEnd, frameEnd};
   // With the row at 7 and its peers at [5, 9), CurrentRow stores 7, 8, 8, 8, which excludes [7,
   // 8); Group stores 5, 9, 9, 9, which excludes [5, 9); Ties stores 5, 7, 8, 9, which excludes
   // [5, 7) and [8, 9) and keeps row 7. The ranges are not cut to the frame here, so they may
   // reach beyond its bounds.
   switch (info.exclude) {
      case Exclusion::NoOthers: break;
      case Exclusion::CurrentRow: excluded[0] = state.pos, excluded[1] = excluded[2] = excluded[3] = afterPos; break;
      case Exclusion::Group: {
         const auto [peersBegin, peersEnd] = currentPeers(state);
         excluded[0] = peersBegin, excluded[1] = excluded[2] = excluded[3] = peersEnd;
         break;
      }
      case Exclusion::Ties: {
         const auto [peersBegin, peersEnd] = currentPeers(state);
         excluded[0] = peersBegin, excluded[1] = state.pos, excluded[2] = afterPos, excluded[3] = peersEnd;
         break;
      }
   }
   auto store = [&](uint32_t field, ir::IRValue value) {
      const ir::IRValue path[] = {ir.constInt32(0), ir.constInt32(static_cast<int32_t>(field))};
      ir.store(P::Frame::getType(), frame, value, path);
   };
   store(P::Frame::row.index, state.pos);
   store(P::Frame::begin.index, frameBegin);
   store(P::Frame::end.index, frameEnd);
   // Relies on the four exclusion bounds being consecutive fields of the record, in the order of
   // the array.
   for (uint32_t i = 0; i < 4; ++i) store(P::Frame::firstExcluded.index + i, excluded[i]);
}

SqlValue WindowHolisticTranslator::valueAtRow(const WindowFunctionState& state, ir::IRValue target, const SqlValue& otherwise, ir::IRValue upper,
                                              ir::IRValue weight) const {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // A negative target means that no row was selected. The load has to stay inside this branch,
   // since it would otherwise index before the sorted rows.
   IfBuilder hasRow(raw(codegen, ir.sge(target, ir.constInt64(0))), "FrameRowRead");
   SqlValue value = loadValue(state, target);
   value.type = info.iu->getType();
   // Only an interpolating caller passes upper. The result keeps the NULL indicator of the target
   // row; the upper row contributes just its data. With 10 and 20 at a weight of 0.25 the value is
   // 10 + 0.25 * 10 = 12.5.
   if (upper != ir::IRValue::None) {
      ir::IRValue low = value.data.value, high = loadValue(state, upper).data.value;
      // One row is its own value: an interpolation with an infinite neighbour would give NaN.
      ir::IRValue between = ir.fadd(low, ir.fmul(weight, ir.fsub(high, low)), "interpolated");
      value.data = raw(codegen, ir.select(ir.eq(target, upper), low, between, "percentile"));
   }
   hasRow.elseBranch();
   return hasRow.mergeSqlValue(value, otherwise, "frameValue");
}

void WindowHolisticTranslator::provideResult(WindowFunctionState& state) const {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   storeFrame(state);
   const Type type = info.iu->getType();
   const SqlValue null{SqlValue::makeUndefined(codegen, type), raw(codegen, ir.constInt1(true)), type.withNullable(true)};
   const values::RawValue window = raw(codegen, state.window), ordered = codegen.getFunctionPtr(order), frameSlot = raw(codegen, frame);
   auto int32 = [&](int64_t value) { return raw(codegen, ir.constInt32(static_cast<int32_t>(value))); };
   // The offset (position) stored with the row, 1 without one, and whether it is NULL.
   auto offsetOfRow = [&](ir::IRValue& offset, ir::IRValue& offsetNull) {
      offset = ir.constInt64(1);
      offsetNull = ir.constInt1(false);
      if (columns.offset < 0) return;
      SqlValue n = columns.stored->load(codegen, getTuplePtr(state.tuples, state.pos), static_cast<uint32_t>(columns.offset));
      // Narrower offsets are sign-extended, so a negative one stays negative in the 64-bit
      // argument.
      offset = ir.kindOf(n.data.value) == ir::Type::Int64 ? n.data.value : ir.sext(n.data.value, ir::Type::Int64);
      offsetNull = nullOf(ir, n);
   };
   SqlValue result;
   switch (info.operation) {
      case Op::NthValue:
      case Op::NthValueFromLast:
      case Op::Lag:
      case Op::Lead: {
         SqlValue otherwise = null;
         // The default is read from the current row's tuple, not from the row the offset leads to;
         // without a default column a missing row gives NULL.
         if (columns.defaultValue >= 0) {
            otherwise = columns.stored->load(codegen, getTuplePtr(state.tuples, state.pos), static_cast<uint32_t>(columns.defaultValue));
            otherwise.type = type;
         }
         ir::IRValue offset, offsetNull;
         offsetOfRow(offset, offsetNull);
         // A NULL offset or position gives NULL, not the default, and reads no row; the offset ranks away in the frame
         // by the function's own ordering, and a position outside the frame (below one too) reads no row either.
         offset = ir.select(offsetNull, ir.constInt64(1), offset, "offset");
         const bool shift = info.operation == Op::Lag || info.operation == Op::Lead;
         // The integer flag picks the direction: 1 for Lead and for counting from the last row, 0
         // for Lag and for counting from the first.
         ir::IRValue target = shift ? P::CframeShiftRow::call(window, ordered, frameSlot, int32(info.operation == Op::Lead), raw(codegen, offset)).value
                                    : P::CframeNthRow::call(window, ordered, frameSlot, int32(info.operation == Op::NthValueFromLast), raw(codegen, offset)).value;
         result = valueAtRow(state, target, otherwise);
         // For a NULL offset the lookup has run with the substitute 1, so it may have produced a
         // row's value or the default; the OR turns either into NULL.
         result.nullIndicator = raw(codegen, ir.bitOr(nullOf(ir, result), offsetNull));
         break;
      }
      case Op::PercentCont:
      case Op::PercentDisc: {
         auto field = [&](const proxy::NamedField& which) {
            return std::array<ir::IRValue, 2>{ir.constInt32(0), ir.constInt32(static_cast<int32_t>(which.index))};
         };
         // The slot carries data both ways: the fraction must be stored before the call, and the
         // upper row and its weight may be loaded only after it.
         ir.store(P::PercentileChoice::getType(), choice, ir.constFloat64(info.fraction), field(P::PercentileChoice::fraction));
         ir::IRValue lower = P::CframePercentile::call(window, ordered, codegen.getFunctionPtr(keyIsNull), frameSlot,
                                                       int32(static_cast<int64_t>(info.operation)), raw(codegen, choice))
                                .value;
         if (info.operation == Op::PercentDisc) {
            result = valueAtRow(state, lower, null);
         } else {
            ir::IRValue upper = ir.load(P::PercentileChoice::getType(), choice, field(P::PercentileChoice::upper), "upperRow");
            ir::IRValue weight = ir.load(P::PercentileChoice::getType(), choice, field(P::PercentileChoice::weight), "upperWeight");
            result = valueAtRow(state, lower, null, upper, weight);
         }
         break;
      }
      default: {
         // An empty frame ranks nothing.
         ir::IRValue value = P::CframeRank::call(window, ordered, frameSlot, int32(static_cast<int64_t>(info.operation)),
                                                 raw(codegen, ir.constInt64(static_cast<int64_t>(info.numBuckets))))
                                .value;
         // The call returns -1 for an empty frame. The test is made on the raw integer, before any
         // reinterpretation; as a double, that bit pattern is a NaN, so no finite fraction is
         // mistaken for it.
         const values::RawValue empty = raw(codegen, ir.eq(value, ir.constInt64(-1)));
         switch (info.operation) {
            case Op::PercentRank:
            // These two results arrive as the bits of a double in the integer, so they are
            // reinterpreted, not converted: 0.5 comes as 0x3FE0000000000000, which a numeric
            // conversion would turn into a huge number.
            case Op::CumeDist: result = SqlValue{raw(codegen, ir.fpBitcast(value, ir::Type::Float64)), empty, type}; break;
            // The bucket count is known while generating, so a count of 0 selects the constant
            // NULL here without a run-time test.
            case Op::Ntile: result = info.numBuckets ? SqlValue{raw(codegen, ir.trunc(value, ir::Type::Int32)), empty, type} : null; break;
            default: result = SqlValue{raw(codegen, value), empty, type}; break;
         }
      }
   }
   setResult(state, info, result);
}

}
