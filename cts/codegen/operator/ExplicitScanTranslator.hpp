// The translator of an explicit scan: it replays the result of a shared operator, which is materialised once for
// all its scans, under the scan's own IUs in a pipeline that the scan drives.
#pragma once

#include "cts/algebra/IUMapping.hpp"
#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "cts/codegen/querycompilation/PipelineDriver.hpp"

namespace norda::codegen {

class MaterializingOperatorTranslator;

class ExplicitScanTranslator final : public OperatorTranslator, public PipelineDriver {
   public:
   // The first scan to reach the shared operator creates its translator, in a pipeline of its own that is never
   // generated; every scan reports the shared IUs it reads. 0A000 for a value that is not a plain column of the
   // shared operator.
   ExplicitScanTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs);

   // The scan is a source: it never receives a tuple.
   void consume(ConsumerContext& context) override;
   void drivePipeline(PipelineContext& context) override;
   // The scan's pipeline runs once the shared result is complete.
   void declarePipelineDependencies() override;
   // As the shared operator answers.
   bool collectPipelinesForRerun(RerunSet& set, const algebra::Operator& changed) override;

   private:
   MaterializingOperatorTranslator& shared;
   // Each IU of the shared operator to the scan's IU for it.
   algebra::IUMapping mapping;
};

}
