// The drive of a sequence's generated worker (generate_series): short sequences in one call on the calling
// thread, long ones in chunks claimed by the workers of one query task, each unit of work reported to the
// adaptive backend.
#include "rts/runtime/query/LambdaProgressTracking.hpp"
#include "rts/runtime/query/Limit.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/query/QueryRuntime.hpp"
#include "rts/runtime/query/QueryTask.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"

#include <atomic>
#include <memory>

namespace norda {

namespace {

// The number of positions of [begin, end), begin < end: a range may hold more positions than int64 counts.
uint64_t distance(int64_t begin, int64_t end) { return static_cast<uint64_t>(end) - static_cast<uint64_t>(begin); }

// The chunks are of one size: a chunk's first value follows from its position, so the workers need no
// other communication than the claim of the next position.
class SequenceTask final : public AdaptiveTask {
   public:
   SequenceTask(QueryResources& resources, void* queryState, ThreadStateContainer* container, void* payload, int64_t begin, int64_t end,
                const QueryRuntime::SequenceWorker& worker, const LambdaProgressTracking::WorkTrackingGuard& tracking, LimitRowErrors& rowErrors)
      : AdaptiveTask(resources, "sequence"), queryState(queryState), container(container), payload(payload), cursor(begin), end(end),
        worker(worker), tracking(tracking), rowErrors(rowErrors) {}

   bool work(unsigned slot, double) override {
      int64_t from = cursor.load();
      int64_t to;
      do {
         if (from >= end) return false;
         to = distance(from, end) > static_cast<uint64_t>(QueryRuntime::sequenceChunkSize) ? from + QueryRuntime::sequenceChunkSize : end;
      } while (!cursor.compare_exchange_weak(from, to));
      LambdaProgressTracking::WorkUnit unit = LambdaProgressTracking::startWorkUnit(tracking, slot, distance(from, to));
      if (rowErrors.runPiece(slot, static_cast<uint64_t>(from), [&] { return worker(queryState, ThreadStateContainer::accessThreadState(container, slot), payload, from, to); }))
         return true;
      // The other workers find nothing left.
      cursor.store(end);
      return false;
   }

   private:
   void* const queryState;
   ThreadStateContainer* const container;
   void* const payload;
   std::atomic<int64_t> cursor;
   const int64_t end;
   const QueryRuntime::SequenceWorker& worker;
   const LambdaProgressTracking::WorkTrackingGuard& tracking;
   LimitRowErrors& rowErrors;
};

// A range shorter than a chunk: in one call on the calling thread.
void executeInOneCall(QueryResources& resources, void* queryState, ThreadStateContainer* container, void* payload, int64_t begin, int64_t end,
                      QueryRuntime::SequenceWorker worker) {
   const uint64_t count = distance(begin, end);
   LambdaProgressTracking::WorkTrackingGuard tracking = LambdaProgressTracking::track(true, resources, worker, count, "execute-sequence-st");
   LambdaProgressTracking::WorkUnit unit = LambdaProgressTracking::startWorkUnit(tracking, 0, count);
   worker(queryState, ThreadStateContainer::accessStateOfCurrentThread(container), payload, begin, end);
}

}

void QueryRuntime::executeSequence(QueryResources& resources, void* queryState, ThreadStateContainer* container, void* payload, int64_t begin,
                                   int64_t end, bool serial, SequenceWorker worker) {
   if (begin >= end) return;
   const uint64_t count = distance(begin, end);
   if (count < static_cast<uint64_t>(sequenceChunkSize)) {
      executeInOneCall(resources, queryState, container, payload, begin, end, worker);
      return;
   }
   LambdaProgressTracking::WorkTrackingGuard tracking =
      LambdaProgressTracking::track(serial, resources, worker, count, serial ? "execute-sequence-st" : "execute-sequence-mt");
   LimitRowErrors rowErrors(container);
   std::shared_ptr<scheduler::Task> task =
      std::make_shared<SequenceTask>(resources, queryState, container, payload, begin, end, worker, tracking, rowErrors);
   resources.getScheduler().executeTaskSet(std::move(task), serial);
   rowErrors.settle();
}

}
