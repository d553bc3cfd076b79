// A generated loop over the worker states of the current pipeline that were initialised: the code emitted
// between opening and closing runs once per such state, with that state as the context's current one.
#pragma once

#include "ir/IRContainer.hpp"

namespace norda::codegen {

class PipelineContext;

class WorkerStateLoop {
   public:
   // Opens the loop "loopWorker" over the slots of the pipeline's container (step "loopWorkerStep", exit
   // "loopWorkerDone"), whose body block "allocated" is current afterwards. Without a thread state nothing is
   // emitted and the code in between runs once, without a state.
   explicit WorkerStateLoop(PipelineContext& context);
   WorkerStateLoop(const WorkerStateLoop&) = delete;
   WorkerStateLoop& operator=(const WorkerStateLoop&) = delete;
   // Restores the context's current state.
   ~WorkerStateLoop();

   // Emits the back edge and continues in "loopWorkerDone".
   void close();

   private:
   PipelineContext& context;
   ir::IRValue savedState;
   bool open = false;
   ir::IRValue threadId = ir::IRValue::None;
   ir::IRValue count = ir::IRValue::None;
   ir::BlockId header = 0;
   ir::BlockId step = 0;
   ir::BlockId done = 0;
};

}
