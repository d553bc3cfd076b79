// The second base of a translator that drives its pipeline: it produces the pipeline's tuples.
#pragma once

namespace norda::codegen {

class PipelineContext;

class PipelineDriver {
   public:
   // Generates the code that runs the pipeline's workers over the driver's input.
   virtual void drivePipeline(PipelineContext& context) = 0;

   protected:
   ~PipelineDriver() = default;
};

}
