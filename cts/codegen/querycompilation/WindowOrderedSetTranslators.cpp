// The ordered-set window functions over whole partitions: the selection of percentile rows once per partition,
// the interpolation of percentile_cont, and the run counting of mode.
#include "cts/codegen/querycompilation/WindowOrderedSetTranslators.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/Window.hpp"
#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/builder/LoopBuilder.hpp"
#include "cts/codegen/proxy/OrderedSelectorProxy.hpp"
#include "cts/codegen/comparison/ValueComparison.hpp"
#include "cts/codegen/proxy/WindowProxy.hpp"
#include "infra/util/RuntimeException.hpp"

#include <string>
#include <utility>

namespace norda::codegen {

namespace {

// Generates the code for percentile_disc, percentile_cont and mode over whole partitions. The walk
// asks a translator to declare its loop members, then calls initializeState for the first row of a
// range, provideResult for a row, and startPartition when the next row opens a partition. Both
// initializeState and startPartition work from pBegin to pEnd, so a range that begins inside a
// partition computes the same result as one that begins at its first row. Results travel in
// state.values, where a member's number is one more than its index. The percentiles share a
// selector made before the loop, while mode scans the sorted keys itself.
values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

// The value that whenTrue or whenFalse emits, as condition decides; both give a value of the same kind.
template <class True, class False>
ir::IRValue emitIfElseValue(CodeGen& codegen, ir::IRValue condition, std::string name, True&& whenTrue, False&& whenFalse) {
   // The two callbacks run once each while code is generated, and their order matters: whatever
   // whenTrue emits must land before elseBranch switches to the other block, and the merge has to
   // come after both. Each callback may open branches or loops of its own.
   IfBuilder branch(raw(codegen, condition), name);
   ir::IRValue thenValue = whenTrue();
   branch.elseBranch();
   ir::IRValue elseValue = whenFalse();
   return branch.mergeValue(raw(codegen, thenValue), raw(codegen, elseValue), name).value;
}

// The rows are an array of tuple pointers, so this loads the pointer at index row. It makes no
// bounds check; a caller holding a row of -1 has to branch around it.
ir::IRValue tupleAt(CodeGen& codegen, ir::IRValue rows, ir::IRValue row) {
   return values::Ptr<values::Ptr<values::UInt8>>(&codegen, rows).offsetBy(values::RawValue{&codegen, row}).load("tuple").value;
}

// The key of the tuple at the row, of the type, or NULL where the row is negative (all ones: no row).
SqlValue keyOrNull(CodeGen& codegen, const OrderedSetKey& key, ir::IRValue rows, ir::IRValue row, const Type& type) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // The comparison is signed, so the all-ones index reads as -1 and fails it. The tuple is loaded
   // inside the branch because index -1 would read before the array.
   IfBuilder hasRow(raw(codegen, ir.sge(row, ir.constInt64(0))), "KeyRow");
   SqlValue value = key.stored->load(codegen, tupleAt(codegen, rows, row), key.column);
   value.type = type;
   hasRow.elseBranch();
   // The data of a NULL is left undefined, and only the indicator may be relied on. The type is
   // made nullable so that it agrees with that indicator.
   const SqlValue null{SqlValue::makeUndefined(codegen, type), raw(codegen, ir.constInt1(true)), type.withNullable(true)};
   return hasRow.mergeSqlValue(value, null, "orderedSetValue");
}

}

WindowPercentileTranslator::WindowPercentileTranslator(WindowTranslator& windowTranslator, const OrderedSetKey& key,
                                                       std::vector<const algebra::AggregateInfo*> infos)
   : WindowFunctionTranslator(windowTranslator), key(key), infos(std::move(infos)) {
   // The test reads the member through this, since the parameter of the same name has already been
   // moved from and would look empty.
   if (this->infos.empty()) RuntimeException::throwAssertionFailed("a percentile translator without functions");
}

void WindowPercentileTranslator::initializeState(WindowFunctionState& state) {
   CodeGen& codegen = getCodeGen();
   // The selector has to exist before startPartition, which passes it to its selection calls. Made
   // here, ahead of the row loop, the one value also serves the partitions that the loop starts
   // later.
   selector = proxy::Window::CpartitionSelector::call(raw(codegen, state.window), codegen.getFunctionPtr(key.order), codegen.getFunctionPtr(key.keyIsNull))
                 .value;
   startPartition(state);
}

