// The in-memory window operator: the stored row, the generated comparisons, the sort with the function's figures at
// the end of the input pipeline, and the walk over the sorted rows computing the function.
#include "cts/codegen/querycompilation/WindowTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/Window.hpp"
#include "cts/codegen/ConsumerContext.hpp"
#include "cts/codegen/ValueComparison.hpp"
#include "cts/codegen/WindowProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/ProfileTraceScope.hpp"
#include "cts/codegen/querycompilation/SpoolingDecision.hpp"
#include "cts/codegen/querycompilation/SpoolingWindowTranslator.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

using P = proxy::Window;
using Info = algebra::AggregateInfo;
using Op = Info::WindowOperation;

values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

// A percentile over whole partitions spools under spooling operators; a shared window stays in memory.
const bool registered = [] {
   TranslationMapping::registerTranslator(algebra::OperatorKind::Window,
                                          [](const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                             const algebra::IUSet& requiredIUs) -> std::unique_ptr<OperatorTranslator> {
                                             if (useSpoolingOperators() && SpoolingWindowTranslator::handles(op))
                                                return std::make_unique<SpoolingWindowTranslator>(op, context, pipeline, requiredIUs);
                                             return std::make_unique<WindowTranslator>(op, context, pipeline, requiredIUs);
                                          });
   TranslationMapping::registerSharedTranslator(algebra::OperatorKind::Window,
                                                [](const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, int32_t consumerCount,
                                                   Pipeline*) -> std::unique_ptr<MaterializingOperatorTranslator> {
                                                   return std::make_unique<WindowTranslator>(op, context, pipeline, algebra::IUSet(), consumerCount);
                                                });
   return true;
}();

const algebra::Window& checkedWindow(const algebra::Operator& op) {
   const auto& window = static_cast<const algebra::Window&>(op);
   if (window.getWindowInfos().size() != 1 || window.getAggregatePartitions())
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString("norda/cts/codegen/querycompilation/WindowTranslator",
                                                                    "Window operators with several functions cannot be compiled yet."));
   return window;
}

bool isOrderedSet(Op operation) { return operation == Op::PercentCont || operation == Op::PercentDisc || operation == Op::PercentMode; }

bool isNthValue(Op operation) { return operation == Op::NthValue || operation == Op::NthValueFromLast; }

// An nth value whose position varies by row reads it from the stored row.
bool hasRowPosition(const Info& function) { return isNthValue(function.operation) && function.offset && !function.offset->isConstant(); }

using Ordering = std::vector<algebra::SortOrder::OrderByEntry>;

// The orderings the rows of a partition are sorted in: the first decides which rows are peers, the second only
// orders peers. Over the whole partition an ordered-set function reads its own (WITHIN GROUP) ordering, and a
// ranking function or lead/lag ranks by its own ordering with ties in the window's order; a function that ranks
// within frames sorts by the window's ordering and compares its own keys, stored apart, row by row.
struct SortOrderings {
   const Ordering& peers;
   const Ordering& ties;
};

SortOrderings sortOrderings(const Info& function) {
   static const Ordering none;
   if (function.ranksWithinFrame()) return {function.frameOrderBy, none};
   if (isOrderedSet(function.operation)) return {function.operationOrderBy, none};
   switch (function.operation) {
      case Op::CumeDist:
      case Op::Lag:
      case Op::Lead:
      case Op::ModifiedRank:
      case Op::Ntile:
      case Op::PercentRank:
      case Op::Rank:
      case Op::RowNumber: return {function.operationOrderBy, function.frameOrderBy};
      default: return {function.getEffectiveOrdering(), none};
   }
}

}

WindowTranslator::WindowTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs,
                                   int32_t consumerCount)
   : UnaryMaterializingOperatorTranslator(P::getType(), "window", checkedWindow(op), context, pipeline, 0, 0, consumerCount), aggregation(nullptr) {
   if (info().operation == Op::Aggregate) {
      aggregation.initialize(info().aggregation);
      ir::SizeAndAlignment layout = aggregation.getGroupRecordType().getSizeAndAlignment();
      frameRecord = context.getQueryState().declareObject("windowFrameRecord", static_cast<uint32_t>(layout.size), uint32_t{1} << layout.alignment);
   }
   if (isInConsumerPipeline()) consumerFinished(requiredIUs);
}

