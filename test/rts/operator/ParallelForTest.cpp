// Tests of the parallel loops: claiming pieces of ranges and list nodes, forced serial runs, several workers, errors, run-once tasks, inline placement.
#include "rts/operator/ParallelFor.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

namespace norda {
namespace {

using Piece = std::tuple<uint64_t, uint64_t, unsigned>;

// The loops are tested at two levels: run called directly on a task object, which makes the
// claiming of pieces repeatable, and whole loops started through parallelFor or the execute
// functions. The environment precedes the resources because they are built on its transaction.
class ParallelForTest : public testing::Test {
   protected:
   test::QueryEnvironment environment{4, 4};
   test::SmallQueryResources resources{environment.transaction};
};

// Calls run on one task until it reports that nothing is left, as a single worker would.
template <class Task>
int runUntilDone(Task& task, unsigned slot) {
   // The last call, which finds nothing and returns false, is not counted, so the result equals
   // the number of pieces handed out.
   int steps = 0;
   while (task.run(slot)) ++steps;
   return steps;
}

TEST_F(ParallelForTest, BlockedRangeHandsOutPiecesOfTheGrainAndAShorterLastOne) {
   struct Case {
      uint64_t begin, end, grain;
      std::vector<Piece> pieces;
   };
   // Empty ranges give no piece, even away from zero, and a grain larger than the range gives one
   // piece. For 0 to 10 by 4 the pieces start at 0, 4 and 8, and the last is cut to end at 10.
   const Case cases[] = {
      {0, 0, 4, {}},
      {5, 5, 1, {}},
      {0, 10, 4, {{0, 4, 3}, {4, 8, 3}, {8, 10, 3}}},
      {2, 5, 100, {{2, 5, 3}}},
      {0, 3, 1, {{0, 1, 3}, {1, 2, 3}, {2, 3, 3}}},
   };
   for (const Case& c : cases) {
      std::vector<Piece> pieces;
      auto record = [&](uint64_t begin, uint64_t end, unsigned slot) { pieces.emplace_back(begin, end, slot); };
      ParallelForImpl<blocked_range<uint64_t>, decltype(record)> task(resources, "test-loop", record, c.begin, c.end, c.grain);
      // Slot 3 is arbitrary; it must arrive in the lambda unchanged, as the expected pieces show.
      EXPECT_EQ(runUntilDone(task, 3), static_cast<int>(c.pieces.size()));
      EXPECT_EQ(pieces, c.pieces) << c.begin << ".." << c.end << " by " << c.grain;
      // A used-up range stays used up for every further worker.
      EXPECT_FALSE(task.run(1));
      // The extra run must not have called the lambda either, not even with an empty piece.
      EXPECT_EQ(pieces.size(), c.pieces.size());
   }
}

TEST_F(ParallelForTest, BlockedRangeOverPointersMovesByItems) {
   uint64_t items[7] = {1, 2, 3, 4, 5, 6, 7};
   uint64_t sum = 0, pieces = 0;
   auto add = [&](uint64_t* begin, uint64_t* end, unsigned) {
      ++pieces;
      for (uint64_t* item = begin; item != end; ++item) sum += *item;
   };
   // The grain counts elements, not bytes: seven items by 3 give pieces of 3, 3 and 1, and the sum
   // of 1 to 7 is 28.
   ParallelForImpl<blocked_range<uint64_t*>, decltype(add)> task(resources, "test-loop", add, items, items + 7, 3);
   runUntilDone(task, 0);
   EXPECT_EQ(sum, 28u);
   EXPECT_EQ(pieces, 3u);
}

TEST_F(ParallelForTest, ForceSerialRunsEveryPieceOnTheCallingThreadInOrderAsSlotZero) {
   std::vector<Piece> pieces;
   auto caller = std::this_thread::get_id();
   bool otherThread = false;
   // The lambda appends to a plain vector without a lock, which is only allowed because the first
   // argument forces a serial run.
   parallelFor(
      true,
      [&](uint64_t begin, uint64_t end, unsigned slot) {
         pieces.emplace_back(begin, end, slot);
         // Or-ing keeps the flag set once a single piece has run elsewhere.
         otherThread |= std::this_thread::get_id() != caller;
      },
      10, 17, 2, resources, "test-serial");
   EXPECT_EQ(pieces, (std::vector<Piece>{{10, 12, 0}, {12, 14, 0}, {14, 16, 0}, {16, 17, 0}}));
   EXPECT_FALSE(otherThread);
}

TEST_F(ParallelForTest, SeveralWorkersRunEveryIndexOnceOnSlotsOfTheTask) {
   constexpr uint64_t count = 100000;
   // One counter for each index, so that an index skipped shows as 0 and one claimed twice as 2.
   std::vector<std::atomic<uint8_t>> seen(count);
   std::atomic<unsigned> badSlots{0};
   unsigned slots = environment.infrastructure.getScheduler().getTaskSlotCount();
   parallelFor(
      false,
      [&](uint64_t begin, uint64_t end, unsigned slot) {
         // Workers only count bad slots; the check itself is made on the calling thread after the
         // loop.
         if (slot >= slots) ++badSlots;
         for (uint64_t i = begin; i < end; ++i) seen[i].fetch_add(1);
      },
      0, count, 64, resources, "test-parallel");
   // Stops at the first wrong index instead of reporting up to 100000 of them.
   for (uint64_t i = 0; i < count; ++i) ASSERT_EQ(seen[i].load(), 1) << i;
   EXPECT_EQ(badSlots.load(), 0u);
}

TEST_F(ParallelForTest, ErrorOfTheLambdaReachesTheCaller) {
   for (bool forceSerial : {true, false}) {
      std::atomic<uint64_t> ranAfterError{0};
      std::atomic<bool> failed{false};
      try {
         parallelFor(
            forceSerial,
            [&](uint64_t begin, uint64_t, unsigned) {
               if (failed) ++ranAfterError;
               // With a grain of 1 exactly one piece begins at 40, and nearly the whole range is
               // still unclaimed when it fails.
               if (begin == 40) {
                  // Set before the throw, so that every piece that starts afterwards is counted.
                  failed = true;
                  RuntimeException::throwDiv0();
               }
            },
            0, 100000, 1, resources, "test-error");
         ADD_FAILURE() << "the lambda's error was lost";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), "22012");
      }
      // Alone on the calling thread, the loop ends at the failing piece; workers of a parallel
      // run may finish the pieces they hold, so only the error is certain there.
      if (forceSerial) {
         EXPECT_EQ(ranAfterError.load(), 0u);
      }
   }
}

