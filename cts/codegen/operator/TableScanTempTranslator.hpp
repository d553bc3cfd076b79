// The translator of scans of a script's temporary tables (relation ids with the top bit set): their rows are
// held by the compiled script itself, which the plan reaches through the temporary-table registry of its
// execution target.
#pragma once

#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/PipelineDriver.hpp"

namespace norda::codegen {

// Drives its pipeline serially (a temporary table is never shared between threads): one tuple per stored row,
// in row order, its row id as its tuple id and 0 as its tuple flags, with the restrictions and then the residual
// predicates tested on each. The size is read once when the scan starts, so rows that the same statement appends are not read.
class TableScanTempTranslator final : public OperatorTranslator, public PipelineDriver {
   public:
   TableScanTempTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   // Never called: the scan has no input.
   void consume(ConsumerContext& context) override;
   void drivePipeline(PipelineContext& context) override;

   private:
   void scan(ConsumerContext& context);
};

}