const Info& WindowTranslator::info() const { return static_cast<const algebra::Window&>(op).getWindowInfos().front(); }

void WindowTranslator::allConsumersRegistered() {
   const Info& function = info();
   algebra::IUSet produced;
   if (function.operation == Op::Aggregate)
      function.aggregation.getProduced(produced);
   else
      produced.insert(function.iu.get());
   algebra::IUSet inputRequired;
   for (const algebra::IU* iu : requiredIUs)
      if (!produced.contains(iu)) inputRequired.insert(iu);
   auto& window = const_cast<algebra::Window&>(static_cast<const algebra::Window&>(op));
   for (auto* expression : window.getExpressions()) (*expression)->collectInputs(inputRequired);
   context.createOperatorTranslator(*window.getInput(), inputPipeline, inputRequired);

   for (const auto& value : function.partitionBy) {
      Type type = value.value->getType();
      checkOrderable(type, value.collate);
      criteria.emplace_back(type, value.collate, false, false);
      stored.addColumn(type);
   }
   partitionKeys = static_cast<uint32_t>(criteria.size());
   auto addKeys = [&](const Ordering& ordering, std::vector<SortOrderTranslator::SortCriterion>& to) {
      for (const auto& entry : ordering) {
         Type type = entry.value->getType();
         checkOrderable(type, entry.collate);
         to.emplace_back(type, entry.collate, entry.descending, entry.nullFirst);
         stored.addColumn(type);
      }
   };
   const SortOrderings orderings = sortOrderings(function);
   addKeys(orderings.peers, criteria);
   peerKeys = static_cast<uint32_t>(criteria.size());
   addKeys(orderings.ties, criteria);
   // A function that ranks within frames keeps its own keys after the sort keys.
   operationKeyColumn = static_cast<uint32_t>(criteria.size());
   if (function.ranksWithinFrame()) addKeys(function.operationOrderBy, operationCriteria);
   auto column = [&](const std::unique_ptr<algebra::Expression>& expression) {
      return expression ? static_cast<int32_t>(stored.addColumn(expression->getType())) : -1;
   };
   // An ordered-set function reads its sort key.
   if (isOrderedSet(function.operation))
      valueColumn = static_cast<int32_t>(function.ranksWithinFrame() ? operationKeyColumn : partitionKeys);
   else
      valueColumn = column(function.value);
   if (function.operation == Op::Lag || function.operation == Op::Lead || hasRowPosition(function) ||
       (isNthValue(function.operation) && function.ranksWithinFrame()))
      offsetColumn = column(function.offset);
   defaultColumn = column(function.defaultValue);
   if (hasRangeOffsets()) {
      if (function.startMode == Info::BoundMode::Value) startBoundColumn = column(function.startExp);
      if (function.endMode == Info::BoundMode::Value) endBoundColumn = column(function.endExp);
   }
   if (function.operation == Op::Aggregate)
      for (const auto& value : function.aggregation.getValues()) aggregateColumns.push_back(stored.addColumn(value.value->getType()));
   for (const algebra::IU* iu : requiredIUs) {
      if (produced.contains(iu)) continue;
      payload.push_back(iu);
      columnOfIU.emplace_back(iu, stored.addColumn(iu->getType()));
   }
   stored.computeLayout();
}

ir::IRFunction WindowTranslator::defineTupleFunction(const char* name, ir::Type::Kind result) {
   const ir::ParameterInfo parameters[] = {{"leftTuple", ir::Type::Ptr, 0}, {"rightTuple", ir::Type::Ptr, 0}};
   return context.getIRBuilder().defineFunction(name, result, parameters);
}

bool WindowTranslator::hasRangeOffsets() const {
   const Info& function = info();
   return function.usesFrame() && !function.rowsmode &&
          (function.startMode == Info::BoundMode::Value || function.endMode == Info::BoundMode::Value);
}

