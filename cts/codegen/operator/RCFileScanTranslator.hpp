// The translator of scans of RCFile data: the run-time scan decodes the files into fields, the
// generated code reads each field with its type's text input when the values are stored by the text
// SerDe ("\N" standing for NULL in nullable columns), with its type's Hive binary input when they
// are stored by the binary SerDe (an empty field standing for NULL).
#pragma once

#include "cts/codegen/operator/ExternalFormatScanTranslator.hpp"

namespace norda::algebra {
class RCFileScan;
}

namespace norda::codegen {

class RCFileScanTranslator final : public ExternalFormatScanTranslator {
   public:
   // 0A000 for a required column whose type has no input in the data's SerDe.
   RCFileScanTranslator(const algebra::Operator& op, std::unique_ptr<ExternalFormatSourceTranslator> source, CompilationContext& context,
                        Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   // One call of the run-time scan with the required flags.
   void drivePipeline(PipelineContext& context) override;

   private:
   // In a column that is not nullable "\N" is text like any other, but a NULL of binary data raises 23502.
   SqlValue convertColumn(ConsumerContext& context, ir::IRValue columns, uint32_t column) override;
   // The field of the text SerDe: "\N" is NULL, any other field its type's text.
   SqlValue convertTextField(ir::IRValue data, ir::IRValue length, const Type& type);
   // The field of the binary SerDe: an empty field is NULL, any other its type's Hive binary form.
   SqlValue convertBinaryField(ir::IRValue data, ir::IRValue length, const Type& type);
};

}
