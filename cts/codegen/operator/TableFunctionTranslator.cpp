// The code of built-in table functions: the chunked rows of integer, numeric and time stamp sequences
// in the workers of the own pipeline, and the row loops of other sequences, of array elements and of the
// elements and members of json documents inside the input's consume code.
#include "cts/codegen/operator/TableFunctionTranslator.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/TableFunction.hpp"
#include "cts/codegen/typelogic/ArrayElementIteration.hpp"
#include "cts/codegen/proxy/CalendarSequenceProxy.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/proxy/JSONRuntimeProxy.hpp"
#include "cts/codegen/builder/LoopBuilder.hpp"
#include "cts/codegen/proxy/MonthSequenceProxy.hpp"
#include "cts/codegen/proxy/SequenceErrorsProxy.hpp"
#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/builder/NullGuard.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/builder/QueryRuntimeProxy.hpp"
#include "cts/codegen/typelogic/StringOperands.hpp"
#include "cts/codegen/builder/StringRuntimeProxy.hpp"
#include "cts/codegen/typelogic/RegexFunctions.hpp"
#include "cts/codegen/algebra/ConstantValue.hpp"
#include "cts/codegen/querycompilation/DebugValuePrinting.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "cts/codegen/querycompilation/PipelineContext.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "cts/codegen/types/FunctionLogic.hpp"
#include "cts/codegen/types/TypeLogic.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"

#include <initializer_list>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace norda::codegen {

namespace {

const bool registered = TranslationMapping::registerClass<TableFunctionTranslator>(algebra::OperatorKind::TableFunction);

const algebra::TableFunction& functionOf(const algebra::Operator& op) { return static_cast<const algebra::TableFunction&>(op); }

constexpr const char* modulePath = "norda/cts/codegen/operator/TableFunctionTranslator";

// The produced columns that carry the function's values, without the row number.
size_t valueColumns(const algebra::TableFunction& function) { return function.getProducedColumns().size() - (function.numbersRows() ? 1 : 0); }

bool isIntegerTag(TypeTag tag) { return tag == TypeTag::SmallInt || tag == TypeTag::Integer || tag == TypeTag::BigInt; }

// Above this many estimated rows a counted sequence asks for a parallel pipeline.
constexpr double parallelSequenceRows = 100000.0;

// The step of a time stamp sequence in microseconds, where adding it k times is adding k times its
// microseconds: a constant interval without months (whose days move the calendar one at a time, so that
// January 31st turns into the 29th for good), and for a timestamptz also without days (which move the wall
// clock of the zone).
std::optional<int64_t> fixedTimeStep(const algebra::TableFunction& function, TypeTag tag) {
   if (tag != TypeTag::Timestamp && tag != TypeTag::TimestampTZ) return std::nullopt;
   const auto* constant = dynamic_cast<const algebra::Const*>(function.getArguments()[2].get());
   if (!constant || constant->getValue().isNull() || constant->getValue().getType().getTag() != TypeTag::Interval) return std::nullopt;
   data128_t interval = constant->getValue().getData();
   auto months = static_cast<int32_t>(interval.high >> 32);
   auto days = static_cast<int32_t>(static_cast<uint32_t>(interval.high));
   auto micros = static_cast<int64_t>(interval.low);
   if (months != 0 || (days != 0 && tag == TypeTag::TimestampTZ)) return std::nullopt;
   int64_t step;
   if (__builtin_mul_overflow(int64_t{days}, static_cast<int64_t>(DateTimeRuntime::microsecondsPerDay), &step) ||
       __builtin_add_overflow(step, micros, &step))
      return std::nullopt;
   return step;
}

// The months of a timestamp sequence's step where it is a constant interval of whole months and nothing else: the
// workers find a chunk's first value from its position (MonthSequence), its later values one addition after another.
std::optional<int64_t> monthTimeStep(const algebra::TableFunction& function, TypeTag tag) {
   if (tag != TypeTag::Timestamp) return std::nullopt;
   const auto* constant = dynamic_cast<const algebra::Const*>(function.getArguments()[2].get());
   if (!constant || constant->getValue().isNull() || constant->getValue().getType().getTag() != TypeTag::Interval) return std::nullopt;
   data128_t interval = constant->getValue().getData();
   auto months = static_cast<int32_t>(interval.high >> 32);
   auto days = static_cast<int32_t>(static_cast<uint32_t>(interval.high));
   if (months == 0 || days != 0 || interval.low != 0) return std::nullopt;
   return months;
}

// A constant interval step of a time stamp sequence that is neither of the above: months together with days or
// microseconds, or months or days in a zone. The values follow one from the other (CalendarSequence).
bool calendarTimeStep(const algebra::TableFunction& function, TypeTag tag) {
   if (tag != TypeTag::Timestamp && tag != TypeTag::TimestampTZ) return false;
   const auto* constant = dynamic_cast<const algebra::Const*>(function.getArguments()[2].get());
   if (!constant || constant->getValue().isNull() || constant->getValue().getType().getTag() != TypeTag::Interval) return false;
   return !fixedTimeStep(function, tag) && !monthTimeStep(function, tag);
}

[[noreturn]] void throwCannotCompile(const char* what) {
   throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "{0} cannot be compiled yet.", what));
}

// Whether a time stamp sequence's step is known at run time only: whether it is a fixed number of microseconds
// is decided per input tuple.
bool variableTimeStep(const algebra::TableFunction& function, TypeTag tag) {
   return (tag == TypeTag::Timestamp || tag == TypeTag::TimestampTZ) && !dynamic_cast<const algebra::Const*>(function.getArguments()[2].get());
}

// Sequences whose values are start + k * step on 64-bit integers run in chunks: integers, numerics held as
// scaled 64-bit integers, and time stamps with a fixed step; so do timestamps by a constant step of whole months,
// and time stamps by any other step, constant or known at run time only, whose chunks start at the values that
// the count's walk kept.
bool isCountedSequence(const algebra::TableFunction& function) {
   if (function.getFunctionKind() != algebra::TableFunctionKind::Sequence) return false;
   const Type& type = function.getProducedColumns().front()->getType();
   if (isIntegerTag(type.getTag())) return true;
   if (type.getTag() == TypeTag::Numeric) return SqlValue::getIRKind(type) == ir::Type::Int64;
   return fixedTimeStep(function, type.getTag()).has_value() || monthTimeStep(function, type.getTag()).has_value() ||
          calendarTimeStep(function, type.getTag()) || variableTimeStep(function, type.getTag());
}

// Whether a counted sequence's chunks may start at values the count kept: steps of the calendar, constant or not.
bool keepsChunkStarts(const algebra::TableFunction& function, TypeTag tag) {
   return calendarTimeStep(function, tag) || variableTimeStep(function, tag);
}