void WindowTranslator::declareFunctions() {
   compare = defineTupleFunction("compare");
   samePartition = defineTupleFunction("samePartition");
   samePeer = defineTupleFunction("samePeer");
   if (startBoundColumn >= 0) beforeStart = defineTupleFunction("beforeStart");
   if (endBoundColumn >= 0) afterEnd = defineTupleFunction("afterEnd");
   if (isOrderedSet(info().operation) || info().operation == Op::LastValueIgnoreNulls) valueIsNull = defineTupleFunction("valueIsNull");
   if (info().ranksWithinFrame()) operationCompare = defineTupleFunction("operationCompare", ir::Type::Int32);
}

void WindowTranslator::defineFunctions() {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::BlockId previous = ir.currentBlock;
   auto define = [&](ir::IRFunction function, uint32_t keyCount, bool equal) {
      codegen.setInsertBlockNoLink(ir.createBlock("body", function));
      ir::IRValue left = ir.getArgument(0), right = ir.getArgument(1);
      std::vector<SortOrderTranslator::CriterionOperands> operands;
      for (uint32_t key = 0; key < keyCount; ++key)
         operands.push_back({criteria[key], [&, key] { return std::pair(stored.load(codegen, left, key), stored.load(codegen, right, key)); }});
      ir::IRValue order = SortOrderTranslator::compareCriteria(codegen, operands);
      ir.ret(equal ? ir.isZero(order) : ir.slt(order, ir.constInt32(0)));
   };
   define(compare, static_cast<uint32_t>(criteria.size()), false);
   define(samePartition, partitionKeys, true);
   define(samePeer, peerKeys, true);
   if (operationCompare != ir::IRFunction::None) {
      // Three-way, on the function's own keys.
      codegen.setInsertBlockNoLink(ir.createBlock("body", operationCompare));
      ir::IRValue left = ir.getArgument(0), right = ir.getArgument(1);
      std::vector<SortOrderTranslator::CriterionOperands> operands;
      for (uint32_t key = 0; key < operationCriteria.size(); ++key)
         operands.push_back({operationCriteria[key], [&, key] {
                                return std::pair(stored.load(codegen, left, operationKeyColumn + key), stored.load(codegen, right, operationKeyColumn + key));
                             }});
      ir.ret(SortOrderTranslator::compareCriteria(codegen, operands));
   }
   // The row's ordering key against the current row's bound, in the ordering's direction.
   auto defineBound = [&](ir::IRFunction function, int32_t boundColumn, bool before) {
      if (function == ir::IRFunction::None) return;
      codegen.setInsertBlockNoLink(ir.createBlock("body", function));
      ir::IRValue row = ir.getArgument(0), current = ir.getArgument(1);
      const SortOrderTranslator::CriterionOperands operands[] = {
         {criteria[partitionKeys],
          [&] { return std::pair(stored.load(codegen, row, partitionKeys), stored.load(codegen, current, static_cast<uint32_t>(boundColumn))); }}};
      ir::IRValue order = SortOrderTranslator::compareCriteria(codegen, operands);
      ir.ret(before ? ir.slt(order, ir.constInt32(0)) : ir.sgt(order, ir.constInt32(0)));
   };
   defineBound(beforeStart, startBoundColumn, true);
   defineBound(afterEnd, endBoundColumn, false);
   if (valueIsNull != ir::IRFunction::None) {
      codegen.setInsertBlockNoLink(ir.createBlock("body", valueIsNull));
      SqlValue value = stored.load(codegen, ir.getArgument(0), static_cast<uint32_t>(valueColumn));
      ir.ret(value.nullIndicator.value != ir::IRValue::None ? value.nullIndicator.value : ir.constInt1(false));
   }
   codegen.setInsertBlockNoLink(previous);
}

void WindowTranslator::initializeQueryState(InitialState&) {
   CodeGen& codegen = getCodeGen();
   P::Cinit::call(raw(codegen, getState()), raw(codegen, getQueryResources()), codegen.getFunctionPtr(compare));
}

void WindowTranslator::tearDownQueryState() { P::Cdestroy::call(raw(getCodeGen(), getState())); }

void WindowTranslator::resetMaterializedResult() { P::Creset::call(raw(getCodeGen(), getState())); }

