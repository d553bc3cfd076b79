// The translator of scans of extract files: at compile time the file is opened and every needed
// column's format chosen, so that a missing file, table or column or an unreadable type fails before
// any code exists; each lambda restriction becomes a generated predicate that the run-time scan tests
// on its column's values before it materialises a row; the scan then hands the pipeline blocks of up
// to 8192 passing rows whose values the generated loop reads from the block's buffers only where a
// consumer needs them.
#pragma once

#include "cts/codegen/operator/ExternalFormatScanTranslator.hpp"
#include "infra/util/Setting.hpp"

#include <string>
#include <vector>

namespace norda::codegen {

extern Setting<bool> rvxParallelScan; // rvx_parallel_scan

class RVXScanTranslator final : public ExternalFormatScanTranslator {
   public:
   RVXScanTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   // One call of the run-time scan, whose worker reads a block and loops over its rows.
   void drivePipeline(PipelineContext& context) override;

   private:
   SqlValue convertColumn(ConsumerContext& context, ir::IRValue columns, uint32_t column) override;
   // Per scan column, its output buffer (the position among the needed columns).
   std::vector<uint32_t> bufferOf;
   // What the run-time scan builds its configuration from.
   std::string constants;
   // The row of the block whose values the loop body reads.
   ir::IRValue rowIndex{};
};

}