struct Node {
   Node* next;
   int value;
};

TEST_F(ParallelForTest, ListRangeClaimsEveryNodeOnceUnlessTheLambdaEndsTheLoop) {
   std::vector<Node> nodes(500);
   // The links follow the index order and the last node ends the list with null, so a node's value
   // is also its position.
   for (size_t i = 0; i < nodes.size(); ++i) nodes[i] = {i + 1 < nodes.size() ? &nodes[i + 1] : nullptr, static_cast<int>(i)};

   std::vector<std::atomic<int>> seen(nodes.size());
   executeParallelLoop<list_range<Node>>(resources, "test-list", false,
      [&](Node* node, unsigned) {
         seen[node->value].fetch_add(1);
         // Returning true asks for the next node; false ends the loop.
         return true;
      },
      &nodes[0]);
   for (auto& count : seen) ASSERT_EQ(count.load(), 1);

   std::vector<int> visited;
   // A forced serial run makes both the order and the stopping point exact, and lets the lambda
   // use a plain vector.
   executeParallelLoop<list_range<Node>>(resources, "test-list", true,
      [&](Node* node, unsigned) {
         visited.push_back(node->value);
         // Node 3 is recorded before its false takes effect, so it is the last one visited.
         return node->value != 3;
      },
      &nodes[0]);
   EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 3}));

   int calls = 0;
   // A null head is an empty list: the lambda is never called, even in a parallel run.
   executeParallelLoop<list_range<Node>>(resources, "test-list", false,
      [&](Node*, unsigned) { return ++calls > 0; }, static_cast<Node*>(nullptr));
   EXPECT_EQ(calls, 0);
}