void WindowTranslator::consume(ConsumerContext& consumerContext) {
   const Info& function = info();
   ConsumerContext child = ConsumerContext::derive(consumerContext, false);
   std::vector<SqlValue> values;
   for (const auto& value : function.partitionBy) values.push_back(evaluateExpression(context, child, *value.value));
   const SortOrderings orderings = sortOrderings(function);
   for (const Ordering* ordering : {&orderings.peers, &orderings.ties})
      for (const auto& entry : *ordering) values.push_back(evaluateExpression(context, child, *entry.value));
   if (function.ranksWithinFrame())
      for (const auto& entry : function.operationOrderBy) values.push_back(evaluateExpression(context, child, *entry.value));
   if (function.value) values.push_back(evaluateExpression(context, child, *function.value));
   if (offsetColumn >= 0) values.push_back(evaluateExpression(context, child, *function.offset));
   if (defaultColumn >= 0) values.push_back(evaluateExpression(context, child, *function.defaultValue));
   if (startBoundColumn >= 0) values.push_back(evaluateExpression(context, child, *function.startExp));
   if (endBoundColumn >= 0) values.push_back(evaluateExpression(context, child, *function.endExp));
   if (function.operation == Op::Aggregate)
      for (const auto& value : function.aggregation.getValues()) values.push_back(evaluateExpression(context, child, *value.value));
   for (const algebra::IU* iu : payload) {
      const SqlValue* value = child.findIUValue(*iu);
      if (!value) RuntimeException::throwAssertionFailed("a windowed IU has no value");
      values.push_back(*value);
   }
   CodeGen& codegen = getCodeGen();
   values::RawValue state{&codegen, getState()};
   stored.store(codegen, values, [&](values::RawValue size) { return P::CstoreInputTuple::call(state, size).value; });
}

int64_t WindowTranslator::constantOffset(const algebra::Expression* expression, bool& isNull) {
   isNull = false;
   if (!expression) return 1;
   if (!expression->isConstant())
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString("norda/cts/codegen/querycompilation/WindowTranslator",
                                                                    "Window function offsets that are not constant cannot be compiled yet."));
   norda::SqlValue value = expression->evaluate();
   isNull = value.isNull();
   return isNull ? 0 : value.getIntegerValue(Type(TypeTag::BigInt, false));
}

void WindowTranslator::endPipeline(PipelineContext& pipelineContext) {
   if (&pipelineContext.getCurrentPipeline() != &inputPipeline) return;
   ProfileTraceScope trace(getCodeGen(), "window");
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const Info& function = info();
   values::RawValue state{&codegen, getState()};
   P::CsortRows::call(state, codegen.getFunctionPtr(samePartition), codegen.getFunctionPtr(samePeer));
   auto int64 = [&](int64_t value) { return raw(codegen, ir.constInt64(value)); };
   if (hasRangeOffsets()) {
      uint64_t shape = norda::Window::frameShape(false, static_cast<uint8_t>(function.startMode), static_cast<uint8_t>(function.endMode),
                                                 static_cast<uint8_t>(function.exclude));
      P::CcomputeRangeFrames::call(state, int64(static_cast<int64_t>(shape)), codegen.getFunctionPtr(beforeStart), codegen.getFunctionPtr(afterEnd));
   } else if (function.usesFrame()) {
      bool isNull = false;
      int64_t start = function.startMode == Info::BoundMode::Value ? constantOffset(function.startExp.get(), isNull) : 0;
      int64_t end = function.endMode == Info::BoundMode::Value ? constantOffset(function.endExp.get(), isNull) : 0;
      uint64_t shape = norda::Window::frameShape(function.rowsmode, static_cast<uint8_t>(function.startMode), static_cast<uint8_t>(function.endMode),
                                                 static_cast<uint8_t>(function.exclude));
      P::CcomputeFrames::call(state, int64(static_cast<int64_t>(shape)), int64(start), int64(end));
   }
   if (function.ranksWithinFrame()) {
      values::RawValue order = codegen.getFunctionPtr(operationCompare);
      switch (function.operation) {
         // The rows of nth values and shifts are picked as each row is produced.
         case Op::Lag:
         case Op::Lead:
         case Op::NthValue:
         case Op::NthValueFromLast: return;
         case Op::PercentCont:
         case Op::PercentDisc:
            P::CcomputeFramePercentiles::call(state, order, codegen.getFunctionPtr(valueIsNull), int64(std::bit_cast<int64_t>(function.fraction)),
                                              raw(codegen, ir.constInt32(static_cast<int32_t>(function.operation))));
            return;
         default:
            P::CcomputeFrameRanks::call(state, raw(codegen, ir.constInt32(static_cast<int32_t>(function.operation))), order, int64(function.numBuckets));
            return;
      }
   }
   switch (function.operation) {
      case Op::Aggregate:
      case Op::Lag:
      case Op::Lead: return;
      case Op::PercentCont:
      case Op::PercentDisc:
      case Op::PercentMode:
         P::CcomputeOrderedSetResults::call(state, raw(codegen, ir.constInt32(static_cast<int32_t>(function.operation))),
                                            codegen.getFunctionPtr(valueIsNull), int64(std::bit_cast<int64_t>(function.fraction)));
         return;
      case Op::LastValueIgnoreNulls: P::CcomputeLastNonNullRows::call(state, codegen.getFunctionPtr(valueIsNull)); return;
      case Op::NthValue:
      case Op::NthValueFromLast: {
         // A position per row is applied as each row is produced; a NULL one reads no row.
         if (hasRowPosition(function)) return;
         bool isNull = false;
         int64_t n = constantOffset(function.offset.get(), isNull);
         if (isNull) return;
         P::CcomputeResults::call(state, raw(codegen, ir.constInt32(static_cast<int32_t>(function.operation))), int64(n));
         return;
      }
      default:
         P::CcomputeResults::call(state, raw(codegen, ir.constInt32(static_cast<int32_t>(function.operation))), int64(function.numBuckets));
         return;
   }
}

