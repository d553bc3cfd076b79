// The translator of built-in table functions: for every input tuple it evaluates the arguments and hands on
// one tuple per produced row, with the input tuple's columns; sequences counted on 64-bit integers (integers,
// numerics, time stamps), which can be long, in chunks that the workers of the own pipeline produce in parallel.
#pragma once

#include "cts/codegen/layout/KeyValueLayout.hpp"
#include "rts/types/Type.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"

#include <span>
#include <vector>

namespace norda::codegen {

struct SqlValue;

class TableFunctionTranslator final : public OperatorTranslator {
   public:
   // The input's translator joins the same pipeline and needs what the arguments read besides requiredIUs;
   // a counted sequence's input has a pipeline of its own, into which the own pipeline is nested. 0A000 for
   // a function whose rows cannot be generated yet.
   TableFunctionTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   void initializeQueryState(InitialState& state) override;
   void consume(ConsumerContext& context) override;
   // In the input pipeline of a counted sequence: the own pipeline's start with its worker, and its end.
   void beginPipeline(PipelineContext& context) override;
   void endPipeline(PipelineContext& context) override;

   private:
   // Counted sequences: per input tuple the count of values start, start + step, ... that do not pass stop in
   // the step's direction, and the launch of the own pipeline's worker over the positions [0, count) with the
   // input tuple's values and start and step in a payload; a NULL argument gives no rows, a zero step raises
   // 22023, a count beyond the bigint range 22003, a time stamp after the last outside the range 22008. Once
   // the consumers leave early, so does the input.
   void consumeCountedSequence(ConsumerContext& context);
   // The worker's rows of the positions [first, end) of the payload's sequence.
   void emitSequenceChunk(ConsumerContext& context, std::span<const ir::IRValue> parameters);
   // The sequences of other types: the rows in a loop in the input's consume, ending where the next value
   // would pass stop.
   void consumeSequence(ConsumerContext& context);
   // One row per element of the array, NULL elements included; a NULL array gives none.
   void consumeUnnest(ConsumerContext& context);
   // The elements of an int2vector or oidvector: a byte string of fixed-size elements; a NULL vector gives none.
   void consumeVector(ConsumerContext& context);
   // One name and value per element of a text array of options "name=value": the value is all after the first "=",
   // NULL without one; a NULL element gives a row of NULLs, a NULL array none.
   void consumeOptions(ConsumerContext& context);
   // One row per element of a json array (its "value"), or per member of an object ("key" and "value"); a NULL
   // document gives none, one of the other kind raises 22023.
   void consumeJson(ConsumerContext& context);
   // One text array of groups per match of the pattern in the text (the first match, or every one with the flag
   // "g"); a NULL text, pattern or flags gives none.
   void consumeRegexpMatches(ConsumerContext& context);
   // The tuple with the produced columns bound to the values, passed on; with the row number, where the function
   // numbers its rows: the given one, or else the next of the input tuple's count.
   void emitRow(ConsumerContext& context, std::span<const SqlValue> values, ir::IRValue number = ir::IRValue::None);
   // The type of a counted sequence's step in the payload: the values' own, bigint microseconds or months for
   // time stamps, or the interval itself for steps of the calendar (then followed by the handle of the chunks'
   // first values).
   Type countedStepType() const;

   // The input's pipeline of a counted sequence; null otherwise.
   Pipeline* sequencePipeline = nullptr;
   // The IUs read above the function that the input tuple gives, then start and step, in the payload.
   std::vector<const algebra::IU*> payloadIUs;
   KeyValueLayout payloadLayout;
   ir::IRFunction sequenceWorker = ir::IRFunction::None;
   // "sequenceLeftEarly" (Int8): set by a worker whose consumers left early.
   QueryStateLayout::MemberId leftEarlyMember = 0;
   // The count of the rows the current input tuple has given so far, where the function numbers its rows (Int64).
   ir::IRValue rowNumberSlot = ir::IRValue::None;
};

}
