// Tests of the drive of sequence workers, against the positions a plain loop gives: every position of
// [begin, end) reaches the worker exactly once with the one payload, in one call on the calling thread below a
// chunk and otherwise in chunks of at most a chunk's positions (also for ranges at the ends of the 64-bit integers
// and wider than a signed difference counts), serially or on several workers, each thread
// with the state of its own slot; a worker that leaves early stops the further chunks, and one that fails
// releases the others waiting in their loops or for a slot's lock bit or spin lock. The wait for a lock bit ends once
// it is given back, that for a spin lock takes the lock and hands over the word given back.
#include "rts/runtime/query/QueryRuntime.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"
#include "test/rts/runtime/PlainBackendSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace norda {
namespace {

using test::QueryEnvironment;
using test::SmallQueryResources;

// What the worker saw: its chunks, the state each thread was handed and whether the payload was the one given.
struct Recorder {
   std::mutex mutex;
   std::vector<std::pair<int64_t, int64_t>> chunks;
   std::map<std::thread::id, std::vector<void*>> states;
   void* payload = nullptr;
   bool otherPayload = false;
   // The calls after which the worker leaves early; 0 for never.
   size_t stopAfter = 0;

   static bool work(void* queryState, void* threadState, void* payload, int64_t first, int64_t end, const LambdaHolder*) {
      auto& self = *static_cast<Recorder*>(queryState);
      std::lock_guard lock(self.mutex);
      self.chunks.emplace_back(first, end);
      self.states[std::this_thread::get_id()].push_back(threadState);
      self.otherPayload |= payload != self.payload;
      return self.stopAfter == 0 || self.chunks.size() < self.stopAfter;
   }
};

// The first chunk to start fails; every later one waits, as a worker waits for a slot lock the failed one held,
// until the cancellation check lets it leave or its deadline passes: in a loop of its own, or for the lock bit (or
// with spinLock the spin lock) of lockedSlot when that is set, which the test gives back only at the deadline.
struct FailingWorker {
   static inline QueryResources* resources = nullptr;
   static inline uint64_t* lockedSlot = nullptr;
   static inline bool spinLock = false;
   static inline std::atomic<int> started{0};
   static inline std::atomic<int> released{0};
   static inline std::atomic<int> timedOut{0};

   static bool work(void*, void*, void*, int64_t, int64_t, const LambdaHolder*) {
      if (started.fetch_add(1) == 0) throw RuntimeException(makeSqlstate("22003"), LocalizedString::fromText("the first chunk fails"));
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      try {
         if (lockedSlot && spinLock) QueryRuntime::spinlockPointer(lockedSlot);
         if (lockedSlot && !spinLock) QueryRuntime::waitForLockBit(*resources, lockedSlot);
         while (!lockedSlot && std::chrono::steady_clock::now() < deadline) {
            QueryRuntime::checkForCancelation(*resources);
            std::this_thread::yield();
         }
      } catch (const RuntimeException&) {
         released.fetch_add(1);
         throw;
      }
      timedOut.fetch_add(1);
      return false;
   }
};

// Holds bit 0 of a slot word (or the word's spin lock, all ones) until it is told to give it back or its deadline
// passes; the word given back is 0x1230.
struct LockHolder {
   explicit LockHolder(uint64_t held = 0x1230 | 1) : slot(held) {}

   uint64_t slot;
   std::mutex mutex;
   std::condition_variable wake;
   bool done = false;
   std::thread thread{[this] {
      std::unique_lock lock(mutex);
      wake.wait_for(lock, std::chrono::seconds(60), [this] { return done; });
      std::atomic_ref<uint64_t>(slot).store(0x1230);
   }};

   ~LockHolder() {
      {
         std::lock_guard lock(mutex);
         done = true;
      }
      wake.notify_one();
      thread.join();
   }
};

class QueryRuntimeSequenceTest : public testing::Test {
   protected:
   QueryRuntimeSequenceTest() {
      holder.entry.store(reinterpret_cast<const void*>(&Recorder::work));
      holder.owner = &backend;
   }

   // Runs the sequence with worker states of 16 bytes, one per slot unless serial.
   void run(Recorder& recorder, int64_t begin, int64_t end, bool serial) {
      std::unique_ptr<ThreadStateContainer, std::function<void(ThreadStateContainer*)>> states(
         ThreadStateContainer::create(resources, 16, !serial, ThreadStateContainer::Initializer()),
         [&](ThreadStateContainer* container) { ThreadStateContainer::destroy(resources, container); });
      firstState = ThreadStateContainer::accessThreadState(states.get(), 0);
      int marker = 0;
      recorder.payload = &marker;
      QueryRuntime::executeSequence(resources, &recorder, states.get(), &marker, begin, end, serial,
                                    QueryRuntime::SequenceWorker(Lambda(&holder)));
      EXPECT_FALSE(recorder.otherPayload);
   }

