// The shared part of the translators of external-format scans (binary COPY, RCFile): the source of
// their pipeline, driven by one call of the format's run-time scan, which calls back a generated
// per-row function. That function converts the required fields into the values of the scan's IUs,
// tests the residuals and hands the row on. Each format gives its run-time call and its conversion of
// one field.
#pragma once

#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/operator/ExternalFormatSourceTranslator.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/PipelineDriver.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "rts/external/ExternalFieldInput.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace norda::algebra {
class ExternalFormatScan;
}

namespace norda::codegen {

class ExternalFormatScanTranslator : public OperatorTranslator, public PipelineDriver {
   public:
   ~ExternalFormatScanTranslator() override;

   // Create, respectively destroy, the run-time source.
   void initializeQueryState(InitialState& state) override;
   void tearDownQueryState() override;
   // A scan has no input: XX000.
   void consume(ConsumerContext& context) override;

   // Registers Translator, constructed as (operator, source translator, context, pipeline, required IUs), as
   // the translator of the kind, with the source translator of the operator's source description.
   template <class Translator>
   static bool registerFor(algebra::OperatorKind kind) {
      TranslationMapping::registerTranslator(kind, [](const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                                      const algebra::IUSet& requiredIUs) -> std::unique_ptr<OperatorTranslator> {
         return std::make_unique<Translator>(op, createSourceTranslator(op), context, pipeline, requiredIUs);
      });
      return true;
   }

   protected:
   // The translator of the scan's source; XX000 for a scan without one.
   static std::unique_ptr<ExternalFormatSourceTranslator> createSourceTranslator(const algebra::Operator& op);
   // Drives the pipeline in the parallelism mode (serially by default) and registers the source's
   // state; a scan that reads its file itself has no source translator. 0A000 for a column whose
   // type the form cannot be read into.
   ExternalFormatScanTranslator(const algebra::Operator& op, std::unique_ptr<ExternalFormatSourceTranslator> source, ExternalFieldInput::Form form,
                                CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs, uint8_t parallelism = 0);

   const algebra::ExternalFormatScan& scan() const;
   // The pointer to the run-time source object.
   values::RawValue getSource() const;
   // The global constant of one bool per column: the column's value is needed.
   values::RawValue emitRequiredColumns() const;
   // The per-row code: the required columns are converted where first needed (a residual's columns
   // before that residual is tested, the others before the row is handed on), rows failing a
   // residual (false or NULL) end there.
   void emitRow(ConsumerContext& context, ir::IRValue columns);
   // The value of the column of the current row, whose records start at columns.
   virtual SqlValue convertColumn(ConsumerContext& context, ir::IRValue columns, uint32_t column) = 0;
   // The non-NULL value of the column's type from the field's bytes, through the form's input.
   SqlValue emitFieldInput(ir::IRValue data, ir::IRValue length, const Type& type) const;
   // The value of the type from the storage-form word that a field input returned.
   SqlValue valueOfFieldWord(ir::IRValue word, const Type& type) const;
   // The value when isNull is false, NULL otherwise: convert runs only for fields that are not NULL.
   SqlValue selectUnlessNull(ir::IRValue isNull, const Type& type, const std::function<SqlValue()>& convert) const;
   // Raises 23502 when isNull is true: a NULL of the data cannot enter a column that admits none.
   void refuseNull(ir::IRValue isNull) const;

   // One byte per column: 1 when the column's IU is needed by the consumer or a residual.
   std::vector<uint8_t> requiredColumns;
   std::unique_ptr<ExternalFormatSourceTranslator> sourceTranslator;
   ExternalFieldInput::Form form;
};

}