// The addition of a step to a sequence's value; 0A000 where the values' types have none that takes them as
// they are. swapped tells that the step is its left operand.
const TypeLogic::BinaryFunctionLogic& findStepAddition(const Type& valueType, const Type& stepType, bool& swapped) {
   const TypeLogic::BinaryFunctionLogic* add = nullptr;
   uint32_t addition = algebra::FunctionDescriptor::find("add")->id;
   Type leftParameter, rightParameter;
   if (findBinaryFunction(addition, valueType, stepType, leftParameter, rightParameter, swapped))
      add = TypeLogic::get(leftParameter.getTag()).findBinaryFunction(addition, rightParameter.getTag());
   // The values are added as they are: the implementation must take their types unconverted.
   if (!add || leftParameter.getTag() != (swapped ? stepType : valueType).getTag() ||
       rightParameter.getTag() != (swapped ? valueType : stepType).getTag())
      throwCannotCompile("Sequences of this type");
   return *add;
}

// The value plus the step by the type's addition.
ir::IRValue emitStepAddition(CodeGen& codegen, const TypeLogic::BinaryFunctionLogic& add, bool swapped, ir::IRValue value, const Type& valueType,
                             ir::IRValue step, const Type& stepType) {
   TypeLogic::Value current{value, ir::IRValue::None, valueType}, increment{step, ir::IRValue::None, stepType};
   return (swapped ? add.emitBinary(codegen, increment, current) : add.emitBinary(codegen, current, increment)).value;
}

// Whether an interval step is zero (every part 0), whether its parts point in different directions (one
// above 0 and another below) and, where neither, whether it goes upwards: a step has a direction only where
// its months, days and microseconds agree on it.
struct IntervalStepDirection {
   ir::IRValue zero, mixed, upwards;
};
IntervalStepDirection emitIntervalStepDirection(CodeGen& codegen, ir::IRValue interval) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRValue high = ir.extractD128(interval, 1), micros = ir.extractD128(interval, 0);
   ir::IRValue months = ir.ashr(high, ir.constInt64(32), "stepMonths");
   ir::IRValue days = ir.sext(ir.trunc(high, ir::Type::Int32), ir::Type::Int64, "stepDays");
   const ir::IRValue zero = ir.constInt64(0);
   ir::IRValue anyUp = ir.bitOr(ir.bitOr(ir.sgt(months, zero), ir.sgt(days, zero)), ir.sgt(micros, zero), "stepPartUp");
   ir::IRValue anyDown = ir.bitOr(ir.bitOr(ir.slt(months, zero), ir.slt(days, zero)), ir.slt(micros, zero), "stepPartDown");
   ir::IRValue none = ir.isZero(ir.zext(ir.bitOr(anyUp, anyDown), ir::Type::Int64), "zeroStep");
   return {none, ir.bitAnd(anyUp, anyDown, "mixedStep"), anyUp};
}

// Whether a run-time interval step is a fixed number of microseconds for the time stamp type (no months, and no
// days in a zone), and that number. Steps whose microseconds could overflow 64 bits count as not fixed.
std::pair<ir::IRValue, ir::IRValue> emitFixedMicroseconds(CodeGen& codegen, ir::IRValue interval, bool zoned) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRValue high = ir.extractD128(interval, 1), micros = ir.extractD128(interval, 0);
   ir::IRValue months = ir.ashr(high, ir.constInt64(32), "stepMonths");
   ir::IRValue days = ir.sext(ir.trunc(high, ir::Type::Int32), ir::Type::Int64, "stepDays");
   auto within = [&](ir::IRValue value, int64_t bound) {
      return ir.bitAnd(ir.sle(value, ir.constInt64(bound)), ir.sge(value, ir.constInt64(-bound)));
   };
   ir::IRValue fixed = ir.bitAnd(ir.eq(months, ir.constInt64(0)), zoned ? ir.eq(days, ir.constInt64(0)) : within(days, 50000));
   fixed = ir.bitAnd(fixed, within(micros, int64_t{1} << 62));
   ir::IRValue total = ir.add(ir.mul(days, ir.constInt64(static_cast<int64_t>(DateTimeRuntime::microsecondsPerDay))), micros, "stepMicroseconds");
   return {fixed, total};
}

// The Int1 comparison of two values of one type that are not NULL.
ir::IRValue emitCompare(CodeGen& codegen, TypeLogic::ComparisonMode mode, ir::IRValue left, ir::IRValue right, Type type) {
   Type value = type.withNullable(false);
   const TypeLogic::ComparisonLogic* logic = TypeLogic::get(value.getTag()).findComparison(value.getTag());
   if (!logic) throwCannotCompile("Sequences of this type");
   return logic->emitComparison(codegen, mode, {left, ir::IRValue::None, value}, {right, ir::IRValue::None, value}).value;
}

// Goes on to done where any of the values is NULL and continues in a new block otherwise.
void skipWhereAnyNull(CodeGen& codegen, std::initializer_list<const SqlValue*> values, ir::BlockId done) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRValue anyNull = ir::IRValue::None;
   for (const SqlValue* value : values) {
      ir::IRValue null = value->nullIndicator.value;
      if (null != ir::IRValue::None) anyNull = anyNull == ir::IRValue::None ? null : ir.bitOr(anyNull, null);
   }
   if (anyNull == ir::IRValue::None) return;
   ir::BlockId present = values::BasicBlock(codegen, "argumentsNotNull").getId();
   codegen.condBr(values::UInt1(values::RawValue{&codegen, anyNull}), done, present);
   codegen.setInsertBlock(present);
}

// Raises through raise (a sequence error's proxy) where condition holds and continues in a new block otherwise.
void raiseWhere(CodeGen& codegen, ir::IRValue condition, void (*raise)(CodeGen&)) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRFunction function = ir.currentFunction();
   ir::BlockId raising = values::BasicBlock::inFunction(codegen, "sequenceError", function).getId();
   ir::BlockId goesOn = values::BasicBlock::inFunction(codegen, "sequenceGoesOn", function).getId();
   codegen.condBr(values::UInt1(values::RawValue{&codegen, condition}), raising, goesOn);
   codegen.setInsertBlock(raising);
   raise(codegen);
   codegen.unreachable();
   codegen.setInsertBlock(goesOn);
}

// Raises 22012 "division by zero" where isZero holds: a counted step of 0.
void raiseWhereZeroStep(CodeGen& codegen, ir::IRValue isZero) {
   raiseWhere(codegen, isZero, [](CodeGen& c) { proxy::RuntimeException::CthrowDiv0::call(c); });
}

// Raises 22008 "invalid interval" for an interval step of 0 and 22008 "inconclusive interval direction" for one
// whose parts point in different directions; answers whether the step goes upwards.
ir::IRValue raiseWhereIntervalStepInvalid(CodeGen& codegen, ir::IRValue interval) {
   IntervalStepDirection direction = emitIntervalStepDirection(codegen, interval);
   raiseWhere(codegen, direction.zero, [](CodeGen& c) { proxy::SequenceErrors::CthrowInvalidInterval::call(c); });
   raiseWhere(codegen, direction.mixed, [](CodeGen& c) { proxy::SequenceErrors::CthrowInconclusiveIntervalDirection::call(c); });
   return direction.upwards;
}