ir::IRValue WindowTranslator::figure(uint32_t which, ir::IRValue index) {
   CodeGen& codegen = getCodeGen();
   return P::CgetFigure::call(raw(codegen, getState()), raw(codegen, codegen.getIRBuilder().constInt64(which)), raw(codegen, index)).value;
}

SqlValue WindowTranslator::valueAtRow(ir::IRValue rows, ir::IRValue target, const SqlValue& otherwise, const PercentileBound* upper) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::BlockId read = ir.createBlock("readRow", ir.currentFunction());
   ir::BlockId other = ir.createBlock("noRow", ir.currentFunction());
   ir::BlockId join = ir.createBlock("rowRead", ir.currentFunction());
   ir.condBr(ir.slt(target, ir.constInt64(0)), other, read);
   codegen.setInsertBlock(read);
   ir::IRValue tuple = ir.load(ir::Type(ir::Type::Ptr), ir.gep(ir::Type(ir::Type::Ptr), rows, {&target, 1}), {}, "targetTuple");
   SqlValue value = stored.load(codegen, tuple, static_cast<uint32_t>(valueColumn));
   value.type = info().iu->getType();
   if (upper) value = interpolate(rows, value, *upper);
   ir::BlockId readEnd = ir.currentBlock;
   ir.br(join);
   codegen.setInsertBlock(other);
   ir::BlockId otherEnd = ir.currentBlock;
   ir.br(join);
   codegen.setInsertBlock(join);
   const SqlValue::Incoming incoming[] = {{readEnd, value}, {otherEnd, otherwise}};
   return SqlValue::merge(codegen, incoming, {}, "windowValue");
}

SqlValue WindowTranslator::interpolate(ir::IRValue rows, const SqlValue& lower, const PercentileBound& bound) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRValue tuple = ir.load(ir::Type(ir::Type::Ptr), ir.gep(ir::Type(ir::Type::Ptr), rows, {&bound.upper, 1}), {}, "upperTuple");
   ir::IRValue low = lower.data.value, high = stored.load(codegen, tuple, static_cast<uint32_t>(valueColumn)).data.value;
   ir::IRValue weight = ir.fpBitcast(bound.weight, ir::Type::Float64);
   // One row is its own value: an interpolation with an infinite neighbour would give NaN.
   ir::IRValue between = ir.fadd(low, ir.fmul(weight, ir.fsub(high, low)), "interpolated");
   SqlValue result = lower;
   result.data = raw(codegen, ir.select(ir.eq(bound.lower, bound.upper), low, between, "percentile"));
   return result;
}

