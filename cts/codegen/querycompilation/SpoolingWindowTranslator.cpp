// The spooling percentile window: the shape it serves, the stored tuple, the generated comparisons, the percentile
// of a partition from the two tuples the run time picks, and the consumer its partition walk calls.
#include "cts/codegen/querycompilation/SpoolingWindowTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/operator/Window.hpp"
#include "cts/codegen/builder/CodeContainer.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/proxy/SpoolingSortProxy.hpp"
#include "cts/codegen/proxy/SpoolingWindowProxy.hpp"
#include "cts/codegen/comparison/ValueComparison.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineCallback.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

using P = proxy::SpoolingWindow;
using Sort = proxy::SpoolingSort;
using Info = algebra::AggregateInfo;
using Op = Info::WindowOperation;

// Runs merged in one pass.
constexpr uint32_t mergeFanIn = 16;

// Computes percentiles over whole partitions. The input pipeline stores tuples in a sort ordered
// by the partition keys and then the ordering keys; afterwards the run time walks the partitions,
// passes two tuples per percentile to a generated "ordAggState" function that fills a column of
// the result row, and hands the stored tuples with that row to "windowConsumer". A stored tuple
// holds the key columns first and the consumers' IUs behind them, an order that the comparers, the
// percentile code and the consumer all depend on. The functions must be declared before
// initializeQueryState passes their addresses to the run time.
values::RawValue raw(CodeGen& codegen, ir::IRValue value) { return {&codegen, value}; }

// Ends the compilation with SQLSTATE 0A000, the standard class for an unsupported feature, so that
// a window of another shape gives an error and no plan.
[[noreturn]] void refuse(const char* message) {
   throw RuntimeException(makeSqlstate("0A000"), LocalizedString("norda/cts/codegen/querycompilation/SpoolingWindow", message));
}

// The double of an unsigned integer below 2^52: its bits below those of 2^52, less 2^52.
ir::IRValue smallIntegerAsDouble(ir::IRCodegen& ir, ir::IRValue value) {
   constexpr double twoTo52 = 4503599627370496.0;
   // For 3 the bits are 0x4330000000000003, which read as the double 4503599627370499.0, and
   // subtracting 2^52 leaves 3.0. A value with a bit at position 52 or above would disturb the
   // exponent, hence the limit.
   ir::IRValue biased = ir.fpBitcast(ir.bitOr(value, ir.constInt64(0x4330000000000000)), ir::Type::Float64);
   return ir.fsub(biased, ir.constFloat64(twoTo52));
}

}

bool SpoolingWindowTranslator::handles(const algebra::Operator& op) {
   const auto& window = static_cast<const algebra::Window&>(op);
   // It skips the NULL keys ahead of the others, as the ordered-set aggregates sort them.
   return window.isSingleWholePartitionPercentile() && window.getWindowInfos().front().operationOrderBy.front().nullFirst;
}

SpoolingWindowTranslator::SpoolingWindowTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                   const algebra::IUSet& requiredIUs, int32_t consumerCount)
   : UnaryMaterializingOperatorTranslator(P::getType(), "window", op, context, pipeline, 0, 0, consumerCount) {
   // These expressions are refused up front because consume evaluates nothing but the partition
   // and ordering expressions; any other would silently be ignored.
   for (const Info& function : window().getWindowInfos()) {
      if (function.value) refuse("The spooling WINDOW operator does not support value expressions.");
      if (function.offset) refuse("The spooling WINDOW operator does not support OFFSET expressions.");
      if (function.defaultValue) refuse("The spooling WINDOW operator does not support default expressions.");
      if (function.startExp) refuse("The spooling WINDOW operator does not support frame start expressions.");
      if (function.endExp) refuse("The spooling WINDOW operator does not support frame end expressions.");
   }
   // This looks at the first function only; defineFunctions checks the operation of each one
   // before it generates code.
   if (first().operation == Op::Aggregate) refuse("The spooling WINDOW operator does not support aggregates.");
   if (isInConsumerPipeline()) consumerFinished(requiredIUs);
}