// Raises 22008 "timestamp out of range" where leaves holds.
void raiseWhereLeavingTheRange(CodeGen& codegen, ir::IRValue leaves) {
   raiseWhere(codegen, leaves, [](CodeGen& c) { proxy::SequenceErrors::CthrowTimestampOutOfRange::call(c); });
}

}

TableFunctionTranslator::TableFunctionTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                 const algebra::IUSet& requiredIUs)
   : OperatorTranslator(op, context, pipeline, requiredIUs) {
   const algebra::TableFunction& function = functionOf(op);
   switch (function.getFunctionKind()) {
      case algebra::TableFunctionKind::Sequence:
         if (function.getArguments().size() != 4 || valueColumns(function) != 1) RuntimeException::throwAssertionFailed("malformed sequence");
         break;
      case algebra::TableFunctionKind::Unnest:
      case algebra::TableFunctionKind::UnnestVector:
         if (function.getArguments().size() != 1 || valueColumns(function) != 1) RuntimeException::throwAssertionFailed("malformed unnest");
         break;
      case algebra::TableFunctionKind::PgOptionsToTable:
         if (function.getArguments().size() != 1 || valueColumns(function) != 2)
            RuntimeException::throwAssertionFailed("malformed pg_options_to_table");
         break;
      case algebra::TableFunctionKind::JsonArrayElements:
      case algebra::TableFunctionKind::JsonEach:
         if (function.getArguments().size() != 1) RuntimeException::throwAssertionFailed("malformed json function");
         break;
      case algebra::TableFunctionKind::RegexpMatches:
         if (function.getArguments().size() != 3 || valueColumns(function) != 1)
            RuntimeException::throwAssertionFailed("malformed regexp_matches");
         break;
      default: throwCannotCompile(algebra::getTableFunctionKindName(function.getFunctionKind()));
   }
   algebra::IUSet needed = requiredIUs;
   for (const auto& argument : function.getArguments()) argument->collectInputs(needed);
   for (const auto& iu : function.getProducedColumns()) needed.erase(iu.get());
   if (!isCountedSequence(function)) {
      context.createOperatorTranslator(*functionOf(op).getInput(), pipeline, needed);
      for (const auto& argument : function.getArguments()) context.getExpressionTranslator(*argument);
      return;
   }
   // The input runs in a pipeline of its own, which launches the own pipeline's workers per input tuple; a
   // serial own pipeline keeps its input serial too.
   Pipeline& input = context.createPipeline(pipeline.getParallelismMode() == 0 ? 0 : 1);
   input.addTranslator(*this);
   sequencePipeline = &input;
   pipeline.mergeParallelism(op.estimateOutputCardinality() > parallelSequenceRows ? Pipeline::parallelMode : 1);
   pipeline.nestInto(input);
   context.createOperatorTranslator(*functionOf(op).getInput(), input, needed);
   for (const auto& argument : function.getArguments()) context.getExpressionTranslator(*argument);
   // Workers of a parallel input launch sequences at once: their chunks run in parallel too.
   if (input.isParallel() && pipeline.getParallelismMode() == 1) pipeline.setParallelismMode(Pipeline::parallelMode);
   for (const algebra::IU* iu : requiredIUs) {
      // The worker forms the value and the row number.
      if (iu == function.getProducedColumns().front().get() || (function.numbersRows() && iu == function.getProducedColumns().back().get()))
         continue;
      payloadIUs.push_back(iu);
      payloadLayout.addColumn(iu->getType());
   }
   const Type valueType = function.getProducedColumns().front()->getType().withNullable(false);
   payloadLayout.addColumn(valueType);
   payloadLayout.addColumn(countedStepType());
   if (keepsChunkStarts(function, valueType.getTag())) payloadLayout.addColumn(Type(TypeTag::BigInt, false));
   payloadLayout.computeLayout();
   leftEarlyMember = context.getQueryState().declareMember("sequenceLeftEarly", ir::Type::Int8);
}

Type TableFunctionTranslator::countedStepType() const {
   const Type valueType = functionOf(op).getProducedColumns().front()->getType().withNullable(false);
   if (keepsChunkStarts(functionOf(op), valueType.getTag())) return functionOf(op).getArguments()[2]->getType().withNullable(false);
   return fixedTimeStep(functionOf(op), valueType.getTag()) || monthTimeStep(functionOf(op), valueType.getTag()) ? Type(TypeTag::BigInt, false)
                                                                                                                   : valueType;
}

void TableFunctionTranslator::initializeQueryState(InitialState&) {
   if (!sequencePipeline) return;
   CodeGen& codegen = getCodeGen();
   context.getQueryState().emitStore(values::RawValue{&codegen, getQueryStatePointer()}, leftEarlyMember, values::UInt8::constant(codegen, 0));
}

void TableFunctionTranslator::beginPipeline(PipelineContext& pipelineContext) {
   if (!sequencePipeline || &pipelineContext.getCurrentPipeline() != sequencePipeline) return;
   pipeline.beginNested([&](PipelineContext& ownContext) {
      sequenceWorker = pipeline.generateNestedWorker(
         ownContext, [&](ConsumerContext& consumerContext, std::span<const ir::IRValue> parameters) { emitSequenceChunk(consumerContext, parameters); },
         proxy::QueryRuntime::CexecuteSequence::getCallbackSignature());
   });
}

void TableFunctionTranslator::endPipeline(PipelineContext& pipelineContext) {
   if (sequencePipeline && &pipelineContext.getCurrentPipeline() == sequencePipeline) pipeline.endNested();
}

void TableFunctionTranslator::consume(ConsumerContext& consumerContext) {
   // The rows of each input tuple are numbered from 1; the chunks of a counted sequence number them by position.
   if (functionOf(op).numbersRows() && !sequencePipeline) {
      CodeGen& codegen = getCodeGen();
      rowNumberSlot = codegen.createAlloca(ir::Type(ir::Type::Int64), "rowNumber").value;
      codegen.getIRBuilder().store(ir::Type(ir::Type::Int64), rowNumberSlot, codegen.getIRBuilder().constInt64(0), {});
   }
   switch (functionOf(op).getFunctionKind()) {
      case algebra::TableFunctionKind::Sequence: return sequencePipeline ? consumeCountedSequence(consumerContext) : consumeSequence(consumerContext);
      case algebra::TableFunctionKind::JsonArrayElements:
      case algebra::TableFunctionKind::JsonEach: return consumeJson(consumerContext);
      case algebra::TableFunctionKind::RegexpMatches: return consumeRegexpMatches(consumerContext);
      case algebra::TableFunctionKind::PgOptionsToTable: return consumeOptions(consumerContext);
      case algebra::TableFunctionKind::UnnestVector: return consumeVector(consumerContext);
      default: return consumeUnnest(consumerContext);
   }
}

