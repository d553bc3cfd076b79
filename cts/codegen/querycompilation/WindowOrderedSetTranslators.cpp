// The ordered-set window functions over whole partitions: the selection of percentile rows once per partition,
// the interpolation of percentile_cont, and the run counting of mode.
#include "cts/codegen/querycompilation/WindowOrderedSetTranslators.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/Window.hpp"
#include "cts/codegen/ConsumerContext.hpp"
#include "cts/codegen/IfBuilder.hpp"
#include "cts/codegen/LoopBuilder.hpp"
#include "cts/codegen/OrderedSelectorProxy.hpp"
#include "cts/codegen/ValueComparison.hpp"
#include "cts/codegen/WindowProxy.hpp"
#include "infra/util/RuntimeException.hpp"

#include <string>
#include <utility>

namespace norda::codegen {

namespace {

values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

// The value that whenTrue or whenFalse emits, as condition decides; both give a value of the same kind.
template <class True, class False>
ir::IRValue emitIfElseValue(CodeGen& codegen, ir::IRValue condition, std::string name, True&& whenTrue, False&& whenFalse) {
   IfBuilder branch(raw(codegen, condition), name);
   ir::IRValue thenValue = whenTrue();
   branch.elseBranch();
   ir::IRValue elseValue = whenFalse();
   return branch.mergeValue(raw(codegen, thenValue), raw(codegen, elseValue), name).value;
}

ir::IRValue tupleAt(ir::IRCodegen& ir, ir::IRValue rows, ir::IRValue row) {
   return ir.load(ir::Type(ir::Type::Ptr), ir.gep(ir::Type(ir::Type::Ptr), rows, {&row, 1}), {}, "tuple");
}

// The key of the tuple at the row, of the type, or NULL where the row is negative (all ones: no row).
SqlValue keyOrNull(CodeGen& codegen, const OrderedSetKey& key, ir::IRValue rows, ir::IRValue row, const Type& type) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   IfBuilder hasRow(raw(codegen, ir.sge(row, ir.constInt64(0))), "KeyRow");
   SqlValue value = key.stored->load(codegen, tupleAt(ir, rows, row), key.column);
   value.type = type;
   hasRow.elseBranch();
   const SqlValue null{SqlValue::makeUndefined(codegen, type), raw(codegen, ir.constInt1(true)), type.withNullable(true)};
   return hasRow.mergeSqlValue(value, null, "orderedSetValue");
}

void setResult(ConsumerContext& context, const algebra::AggregateInfo& info, const algebra::IUMapping* mapping, const SqlValue& value) {
   context.setIUValue(mapping ? *algebra::mapIU(*mapping, info.iu.get()) : *info.iu, value);
}

}

WindowFunctionTranslator::~WindowFunctionTranslator() = default;

WindowPercentileTranslator::WindowPercentileTranslator(CodeGen& codegen, const OrderedSetKey& key, std::vector<const algebra::AggregateInfo*> infos)
   : codegen(codegen), key(key), infos(std::move(infos)) {
   if (this->infos.empty()) RuntimeException::throwAssertionFailed("a percentile translator without functions");
}

ir::IRValue WindowPercentileTranslator::createOrderedSelector(const WindowFunctionState& state) {
   return proxy::Window::CpartitionSelector::call(raw(codegen, state.window), codegen.getFunctionPtr(key.order), codegen.getFunctionPtr(key.keyIsNull))
      .value;
}

void WindowPercentileTranslator::initializeState(const WindowFunctionState& state) {
   rows = state.rows;
   selector = createOrderedSelector(state);
}

SqlValue WindowPercentileTranslator::keyAt(ir::IRValue atRows, ir::IRValue row, const Type& type) {
   SqlValue value = key.stored->load(codegen, tupleAt(codegen.getIRBuilder(), atRows, row), key.column);
   value.type = type;
   return value;
}

void WindowPercentileDiscTranslator::declareLoopState() {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // Each walk, of every consumer of a shared window, has slots of its own.
   idxMembers.clear();
   for (size_t i = 0; i < infos.size(); ++i) idxMembers.push_back(ir.createAlloca(ir::Type(ir::Type::Int64), "percentileIdx"));
}

void WindowPercentileDiscTranslator::startPartition(const WindowFunctionState& state) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   for (size_t i = 0; i < infos.size(); ++i) {
      ir::IRValue row = proxy::OrderedSelector::CselectPercentileDisc::call(raw(codegen, selector), raw(codegen, state.partitionBegin),
                                                                            raw(codegen, state.partitionEnd), raw(codegen, ir.constFloat64(infos[i]->fraction)))
                           .value;
      ir.store(ir::Type(ir::Type::Int64), idxMembers[i], row, {});
   }
}

