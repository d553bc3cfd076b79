// The translator of a VALUES list without input: it drives its pipeline serially and produces one tuple per
// row, in row order, binding the operator's output IUs.
#pragma once

#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/PipelineDriver.hpp"

namespace norda::codegen {

class TableConstructionTranslator final : public OperatorTranslator, public PipelineDriver {
   public:
   // 0A000 for a construction with an input (rows evaluated per input tuple).
   TableConstructionTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   // One row: its values are bound and passed on, then the worker ends. Several rows: a loop over a row
   // counter switches to one block per row ("tccase") that stores the row into stack variables ("tcvalue",
   // "tcvalueNull" for a nullable column); the common body ("tcbody") passes them on. No rows: nothing.
   void consume(ConsumerContext& context) override;
   void drivePipeline(PipelineContext& context) override;
};

}