void TableFunctionTranslator::emitRow(ConsumerContext& consumerContext, std::span<const SqlValue> values, ir::IRValue number) {
   ConsumerContext row = ConsumerContext::derive(consumerContext, true);
   const auto& produced = functionOf(op).getProducedColumns();
   for (size_t i = 0; i < values.size(); ++i) row.setIUValue(*produced[i], values[i]);
   if (functionOf(op).numbersRows()) {
      CodeGen& codegen = getCodeGen();
      ir::IRCodegen& ir = codegen.getIRBuilder();
      if (number == ir::IRValue::None) {
         number = ir.add(ir.load(ir::Type(ir::Type::Int64), rowNumberSlot, {}, "rowNumber"), ir.constInt64(1), "nextRowNumber");
         ir.store(ir::Type(ir::Type::Int64), rowNumberSlot, number, {});
      }
      row.setIUValue(*produced.back(), SqlValue{values::RawValue{&codegen, number}, {}, Type(TypeTag::BigInt, false)});
   }
   row.leaveOperator();
}

void TableFunctionTranslator::consumeCountedSequence(ConsumerContext& consumerContext) {
   const auto& arguments = functionOf(op).getArguments();
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   SqlValue start = evaluateExpression(context, consumerContext, *arguments[0]);
   SqlValue stop = evaluateExpression(context, consumerContext, *arguments[1]);
   const Type stepType = countedStepType();
   const TypeTag tag = start.type.getTag();
   std::optional<int64_t> timeStep = fixedTimeStep(functionOf(op), tag);
   const std::optional<int64_t> monthStep = monthTimeStep(functionOf(op), tag);
   const bool calendarStep = calendarTimeStep(functionOf(op), tag);
   const bool variableStep = variableTimeStep(functionOf(op), tag);
   const bool timeValues = timeStep || monthStep || calendarStep || variableStep;
   if (monthStep) timeStep = monthStep;
   SqlValue step = timeStep ? SqlValue{values::Int64::constant(codegen, *timeStep), {}, stepType}
                            : evaluateExpression(context, consumerContext, *arguments[2]);
   ir::IRFunction generated = ir.currentFunction();
   ir::BlockId done = values::BasicBlock::inFunction(codegen, "sequenceDone", generated).getId();
   skipWhereAnyNull(codegen, {&start, &stop, &step}, done);
   // An interval step is checked as written, before a constant one turns into its microseconds or months.
   if (timeValues) raiseWhereIntervalStepInvalid(codegen, (timeStep ? evaluateExpression(context, consumerContext, *arguments[2]) : step).data.value);
   auto wide = [&](const SqlValue& value, const char* name) {
      return SqlValue::getIRKind(value.type) == ir::Type::Int64 ? value.data.value : ir.sext(value.data.value, ir::Type::Int64, name);
   };
   auto raw = [&](ir::IRValue value) { return values::RawValue{&codegen, value}; };
   ir::IRValue s = wide(start, "start"), e = wide(stop, "stop");
   // A select-list call raises the error of the value after the last only where its consumers ask for the
   // last value: its rows before that one are all it produces, and the flag says whether the error follows.
   const bool onDemand = functionOf(op).producesRowsOnDemand();
   // The number of values from s towards e by st, in a new block, where there is one at least; with rows on
   // demand, also whether the step after the last value leaves the range (None where it cannot).
   auto countByPositions = [&](ir::IRValue st) -> std::pair<ir::IRValue, ir::IRValue> {
      if (!timeValues) raiseWhereZeroStep(codegen, ir.eq(st, ir.constInt64(0)));
      // The distance and the step's size as unsigned numbers are exact for every pair of bigints; the count is
      // the distance divided by the step's size, plus one, where stop lies in the step's direction.
      ir::IRValue ascending = ir.sgt(st, ir.constInt64(0));
      ir::IRValue reached = ir.select(ascending, ir.sge(e, s), ir.sle(e, s));
      ir::IRValue distance = ir.select(ascending, ir.sub(e, s), ir.sub(s, e));
      ir::IRValue size = ir.select(ascending, st, ir.sub(ir.constInt64(0), st));
      ir::IRValue further = ir.udiv(distance, size, "furtherValues");
      ir::BlockId counted = values::BasicBlock::inFunction(codegen, "sequenceCounted", generated).getId();
      ir::BlockId tooLong = values::BasicBlock::inFunction(codegen, "sequenceTooLong", generated).getId();
      ir::BlockId launch = values::BasicBlock::inFunction(codegen, "sequenceNonEmpty", generated).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, reached}), counted, done);
      codegen.setInsertBlock(counted);
      codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.uge(further, ir.constInt64(std::numeric_limits<int64_t>::max()))}), tooLong, launch);
      codegen.setInsertBlock(tooLong);
      proxy::RuntimeException::CthrowIntegerOutOfRange::call(values::RawValue{&codegen, ir.constInt32(8)});
      codegen.unreachable();
      codegen.setInsertBlock(launch);
      if (timeValues) {
         // Time stamps form the value after the last too, as one addition after another does: 22008 where that
         // leaves the range (the values lie in it as unsigned numbers).
         ir::IRValue last = ir.add(s, ir.mul(further, st), "lastValue");
         ir::IRValue room = ir.select(ascending, ir.sub(ir.constInt64(static_cast<int64_t>(DateTimeRuntime::maxTimestamp)), last),
                                      ir.sub(last, ir.constInt64(static_cast<int64_t>(DateTimeRuntime::minTimestamp))), "roomForAStep");
         ir::IRValue leaves = ir.ugt(size, room, "stepLeavesTheRange");
         if (onDemand) return std::pair{ir.add(further, ir.zext(ir.isZero(leaves), ir::Type::Int64), "sequenceCount"), leaves};
         raiseWhereLeavingTheRange(codegen, leaves);
      }
      return std::pair{ir.add(further, ir.constInt64(1), "sequenceCount"), ir::IRValue::None};
   };
   // The number of values by a step of the calendar, walked one after another, and the handle of the chunks'
   // first values, in a new block, where there is one at least (or, with rows on demand, where the first leaves the
   // range); with rows on demand, also whether the step after the last value leaves the range.
   auto countByCalendar = [&]() {
      ir::IRValue upwards = emitIntervalStepDirection(codegen, step.data.value).upwards;
      // The step as norda::CalendarStep: the interval, then the direction and whether it moves in a zone.
      const ir::Type word(ir::Type::Data128);
      ir::IRValue record = codegen.createAlloca(word.arrayOf(2), "calendarStep", 16).value;
      const ir::IRValue second = ir.constInt64(1);
      ir.store(word, record, step.data.value, {});
      ir.store(word, ir.gep(word, record, {&second, 1}),
               ir.constructD128(ir.zext(upwards, ir::Type::Int64), ir.constInt64(tag == TypeTag::TimestampTZ ? 1 : 0)), {});
      ir::IRValue slot = codegen.createAlloca(ir::Type(ir::Type::Int64), "chunkStartsSlot").value;
      const ir::IRValue leavesSlot = onDemand ? codegen.createAlloca(ir::Type(ir::Type::Int8), "stepLeavesTheRangeSlot").value : ir.constPtr(nullptr);
      ir::IRValue counted =
         proxy::CalendarSequence::Ccount::call(raw(getQueryResources()), raw(record), raw(s), raw(e), raw(slot), raw(leavesSlot)).value;
      ir::IRValue handle = ir.load(ir::Type(ir::Type::Int64), slot, {}, "chunkStarts");
      ir::IRValue leaves = onDemand ? ir.isNotZero(ir.load(ir::Type(ir::Type::Int8), leavesSlot, {}), "stepLeavesTheRange") : ir.constInt1(false);
      ir::BlockId nonEmpty = values::BasicBlock::inFunction(codegen, "sequenceCalendarNonEmpty", generated).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.bitAnd(ir.eq(counted, ir.constInt64(0)), ir.isZero(leaves))}), done, nonEmpty);
      codegen.setInsertBlock(nonEmpty);
      return std::tuple{counted, handle, leaves};
   };
   ir::IRValue count, chunkStarts = ir::IRValue::None, st, leavesAfterLast = ir::IRValue::None;
   if (monthStep) {
      st = step.data.value;
      const ir::IRValue leavesSlot = onDemand ? codegen.createAlloca(ir::Type(ir::Type::Int8), "stepLeavesTheRangeSlot").value : ir.constPtr(nullptr);
      count = proxy::MonthSequence::Ccount::call(raw(s), raw(e), raw(st), raw(leavesSlot)).value;
      if (onDemand) leavesAfterLast = ir.isNotZero(ir.load(ir::Type(ir::Type::Int8), leavesSlot, {}), "stepLeavesTheRange");
      // Without rows, a value whose successor leaves the range still raises where it is asked for.
      ir::IRValue empty = ir.eq(count, ir.constInt64(0));
      if (onDemand) empty = ir.bitAnd(empty, ir.isZero(leavesAfterLast));
      ir::BlockId launch = values::BasicBlock::inFunction(codegen, "sequenceNonEmpty", generated).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, empty}), done, launch);
      codegen.setInsertBlock(launch);
   } else if (calendarStep) {
      st = step.data.value;
      ir::IRValue leaves;
      std::tie(count, chunkStarts, leaves) = countByCalendar();
      if (onDemand) leavesAfterLast = leaves;
   } else if (!variableStep) {
      st = wide(step, "step");
      std::tie(count, leavesAfterLast) = countByPositions(st);
   } else {
      // A step of fixed microseconds counts and runs as a constant one does; any other walks the calendar.
      auto [fixed, micros] = emitFixedMicroseconds(codegen, step.data.value, tag == TypeTag::TimestampTZ);
      st = step.data.value;
      IfBuilder byPositions(raw(fixed), "SequenceFixedStep");
      auto [positionsCount, positionsLeave] = countByPositions(micros);
      byPositions.elseBranch();
      auto [calendarCount, calendarStarts, calendarLeaves] = countByCalendar();
      count = byPositions.mergeValue(raw(positionsCount), raw(calendarCount), "sequenceCount").value;
      chunkStarts = byPositions.mergeValue(raw(ir.constInt64(0)), raw(calendarStarts), "chunkStarts").value;
      if (positionsLeave != ir::IRValue::None)
         leavesAfterLast = byPositions.mergeValue(raw(positionsLeave), raw(calendarLeaves), "stepLeavesTheRange").value;
   }
   {
      const Type bigint(TypeTag::BigInt, false);
      auto integer = [&](ir::IRValue value) { return SqlValue{values::RawValue{&codegen, value}, {}, bigint}; };
      if (timeValues) {
         const SqlValue traced[] = {SqlValue{start.data, {}, start.type.withNullable(false)}, SqlValue{stop.data, {}, stop.type.withNullable(false)},
                                    SqlValue{raw(st), {}, stepType}, integer(count)};
         emitTraceLine(codegen, 2, "time_sequence", traced);
      } else {
         const SqlValue traced[] = {integer(s), integer(e), integer(st), integer(count)};
         emitTraceLine(codegen, 2, "sequence", traced);
      }
   }

   ir::IRValue payload = codegen.createAlloca(payloadLayout.getTupleType(), "sequencePayload").value;
   for (uint32_t i = 0; i < payloadIUs.size(); ++i) {
      const SqlValue* value = consumerContext.findIUValue(*payloadIUs[i]);
      if (!value) RuntimeException::throwAssertionFailed("a value read above a sequence has none");
      payloadLayout.storeColumnWithNullBit(codegen, payload, i, *value);
   }
   const auto n = static_cast<uint32_t>(payloadIUs.size());
   const Type valueType = functionOf(op).getProducedColumns().front()->getType().withNullable(false);
   payloadLayout.storeColumnWithNullBit(codegen, payload, n, SqlValue{start.data, {}, valueType});
   payloadLayout.storeColumnWithNullBit(codegen, payload, n + 1, SqlValue{step.data, {}, stepType});
   if (chunkStarts != ir::IRValue::None)
      payloadLayout.storeColumnWithNullBit(codegen, payload, n + 2, SqlValue{raw(chunkStarts), {}, Type(TypeTag::BigInt, false)});
   payloadLayout.zeroGap(codegen, payload);
   // Cleared for every launch: the flag left by an earlier run of the pipelines (a recursive step's) says nothing of this one.
   context.getQueryState().emitStore(values::RawValue{&codegen, getQueryStatePointer()}, leftEarlyMember, values::UInt8::constant(codegen, 0));
   // Rows nobody reads are not formed, nor is the value after a last one nobody reads.
   ir::IRValue formed = count;
   if (const uint64_t read = functionOf(op).getRowsRead()) {
      ir::IRValue cut = ir.ugt(count, ir.constInt64(static_cast<int64_t>(read)), "sequenceCut");
      formed = ir.select(cut, ir.constInt64(static_cast<int64_t>(read)), count, "sequenceFormed");
      if (leavesAfterLast != ir::IRValue::None) leavesAfterLast = ir.bitAnd(leavesAfterLast, ir.isZero(cut));
   }
   const std::vector<values::RawValue> launchArguments{raw(payload), raw(ir.constInt64(0)), raw(formed)};
   pipeline.launchNested(proxy::QueryRuntime::CexecuteSequence::declareIn(codegen), launchArguments, sequenceWorker);
   // Where a worker raised, the query's memory takes the kept values back at its end.
   if (chunkStarts != ir::IRValue::None) proxy::CalendarSequence::Crelease::call(raw(getQueryResources()), raw(chunkStarts), raw(count));
   if (leavesAfterLast != ir::IRValue::None) {
      // The consumers took every row before the last value: asking for that one forms the value after it.
      ir::IRValue leftEarly = context.getQueryState().emitLoad(values::RawValue{&codegen, getQueryStatePointer()}, leftEarlyMember).value;
      raiseWhereLeavingTheRange(codegen, ir.bitAnd(leavesAfterLast, ir.isZero(leftEarly)));
   }
   // The consumers left early: the input's further tuples are not needed either.
   if (consumerContext.getExitBlock() != ir::BlockId{}) {
      ir::IRValue leftEarly = context.getQueryState().emitLoad(values::RawValue{&codegen, getQueryStatePointer()}, leftEarlyMember).value;
      codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.isZero(leftEarly)}), done, consumerContext.getExitBlock());
   } else {
      codegen.br(done);
   }
   codegen.setInsertBlock(done);
}