void WindowTranslator::produceFrameAggregates(ConsumerContext& row, ir::IRValue rows, ir::IRValue index, const algebra::IUMapping* mapping) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRValue record = context.getQueryState().emitMemberPointer(ir, getQueryStatePointer(), frameRecord);
   ir::IRValue frameEnd = figure(norda::Window::FrameEnd, index), resume = figure(norda::Window::Resume, index);
   ir::IRValue fresh = ir.slt(resume, ir.constInt64(0));
   // A frame that extends the previous row's keeps its state; any other starts from the empty state.
   ir::BlockId reset = ir.createBlock("newFrame", ir.currentFunction());
   ir::BlockId keep = ir.createBlock("extendFrame", ir.currentFunction());
   ir::BlockId ready = ir.createBlock("frameReady", ir.currentFunction());
   ir.condBr(fresh, reset, keep);
   codegen.setInsertBlock(reset);
   aggregation.initializeGroupRecord(codegen, record);
   ir.br(ready);
   codegen.setInsertBlock(keep);
   aggregation.reusePreviousWindowFrame(codegen, getStringAllocator(), record);
   ir.br(ready);
   codegen.setInsertBlock(ready);
   ir::IRValue start = ir.select(fresh, figure(norda::Window::FrameBegin, index), resume, "foldFrom");
   ir::IRValue excluded[4];
   for (uint32_t i = 0; i < 4; ++i) excluded[i] = figure(norda::Window::ExcludeBegin + i, index);
   ir::BlockId before = ir.currentBlock;
   ir::BlockId loop = ir.createBlock("frameRow", ir.currentFunction());
   ir::BlockId fold = ir.createBlock("foldRow", ir.currentFunction());
   ir::BlockId next = ir.createBlock("nextFrameRow", ir.currentFunction());
   ir::BlockId done = ir.createBlock("frameDone", ir.currentFunction());
   ir.condBr(ir.slt(start, frameEnd), loop, done);
   codegen.setInsertBlock(loop);
   ir::IRValue position = ir.phi(ir::Type::Int64, 2, "frameRow");
   ir.setPhiIncoming(position, 0, start, before);
   auto inside = [&](ir::IRValue begin, ir::IRValue end) { return ir.bitAnd(ir.sge(position, begin), ir.slt(position, end)); };
   ir.condBr(ir.bitOr(inside(excluded[0], excluded[1]), inside(excluded[2], excluded[3])), next, fold);
   codegen.setInsertBlock(fold);
   ir::IRValue tuple = ir.load(ir::Type(ir::Type::Ptr), ir.gep(ir::Type(ir::Type::Ptr), rows, {&position, 1}), {}, "frameTuple");
   std::vector<AggregationTranslator::InputValue> values;
   // The rows live until the output ends, so their strings need no copies.
   for (uint32_t column : aggregateColumns) values.push_back({stored.load(codegen, tuple, column), false});
   aggregation.updateGroup(codegen, getQueryResources(), getTransaction(), record, values);
   ir.br(next);
   codegen.setInsertBlock(next);
   ir::IRValue following = ir.add(position, ir.constInt64(1));
   ir.setPhiIncoming(position, 1, following, ir.currentBlock);
   ir.condBr(ir.slt(following, frameEnd), loop, done);
   codegen.setInsertBlock(done);
   AggregationTranslator::Results results = aggregation.computeResults(codegen, getQueryResources(), getTransaction(), record, {});
   for (const auto& entry : info().aggregation.getEntries()) {
      auto found = results.find(entry.key);
      if (found == results.end()) RuntimeException::throwAssertionFailed("a window aggregate has no result");
      row.setIUValue(mapping ? *algebra::mapIU(*mapping, entry.iu.get()) : *entry.iu, found->second);
   }
}