TEST_F(ParallelForTest, RunOnceTaskRunsItsLambdaOnceWhateverTheNumberOfWorkers) {
   for (bool forceSerial : {true, false}) {
      std::atomic<int> runs{0};
      auto once = [&] { ++runs; };
      executeInlineTask<RunOnceTask<decltype(once)>>(resources, forceSerial, "test-once", once);
      EXPECT_EQ(runs.load(), 1);
   }
   std::atomic<int> runs{0};
   auto once = [&] { ++runs; };
   RunOnceTask<decltype(once)> task(resources, "test-once", once);
   // Unlike a range task, this one returns false even from the call that does the work, since
   // nothing can be left after it. The second call finds the work taken.
   EXPECT_FALSE(task.run(0));
   EXPECT_FALSE(task.run(1));
   EXPECT_EQ(runs.load(), 1);
}

TEST_F(ParallelForTest, InlineAllocatorUsesTheBufferUntilFullAndReclaimsItWithTheLastObject) {
   InlineArena<64> arena;
   InlineAllocator<uint64_t, 64> allocator(arena);
   // 2 items take 16 bytes and the next 4 take 32, so the offset stands at 48 of 64.
   uint64_t* first = allocator.allocate(2);
   uint64_t* second = allocator.allocate(4);
   EXPECT_EQ(reinterpret_cast<std::byte*>(first), arena.buffer);
   EXPECT_EQ(reinterpret_cast<std::byte*>(second), arena.buffer + 16);
   EXPECT_EQ(arena.count.load(), 2u);
   // No room left: the heap serves it and the arena's counters stay.
   uint64_t* third = allocator.allocate(3);
   // 3 items need 24 bytes but only 16 remain, so the address must lie outside the buffer.
   EXPECT_TRUE(reinterpret_cast<std::byte*>(third) < arena.buffer || reinterpret_cast<std::byte*>(third) >= arena.buffer + 64);
   EXPECT_EQ(arena.offset.load(), 48u);
   EXPECT_EQ(arena.count.load(), 2u);
   // Freeing heap memory must leave the arena's count alone; otherwise the count would reach zero
   // with the next call and rewind the offset while the second block is still in use.
   allocator.deallocate(third, 3);
   allocator.deallocate(first, 2);
   // Freeing a block lowers only the count; its 16 bytes are not reused while another block lives.
   EXPECT_EQ(arena.offset.load(), 48u);
   allocator.deallocate(second, 4);
   EXPECT_EQ(arena.offset.load(), 0u);
   EXPECT_EQ(arena.count.load(), 0u);
   // A rebound allocator shares the arena.
   InlineAllocator<char, 64> rebound(allocator);
   char* bytes = rebound.allocate(3);
   // The offset was rewound, so the new block starts at the front of the buffer again.
   EXPECT_EQ(reinterpret_cast<std::byte*>(bytes), arena.buffer);
   rebound.deallocate(bytes, 3);
}

TEST_F(ParallelForTest, SharedHandleAndItsObjectLieInTheCallersBuffer) {
   // Declared outside the inner scope because the arena must outlive every handle whose memory
   // lies in it.
   InlineArena<128> arena;
   {
      auto shared = std::allocate_shared<uint64_t>(InlineAllocator<uint64_t, 128>(arena), 42);
      auto* address = reinterpret_cast<std::byte*>(shared.get());
      EXPECT_TRUE(address >= arena.buffer && address < arena.buffer + 128);
      // allocate_shared places the object and its reference counts in one block, so the arena
      // counts a single allocation.
      EXPECT_EQ(arena.count.load(), 1u);
      std::shared_ptr<uint64_t> second = shared;
      // Dropping one owner frees nothing; the block returns to the arena when the second handle
      // goes at the end of the scope.
      shared.reset();
      EXPECT_EQ(*second, 42u);
   }
   EXPECT_EQ(arena.count.load(), 0u);
   EXPECT_EQ(arena.offset.load(), 0u);
}

}
}
