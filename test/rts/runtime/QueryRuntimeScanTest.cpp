// Tests of the drive of a table scan's worker: over a partition small enough for the calling thread its rows reach
// the worker once each, in order, in pieces that each end a unit of work the adaptive backend sees, so that code it
// replaces after the first unit runs the rest; a worker that leaves early ends the scan. Over a large partition the
// task's workers see every row once, and the pieces shrink towards the scan's end.
#include "rts/runtime/query/QueryRuntime.hpp"

#include "FakeAdaptiveBackendSupport.hpp"
#include "QueryTestSupport.hpp"

#include "rts/runtime/query/ThreadStateContainer.hpp"
#include "test/infra/parallel/CurrentTransaction.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace norda {
namespace {

// The pieces each version of the worker saw, on which thread; false after stopAfter pieces (0: never).
struct Pieces {
   std::vector<std::pair<uint64_t, uint64_t>> first, replaced;
   std::vector<std::thread::id> threads;
   size_t stopAfter = 0;

   bool record(std::vector<std::pair<uint64_t, uint64_t>>& into, uint64_t from, uint64_t to) {
      into.emplace_back(from, to);
      threads.push_back(std::this_thread::get_id());
      return stopAfter == 0 || first.size() + replaced.size() < stopAfter;
   }
   static bool firstCode(void* queryState, void*, uint64_t from, uint64_t to, const LambdaHolder*) {
      auto& self = *static_cast<Pieces*>(queryState);
      return self.record(self.first, from, to);
   }
   static bool replacedCode(void* queryState, void*, uint64_t from, uint64_t to, const LambdaHolder*) {
      auto& self = *static_cast<Pieces*>(queryState);
      return self.record(self.replaced, from, to);
   }
};

class QueryRuntimeScanTest : public testing::Test {
   protected:
   QueryRuntimeScanTest() {
      holder.entry.store(reinterpret_cast<const void*>(&Pieces::firstCode));
      // The first finished unit makes the backend replace the worker's code, as an upgrade to machine code does.
      backend.unitFinished = [this](LambdaProgressTracking::WorkRecord&) {
         holder.entry.store(reinterpret_cast<const void*>(&Pieces::replacedCode));
      };
   }

   void run(Pieces& pieces, uint64_t begin, uint64_t end) {
      std::unique_ptr<ThreadStateContainer, std::function<void(ThreadStateContainer*)>> states(
         ThreadStateContainer::create(resources, 16, false, ThreadStateContainer::Initializer()),
         [&](ThreadStateContainer* container) { ThreadStateContainer::destroy(resources, container); });
      LambdaProgressTracking::WorkRecord::Buffer buffer(&resources.memory);
      QueryRuntime::executeScan(resources, &pieces, states.get(), &buffer, begin, end, false,
                                QueryRuntime::ScanWorker(Lambda(&holder)));
   }

   test::QueryEnvironment environment{4, 3};
   test::CurrentTransaction current{environment.transaction};
   test::SmallQueryResources resources{environment.transaction};
   test::FakeAdaptiveBackend backend{environment.infrastructure.getScheduler()};
   LambdaHolder holder{nullptr, nullptr, &backend};
};

TEST_F(QueryRuntimeScanTest, ASmallPartitionRunsInPiecesAndTheCodeReplacedAfterTheFirstRunsTheRest) {
   struct Case {
      uint64_t begin, end;
   };
   // One row, one piece's rows and a few more, and the largest partition the calling thread scans.
   for (const Case& c : {Case{7, 8}, Case{0, 1030}, Case{100, 100 + 0x4FFF}}) {
      SCOPED_TRACE(c.end - c.begin);
      holder.entry.store(reinterpret_cast<const void*>(&Pieces::firstCode));
      Pieces pieces;
      run(pieces, c.begin, c.end);
      ASSERT_EQ(pieces.first.size(), 1u);
      std::vector<std::pair<uint64_t, uint64_t>> all = pieces.first;
      all.insert(all.end(), pieces.replaced.begin(), pieces.replaced.end());
      uint64_t covered = c.begin;
      for (auto [from, to] : all) {
         EXPECT_EQ(from, covered);
         EXPECT_LT(from, to);
         covered = to;
      }
      EXPECT_EQ(covered, c.end);
      if (c.end - c.begin > 2048) {
         EXPECT_GE(pieces.replaced.size(), 2u);
      }
      for (std::thread::id thread : pieces.threads) EXPECT_EQ(thread, std::this_thread::get_id());
   }
}

// The pieces of a parallel scan, from any worker.
struct SharedPieces {
   std::mutex mutex;
   std::vector<std::pair<uint64_t, uint64_t>> pieces;

   static bool code(void* queryState, void*, uint64_t from, uint64_t to, const LambdaHolder*) {
      auto& self = *static_cast<SharedPieces*>(queryState);
      std::lock_guard guard(self.mutex);
      self.pieces.emplace_back(from, to);
      return true;
   }
};

TEST_F(QueryRuntimeScanTest, ALargePartitionReachesTheWorkersOnceEachRowInPiecesThatShrinkTowardsTheEnd) {
   holder.entry.store(reinterpret_cast<const void*>(&SharedPieces::code));
   backend.unitFinished = [](LambdaProgressTracking::WorkRecord&) {};
   const uint64_t slots = environment.infrastructure.getScheduler().getTaskSlotCount();
   ASSERT_GT(slots, 1u);
   struct Case {
      uint64_t begin, end;
   };
   // Just above the calling thread's share, a range whose end is no multiple of a piece, and one long enough for every
   // slot's pieces to grow to their largest.
   for (const Case& c : {Case{0, 0x5000}, Case{3, 300001}, Case{1000, 1000 + (uint64_t{1} << 21)}}) {
      SCOPED_TRACE(c.end - c.begin);
      SharedPieces shared;
      std::unique_ptr<ThreadStateContainer, std::function<void(ThreadStateContainer*)>> states(
         ThreadStateContainer::create(resources, 16, true, ThreadStateContainer::Initializer()),
         [&](ThreadStateContainer* container) { ThreadStateContainer::destroy(resources, container); });
      LambdaProgressTracking::WorkRecord::Buffer buffer(&resources.memory);
      QueryRuntime::executeScan(resources, &shared, states.get(), &buffer, c.begin, c.end, false,
                                QueryRuntime::ScanWorker(Lambda(&holder)));
      std::sort(shared.pieces.begin(), shared.pieces.end());
      uint64_t covered = c.begin;
      for (auto [from, to] : shared.pieces) {
         ASSERT_EQ(from, covered);
         ASSERT_LT(from, to);
         // The workers finish together when no piece holds more than a share of what was left at its claim: a piece
         // grown for the middle of the scan, claimed near its end, is finished by one worker while the others idle.
         uint64_t left = c.end - from;
         EXPECT_LE(to - from, std::max<uint64_t>(8192, left / slots)) << "piece at " << from;
         covered = to;
      }
      EXPECT_EQ(covered, c.end);
   }
}

TEST_F(QueryRuntimeScanTest, AWorkerThatLeavesEarlyEndsASmallScan) {
   Pieces pieces;
   pieces.stopAfter = 2;
   run(pieces, 0, 0x4FFF);
   EXPECT_EQ(pieces.first.size() + pieces.replaced.size(), 2u);
}

}
}