const algebra::Window& SpoolingWindowTranslator::window() const { return static_cast<const algebra::Window&>(op); }

// The sort criteria, the key columns and both comparers are derived from this function alone, so
// the other functions of the window must share its partitioning and ordering.
const Info& SpoolingWindowTranslator::first() const { return window().getWindowInfos().front(); }

void SpoolingWindowTranslator::allConsumersRegistered() {
   // The results are computed here; every other IU a consumer needs is stored.
   algebra::IUSet storedIUs = requiredIUs;
   for (const Info& function : window().getWindowInfos()) storedIUs.erase(function.iu.get());
   // The input must deliver the stored IUs and also those the key expressions read. The latter get
   // no column of their own unless a consumer needs them, since the evaluated key is what is
   // stored.
   algebra::IUSet inputIUs = storedIUs;
   for (const Info& function : window().getWindowInfos()) {
      for (const auto& partition : function.partitionBy) partition.value->collectInputs(inputIUs);
      for (const auto& entry : function.operationOrderBy) entry.value->collectInputs(inputIUs);
   }
   context.createOperatorTranslator(*window().getInput(), inputPipeline, inputIUs);
   // The keys: the partition values (ascending, NULLs last, with their collations), then the ordering values.
   for (const auto& partition : first().partitionBy) {
      Type type = partition.value->getType();
      checkOrderable(type);
      // Each key enters the criteria and the stored layout in the same step, so criteria[k]
      // describes column k. defineComparer uses one index for both.
      criteria.emplace_back(type, partition.collate, false, false);
      stored.addColumn(type);
   }
   for (const auto& entry : first().operationOrderBy) {
      Type type = entry.value->getType();
      checkOrderable(type);
      // Unlike the partition keys, whose direction is fixed, these take direction and NULL
      // placement from the query, because the position of a percentile depends on them.
      criteria.emplace_back(type, entry.collate, entry.descending, entry.nullFirst);
      stored.addColumn(type);
   }
   // These columns follow the keys: with one partition key and one ordering key, the first IU gets
   // column 2. An IU that is also a key is stored a second time here.
   for (const algebra::IU* iu : storedIUs) columnOfIU.emplace_back(iu, stored.addColumn(iu->getType()));
   stored.computeLayout();
   // Column i of the result row belongs to window function i; defineAggregateState writes it and
   // the output consumer reads it by that index.
   for (const Info& function : window().getWindowInfos()) results.addColumn(function.iu->getType());
   results.computeLayout();
}

void SpoolingWindowTranslator::declareFunctions() {
   CodeContainer& container = *getCodeGen().getContainer();
   const ir::Type pointer(ir::Type::Ptr);
   // Both comparers have the same signature. The last parameter is an output, through which they
   // write a flag besides returning the order.
   const FunctionArgument compareParameters[] = {{pointer, "queryState"}, {pointer, "leftTuple"}, {pointer, "rightTuple"}, {pointer, "isNull"}};
   comparePartitionByOrderBy.declare(container, "comparePartitionByOrderBy", values::Int32::irType(), compareParameters);
   comparePartitionBy.declare(container, "comparePartitionBy", values::Int32::irType(), compareParameters);
   const ir::ParameterInfo consumerParameters[] = {{"tuple", ir::Type::Ptr, 0}, {"result", ir::Type::Ptr, 0}};
   windowConsumer = declarePipelineCallback(container, "windowConsumer", consumerParameters);
   // The order of these parameters must match the bindings in defineAggregateState. There ptr1 is
   // the lower tuple and ptr2 the upper one, firstEqSecond tells that both are the same tuple, and
   // ptrRes is the result row to fill.
   const FunctionArgument aggregateParameters[] = {{pointer, "queryState"},
                                                   {pointer, "ptr1"},
                                                   {pointer, "ptr2"},
                                                   {values::UInt1::irType(), "firstEqSecond"},
                                                   {values::Double::irType(), "partitionFraction"},
                                                   {values::Int64::irType(), "firstPos"},
                                                   {values::UInt1::irType(), "allNull"},
                                                   {pointer, "ptrRes"}};
   // One function per window function, at the same index, so that its address can be registered
   // with the matching fraction.
   aggregateStates.resize(window().getWindowInfos().size());
   for (FunctionDeclaration& aggregateState : aggregateStates) aggregateState.declare(container, "ordAggState", ir::Type(), aggregateParameters);
}

