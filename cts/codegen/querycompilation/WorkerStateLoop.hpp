// A generated loop over the worker states of the current pipeline that were initialised: the code emitted
// between opening and closing runs once per such state, with that state as the context's current one.
#pragma once

#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/builder/LoopBuilder.hpp"
#include "ir/IRContainer.hpp"

#include <optional>

namespace norda::codegen {

class PipelineContext;

class WorkerStateLoop {
   public:
   // Opens the loop "loopWorker" over the slots of the pipeline's container (exit "loopDoneWorker"), whose
   // block "thenAllocated", entered for an initialised slot, is current afterwards. Without a thread state
   // nothing is emitted and the code in between runs once, without a state.
   explicit WorkerStateLoop(PipelineContext& context);
   WorkerStateLoop(const WorkerStateLoop&) = delete;
   WorkerStateLoop& operator=(const WorkerStateLoop&) = delete;
   // Restores the context's current state.
   ~WorkerStateLoop();

   // Emits the step to the next slot and continues in "loopDoneWorker".
   void close();

   private:
   PipelineContext& context;
   ir::IRValue savedState;
   ir::IRValue count = ir::IRValue::None;
   std::optional<PhiLoopBuilder> loop;
   std::optional<IfBuilder> allocated;
};

}
