// The translator of a debug print: a pass-through operator of hand-written plans that writes a header of its
// output names when its pipeline starts and a line with its output values per tuple to standard error.
#pragma once

#include "cts/codegen/querycompilation/OperatorTranslator.hpp"

namespace norda::codegen {

class DebugPrintTranslator final : public OperatorTranslator {
   public:
   // The input joins the same pipeline and also produces what the outputs read.
   DebugPrintTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   void beginPipeline(PipelineContext& context) override;
   // Prints the outputs separated by blanks, NULL as "NULL", then passes the tuple on unchanged.
   void consume(ConsumerContext& context) override;
};

}