// Generates a comparison of the first keyCount columns of two stored tuples. As the partition keys
// come first, their count gives a test for the same partition, while the count of all criteria
// gives the full sort order. With reportNull the function also tells whether the left tuple's
// first ordering key is NULL.
void SpoolingWindowTranslator::defineComparer(const FunctionDeclaration& declaration, uint32_t keyCount, bool reportNull) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   values::RawValue queryState, leftTuple, rightTuple, isNullTarget;
   const FunctionHelper::ParameterBinding bindings[] = {{&queryState}, {&leftTuple}, {&rightTuple}, {&isNullTarget}};
   FunctionHelper function(codegen, declaration, bindings);
   const ir::IRValue left = leftTuple.value, right = rightTuple.value;
   const uint32_t valueKey = static_cast<uint32_t>(first().partitionBy.size());
   ir::IRValue isNull = ir.constInt1(false);
   if (reportNull) {
      SqlValue value = stored.load(codegen, left, valueKey);
      // A column that cannot be NULL carries no indicator, and the constant false stays in place.
      if (value.nullIndicator.value != ir::IRValue::None) isNull = value.nullIndicator.value;
   }
   // The flag is written on every call, also without reportNull, so the caller's target is never
   // left unset.
   values::Ptr<values::UInt1>(isNullTarget).store(values::UInt1(&codegen, isNull));
   std::vector<SortOrderTranslator::CriterionOperands> operands;
   // The loads are wrapped in callbacks, which leaves it to compareCriteria where their code goes.
   // The key is captured by value because the loop variable is gone when the callbacks run.
   for (uint32_t key = 0; key < keyCount; ++key)
      operands.push_back({criteria[key], [&, key] { return std::pair(stored.load(codegen, left, key), stored.load(codegen, right, key)); }});
   codegen.ret({&codegen, SortOrderTranslator::compareCriteria(codegen, operands)});
   function.finish();
}

// Generates the function that computes result column "index" from the tuples around the
// percentile's position. PercentCont interpolates between both; PercentDisc takes the lower
// tuple's value as it is and never reads the upper one.
void SpoolingWindowTranslator::defineAggregateState(uint32_t index) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const Info& function = window().getWindowInfos()[index];
   values::RawValue queryState, lowerTupleArgument, upperTupleArgument, sameArgument, fractionArgument, positionArgument, allNullArgument, resultRowArgument;
   const FunctionHelper::ParameterBinding bindings[] = {{&queryState},       {&lowerTupleArgument}, {&upperTupleArgument}, {&sameArgument},
                                                        {&fractionArgument}, {&positionArgument},   {&allNullArgument},    {&resultRowArgument}};
   FunctionHelper body(codegen, aggregateStates[index], bindings);
   // The query state arrives as an argument here, and the scope makes it the one that the code
   // generated in this body refers to, for instance for the string allocator.
   CompilationContext::QueryStateScope scope(context, queryState.value);
   const ir::IRValue lowerTuple = lowerTupleArgument.value, upperTuple = upperTupleArgument.value, same = sameArgument.value;
   const ir::IRValue fraction = fractionArgument.value, position = positionArgument.value, allNull = allNullArgument.value, resultRow = resultRowArgument.value;
   // The percentile's value is the first ordering key.
   const uint32_t valueKey = static_cast<uint32_t>(function.partitionBy.size());
   SqlValue lower = stored.load(codegen, lowerTuple, valueKey);
   SqlValue result = lower;
   // The copy keeps the lower tuple's data, but the result row expects the type of the function's
   // own IU.
   result.type = function.iu->getType();
   if (function.operation == Op::PercentCont) {
      // The value halfway as far to the upper tuple's as the position lies beyond the lower one; the lower one's
      // alone when both are the same tuple, where an infinite neighbour would give NaN.
      ir::IRValue low = lower.data.value, high = stored.load(codegen, upperTuple, valueKey).data.value;
      // The weight is the distance of the exact position from the lower tuple. With fraction 2.25,
      // position 2, low 10 and high 20 it is 0.25, and the result is 10 + 0.25 * 10 = 12.5.
      ir::IRValue weight = ir.fsub(fraction, smallIntegerAsDouble(ir, position), "weight");
      ir::IRValue between = ir.fadd(low, ir.fmul(weight, ir.fsub(high, low)), "interpolated");
      result.data = raw(codegen, ir.select(same, low, between, "percentile"));
   } else {
      // The lower tuple's page may be reused before the partition's tuples are handed on.
      result = copyStringOutOfTuple(codegen, getStringAllocator(), result);
   }
   // The result is NULL if the run time says so through allNull or if the lower value itself is
   // NULL. The value computed above then does not count. A column without an indicator leaves the
   // decision to allNull alone.
   ir::IRValue isNull = lower.nullIndicator.value != ir::IRValue::None ? ir.bitOr(lower.nullIndicator.value, allNull) : allNull;
   result.nullIndicator = raw(codegen, isNull);
   results.storeColumnWithNullBit(codegen, resultRow, index, result);
   codegen.retVoid();
   body.finish();
}