   QueryEnvironment environment{4, 4};
   SmallQueryResources resources{environment.transaction};
   test::PlainBackend backend;
   LambdaHolder holder;
   // The state of slot 0 in the last run, the only one of a serial run.
   void* firstState = nullptr;
};

constexpr int64_t min = std::numeric_limits<int64_t>::min();
constexpr int64_t max = std::numeric_limits<int64_t>::max();

TEST_F(QueryRuntimeSequenceTest, EveryPositionRunsOnceInChunksOfAtMostOneChunk) {
   constexpr int64_t chunk = QueryRuntime::sequenceChunkSize;
   struct Case {
      int64_t begin, end;
      bool serial;
   };
   const Case cases[] = {
      {0, 0, true}, {5, 3, false}, {0, 1, false}, {7, 7 + chunk - 1, false}, {0, chunk, true}, {0, chunk, false},
      {-3, 5 * chunk + 17, true}, {-3, 5 * chunk + 17, false}, {1000, 1000 + 40 * chunk, false},
      // At the ends of the 64-bit range.
      {max - 3 * chunk - 5, max, false}, {min, min + 2 * chunk + 1, true}, {max - chunk + 1, max, false},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.begin) + " " + std::to_string(c.end) + (c.serial ? " serial" : " parallel"));
      Recorder recorder;
      run(recorder, c.begin, c.end, c.serial);
      // The plain loop's positions, each seen once.
      std::vector<int> seen(c.end > c.begin ? static_cast<size_t>(c.end - c.begin) : 0, 0);
      for (const auto& [first, end] : recorder.chunks) {
         ASSERT_LT(first, end);
         ASSERT_GE(first, c.begin);
         ASSERT_LE(end, c.end);
         EXPECT_LE(end - first, chunk);
         for (int64_t p = first; p < end; ++p) ++seen[static_cast<size_t>(p - c.begin)];
      }
      EXPECT_EQ(seen, std::vector<int>(seen.size(), 1));
      // A short sequence is one call on the calling thread.
      if (c.end - c.begin > 0 && c.end - c.begin < chunk) {
         EXPECT_EQ(recorder.chunks.size(), 1u);
         EXPECT_EQ(recorder.states.begin()->first, std::this_thread::get_id());
      }
      // One state per thread: the only one when serial, else its slot's, which no other thread gets.
      std::map<void*, std::thread::id> owners;
      for (const auto& [thread, states] : recorder.states)
         for (void* state : states) {
            EXPECT_EQ(state, recorder.states[thread].front());
            EXPECT_EQ(owners.emplace(state, thread).first->second, thread);
            if (c.serial) {
               EXPECT_EQ(state, firstState);
            }
         }
   }
}

TEST_F(QueryRuntimeSequenceTest, AWorkerThatLeavesEarlyStopsTheFurtherChunks) {
   for (size_t stopAfter : {size_t{1}, size_t{3}}) {
      SCOPED_TRACE(stopAfter);
      Recorder recorder;
      recorder.stopAfter = stopAfter;
      run(recorder, 0, 50 * QueryRuntime::sequenceChunkSize, true);
      EXPECT_EQ(recorder.chunks.size(), stopAfter);
   }
   // On several workers the chunks already claimed end, and no more start.
   Recorder recorder;
   recorder.stopAfter = 1;
   run(recorder, 0, 1000 * QueryRuntime::sequenceChunkSize, false);
   EXPECT_LT(recorder.chunks.size(), 1000u);
}

// A range of more positions than a signed 64-bit difference counts is still cut into chunks from its first
// position on, not handed to one call whole.
TEST_F(QueryRuntimeSequenceTest, RangesWiderThanHalfTheIntegersRunInChunksFromTheirStart) {
   constexpr int64_t chunk = QueryRuntime::sequenceChunkSize;
   struct Case {
      int64_t begin, end;
   };
   const Case cases[] = {{min, max}, {-2, max}, {min, 2}, {min / 2 - 7, max / 2 + 9}};
   for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.begin) + " " + std::to_string(c.end));
      Recorder serial;
      serial.stopAfter = 3;
      run(serial, c.begin, c.end, true);
      ASSERT_EQ(serial.chunks.size(), 3u);
      for (size_t i = 0; i < serial.chunks.size(); ++i) {
         const int64_t first = c.begin + static_cast<int64_t>(i) * chunk;
         EXPECT_EQ(serial.chunks[i], std::make_pair(first, first + chunk));
      }
      Recorder parallel;
      parallel.stopAfter = 1;
      run(parallel, c.begin, c.end, false);
      ASSERT_FALSE(parallel.chunks.empty());
      for (const auto& [first, end] : parallel.chunks) {
         EXPECT_GE(first, c.begin);
         EXPECT_EQ(end - first, chunk);
         EXPECT_EQ((first - c.begin) % chunk, 0);
      }
   }
}

