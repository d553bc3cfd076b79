// The parallel drive of a table scan's generated worker: morsels of a partition's rows claimed by the
// workers of one query task, each unit of work reported to the adaptive backend.
#include "rts/runtime/query/LambdaProgressTracking.hpp"
#include "rts/runtime/query/Limit.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/query/QueryRuntime.hpp"
#include "rts/runtime/query/QueryTask.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"
#include "infra/util/Setting.hpp"

#include <algorithm>
#include <atomic>
#include <memory>

namespace norda {

namespace {

Setting<unsigned long long> tableScanInitialMorselSize(SettingOptions::Mutable, "table_scan_initial_morsel_size",
   "Initial morsel size to use in the table scan operator when Adaptive Morsel Size is enabled.", 1024);

// A partition this small is scanned on the calling thread.
constexpr uint64_t serialScanRows = 0x4FFF;

// The rows of the next piece of a range of r rows for a target of x rows: the whole rest when it is short, else x,
// and half a target, whole kilo-rows, when the rest would leave a short last piece.
uint64_t pieceRows(uint64_t r, uint64_t x) {
   if (r <= x) return r;
   if (r > 2 * x) return x;
   if (r <= 2048) return r;
   return std::max<uint64_t>(1024, x / 2 / 1024 * 1024);
}

// Near the scan's end a worker takes at most an even share of the rows left among the task's slots, so that the
// pieces shrink as the rest does and the workers run out of rows at about the same time: a piece grown for the middle
// of a scan, claimed near its end, kept one worker busy while the others idled. A piece costs some microseconds
// beyond its rows (a block's columns found, the work unit's records), so the shares stop at eight initial pieces.
constexpr uint64_t smallestTailPieces = 8;

uint64_t tailTarget(uint64_t rest, uint64_t wanted, uint64_t slots, uint64_t initial) {
   const uint64_t share = rest / slots / 1024 * 1024;
   return std::min(wanted, std::max(initial * smallestTailPieces, share));
}

// Morsels start small, so that the adaptive backend sees the first units of VM code finish early, grow per slot
// while they finish quickly, and shrink again towards the scan's end.
class TableScanTask final : public AdaptiveTask {
   public:
   TableScanTask(QueryResources& resources, void* queryState, ThreadStateContainer* container, uint64_t begin, uint64_t end,
                 const QueryRuntime::ScanWorker& worker, const LambdaProgressTracking::WorkTrackingGuard& tracking, LimitRowErrors& rowErrors)
      : AdaptiveTask(resources, "table-scan"), queryState(queryState), container(container), cursor(begin), end(end), worker(worker),
        tracking(tracking), rowErrors(rowErrors), initialRows(initialMorselRows()) {}

   static uint64_t initialMorselRows() {
      uint64_t setting = tableScanInitialMorselSize.get();
      return setting ? setting : 1024;
   }

   // Runs the first initial piece on the calling thread in slot 0, before any worker starts: under a limit that
   // few rows pass, the workers that start side by side each decode a piece of every column (a cache miss per
   // string read) for rows the limit does without. Whether the scan goes on with the task.
   bool runFirstPieceAlone() {
      const uint64_t from = cursor.load();
      const uint64_t claimed = pieceRows(end - from, initialRows);
      cursor.store(from + claimed);
      LambdaProgressTracking::WorkUnit unit = LambdaProgressTracking::startWorkUnit(tracking, 0, claimed);
      if (rowErrors.runPiece(0, from, [&] { return worker(queryState, ThreadStateContainer::accessThreadState(container, 0), from, from + claimed); }))
         return from + claimed < end;
      return false;
   }

   bool work(unsigned slot, double scale) override {
      const auto wanted = static_cast<uint64_t>(static_cast<double>(initialRows) * scale);
      uint64_t from = cursor.load();
      uint64_t claimed;
      do {
         if (from >= end) return false;
         claimed = pieceRows(end - from, tailTarget(end - from, wanted, parallelism, initialRows));
      } while (!cursor.compare_exchange_weak(from, from + claimed));
      LambdaProgressTracking::WorkUnit unit = LambdaProgressTracking::startWorkUnit(tracking, slot, claimed);
      if (rowErrors.runPiece(slot, from, [&] { return worker(queryState, ThreadStateContainer::accessThreadState(container, slot), from, from + claimed); }))
         return true;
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
   LimitRowErrors& rowErrors;
   uint64_t initialRows;
};

}

void QueryRuntime::executeScan(QueryResources& resources, void* queryState, ThreadStateContainer* container,
                               LambdaProgressTracking::WorkRecord::Buffer* buffer, uint64_t begin, uint64_t end, bool serial,
                               ScanWorker worker) {
   if (begin >= end) return;
   if (end - begin <= serialScanRows) {
      // In pieces that double from the initial morsel size: the adaptive backend sees the first rows finish and
      // compiles a worker whose rows are costly (a nested-loop probe of each) before the rest of them run.
      LambdaProgressTracking::WorkTrackingGuard tracking = LambdaProgressTracking::trackInBuffer(true, buffer, worker, end - begin, "execute-scan-st");
      uint64_t setting = tableScanInitialMorselSize.get();
      for (uint64_t from = begin, target = setting ? setting : 1024; from < end; target *= 2) {
         const uint64_t rows = pieceRows(end - from, target);
         LambdaProgressTracking::WorkUnit unit = LambdaProgressTracking::startWorkUnit(tracking, 0, rows);
         if (!worker(queryState, ThreadStateContainer::accessThreadState(container, 0), from, from + rows)) return;
         from += rows;
      }
      return;
   }
   LambdaProgressTracking::WorkTrackingGuard tracking =
      LambdaProgressTracking::trackInBuffer(serial, buffer, worker, end - begin, serial ? "execute-scan-st" : "execute-scan-mt");
   LimitRowErrors rowErrors(container);
   auto task = std::make_shared<TableScanTask>(resources, queryState, container, begin, end, worker, tracking, rowErrors);
   // Only outside a task is slot 0 the calling thread's own: a scan nested into a task's worker starts the task.
   const bool limited = !serial && container && container->getLimitWatch() && !Scheduler::currentTask();
   if (!limited || task->runFirstPieceAlone()) resources.getScheduler().executeTaskSet(std::move(task), serial);
   rowErrors.settle();
}

}
