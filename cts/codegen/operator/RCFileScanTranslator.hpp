// The translator of scans of RCFile data whose values are stored by the text SerDe: the run-time
// scan decodes the files into text fields, the generated code reads each field with its type's text
// input, "\N" standing for NULL in nullable columns.
#pragma once

#include "cts/codegen/operator/ExternalFormatScanTranslator.hpp"

namespace norda::algebra {
class RCFileScan;
}

namespace norda::codegen {

class RCFileScanTranslator final : public ExternalFormatScanTranslator {
   public:
   // 0A000 for values stored by the binary SerDe, whose input functions do not exist yet.
   RCFileScanTranslator(const algebra::Operator& op, std::unique_ptr<ExternalFormatSourceTranslator> source, CompilationContext& context,
                        Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   // One call of the run-time scan with the required flags.
   void drivePipeline(PipelineContext& context) override;

   private:
   // In a column that is not nullable "\N" is text like any other.
   SqlValue convertColumn(ConsumerContext& context, ir::IRValue columns, uint32_t column) override;
};

}