void TableFunctionTranslator::emitSequenceChunk(ConsumerContext& workerContext, std::span<const ir::IRValue> parameters) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRFunction function = ir.currentFunction();
   // Where the consumers leave early, the flag tells the launching code so.
   ir::BlockId body = codegen.getCurrentBlock();
   ir::BlockId leftEarly = values::BasicBlock::inFunction(codegen, "sequenceLeftEarly", function).getId();
   codegen.setInsertBlockNoLink(leftEarly);
   context.getQueryState().emitStore(values::RawValue{&codegen, getQueryStatePointer()}, leftEarlyMember, values::UInt8::constant(codegen, 1));
   codegen.br(workerContext.getExitBlock());
   codegen.setInsertBlockNoLink(body);
   ConsumerContext consumerContext(codegen, leftEarly, pipeline, pipeline.getPosition(*this));
   ir::IRValue payload = parameters[0], first = parameters[1], end = parameters[2];
   for (uint32_t i = 0; i < payloadIUs.size(); ++i) consumerContext.setIUValue(*payloadIUs[i], payloadLayout.loadColumn(codegen, payload, i));
   const auto n = static_cast<uint32_t>(payloadIUs.size());
   const Type valueType = functionOf(op).getProducedColumns().front()->getType().withNullable(false);
   const uint8_t kind = SqlValue::getIRKind(valueType);
   auto wide = [&](ir::IRValue value, uint8_t of, const char* name) { return of == ir::Type::Int64 ? value : ir.sext(value, ir::Type::Int64, name); };
   ir::IRValue start = wide(payloadLayout.loadColumn(codegen, payload, n).data.value, kind, "start");
   const Type stepType = countedStepType();
   ir::IRValue storedStep = payloadLayout.loadColumn(codegen, payload, n + 1).data.value;
   const bool variableStep = variableTimeStep(functionOf(op), valueType.getTag());
   const bool monthStep = monthTimeStep(functionOf(op), valueType.getTag()).has_value();
   const bool keptStarts = keepsChunkStarts(functionOf(op), valueType.getTag());
   // A step of the calendar: the chunk's first value is the one the count kept, the later ones follow by the
   // type's addition, value by value; a run-time step of fixed microseconds (fixed) goes by positions.
   ir::IRValue fixed = ir::IRValue::None, step;
   const TypeLogic::BinaryFunctionLogic* add = nullptr;
   bool swapped = false;
   if (keptStarts) {
      if (variableStep) std::tie(fixed, step) = emitFixedMicroseconds(codegen, storedStep, valueType.getTag() == TypeTag::TimestampTZ);
      else fixed = ir.constInt1(false), step = ir.constInt64(0);
      add = &findStepAddition(valueType, stepType, swapped);
   } else {
      step = wide(storedStep, SqlValue::getIRKind(stepType), "step");
   }
   auto addStep = [&](ir::IRValue value) { return emitStepAddition(codegen, *add, swapped, value, valueType, storedStep, stepType); };
   auto raw = [&](ir::IRValue value) { return values::RawValue{&codegen, value}; };
   // The chunk's first value follows from its position; wrapping arithmetic is exact for every value in the
   // sequence, which the positions count.
   ir::IRValue firstValue = monthStep ? proxy::MonthSequence::CvalueAt::call(raw(start), raw(step), raw(first)).value
                                      : ir.add(start, ir.mul(first, step), "firstValue");
   if (keptStarts) {
      ir::IRValue chunkStarts = payloadLayout.loadColumn(codegen, payload, n + 2).data.value;
      ir::IRValue kept = proxy::CalendarSequence::CchunkStart::call(raw(chunkStarts), raw(start), raw(first)).value;
      firstValue = ir.select(fixed, firstValue, kept, "chunkFirstValue");
   }
   if (CodeGen::isTraceLevelAtLeast(3)) {
      const Type bigint(TypeTag::BigInt, false);
      auto integer = [&](ir::IRValue value) { return SqlValue{raw(value), {}, bigint}; };
      const SqlValue separator = emitConstant(codegen, norda::SqlValue::fromStringCopy(";", Type(TypeTag::Varchar, false)));
      if (keptStarts) {
         // Only the values kept at the chunks' starts are known before the chunk runs.
         const SqlValue traced[] = {integer(first), integer(end), separator, integer(firstValue), SqlValue{raw(storedStep), {}, stepType}};
         emitTraceLine(codegen, 3, "sequenceChunk", traced);
      } else {
         // A chunk ends at the count at most, whose value the count has formed already: it lies in the range.
         ir::IRValue endValue = monthStep ? proxy::MonthSequence::CvalueAt::call(raw(start), raw(step), raw(end)).value : ir.add(start, ir.mul(end, step));
         const SqlValue traced[] = {integer(first), integer(end), separator, integer(firstValue), integer(endValue), integer(step)};
         emitTraceLine(codegen, 3, "sequenceChunk", traced);
      }
   }
   ir::BlockId before = codegen.getCurrentBlock();
   ir::BlockId loop = values::BasicBlock::inFunction(codegen, "Sequence", function).getId();
   ir::BlockId finished = values::BasicBlock::inFunction(codegen, "SequenceDone", function).getId();
   codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.slt(first, end)}), loop, finished);
   codegen.setInsertBlock(loop);
   ir::IRValue position = codegen.createPhi(ir::Type(ir::Type::Int64), 2, "sequencePosition").value;
   ir::IRValue current = codegen.createPhi(ir::Type(ir::Type::Int64), 2, "sequenceValue").value;
   codegen.setPhiIncoming({&codegen, position}, 0, {&codegen, first}, before);
   codegen.setPhiIncoming({&codegen, current}, 0, {&codegen, firstValue}, before);
   ir::IRValue narrowed = kind == ir::Type::Int64 ? current : ir.trunc(current, kind, "rowValue");
   const SqlValue value{values::RawValue{&codegen, narrowed}, {}, valueType};
   emitRow(consumerContext, {&value, 1}, ir.add(position, ir.constInt64(1), "rowNumber"));
   if (!codegen.isBlockTerminated()) {
      ir::IRValue nextPosition = ir.add(position, ir.constInt64(1), "nextPosition");
      ir::IRValue next = ir.add(current, step, "nextSequenceValue");
      if (keptStarts || monthStep) {
         // The value after the chunk's last is not needed: adding the step to it could leave the type's range.
         ir::IRValue chunkEnds = ir.sge(nextPosition, end);
         IfBuilder byValue(raw(ir.isZero(keptStarts ? ir.bitOr(fixed, chunkEnds) : chunkEnds)), "SequenceAddStep");
         ir::IRValue added = keptStarts ? addStep(current) : proxy::MonthSequence::CvalueAt::call(raw(current), raw(step), raw(ir.constInt64(1))).value;
         next = byValue.mergeValue(raw(added), raw(next), "nextSequenceValue").value;
      }
      codegen.setPhiIncoming({&codegen, position}, 1, {&codegen, nextPosition}, codegen.getCurrentBlock());
      codegen.setPhiIncoming({&codegen, current}, 1, {&codegen, next}, codegen.getCurrentBlock());
      codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.slt(nextPosition, end)}), loop, finished);
   }
   codegen.setInsertBlock(finished);
}

