// The code of the scans of and inserts into a script's table variables (table identifiers with the top
// bit set): their rows are held by the compiled script itself, as one norda::UDFResultRows per table,
// which the plan reaches through its execution target.
#pragma once

#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/PipelineDriver.hpp"

namespace norda::codegen {

// Drives its pipeline serially: one tuple per stored row, in insertion order, its index as its tuple id,
// with the residual predicates tested on each. Rows added while the scan runs are not read.
class ScriptTableScanTranslator final : public OperatorTranslator, public PipelineDriver {
   public:
   ScriptTableScanTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   void consume(ConsumerContext& context) override;
   void drivePipeline(PipelineContext& context) override;
};

// Appends each input row: its strings copied into the query's memory, a NULL for a NOT NULL column
// refused with 23502; the inserted values are handed on for RETURNING.
class ScriptTableInsertTranslator final : public OperatorTranslator {
   public:
   ScriptTableInsertTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   void consume(ConsumerContext& context) override;
};

}
