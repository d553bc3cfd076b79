// The translator of COPY TO: every tuple of its input is printed, field by field, through the
// run-time export in its query state, in CSV, TEXT, the engine's binary format or PostgreSQL's;
// the values' bytes come from their types' output functions. The pipeline runs serially, so the
// output keeps the input's order.
#pragma once

#include "cts/codegen/proxy/ExternalFormatExportProxy.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/parser/ExternalFormatOptions.hpp"

#include <functional>
#include <memory>

namespace norda::algebra {
class ExternalFormatExport;
}

namespace norda::codegen {

class ExternalFormatTargetTranslator;
struct SqlValue;

class ExternalFormatExportTranslator final : public TypedStatefulOperatorTranslator<proxy::ExternalFormatExport> {
   public:
   // 0A000 for a format COPY TO cannot write and for a column type without output function in it.
   ExternalFormatExportTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);
   ~ExternalFormatExportTranslator() override;

   // The target, then the export over it with the format's characters.
   void initializeQueryState(InitialState& state) override;
   void tearDownQueryState() override;
   // The export's start and the header (binary signature or CSV column names).
   void beginPipeline(PipelineContext& context) override;
   // One row; the tuple passes on, so that the consumer counts it.
   void consume(ConsumerContext& context) override;
   // The trailer and the end of the output.
   void endPipeline(PipelineContext& context) override;

   private:
   const algebra::ExternalFormatExport& exportOperator() const;
   values::RawValue exporter();
   // Prints a non-NULL value through the sink of the format.
   void writeValueBody(const SqlValue& value);
   // Branches on the value's NULL indicator: onNull where it is NULL, the value body otherwise.
   void writeUnlessNull(const SqlValue& value, const std::function<void()>& onNull);

   std::unique_ptr<ExternalFormatTargetTranslator> target;
   ExternalFormat format;
};

}