// Unlike keyOrNull this tests nothing, so the row must be a real one. The stored column's type is
// replaced by the type the caller wants for the result.
SqlValue WindowPercentileTranslator::keyAt(ir::IRValue atRows, ir::IRValue row, const Type& type) const {
   CodeGen& codegen = getCodeGen();
   SqlValue value = key.stored->load(codegen, tupleAt(codegen, atRows, row), key.column);
   value.type = type;
   return value;
}

void WindowPercentileDiscTranslator::declareLoopState(WindowLoopState& loopState) {
   // Each walk, of every consumer of a shared window, has members of its own.
   idxMembers.clear();
   // The members are added in the order of infos, so idxMembers[i] belongs to infos[i] in both
   // startPartition and provideResult.
   for (size_t i = 0; i < infos.size(); ++i) idxMembers.push_back(loopState.addMember("percentileIdx", ir::Type(ir::Type::Int64)));
}

void WindowPercentileDiscTranslator::startPartition(WindowFunctionState& state) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // Each function makes its own selection over the same partition and differs only in its
   // fraction, which is a constant in the generated code. Only the row index is kept;
   // provideResult loads the key from it for each row.
   for (size_t i = 0; i < infos.size(); ++i)
      state.values[idxMembers[i] - 1] = proxy::OrderedSelector::CselectPercentileDisc::call(raw(codegen, selector), raw(codegen, state.pBegin),
                                                                                            raw(codegen, state.pEnd), raw(codegen, ir.constFloat64(infos[i]->fraction)))
                                           .value;
}

void WindowPercentileDiscTranslator::provideResult(WindowFunctionState& state) const {
   CodeGen& codegen = getCodeGen();
   for (size_t i = 0; i < infos.size(); ++i) {
      ir::IRValue row = state.values[idxMembers[i] - 1];
      const Type type = infos[i]->iu->getType();
      // Without NULL keys every partition has a row.
      setResult(state, *infos[i],
                key.stored->getColumnType(key.column).isNullable() ? keyOrNull(codegen, key, state.tuples, row, type) : keyAt(state.tuples, row, type));
   }
}

void WindowPercentileContTranslator::declareLoopState(WindowLoopState& loopState) {
   valueMembers.clear();
   nullMembers.clear();
   for (size_t i = 0; i < infos.size(); ++i) {
      valueMembers.push_back(loopState.addMember("percentileValue", ir::Type(ir::Type::Float64)));
      nullMembers.push_back(loopState.addMember("percentileNull", ir::Type(ir::Type::Int1)));
   }
   // One set of slots serves all functions. That works because startPartition loads what it needs
   // from them before the next function's selection overwrites them.
   idx1 = getCodeGen().createAlloca(ir::Type(ir::Type::Int64), "idx1").value;
   idx2 = getCodeGen().createAlloca(ir::Type(ir::Type::Int64), "idx2").value;
   interpolationCoeff = getCodeGen().createAlloca(ir::Type(ir::Type::Float64), "interpolationCoeff").value;
}

