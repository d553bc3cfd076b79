// The run of a generated function once for every worker state of a container, such as the merge of the
// workers' partial results into a shared one.
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/query/LambdaProgressTracking.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/query/QueryRuntime.hpp"
#include "rts/runtime/query/QueryTask.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"

#include <atomic>
#include <memory>

namespace norda {

namespace {

// A worker runs the function for the first slot it claims, which it then holds: the claim is the exchange of
// the slot's flag, so every slot runs once whichever worker comes to it.
class PerContextTask final : public QueryTask {
   public:
   PerContextTask(QueryResources& resources, const char* name, void* queryState, ThreadStateContainer* container,
                  const QueryRuntime::PerContextWorker& worker, const LambdaProgressTracking::WorkTrackingGuard& tracking)
      : QueryTask(resources, name), queryState(queryState), container(container), worker(worker), tracking(tracking),
        claimed(std::make_unique<std::atomic<bool>[]>(container->getSlotCount())) {}

   bool run(unsigned workerSlot) override {
      const uint64_t slots = container->getSlotCount();
      // The search starts at the worker's own slot, so that without contention each worker takes its own.
      for (uint64_t i = 0; i < slots; ++i) {
         const uint64_t slot = (workerSlot + i) % slots;
         if (claimed[slot].load(std::memory_order_relaxed) || claimed[slot].exchange(true)) continue;
         LambdaProgressTracking::WorkUnit unit = LambdaProgressTracking::startWorkUnit(tracking, workerSlot, 1);
         worker(queryState, ThreadStateContainer::accessThreadState(container, slot));
         return true;
      }
      return false;
   }

   private:
   void* const queryState;
   ThreadStateContainer* const container;
   const QueryRuntime::PerContextWorker& worker;
   const LambdaProgressTracking::WorkTrackingGuard& tracking;
   const std::unique_ptr<std::atomic<bool>[]> claimed;
};

}

void QueryRuntime::executePerContext(QueryResources& resources, void* queryState, ThreadStateContainer* container, const char* name,
                                     PerContextWorker worker) {
   if (!container) RuntimeException::throwAssertionFailed("a function per worker state was run without worker states");
   const uint64_t slots = container->getSlotCount();
   if (slots == 1) {
      LambdaProgressTracking::WorkTrackingGuard tracking = LambdaProgressTracking::track(true, resources, worker, 1, "execute-per-context-st");
      LambdaProgressTracking::WorkUnit unit = LambdaProgressTracking::startWorkUnit(tracking, 0, 1);
      worker(queryState, ThreadStateContainer::accessThreadState(container, 0));
      return;
   }
   LambdaProgressTracking::WorkTrackingGuard tracking = LambdaProgressTracking::track(false, resources, worker, slots, "execute-per-context-mt");
   std::shared_ptr<scheduler::Task> task = std::make_shared<PerContextTask>(resources, name, queryState, container, worker, tracking);
   resources.getScheduler().executeTaskSet(std::move(task), false);
}

}
