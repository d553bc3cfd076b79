// The translator of scans of delimited text, CSV or TEXT: the run-time scan splits the rows into raw
// fields; the generated code decides which fields are NULL, resolves TEXT escapes and converts each
// field with the text input of its type. Each worker keeps the scan's output record in its state.
#pragma once

#include "cts/codegen/layout/QueryStateLayout.hpp"
#include "cts/codegen/operator/ExternalFormatScanTranslator.hpp"

#include <functional>
#include <string_view>

namespace norda::algebra {
class CSVScan;
}

namespace norda::codegen {

class CSVScanTranslator final : public ExternalFormatScanTranslator {
   public:
   CSVScanTranslator(const algebra::Operator& op, std::unique_ptr<ExternalFormatSourceTranslator> source, CompilationContext& context,
                     Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   // The worker-state member "output", its set-up with the required flags and its release.
   void declareThreadState(PipelineContext& context) override;
   void initializeThreadState(PipelineContext& context) override;
   void tearDownThreadState(PipelineContext& context) override;
   // One call of the run-time scan with the output's offset and the format's bytes and flags.
   void drivePipeline(PipelineContext& context) override;

   private:
   SqlValue convertColumn(ConsumerContext& context, ir::IRValue columns, uint32_t column) override;
   // The length that compute gives where condition holds, else length.
   ir::IRValue emitLengthIf(ir::IRValue condition, ir::IRValue length, std::string_view name, const std::function<ir::IRValue()>& compute);
   // Whether the field's bytes are the NULL text, tested only where candidate holds.
   ir::IRValue emitNullMatch(ir::IRValue candidate, ir::IRValue data);
   const algebra::CSVScan& csvScan() const;

   QueryStateLayout::MemberId output{};
   // The line number of the row whose code is being generated, and the name of the source.
   ir::IRValue lineNumber = ir::IRValue::None;
   ir::IRValue sourceName = ir::IRValue::None;
   // The run-time's flag that lets the first repair of invalid UTF-8 be logged.
   ir::IRValue logInvalidUtf8Flag = ir::IRValue::None;
};

}