void WindowTranslator::produceFunctionResult(ConsumerContext& row, ir::IRValue rows, ir::IRValue index, ir::IRValue tuple,
                                             const algebra::IUMapping* mapping) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const Info& function = info();
   if (function.operation == Op::Aggregate) {
      produceFrameAggregates(row, rows, index, mapping);
      return;
   }
   const Type type = function.iu->getType();
   const SqlValue null{SqlValue::makeUndefined(codegen, type), raw(codegen, ir.constInt1(true)), type.withNullable(true)};
   SqlValue result;
   if (function.ranksWithinFrame() && !isNthValue(function.operation) && !isOrderedSet(function.operation) && function.operation != Op::Lag &&
       function.operation != Op::Lead) {
      // An empty frame ranks nothing.
      ir::IRValue value = figure(norda::Window::Result, index);
      const values::RawValue empty = raw(codegen, ir.eq(value, ir.constInt64(-1)));
      switch (function.operation) {
         case Op::PercentRank:
         case Op::CumeDist: result = SqlValue{raw(codegen, ir.fpBitcast(value, ir::Type::Float64)), empty, type}; break;
         case Op::Ntile: result = function.numBuckets ? SqlValue{raw(codegen, ir.trunc(value, ir::Type::Int32)), empty, type} : null; break;
         default: result = SqlValue{raw(codegen, value), empty, type}; break;
      }
      row.setIUValue(mapping ? *algebra::mapIU(*mapping, function.iu.get()) : *function.iu, result);
      return;
   }
   switch (function.operation) {
      case Op::RowNumber:
      case Op::Rank:
      case Op::ModifiedRank:
      case Op::DenseRank: result = SqlValue{raw(codegen, figure(norda::Window::Result, index)), {}, type}; break;
      // NULL buckets give NULL.
      case Op::Ntile:
         result = !function.numBuckets ? null : SqlValue{raw(codegen, ir.trunc(figure(norda::Window::Result, index), ir::Type::Int32)), {}, type};
         break;
      case Op::PercentRank:
      case Op::CumeDist:
         result = SqlValue{raw(codegen, ir.fpBitcast(figure(norda::Window::Result, index), ir::Type::Float64)), {}, type};
         break;
      case Op::NthValue:
      case Op::NthValueFromLast: {
         if (hasRowPosition(function) || function.ranksWithinFrame()) {
            result = valueAtRowPosition(rows, index, tuple, null);
            break;
         }
         bool isNull = false;
         constantOffset(function.offset.get(), isNull);
         result = isNull ? null : valueAtRow(rows, figure(norda::Window::Result, index), null);
         break;
      }
      case Op::LastValueIgnoreNulls: result = valueAtRow(rows, figure(norda::Window::Result, index), null); break;
      case Op::PercentDisc:
      case Op::PercentMode: result = valueAtRow(rows, figure(norda::Window::Result, index), null); break;
      case Op::PercentCont: {
         const PercentileBound upper{figure(norda::Window::Result, index), figure(norda::Window::UpperRow, index), figure(norda::Window::Weight, index)};
         result = valueAtRow(rows, upper.lower, null, &upper);
         break;
      }
      case Op::Lag:
      case Op::Lead: {
         SqlValue otherwise = null;
         if (defaultColumn >= 0) {
            otherwise = stored.load(codegen, tuple, static_cast<uint32_t>(defaultColumn));
            otherwise.type = type;
         }
         ir::IRValue offset = ir.constInt64(1), offsetNull = ir.constInt1(false);
         if (offsetColumn >= 0) {
            SqlValue stepValue = stored.load(codegen, tuple, static_cast<uint32_t>(offsetColumn));
            offset = stepValue.data.value;
            if (stepValue.nullIndicator.value != ir::IRValue::None) offsetNull = stepValue.nullIndicator.value;
         }
         const values::RawValue lead = raw(codegen, ir.constInt64(function.operation == Op::Lead));
         ir::IRValue target = function.ranksWithinFrame() ? P::CframeShiftRow::call(raw(codegen, getState()), codegen.getFunctionPtr(operationCompare), raw(codegen, index),
                                                                                   raw(codegen, offset), lead)
                                                                 .value
                                                           : P::CshiftRow::call(raw(codegen, getState()), raw(codegen, index), raw(codegen, offset), lead).value;
         // A NULL offset gives NULL, not the default.
         SqlValue shifted = valueAtRow(rows, target, otherwise);
         if (shifted.nullIndicator.value == ir::IRValue::None) shifted.nullIndicator = raw(codegen, ir.constInt1(false));
         shifted.nullIndicator.value = ir.bitOr(shifted.nullIndicator.value, offsetNull);
         result = shifted;
         break;
      }
      default: RuntimeException::throwAssertionFailed("a window function without translation");
   }
   row.setIUValue(mapping ? *algebra::mapIU(*mapping, function.iu.get()) : *function.iu, result);
}

