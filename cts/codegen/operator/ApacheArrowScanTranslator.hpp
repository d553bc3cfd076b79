// The translator of scans of Arrow IPC files: the run-time scan maps the file itself and hands each
// row's raw values to the generated code, which reads 64-bit integers and doubles in place and
// converts the other values with their types' inputs. Record batches go to the workers in parallel
// unless the pipeline must run serially. Each worker keeps the scan's output record in its state.
#pragma once

#include "cts/codegen/layout/QueryStateLayout.hpp"
#include "cts/codegen/operator/ExternalFormatScanTranslator.hpp"

#include <vector>

namespace norda::codegen {

class ApacheArrowScanTranslator final : public ExternalFormatScanTranslator {
   public:
   // 0A000 for a source other than a server file, which cannot be mapped.
   ApacheArrowScanTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   // The worker-state member "output", its set-up with the Arrow type of each column and its release.
   void declareThreadState(PipelineContext& context) override;
   void initializeThreadState(PipelineContext& context) override;
   void tearDownThreadState(PipelineContext& context) override;
   // One call of the run-time scan with the path and the output's offset.
   void drivePipeline(PipelineContext& context) override;

   // The Arrow type id that the file's column must have for a column of the type: Int for the
   // integer types, FloatingPoint for double precision, Utf8 (read by the text input) for the others.
   static uint8_t arrowTypeFor(const Type& type);

   private:
   SqlValue convertColumn(ConsumerContext& context, ir::IRValue columns, uint32_t column) override;
   // The global constant of the column types.
   ir::IRValue emitColumnTypes() const;

   QueryStateLayout::MemberId output{};
   // One byte per column: the Arrow type id it is read as, 0 for a column not read.
   std::vector<uint8_t> columnTypes;
};

}