void TableFunctionTranslator::consumeSequence(ConsumerContext& consumerContext) {
   const algebra::TableFunction& function = functionOf(op);
   const auto& arguments = function.getArguments();
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   SqlValue start = evaluateExpression(context, consumerContext, *arguments[0]);
   SqlValue stop = evaluateExpression(context, consumerContext, *arguments[1]);
   SqlValue step = evaluateExpression(context, consumerContext, *arguments[2]);
   SqlValue zero = evaluateExpression(context, consumerContext, *arguments[3]);
   Type valueType = function.getProducedColumns().front()->getType().withNullable(false);
   Type stepType = step.type.withNullable(false);
   uint8_t kind = SqlValue::getIRKind(valueType);

   ir::IRFunction generated = ir.currentFunction();
   ir::BlockId done = values::BasicBlock::inFunction(codegen, "sequenceDone", generated).getId();
   skipWhereAnyNull(codegen, {&start, &stop, &step}, done);
   using Mode = TypeLogic::ComparisonMode;
   const bool intervalStep = stepType.getTag() == TypeTag::Interval;
   ir::IRValue ascending;
   if (intervalStep) {
      ascending = raiseWhereIntervalStepInvalid(codegen, step.data.value);
   } else {
      raiseWhereZeroStep(codegen, emitCompare(codegen, Mode::Equal, step.data.value, zero.data.value, stepType));
      ascending = emitCompare(codegen, Mode::Greater, step.data.value, zero.data.value, stepType);
   }

   bool swapped = false;
   const TypeLogic::BinaryFunctionLogic& add = findStepAddition(valueType, stepType, swapped);

   ir::BlockId before = codegen.getCurrentBlock();
   ir::BlockId head = values::BasicBlock::inFunction(codegen, "sequenceHead", generated).getId();
   ir::BlockId body = values::BasicBlock::inFunction(codegen, "sequenceBody", generated).getId();
   codegen.br(head);
   codegen.setInsertBlock(head);
   ir::IRValue current = codegen.createPhi(ir::Type(static_cast<ir::Type::Kind>(kind)), 2, "sequenceValue").value;
   codegen.setPhiIncoming({&codegen, current}, 0, {&codegen, start.data.value}, before);
   ir::IRValue upward = emitCompare(codegen, Mode::LessOrEqual, current, stop.data.value, valueType);
   ir::IRValue downward = emitCompare(codegen, Mode::GreaterOrEqual, current, stop.data.value, valueType);
   codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.select(ascending, upward, downward)}), body, done);
   codegen.setInsertBlock(body);
   const SqlValue value{values::RawValue{&codegen, current}, {}, valueType};
   emitRow(consumerContext, {&value, 1});
   if (!codegen.isBlockTerminated()) {
      // The addition may add blocks: the phi's value comes from the block it ends in.
      ir::IRValue next = emitStepAddition(codegen, add, swapped, current, valueType, step.data.value, stepType);
      if (valueType.getTag() == TypeTag::Double) {
         // A step below half the value's precision leaves the value as it is: the series ends there instead of
         // repeating it without end.
         ir::IRValue stays = emitCompare(codegen, Mode::Equal, next, current, valueType);
         ir::BlockId moves = values::BasicBlock::inFunction(codegen, "sequenceMoves", generated).getId();
         codegen.condBr(values::UInt1(values::RawValue{&codegen, stays}), done, moves);
         codegen.setInsertBlock(moves);
      }
      codegen.setPhiIncoming({&codegen, current}, 1, {&codegen, next}, codegen.getCurrentBlock());
      codegen.br(head);
   }
   codegen.setInsertBlock(done);
}