void WindowPercentileContTranslator::startPartition(WindowFunctionState& state) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // The interpolation below uses the key's raw data as a Float64 in floating-point arithmetic, so
   // a key of another type must be refused while the code is generated.
   if (key.stored->getColumnType(key.column).getBasicType() != BasicType::Double)
      RuntimeException::throwAssertionFailed("percentile_cont over a key that is no double precision");
   for (size_t i = 0; i < infos.size(); ++i) {
      proxy::OrderedSelector::CselectPercentileCont::call(raw(codegen, selector), raw(codegen, state.pBegin), raw(codegen, state.pEnd),
                                                          raw(codegen, ir.constFloat64(infos[i]->fraction)), raw(codegen, idx1), raw(codegen, idx2),
                                                          raw(codegen, interpolationCoeff));
      ir::IRValue lower = ir.load(ir::Type(ir::Type::Int64), idx1, {}, "idx1");
      // A negative lower row alone means that the partition has no key to select. The upper row
      // and the coefficient are read only on the other side of the branch.
      ir::IRValue isNull = ir.slt(lower, ir.constInt64(0), "percentileIsNull");
      const Type type = infos[i]->iu->getType();
      ir::IRValue value = emitIfElseValue(
         codegen, ir.bitNot(isNull), "PercentileNonNull",
         [&] {
            ir::IRValue a = keyAt(state.tuples, lower, type).data.value;
            ir::IRValue upper = ir.load(ir::Type(ir::Type::Int64), idx2, {}, "idx2");
            // One row is its own value: an interpolation with an infinite neighbour would give NaN.
            return emitIfElseValue(
               codegen, ir.neq(lower, upper), "Interpolate",
               [&] {
                  ir::IRValue c = ir.load(ir::Type(ir::Type::Float64), interpolationCoeff, {}, "interpolationCoeff");
                  ir::IRValue b = keyAt(state.tuples, upper, type).data.value;
                  // The coefficient is the share of the way from the lower key to the upper one:
                  // with a = 10, b = 20 and c = 0.25 the result is 10 + 0.25 * 10 = 12.5.
                  return ir.fadd(a, ir.fmul(c, ir.fsub(b, a)), "interpolated");
               },
               [&] { return a; });
         },
         [&] { return ir.constFloat64(0.0); });
      state.values[valueMembers[i] - 1] = value;
      state.values[nullMembers[i] - 1] = isNull;
   }
}

void WindowPercentileContTranslator::provideResult(WindowFunctionState& state) const {
   CodeGen& codegen = getCodeGen();
   for (size_t i = 0; i < infos.size(); ++i) {
      const Type type = infos[i]->iu->getType();
      // The value was finished in startPartition, so no tuple is read here. The indicator is
      // always passed, and the type is therefore made nullable whatever the function's own type
      // says.
      setResult(state, *infos[i],
                SqlValue{raw(codegen, state.values[valueMembers[i] - 1]), raw(codegen, state.values[nullMembers[i] - 1]), type.withNullable(true)});
   }
}

WindowModeTranslator::WindowModeTranslator(WindowTranslator& windowTranslator, const OrderedSetKey& key, const algebra::AggregateInfo& info)
   : SingleWindowFunctionTranslator(windowTranslator, info), key(key) {}

void WindowModeTranslator::declareLoopState(WindowLoopState& loopState) {
   modeIdxMember = loopState.addMember("modeIdx", ir::Type(ir::Type::Int64));
   modeNullMember = loopState.addMember("modeNull", ir::Type(ir::Type::Int1));
}

// The scan starts at pBegin and not at the current row, so a range entering in mid-partition still
// finds the mode of the whole partition.
void WindowModeTranslator::initializeState(WindowFunctionState& state) { startPartition(state); }

void WindowModeTranslator::startPartition(WindowFunctionState& state) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRValue rows = state.tuples;
   ir::IRValue start = state.pBegin;
   // NULL keys sort first in the partition, where the function skips them.
   if (key.stored->getColumnType(key.column).isNullable()) {
      ir::IRValue first = tupleAt(codegen, rows, state.pBegin);
      // The NULL test has the two-tuple signature of the other generated predicates but reads only
      // its first tuple, so the same pointer can fill both places.
      const values::RawValue tuples[] = {{&codegen, first}, {&codegen, first}};
      ir::IRValue firstIsNull = codegen.callRuntime(key.keyIsNull, tuples).value;
      // As NULLs come first, a first key that is not NULL means there are none to skip, and the
      // search is spared. Otherwise the search finds the end of the leading NULLs: with keys NULL,
      // NULL, 3, 3, 5 at rows 10 to 14, start becomes 12.
      start = emitIfElseValue(
         codegen, firstIsNull, "SkipNullKeys",
         [&] {
            return proxy::Window::CfindFirstPred::call(raw(codegen, ir.constPtr(nullptr)), raw(codegen, state.pBegin), raw(codegen, state.pEnd),
                                                       raw(codegen, rows), codegen.getFunctionPtr(key.keyIsNull))
               .value;
         },
         [&] { return state.pBegin; });
   }
   // If every key is NULL, start has reached pEnd and there is no mode. The index merged below is
   // then pEnd, which is no row of the partition; provideResult replaces it before any load.
   ir::IRValue modeNull = ir.eq(start, state.pEnd, "modeNull");
   ir::IRValue modeIdx = emitIfElseValue(
      codegen, ir.bitNot(modeNull), "ModeFound", [&] { return beginFindModeLoop(state, start); }, [&] { return start; });
   state.values[modeIdxMember - 1] = modeIdx;
   state.values[modeNullMember - 1] = modeNull;
}