void SpoolingWindowTranslator::defineFunctions() {
   const uint32_t partitionKeys = static_cast<uint32_t>(first().partitionBy.size());
   defineComparer(comparePartitionByOrderBy, static_cast<uint32_t>(criteria.size()), false);
   // Only the partition comparer reports NULLs, and only for a nullable ordering key. That key is
   // the criterion right after the partition keys, index 2 with two of them; the size test keeps
   // the index in range.
   defineComparer(comparePartitionBy, partitionKeys, criteria.size() > partitionKeys && criteria[partitionKeys].leftType.isNullable());
   if (first().operation == Op::Aggregate) refuse("The spooling WINDOW operator does not support aggregates.");
   for (uint32_t i = 0; i < aggregateStates.size(); ++i) {
      Op operation = window().getWindowInfos()[i].operation;
      // The constructor let through any operation but Aggregate, and defineAggregateState would
      // treat whatever is not PercentCont as PercentDisc, so other operations must stop here.
      if (operation != Op::PercentCont && operation != Op::PercentDisc) refuse("The spooling WINDOW operator does not support this window type.");
      defineAggregateState(i);
   }
}

void SpoolingWindowTranslator::initializeQueryState(InitialState&) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   values::RawValue state = raw(codegen, getState()), queryState = raw(codegen, getQueryStatePointer());
   // The result row's size is passed along because the row is written by one generated function
   // and read by another, with the run time supplying its address to both.
   P::Cinitialize::call(state, raw(codegen, getQueryResources()), raw(codegen, ir.constInt32(mergeFanIn)),
                        raw(codegen, ir.constInt32(static_cast<int32_t>(results.getTupleSize()))), windowConsumer.getAddress(codegen),
                        comparePartitionByOrderBy.getAddress(codegen), comparePartitionBy.getAddress(codegen), queryState,
                        raw(codegen, ir.constInt64(static_cast<int64_t>(getSpoolingOperatorDefaultMemory()))));
   // The percentiles are added to the object that the call above has set up, in the order of the
   // window functions. The flag tells the run time which of them interpolate.
   for (uint32_t i = 0; i < aggregateStates.size(); ++i) {
      const Info& function = window().getWindowInfos()[i];
      P::CaddOrderedSetAggregate::call(state, raw(codegen, ir.constFloat64(function.fraction)),
                                       raw(codegen, ir.constInt1(function.operation == Op::PercentCont)),
                                       aggregateStates[i].getAddress(codegen), queryState);
   }
}

void SpoolingWindowTranslator::tearDownQueryState() { P::Cdestroy::call(raw(getCodeGen(), getState())); }