void WindowPercentileDiscTranslator::provideResult(ConsumerContext& context, const algebra::IUMapping* mapping) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   for (size_t i = 0; i < infos.size(); ++i) {
      ir::IRValue row = ir.load(ir::Type(ir::Type::Int64), idxMembers[i], {}, "percentileIdx");
      const Type type = infos[i]->iu->getType();
      // Without NULL keys every partition has a row.
      setResult(context, *infos[i], mapping,
                key.stored->getColumnType(key.column).isNullable() ? keyOrNull(codegen, key, rows, row, type) : keyAt(rows, row, type));
   }
}

void WindowPercentileContTranslator::declareLoopState() {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   valueMembers.clear();
   nullMembers.clear();
   for (size_t i = 0; i < infos.size(); ++i) {
      valueMembers.push_back(ir.createAlloca(ir::Type(ir::Type::Float64), "percentileValue"));
      nullMembers.push_back(ir.createAlloca(ir::Type(ir::Type::Int1), "percentileNull"));
   }
   idx1 = ir.createAlloca(ir::Type(ir::Type::Int64), "idx1");
   idx2 = ir.createAlloca(ir::Type(ir::Type::Int64), "idx2");
   interpolationCoeff = ir.createAlloca(ir::Type(ir::Type::Float64), "interpolationCoeff");
}

void WindowPercentileContTranslator::startPartition(const WindowFunctionState& state) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   if (key.stored->getColumnType(key.column).getBasicType() != BasicType::Double)
      RuntimeException::throwAssertionFailed("percentile_cont over a key that is no double precision");
   for (size_t i = 0; i < infos.size(); ++i) {
      proxy::OrderedSelector::CselectPercentileCont::call(raw(codegen, selector), raw(codegen, state.partitionBegin), raw(codegen, state.partitionEnd),
                                                          raw(codegen, ir.constFloat64(infos[i]->fraction)), raw(codegen, idx1), raw(codegen, idx2),
                                                          raw(codegen, interpolationCoeff));
      ir::IRValue lower = ir.load(ir::Type(ir::Type::Int64), idx1, {}, "idx1");
      ir::IRValue isNull = ir.slt(lower, ir.constInt64(0), "percentileIsNull");
      const Type type = infos[i]->iu->getType();
      ir::IRValue value = emitIfElseValue(
         codegen, ir.bitNot(isNull), "PercentileNonNull",
         [&] {
            ir::IRValue a = keyAt(rows, lower, type).data.value;
            ir::IRValue upper = ir.load(ir::Type(ir::Type::Int64), idx2, {}, "idx2");
            // One row is its own value: an interpolation with an infinite neighbour would give NaN.
            return emitIfElseValue(
               codegen, ir.neq(lower, upper), "Interpolate",
               [&] {
                  ir::IRValue c = ir.load(ir::Type(ir::Type::Float64), interpolationCoeff, {}, "interpolationCoeff");
                  ir::IRValue b = keyAt(rows, upper, type).data.value;
                  return ir.fadd(a, ir.fmul(c, ir.fsub(b, a)), "interpolated");
               },
               [&] { return a; });
         },
         [&] { return ir.constFloat64(0.0); });
      ir.store(ir::Type(ir::Type::Float64), valueMembers[i], value, {});
      ir.store(ir::Type(ir::Type::Int1), nullMembers[i], isNull, {});
   }
}

void WindowPercentileContTranslator::provideResult(ConsumerContext& context, const algebra::IUMapping* mapping) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   for (size_t i = 0; i < infos.size(); ++i) {
      const Type type = infos[i]->iu->getType();
      ir::IRValue value = ir.load(ir::Type(ir::Type::Float64), valueMembers[i], {}, "percentileValue");
      ir::IRValue isNull = ir.load(ir::Type(ir::Type::Int1), nullMembers[i], {}, "percentileNull");
      setResult(context, *infos[i], mapping, SqlValue{raw(codegen, value), raw(codegen, isNull), type.withNullable(true)});
   }
}

WindowModeTranslator::WindowModeTranslator(CodeGen& codegen, const OrderedSetKey& key, const algebra::AggregateInfo& info)
   : codegen(codegen), key(key), info(info) {}

void WindowModeTranslator::declareLoopState() {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   modeIdxMember = ir.createAlloca(ir::Type(ir::Type::Int64), "modeIdx");
   modeNullMember = ir.createAlloca(ir::Type(ir::Type::Int1), "modeNull");
}