TEST_F(QueryRuntimeSequenceTest, WorkersWaitingInTheirLoopsLeaveWhenAnotherWorkerFailed) {
   LambdaHolder failing;
   failing.entry.store(reinterpret_cast<const void*>(&FailingWorker::work));
   failing.owner = &backend;
   FailingWorker::resources = &resources;
   enum class Wait { Loop, LockBit, SpinLock };
   for (Wait wait : {Wait::Loop, Wait::LockBit, Wait::SpinLock}) {
      SCOPED_TRACE(wait == Wait::Loop ? "waiting in a loop" : wait == Wait::LockBit ? "waiting for a lock bit" : "waiting for a spin lock");
      std::optional<LockHolder> holder;
      if (wait != Wait::Loop) holder.emplace(wait == Wait::SpinLock ? ~uint64_t{0} : 0x1230 | 1);
      FailingWorker::lockedSlot = holder ? &holder->slot : nullptr;
      FailingWorker::spinLock = wait == Wait::SpinLock;
      FailingWorker::started = 0;
      FailingWorker::released = 0;
      FailingWorker::timedOut = 0;
      std::unique_ptr<ThreadStateContainer, std::function<void(ThreadStateContainer*)>> states(
         ThreadStateContainer::create(resources, 16, true, ThreadStateContainer::Initializer()),
         [&](ThreadStateContainer* container) { ThreadStateContainer::destroy(resources, container); });
      try {
         QueryRuntime::executeSequence(resources, nullptr, states.get(), nullptr, 0, 64 * QueryRuntime::sequenceChunkSize, false,
                                       QueryRuntime::SequenceWorker(Lambda(&failing)));
         ADD_FAILURE() << "the failure of the first chunk was not raised";
      } catch (const RuntimeException& error) {
         // The first failure is the one the query reports, not the waiters' leaving.
         EXPECT_EQ(error.state, makeSqlstate("22003"));
      }
      EXPECT_EQ(FailingWorker::timedOut.load(), 0);
      EXPECT_EQ(FailingWorker::released.load(), FailingWorker::started.load() - 1);
   }
   FailingWorker::lockedSlot = nullptr;
   FailingWorker::spinLock = false;
}

// The wait returns at once for a slot whose bit 0 is clear, and once the holder gives the bit back for one whose bit
// is set, whatever the other bits of the word hold.
TEST_F(QueryRuntimeSequenceTest, TheWaitForALockBitEndsWhenTheBitIsGivenBack) {
   uint64_t free = 0x1230;
   QueryRuntime::waitForLockBit(resources, &free);
   EXPECT_EQ(free, 0x1230u);
   std::atomic<bool> returned{false};
   {
      LockHolder holder;
      std::thread waiter([&] {
         QueryRuntime::waitForLockBit(resources, &holder.slot);
         // Only the holder's store ends the wait.
         returned = std::atomic_ref<uint64_t>(holder.slot).load() == 0x1230u;
      });
      {
         std::lock_guard lock(holder.mutex);
         holder.done = true;
      }
      holder.wake.notify_one();
      waiter.join();
   }
   EXPECT_TRUE(returned);
}

// A free word is taken at once and its word handed over; a held one (all ones) once its holder stores a word back,
// and the taker leaves it held.
TEST_F(QueryRuntimeSequenceTest, TheWaitForASpinLockTakesItWhenItIsGivenBack) {
   uint64_t free = 0x1230;
   EXPECT_EQ(reinterpret_cast<uintptr_t>(QueryRuntime::spinlockPointer(&free)), 0x1230u);
   EXPECT_EQ(free, ~uint64_t{0});
   std::atomic<uintptr_t> taken{0};
   std::atomic<bool> leftHeld{false};
   {
      LockHolder holder(~uint64_t{0});
      std::thread waiter([&] {
         taken = reinterpret_cast<uintptr_t>(QueryRuntime::spinlockPointer(&holder.slot));
         leftHeld = std::atomic_ref<uint64_t>(holder.slot).load() == ~uint64_t{0};
         // Given back for the holder's own store at its end.
         std::atomic_ref<uint64_t>(holder.slot).store(0);
      });
      {
         std::lock_guard lock(holder.mutex);
         holder.done = true;
      }
      holder.wake.notify_one();
      waiter.join();
   }
   EXPECT_EQ(taken.load(), 0x1230u);
   EXPECT_TRUE(leftHeld);
}
}
}