void SpoolingWindowTranslator::consume(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   ConsumerContext child = ConsumerContext::derive(consumerContext, false);
   // The values must be collected in the order in which allConsumersRegistered added the columns:
   // partition keys, ordering keys, then the stored IUs. Another order would put values into
   // columns of the wrong type.
   std::vector<SqlValue> values;
   for (const auto& partition : first().partitionBy) values.push_back(evaluateExpression(context, child, *partition.value));
   for (const auto& entry : first().operationOrderBy) values.push_back(evaluateExpression(context, child, *entry.value));
   for (const auto& [iu, column] : columnOfIU) {
      const SqlValue* value = child.findIUValue(*iu);
      // The input was asked for these IUs when its translator was created, so a missing one is an
      // internal error and not a matter of the query.
      if (!value) RuntimeException::throwAssertionFailed("a stored IU of a window has no value");
      values.push_back(*value);
   }
   values::RawValue state = raw(codegen, getState());
   // The layout works out the tuple's size and obtains the space through the callback before it
   // writes the columns.
   stored.store(codegen, values, [&](values::RawValue size) { return P::CstoreInputTuple::call(state, size).value; });
   // Reported only after the columns are written, so that the run time is told of a complete
   // tuple.
   P::CstoreInputTupleDone::call(state);
}

void SpoolingWindowTranslator::beginPipeline(PipelineContext& pipelineContext) {
   // The window's state goes directly to the sort's own functions, so the run-time object must be
   // usable as a sort at the same address.
   if (&pipelineContext.getCurrentPipeline() == &inputPipeline) Sort::CbeginSort::call(raw(getCodeGen(), getState()));
}

void SpoolingWindowTranslator::endPipeline(PipelineContext& pipelineContext) {
   if (&pipelineContext.getCurrentPipeline() == &inputPipeline) Sort::CfinishSort::call(raw(getCodeGen(), getState()));
}

void SpoolingWindowTranslator::produceMaterializedResult(PipelineContext& pipelineContext, const algebra::IUMapping* mapping) {
   pipelineContext.getCurrentPipeline().launchSerial(pipelineContext, [&](ConsumerContext&, std::span<const ir::IRValue>) {
      CodeGen& codegen = getCodeGen();
      ir::IRCodegen& ir = codegen.getIRBuilder();
      // This fills in the body of "windowConsumer", whose address the run time already has, while
      // the worker itself merely makes the call below. parameters[0] is a stored tuple and
      // parameters[1] the result row.
      generatePipelineCallback(pipelineContext, *this, windowConsumer, [&](ConsumerContext& consumerContext, std::span<const ir::IRValue> parameters) {
         ConsumerContext row = ConsumerContext::derive(consumerContext, false);
         ir::IRValue strings = getStringAllocator();
         // Strings are copied out because a consumer may keep them for longer than the tuple's
         // page stays in place.
         for (const auto& [iu, column] : columnOfIU)
            row.setIUValue(mapping ? *algebra::mapIU(*mapping, iu) : *iu,
                           copyStringOutOfTuple(codegen, strings, stored.load(codegen, parameters[0], column)));
         // No copy is needed for these, as defineAggregateState has already copied a string result
         // through the string allocator.
         for (uint32_t i = 0; i < aggregateStates.size(); ++i) {
            const algebra::IU* iu = window().getWindowInfos()[i].iu.get();
            row.setIUValue(mapping ? *algebra::mapIU(*mapping, iu) : *iu, results.loadColumn(codegen, parameters[1], i));
         }
         row.leaveOperator();
      });
      ir::IRValue threadState = pipelineContext.getThreadState();
      // The call takes a thread state in any case, so a pipeline without one passes a null
      // pointer.
      if (threadState == ir::IRValue::None) threadState = ir.constPtr(nullptr);
      P::CproduceOutput::call(raw(codegen, getState()), raw(codegen, threadState));
   });
}

void SpoolingWindowTranslator::resetMaterializedResult() { P::Creset::call(raw(getCodeGen(), getState())); }

}
