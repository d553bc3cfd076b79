// The parallel drive of a table scan's generated worker: morsels of a partition's rows claimed by the
// workers of one query task, each unit of work reported to the adaptive backend.
#include "rts/runtime/LambdaProgressTracking.hpp"
#include "rts/runtime/QueryResources.hpp"
#include "rts/runtime/QueryRuntime.hpp"
#include "rts/runtime/QueryTask.hpp"
#include "rts/runtime/ThreadStateContainer.hpp"

#include <algorithm>
#include <atomic>
#include <memory>

namespace norda {

namespace {

// The rows of a first morsel: whole groups of a block, few enough that the adaptive backend sees
// progress early and that the workers share small tables.
constexpr uint64_t morselRows = 16384;

// Morsels grow per slot while they finish quickly; near the end they shrink, so that the last ones
// spread over the workers.
class TableScanTask final : public AdaptiveTask {
   public:
   TableScanTask(QueryResources& resources, void* queryState, ThreadStateContainer* container, uint64_t begin, uint64_t end,
                 const QueryRuntime::ScanWorker& worker, const LambdaProgressTracking::WorkTrackingGuard& tracking)
      : AdaptiveTask(resources, "table-scan"), queryState(queryState), container(container), cursor(begin), end(end), worker(worker),
        tracking(tracking) {}

   bool work(unsigned slot, double scale) override {
      const auto wanted = static_cast<uint64_t>(static_cast<double>(morselRows) * scale);
      uint64_t from = cursor.load();
      uint64_t claimed;
      do {
         if (from >= end) return false;
         uint64_t rest = end - from;
         claimed = rest <= morselRows ? rest : std::min(wanted, std::max(morselRows, rest / 2));
      } while (!cursor.compare_exchange_weak(from, from + claimed));
      LambdaProgressTracking::WorkUnit unit = LambdaProgressTracking::startWorkUnit(tracking, slot, claimed);
      if (worker(queryState, ThreadStateContainer::accessThreadState(container, slot), from, from + claimed)) return true;
      // The other workers find nothing left.
      cursor.store(end);
      return false;
   }

   private:
   void* const queryState;
   ThreadStateContainer* const container;
   std::atomic<uint64_t> cursor;
   const uint64_t end;
   const QueryRuntime::ScanWorker& worker;
   const LambdaProgressTracking::WorkTrackingGuard& tracking;
};

}

void QueryRuntime::executeScan(QueryResources& resources, void* queryState, ThreadStateContainer* container,
                               LambdaProgressTracking::WorkRecord::Buffer* buffer, uint64_t begin, uint64_t end, bool serial,
                               ScanWorker worker) {
   if (begin >= end) return;
   LambdaProgressTracking::WorkTrackingGuard tracking =
      LambdaProgressTracking::trackInBuffer(serial, buffer, worker, end - begin, serial ? "execute-scan-st" : "execute-scan-mt");
   std::shared_ptr<scheduler::Task> task = std::make_shared<TableScanTask>(resources, queryState, container, begin, end, worker, tracking);
   resources.getScheduler().executeTaskSet(std::move(task), serial);
}

}
