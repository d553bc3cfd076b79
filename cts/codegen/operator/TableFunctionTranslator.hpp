// The translator of built-in table functions: it lives in its input's pipeline and, for every input tuple,
// evaluates the arguments and hands on one tuple per produced row, with the input tuple's columns.
#pragma once

#include "cts/codegen/querycompilation/OperatorTranslator.hpp"

#include <span>

namespace norda::codegen {

struct SqlValue;

class TableFunctionTranslator final : public OperatorTranslator {
   public:
   // The input's translator joins the same pipeline and needs what the arguments read besides requiredIUs.
   // 0A000 for a function whose rows cannot be generated yet.
   TableFunctionTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   void consume(ConsumerContext& context) override;

   private:
   // The rows start, start + step, ... while they do not pass stop in the step's direction; a NULL argument
   // gives none, a zero step raises 22023. Integer sequences end where the next value would overflow.
   void consumeSequence(ConsumerContext& context);
   // One row per element of the array, NULL elements included; a NULL array gives none.
   void consumeUnnest(ConsumerContext& context);
   // One name and value per element of a text array of options "name=value": the value is all after the first "=",
   // NULL without one; a NULL element gives a row of NULLs, a NULL array none.
   void consumeOptions(ConsumerContext& context);
   // One row per element of a json array (its "value"), or per member of an object ("key" and "value"); a NULL
   // document gives none, one of the other kind raises 22023.
   void consumeJson(ConsumerContext& context);
   // One text array of groups per match of the pattern in the text (the first match, or every one with the flag
   // "g"); a NULL text, pattern or flags gives none.
   void consumeRegexpMatches(ConsumerContext& context);
   // The tuple with the produced columns bound to the values, passed on.
   void emitRow(ConsumerContext& context, std::span<const SqlValue> values);
};

}