// On entry to each step, currentCount is the length of the run ending at pos - 1, maxCount the
// longest run so far and maxPos that run's last row. Keys 3, 3, 5, 5, 5, 7 at rows 0 to 5 give
// maxPos 1 after row 1; row 3 only ties, row 4 reaches three and sets maxPos to 4, and row 5
// changes nothing.
ir::IRValue WindowModeTranslator::beginFindModeLoop(const WindowFunctionState& state, ir::IRValue start) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRValue rows = state.tuples;
   const ir::IRValue one = ir.constInt64(1);
   ir::IRValue firstPos = ir.add(start, one);
   const ir::Type int64(ir::Type::Int64);
   PhiLoopBuilder loop("FindMode", raw(codegen, start));
   const PhiLoopBuilder::LoopVariable variables[] = {{int64, raw(codegen, firstPos), "pos"},
                                                     {int64, raw(codegen, one), "currentCount"},
                                                     {int64, raw(codegen, one), "maxCount"},
                                                     {int64, raw(codegen, start), "maxPos"}};
   // With a single key the loop is not entered, and the result is the initial maxPos, which is
   // start.
   loop.begin(raw(codegen, ir.ult(firstPos, state.pEnd)), variables, 4);
   ir::IRValue pos = loop.getValue(0).value, currentCount = loop.getValue(1).value;
   ir::IRValue maxCount = loop.getValue(2).value, maxPos = loop.getValue(3).value;
   SqlValue current = key.stored->load(codegen, tupleAt(codegen, rows, pos), key.column);
   // The loop begins at start + 1, so pos - 1 never falls before start and no skipped NULL key is
   // compared.
   SqlValue previous = key.stored->load(codegen, tupleAt(codegen, rows, ir.sub(pos, one)), key.column);
   current.type = previous.type = key.stored->getColumnType(key.column);
   // NULL keys never make a run.
   ir::IRValue same = emitValuesEqual(codegen, current, previous, key.criterion.collator);
   if (current.nullIndicator.value != ir::IRValue::None) same = ir.bitAnd(same, ir.bitNot(current.nullIndicator.value));
   if (previous.nullIndicator.value != ir::IRValue::None) same = ir.bitAnd(same, ir.bitNot(previous.nullIndicator.value));
   ir::IRValue count = ir.select(same, ir.add(currentCount, one), one, "runLength");
   // A run replaces the best one only when it is longer, so that the first in the ordering wins a tie.
   ir::IRValue longer = ir.ugt(count, maxCount);
   ir::IRValue next = ir.add(pos, one);
   // These values must stand in the order of the variables above: pos, currentCount, maxCount,
   // maxPos.
   const values::RawValue nextValues[] = {raw(codegen, next), raw(codegen, count), raw(codegen, ir.select(longer, count, maxCount, "maxCount")),
                                          raw(codegen, ir.select(longer, pos, maxPos, "maxPos"))};
   loop.next(raw(codegen, ir.ult(next, state.pEnd)), nextValues);
   values::RawValue lastMaxPos;
   // Index 3 is maxPos. Where the collator treats different strings as equal, the run's last row
   // decides which of them is returned.
   return loop.getFinalValue(3, lastMaxPos).value;
}

void WindowModeTranslator::provideResult(WindowFunctionState& state) const {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // A partition without a mode is turned into row -1, the form in which keyOrNull recognises a
   // missing row and yields NULL.
   ir::IRValue row = ir.select(state.values[modeNullMember - 1], ir.constInt64(-1), state.values[modeIdxMember - 1], "modeRow");
   setResult(state, info, keyOrNull(codegen, key, state.tuples, row, info.iu->getType()));
}

}