void WindowModeTranslator::initializeState(const WindowFunctionState& state) { rows = state.rows; }

void WindowModeTranslator::startPartition(const WindowFunctionState& state) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRValue start = state.partitionBegin;
   // NULL keys sort first in the partition, where the function skips them.
   if (key.stored->getColumnType(key.column).isNullable()) {
      ir::IRValue first = tupleAt(ir, rows, state.partitionBegin);
      const ir::IRValue tuples[] = {first, first};
      ir::IRValue firstIsNull = ir.call(key.keyIsNull, tuples);
      start = emitIfElseValue(
         codegen, firstIsNull, "SkipNullKeys",
         [&] {
            return proxy::Window::CfindFirstPred::call(raw(codegen, ir.constPtr(nullptr)), raw(codegen, state.partitionBegin), raw(codegen, state.partitionEnd),
                                                       raw(codegen, rows), codegen.getFunctionPtr(key.keyIsNull))
               .value;
         },
         [&] { return state.partitionBegin; });
   }
   ir::IRValue modeNull = ir.eq(start, state.partitionEnd, "modeNull");
   ir::IRValue modeIdx = emitIfElseValue(
      codegen, ir.bitNot(modeNull), "ModeFound", [&] { return beginFindModeLoop(state, start); }, [&] { return start; });
   ir.store(ir::Type(ir::Type::Int64), modeIdxMember, modeIdx, {});
   ir.store(ir::Type(ir::Type::Int1), modeNullMember, modeNull, {});
}

ir::IRValue WindowModeTranslator::beginFindModeLoop(const WindowFunctionState& state, ir::IRValue start) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const ir::IRValue one = ir.constInt64(1);
   ir::IRValue firstPos = ir.add(start, one);
   const ir::Type int64(ir::Type::Int64);
   PhiLoopBuilder loop("FindMode", raw(codegen, start));
   const PhiLoopBuilder::LoopVariable variables[] = {{int64, raw(codegen, firstPos), "pos"},
                                                     {int64, raw(codegen, one), "currentCount"},
                                                     {int64, raw(codegen, one), "maxCount"},
                                                     {int64, raw(codegen, start), "maxPos"}};
   loop.begin(raw(codegen, ir.ult(firstPos, state.partitionEnd)), variables, 4);
   ir::IRValue pos = loop.getValue(0).value, currentCount = loop.getValue(1).value;
   ir::IRValue maxCount = loop.getValue(2).value, maxPos = loop.getValue(3).value;
   SqlValue current = key.stored->load(codegen, tupleAt(ir, rows, pos), key.column);
   SqlValue previous = key.stored->load(codegen, tupleAt(ir, rows, ir.sub(pos, one)), key.column);
   current.type = previous.type = key.stored->getColumnType(key.column);
   // NULL keys never make a run.
   ir::IRValue same = emitValuesEqual(codegen, current, previous, key.criterion.collator);
   if (current.nullIndicator.value != ir::IRValue::None) same = ir.bitAnd(same, ir.bitNot(current.nullIndicator.value));
   if (previous.nullIndicator.value != ir::IRValue::None) same = ir.bitAnd(same, ir.bitNot(previous.nullIndicator.value));
   ir::IRValue count = ir.select(same, ir.add(currentCount, one), one, "runLength");
   // A run replaces the best one only when it is longer, so that the first in the ordering wins a tie.
   ir::IRValue longer = ir.ugt(count, maxCount);
   ir::IRValue next = ir.add(pos, one);
   const values::RawValue nextValues[] = {raw(codegen, next), raw(codegen, count), raw(codegen, ir.select(longer, count, maxCount, "maxCount")),
                                          raw(codegen, ir.select(longer, pos, maxPos, "maxPos"))};
   loop.next(raw(codegen, ir.ult(next, state.partitionEnd)), nextValues);
   values::RawValue lastMaxPos;
   return loop.getFinalValue(3, lastMaxPos).value;
}

void WindowModeTranslator::provideResult(ConsumerContext& context, const algebra::IUMapping* mapping) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRValue modeNull = ir.load(ir::Type(ir::Type::Int1), modeNullMember, {}, "modeNull");
   ir::IRValue modeIdx = ir.load(ir::Type(ir::Type::Int64), modeIdxMember, {}, "modeIdx");
   ir::IRValue row = ir.select(modeNull, ir.constInt64(-1), modeIdx, "modeRow");
   setResult(context, info, mapping, keyOrNull(codegen, key, rows, row, info.iu->getType()));
}

}