SqlValue WindowTranslator::valueAtRowPosition(ir::IRValue rows, ir::IRValue index, ir::IRValue tuple, const SqlValue& null) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // Without a position the first (or last) row.
   ir::IRValue n = ir.constInt64(1), positionNull = ir.constInt1(false);
   if (offsetColumn >= 0) {
      SqlValue position = stored.load(codegen, tuple, static_cast<uint32_t>(offsetColumn));
      if (position.nullIndicator.value != ir::IRValue::None) positionNull = position.nullIndicator.value;
      // A NULL position gives NULL and is never checked for being positive.
      n = ir.select(positionNull, ir.constInt64(1), position.data.value, "position");
   }
   const values::RawValue fromLast = raw(codegen, ir.constInt64(info().operation == Op::NthValueFromLast));
   // Ranked by the function's own ordering, a position outside the frame (below one too) reads no row.
   ir::IRValue target = info().ranksWithinFrame()
                           ? P::CframeNthRow::call(raw(codegen, getState()), codegen.getFunctionPtr(operationCompare), raw(codegen, index), raw(codegen, n),
                                                   fromLast)
                                .value
                           : P::CnthRow::call(raw(codegen, getState()), raw(codegen, index), raw(codegen, n), fromLast).value;
   SqlValue value = valueAtRow(rows, target, null);
   if (value.nullIndicator.value == ir::IRValue::None) value.nullIndicator = raw(codegen, ir.constInt1(false));
   value.nullIndicator.value = ir.bitOr(value.nullIndicator.value, positionNull);
   return value;
}

void WindowTranslator::produceMaterializedResult(PipelineContext& pipelineContext, const algebra::IUMapping* mapping) {
   pipelineContext.getCurrentPipeline().launchSerial(pipelineContext, [&](ConsumerContext& consumerContext, std::span<const ir::IRValue>) {
      ProfileTraceScope trace(getCodeGen(), "window result scan");
      CodeGen& codegen = getCodeGen();
      ir::IRCodegen& ir = codegen.getIRBuilder();
      values::RawValue state{&codegen, getState()};
      ir::IRValue rows = P::CgetRows::call(state).value;
      ir::IRValue count = P::CgetRowCount::call(state).value;
      ir::BlockId entry = ir.currentBlock;
      ir::BlockId loop = ir.createBlock("WindowRow", ir.currentFunction());
      ir::BlockId done = ir.createBlock("windowDone", ir.currentFunction());
      ir.condBr(ir.isNotZero(count), loop, done);
      codegen.setInsertBlock(loop);
      ir::IRValue index = ir.phi(ir::Type::Int64, 2, "row");
      ir.setPhiIncoming(index, 0, ir.constInt64(0), entry);
      ir::IRValue tuple = ir.load(ir::Type(ir::Type::Ptr), ir.gep(ir::Type(ir::Type::Ptr), rows, {&index, 1}), {}, "tuple");
      {
         ConsumerContext row = ConsumerContext::derive(consumerContext, false);
         for (const auto& [iu, column] : columnOfIU) row.setIUValue(mapping ? *algebra::mapIU(*mapping, iu) : *iu, stored.load(codegen, tuple, column));
         produceFunctionResult(row, rows, index, tuple, mapping);
         row.leaveOperator();
      }
      if (ir.isBlockTerminated()) RuntimeException::throwAssertionFailed("the consumer of a window ended its block");
      ir::IRValue next = ir.add(index, ir.constInt64(1), "next");
      ir.setPhiIncoming(index, 1, next, ir.currentBlock);
      ir.condBr(ir.neq(next, count), loop, done);
      codegen.setInsertBlock(done);
   });
}

}