void TableFunctionTranslator::consumeUnnest(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   SqlValue array = evaluateExpression(context, consumerContext, *functionOf(op).getArguments().front());
   ir::BlockId done = values::BasicBlock(codegen, "unnestDone").getId();
   if (array.nullIndicator.value != ir::IRValue::None) {
      ir::BlockId present = values::BasicBlock(codegen, "unnestNotNull").getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, array.nullIndicator.value}), done, present);
      codegen.setInsertBlock(present);
   }
   ArrayElementReader reader(codegen, array);
   {
      ArrayElementLoop loop(reader);
      SqlValue element = loop.cursor().load();
      element.type = functionOf(op).getProducedColumns().front()->getType();
      emitRow(consumerContext, {&element, 1});
      loop.next();
   }
   codegen.brIfOpen(done);
   codegen.setInsertBlock(done);
}

void TableFunctionTranslator::consumeVector(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   SqlValue vector = evaluateExpression(context, consumerContext, *functionOf(op).getArguments().front());
   ir::BlockId done = values::BasicBlock(codegen, "vectorDone").getId();
   skipWhereAnyNull(codegen, {&vector}, done);
   const Type elementType = functionOf(op).getProducedColumns().front()->getType();
   const ir::Type kind(static_cast<ir::Type::Kind>(SqlValue::getIRKind(elementType)));
   const int32_t size = elementType.getTag() == TypeTag::SmallInt ? 2 : 4;
   values::RuntimeStringValue bytes(&codegen, vector.data.value);
   values::UInt32 length = bytes.getLength();
   ir::IRValue characters = bytes.getCharacters(length).value;
   ir::IRValue count = ir.udiv(length.value, ir.constInt32(size), "vectorCount");
   PhiLoopBuilder loop("Vector", values::RawValue{&codegen, ir::IRValue::None});
   const PhiLoopBuilder::LoopVariable index{ir::Type(ir::Type::Int32), {&codegen, ir.constInt32(0, "index")}, "index"};
   loop.begin({&codegen, ir.neq(index.initial.value, count)}, &index, 1);
   {
      ir::IRValue at = loop.getValue(0).value;
      const ir::IRValue offset[] = {at};
      const SqlValue element{values::RawValue{&codegen, ir.load(kind, ir.gep(kind, characters, offset), {}, "element")}, {}, elementType};
      emitRow(consumerContext, {&element, 1});
      const values::RawValue following{&codegen, ir.add(at, ir.constInt32(1), "nextIndex")};
      loop.next({&codegen, ir.neq(following.value, count)}, &following);
   }
   codegen.brIfOpen(done);
   codegen.setInsertBlock(done);
}

