// Run-time functions that generated code calls about the execution it belongs to.
#pragma once

namespace norda {

class QueryResources;

class [[gnu::visibility("default")]] QueryRuntime {
   public:
   // Marks that the execution of the calling thread's current transaction has reached the pipeline
   // that delivers its results, in that transaction's session. 25P01 without a session.
   static void setLastPipelineReached();
   // Raises the cancellation error when the execution's transaction has been cancelled.
   static void checkForCancelation(QueryResources& resources);
};

}
