// The translator of scans of binary COPY data, in the engine's own format or in PostgreSQL's: the
// run-time scan frames the rows by the column types, the generated code converts each field with
// the format's binary input of its type.
#pragma once

#include "cts/codegen/operator/ExternalFormatScanTranslator.hpp"

namespace norda::algebra {
class BinaryScan;
}

namespace norda::codegen {

class BinaryScanTranslator final : public ExternalFormatScanTranslator {
   public:
   BinaryScanTranslator(const algebra::Operator& op, std::unique_ptr<ExternalFormatSourceTranslator> source, CompilationContext& context,
                        Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   // One call of the run-time scan with the columns' types and required flags and the format.
   void drivePipeline(PipelineContext& context) override;

   private:
   // A field marked NULL gives NULL without its bytes being read; the run-time scan refuses NULL
   // fields of columns that are not nullable. With "sanitize", invalid UTF-8 of character and text
   // columns is repaired before it is read.
   SqlValue convertColumn(ConsumerContext& context, ir::IRValue columns, uint32_t column) override;
   const algebra::BinaryScan& binaryScan() const;

   // The run-time scan object, the per-row function's parameter, while that function is generated.
   ir::IRValue scanObject = ir::IRValue::None;
};

}