void TableFunctionTranslator::consumeOptions(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   SqlValue array = evaluateExpression(context, consumerContext, *functionOf(op).getArguments().front());
   ir::BlockId done = values::BasicBlock(codegen, "optionsDone").getId();
   skipWhereAnyNull(codegen, {&array}, done);
   ArrayElementReader reader(codegen, array);
   {
      ArrayElementLoop loop(reader);
      SqlValue element = loop.cursor().load();
      ir::IRValue elementNull = element.nullIndicator.value;
      using P = proxy::StringRuntime;
      auto constant = [&](int32_t value) { return values::RawValue{&codegen, ir.constInt32(value)}; };
      // Character positions never exceed the byte length, so the rest of the element is at most its byte length.
      ir::IRValue position = emitWhereNotNull(codegen, elementNull, Type(TypeTag::Integer, false),
         [&] { return P::CpositionChar::call(element.data, constant('='), constant(1), constant(1)).value; });
      ir::IRValue none = ir.eq(position, ir.constInt32(0));
      const Type text(TypeTag::Varchar, true);
      ir::IRValue name = emitWhereNotNull(codegen, elementNull, text, [&] {
         ir::IRValue whole = values::RuntimeStringValue(&codegen, element.data.value).getLength().value;
         ir::IRValue length = ir.select(none, whole, ir.sub(position, ir.constInt32(1)));
         return P::CsubstringUtf8::call(element.data, constant(1), values::RawValue{&codegen, length}).value;
      });
      ir::IRValue value = emitWhereNotNull(codegen, elementNull, text, [&] {
         ir::IRValue rest = ir.sub(values::RuntimeStringValue(&codegen, element.data.value).getLength().value, position);
         return P::CsubstringUtf8::call(element.data, values::RawValue{&codegen, ir.add(position, ir.constInt32(1))},
            values::RawValue{&codegen, rest}).value;
      });
      ir::IRValue valueNull = elementNull == ir::IRValue::None ? none : ir.bitOr(elementNull, none);
      const SqlValue row[2] = {SqlValue{values::RawValue{&codegen, name}, values::RawValue{&codegen, elementNull}, text},
         SqlValue{values::RawValue{&codegen, value}, values::RawValue{&codegen, valueNull}, text}};
      emitRow(consumerContext, row);
      loop.next();
   }
   codegen.brIfOpen(done);
   codegen.setInsertBlock(done);
}

void TableFunctionTranslator::consumeJson(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const bool members = functionOf(op).getFunctionKind() == algebra::TableFunctionKind::JsonEach;
   SqlValue document = evaluateExpression(context, consumerContext, *functionOf(op).getArguments().front());
   ir::BlockId done = values::BasicBlock(codegen, "jsonDone").getId();
   if (document.nullIndicator.value != ir::IRValue::None) {
      ir::BlockId present = values::BasicBlock(codegen, "jsonNotNull").getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, document.nullIndicator.value}), done, present);
      codegen.setInsertBlock(present);
   }
   // The run time keeps its place in the document and the member's name in these slots between calls.
   values::RawValue position{&codegen, codegen.createAlloca(ir::Type(ir::Type::Int32), "jsonPosition").value};
   values::RawValue key{&codegen, members ? codegen.createAlloca(ir::Type(ir::Type::Data128), "jsonKey").value : ir::IRValue::None};
   values::RawValue text{&codegen, document.data.value};
   using P = proxy::JSONRuntime;
   ir::IRValue first = members ? P::CbeginTraverseObject::call(codegen.emitStringAllocator(), text, key, position).value
                               : P::CbeginTraverseArray::call(text, position).value;
   ir::BlockId before = codegen.getCurrentBlock();
   ir::BlockId head = values::BasicBlock(codegen, "jsonHead").getId();
   ir::BlockId body = values::BasicBlock(codegen, "jsonBody").getId();
   codegen.br(head);
   codegen.setInsertBlock(head);
   ir::IRValue current = codegen.createPhi(ir::Type(ir::Type::Data128), 2, "jsonValue").value;
   codegen.setPhiIncoming({&codegen, current}, 0, {&codegen, first}, before);
   codegen.condBr(values::UInt1(values::RawValue{&codegen, values::RuntimeStringValue(&codegen, current).hasMarkerHeader().value}), done, body);
   codegen.setInsertBlock(body);
   const auto& produced = functionOf(op).getProducedColumns();
   std::vector<SqlValue> row;
   if (members)
      row.push_back(SqlValue{values::RawValue{&codegen, ir.load(ir::Type(ir::Type::Data128), key.value, {}, "jsonName")}, {}, produced[0]->getType()});
   row.push_back(SqlValue{values::RawValue{&codegen, current}, {}, produced.back()->getType()});
   emitRow(consumerContext, row);
   if (!codegen.isBlockTerminated()) {
      ir::IRValue next = members ? P::CcontinueTraverseObject::call(codegen.emitStringAllocator(), text, key, position).value
                                 : P::CcontinueTraverseArray::call(text, position).value;
      codegen.setPhiIncoming({&codegen, current}, 1, {&codegen, next}, codegen.getCurrentBlock());
      codegen.br(head);
   }
   codegen.setInsertBlock(done);
}

void TableFunctionTranslator::consumeRegexpMatches(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const auto& arguments = functionOf(op).getArguments();
   SqlValue text = evaluateExpression(context, consumerContext, *arguments[0]);
   SqlValue pattern = evaluateExpression(context, consumerContext, *arguments[1]);
   SqlValue flags = evaluateExpression(context, consumerContext, *arguments[2]);
   ir::IRFunction generated = ir.currentFunction();
   ir::BlockId done = values::BasicBlock::inFunction(codegen, "matchesDone", generated).getId();
   skipWhereAnyNull(codegen, {&text, &pattern, &flags}, done);
   values::RawValue slot{&codegen, codegen.createAlloca(ir::Type(ir::Type::Ptr), "matches").value};
   ir::IRValue count = regexfunctions::regexpMatches(codegen, values::RawValue{&codegen, text.data.value}, values::RawValue{&codegen, pattern.data.value},
                                                     values::RawValue{&codegen, flags.data.value}, slot);
   ir::IRValue matches = values::Ptr<values::Ptr<values::UInt8>>(slot).load("matchArrays").value;
   ir::IRValue total = ir.zext(count, ir::Type::Int64, "matchCount");
   ir::BlockId before = codegen.getCurrentBlock();
   ir::BlockId head = values::BasicBlock::inFunction(codegen, "matchesHead", generated).getId();
   ir::BlockId body = values::BasicBlock::inFunction(codegen, "matchesBody", generated).getId();
   codegen.br(head);
   codegen.setInsertBlock(head);
   ir::IRValue index = codegen.createPhi(ir::Type(ir::Type::Int64), 2, "matchIndex").value;
   codegen.setPhiIncoming({&codegen, index}, 0, {&codegen, ir.constInt64(0)}, before);
   codegen.condBr(values::UInt1(values::RawValue{&codegen, ir.ult(index, total)}), body, done);
   codegen.setInsertBlock(body);
   ir::IRValue match = ir.load(ir::Type(ir::Type::Data128), ir.gep(ir::Type(ir::Type::Data128), matches, {&index, 1}), {}, "match");
   const SqlValue row{values::RawValue{&codegen, match}, {}, functionOf(op).getProducedColumns().front()->getType()};
   emitRow(consumerContext, {&row, 1});
   if (!codegen.isBlockTerminated()) {
      codegen.setPhiIncoming({&codegen, index}, 1, {&codegen, ir.add(index, ir.constInt64(1), "nextMatch")}, codegen.getCurrentBlock());
      codegen.br(head);
   }
   codegen.setInsertBlock(done);
}

}
