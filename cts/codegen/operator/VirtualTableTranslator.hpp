// The translator of a system-table scan: the source of its pipeline. The run-time table computes its rows once
// per execution, before any pipeline runs; the pipeline walks them serially and decodes the columns it needs.
#pragma once

#include "cts/codegen/builder/SqlValue.hpp"
#include "cts/codegen/proxy/VirtualTableProxy.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/PipelineDriver.hpp"
#include "cts/infra/VirtualTableBase.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace norda::algebra {
class IU;
class VirtualTable;
}

namespace norda::codegen {

class VirtualTableTranslator final : public TypedStatefulOperatorTranslator<proxy::VirtualTable>, public PipelineDriver {
   public:
   // Records the columns whose values are required, in ascending order, in the configuration that the run-time
   // table is built with; XX000 for a scan without a catalog or table.
   VirtualTableTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   // A scan is a source: XX000.
   void consume(ConsumerContext& context) override;
   void drivePipeline(PipelineContext& context) override;
   // Produce the rows, respectively give them back; the state is zeroed before initialisation, so the tear-down
   // is safe after a failed production too.
   void initializeQueryState(InitialState& state) override;
   void tearDownQueryState() override;

   private:
   const algebra::VirtualTable& scan() const;
   // The loop over the rows: per row its values in configuration order, then the system columns.
   void emitRows(ConsumerContext& context);

   // Lives as long as the compiled code, which points at it.
   std::unique_ptr<VirtualTableBase::Configuration> configuration;
   // The IU of each configured column, in configuration order.
   std::vector<const algebra::IU*> configuredIUs;
};

}
