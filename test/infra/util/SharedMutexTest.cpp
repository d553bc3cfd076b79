// Tests of the reader-writer lock: plain, trying and timed operations, wake-ups, and the watched acquisitions.
#include "infra/util/SharedMutex.hpp"

#include "infra/parallel/Multiplexer.hpp"
#include "infra/parallel/SchedulerBase.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/infra/parallel/ParallelTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace norda {
namespace {

using namespace std::chrono_literals;
using test::ScopedSettingText;
using test::waitUntil;
using State = shared_timed_mutex::try_lock_state;

// The lock's figures seen by a zero-length shared attempt, without the attempt's own hold (given
// back at once when it succeeds).
State figures(shared_timed_mutex& mutex) {
   // A zero-length attempt waits for nobody but still returns a snapshot, so this works in any
   // state of the lock: under an exclusive hold it fails and reports -1, otherwise it takes a
   // shared hold for a moment.
   State state = mutex.try_lock_shared_for(0ms);
   if (state.acquired) {
      mutex.unlock_shared();
      // The snapshot of a successful attempt counts the attempt's own hold, so with one reader
      // inside it says 2 and the caller gets 1; on a free lock 1 becomes 0.
      --state.state;
   }
   return state;
}

enum class Hold { None, Shared, Exclusive };

// The two flags are the expected outcomes of an exclusive and a shared attempt while `hold` is in
// place. They apply to the plain and to the timed variants alike.
struct TryCase {
   const char* name;
   Hold hold;
   bool exclusive;
   bool shared;
};

void PrintTo(const TryCase& c, std::ostream* out) { *out << c.name; }

class SharedMutexTryTest : public ::testing::TestWithParam<TryCase> {};

// The main thread sets up the hold, a second thread makes the four attempts, and the join makes
// its plain result variables readable here without atomics.
TEST_P(SharedMutexTryTest, TryingOperationsFollowTheHold) {
   const auto& c = GetParam();
   shared_timed_mutex mutex;
   if (c.hold == Hold::Shared) mutex.lock_shared();
   if (c.hold == Hold::Exclusive) mutex.lock();
   // Trying from another thread, as the lock is not recursive in any sense.
   bool exclusive = false, shared = false;
   State timedExclusive{}, timedShared{};
   std::thread([&] {
      // Each successful attempt is given back before the next one starts, so every attempt meets
      // only the main thread's hold.
      exclusive = mutex.try_lock();
      if (exclusive) mutex.unlock();
      shared = mutex.try_lock_shared();
      if (shared) mutex.unlock_shared();
      timedExclusive = mutex.try_lock_for(1ms);
      if (timedExclusive.acquired) mutex.unlock();
      timedShared = mutex.try_lock_shared_for(1ms);
      if (timedShared.acquired) mutex.unlock_shared();
   }).join();
   EXPECT_EQ(exclusive, c.exclusive);
   EXPECT_EQ(shared, c.shared);
   EXPECT_EQ(timedExclusive.acquired, c.exclusive);
   EXPECT_EQ(timedShared.acquired, c.shared);
   // The snapshots carry no waiter of their own attempt.
   EXPECT_EQ(timedExclusive.exclusiveWaiters, 0);
   EXPECT_EQ(timedShared.sharedWaiters, 0);
   // The state is -1 for an exclusive holder and otherwise the number of shared holders.
   int32_t held = c.hold == Hold::Exclusive ? -1 : c.hold == Hold::Shared ? 1 : 0;
   // A successful exclusive attempt reports its own hold as -1, while a failed one reports the
   // hold that stopped it: 1 in the Shared case, -1 in the Exclusive case.
   EXPECT_EQ(timedExclusive.state, c.exclusive ? -1 : held);
   EXPECT_EQ(figures(mutex).state, held);
   if (c.hold == Hold::Shared) mutex.unlock_shared();
   if (c.hold == Hold::Exclusive) mutex.unlock();
   EXPECT_EQ(figures(mutex).state, 0);
}

INSTANTIATE_TEST_SUITE_P(Holds, SharedMutexTryTest,
   ::testing::Values(TryCase{"Free", Hold::None, true, true}, TryCase{"Shared", Hold::Shared, false, true},
      TryCase{"Exclusive", Hold::Exclusive, false, false}),
   [](const auto& info) { return std::string(info.param.name); });

// A waiting writer does not keep new readers out: with one shared hold and a writer queued, both a
// trying and a blocking shared acquisition must still succeed.
TEST(SharedMutexTest, ReadersPassAWaitingWriter) {
   shared_timed_mutex mutex;
   mutex.lock_shared();
   std::atomic<bool> writerIn{false};
   std::thread writer([&] {
      mutex.lock();
      writerIn = true;
      mutex.unlock();
   });
   // The writer has to be queued before the next shared acquisitions, or they would not pass
   // anybody.
   EXPECT_TRUE(waitUntil([&] { return figures(mutex).exclusiveWaiters == 1; }));
   EXPECT_TRUE(mutex.try_lock_shared());
   mutex.lock_shared();
   // The first hold, the trying one and the blocking one make 3; the probe's own hold is already
   // taken off.
   EXPECT_EQ(figures(mutex).state, 3);
   // Of these three releases only the last leaves the lock free, which is why a single writer
   // wake-up is expected below.
   for (int i = 0; i < 3; ++i) mutex.unlock_shared();
   writer.join();
   EXPECT_TRUE(writerIn.load());
   auto after = figures(mutex);
   EXPECT_EQ(after.state, 0);
   EXPECT_EQ(after.exclusiveWaiters, 0);
   EXPECT_EQ(after.writerWakeUps, 1);
}

// Two readers and a writer queue behind an exclusive hold. The readers then keep their holds until
// told to let go, so the order of entry can be checked without racing against them.
TEST(SharedMutexTest, ReleasingAnExclusiveHoldLetsTheReadersInBeforeTheWriter) {
   shared_timed_mutex mutex;
   mutex.lock();
   std::atomic<int> readersIn{0};
   std::atomic<bool> release{false};
   std::atomic<bool> writerIn{false};
   std::vector<std::thread> threads;
   for (int i = 0; i < 2; ++i)
      threads.emplace_back([&] {
         mutex.lock_shared();
         ++readersIn;
         waitUntil([&] { return release.load(); });
         mutex.unlock_shared();
      });
   threads.emplace_back([&] {
      mutex.lock();
      writerIn = true;
      mutex.unlock();
   });
   // Not fatal: the threads are released and joined below whatever happened.
   EXPECT_TRUE(waitUntil([&] {
      // Both counts come from one snapshot, so they describe the same moment. All three threads
      // must be queued before the release, or the preference for readers would not be exercised.
      auto now = figures(mutex);
      return now.sharedWaiters == 2 && now.exclusiveWaiters == 1;
   }));
   mutex.unlock();
   EXPECT_TRUE(waitUntil([&] { return readersIn.load() == 2; }));
   EXPECT_FALSE(writerIn.load());
   // With both readers still inside, the writer must remain queued and must not have been woken,
   // so the wake-up count is still 0.
   auto held = figures(mutex);
   EXPECT_EQ(held.state, 2);
   EXPECT_EQ(held.exclusiveWaiters, 1);
   EXPECT_EQ(held.writerWakeUps, 0);
   // The readers poll this flag before they unlock, and the writer needs both of them gone, so it
   // must be set before the joins.
   release = true;
   for (auto& thread : threads) thread.join();
   EXPECT_TRUE(writerIn.load());
   EXPECT_EQ(figures(mutex).state, 0);
}

// Three writers queue behind an exclusive hold and pass the lock on one after another; all must
// finish.
TEST(SharedMutexTest, EveryThirtySecondWakeUpWakesAllWriters) {
   shared_timed_mutex mutex;
   mutex.lock();
   std::atomic<int> done{0};
   std::vector<std::thread> writers;
   for (int i = 0; i < 3; ++i)
      writers.emplace_back([&] {
         mutex.lock();
         ++done;
         mutex.unlock();
      });
   EXPECT_TRUE(waitUntil([&] { return figures(mutex).exclusiveWaiters == 3; }));
   mutex.unlock();
   for (auto& writer : writers) writer.join();
   EXPECT_EQ(done.load(), 3);
   // One wake-up per release that found a writer waiting.
   EXPECT_EQ(figures(mutex).writerWakeUps, 3);
}

// The two watched acquisitions against a lock held exclusively.
struct WatchedCase {
   const char* name;
   void (*acquire)(shared_timed_mutex&);
   void (*release)(shared_timed_mutex&);
   const char* lockMode;
};

void PrintTo(const WatchedCase& c, std::ostream* out) { *out << c.name; }

const WatchedCase watchedCases[] = {
   {"Exclusive", SharedMutex::lock, [](shared_timed_mutex& m) { m.unlock(); }, "lock"},
   {"Shared", SharedMutex::lock_shared, [](shared_timed_mutex& m) { m.unlock_shared(); }, "lock_shared"},
};

// Adds both kinds of waiter from one snapshot, so the parameterized tests can wait for "one thread
// is queued" without knowing its mode.
int32_t waiters(shared_timed_mutex& mutex) {
   auto now = figures(mutex);
   return now.exclusiveWaiters + now.sharedWaiters;
}

class WatchedAcquisitionTest : public ::testing::TestWithParam<WatchedCase> {
   protected:
   // The short period keeps these tests quick; the setting lasts as long as the fixture object.
   ScopedSettingText period{"mutex_cancellation_callback", "10ms"};
   shared_timed_mutex mutex;
};

TEST_P(WatchedAcquisitionTest, AcquiresOnceTheHolderReleases) {
   mutex.lock();
   std::atomic<bool> acquired{false};
   std::thread waiter([&] {
      GetParam().acquire(mutex);
      acquired = true;
      GetParam().release(mutex);
   });
   EXPECT_TRUE(waitUntil([&] { return waiters(mutex) == 1; }));
   // The main thread still holds the lock exclusively, so neither mode can have got in yet.
   EXPECT_FALSE(acquired.load());
   mutex.unlock();
   waiter.join();
   EXPECT_TRUE(acquired.load());
   EXPECT_EQ(figures(mutex).state, 0);
}

// The main thread keeps its exclusive hold until after the join, so only the cancellation can end
// the wait.
TEST_P(WatchedAcquisitionTest, CancellationEndsTheWaitWithTheCanceledError) {
   mutex.lock();
   TransactionBase transaction(nullptr);
   std::optional<Sqlstate> error;
   std::thread waiter([&] {
      // The transaction is made current from within the waiting thread, as it is that thread's
      // wait that has to notice the cancellation. The previous one is put back on both the normal
      // and the exception path.
      auto* previous = TransactionBase::setCurrentTransaction(&transaction);
      try {
         GetParam().acquire(mutex);
         GetParam().release(mutex);
      } catch (const RuntimeException& e) {
         error = e.state;
      }
      TransactionBase::setCurrentTransaction(previous);
   });
   EXPECT_TRUE(waitUntil([&] { return waiters(mutex) == 1; }));
   transaction.setCanceledState(1);
   waiter.join();
   // This has to be a fatal check because the next line dereferences the optional. It is empty if
   // the acquisition returned instead of throwing.
   ASSERT_TRUE(error.has_value());
   EXPECT_EQ(*error, makeSqlstate("57014"));
   auto after = figures(mutex);
   // The abandoned wait must leave no trace: the main thread's hold is still there and no waiter
   // is counted any more.
   EXPECT_EQ(after.state, -1);
   EXPECT_EQ(after.exclusiveWaiters + after.sharedWaiters, 0);
   mutex.unlock();
}

TEST_P(WatchedAcquisitionTest, ALongWaitIsReportedOnceWithTheLocksStateAndItsEnd) {
   test::LogCapture capture;
   // At the fixture's period of 10ms this timeout spans three periods.
   ScopedSettingText timeout("log_mutex_wait_timeout", "30ms");
   mutex.lock();
   std::thread waiter([&] {
      GetParam().acquire(mutex);
      GetParam().release(mutex);
   });
   EXPECT_TRUE(waitUntil([&] { return !capture.records("shared-mutex-long-wait").empty(); }));
   // The end record belongs to the end of the wait, so it must not exist while the lock is still
   // held.
   EXPECT_TRUE(capture.records("shared-mutex-long-wait-end").empty());
   mutex.unlock();
   waiter.join();
   auto record = capture.only("shared-mutex-long-wait");
   EXPECT_EQ(record->findChild("sev").readString(), "warning");
   auto& value = record->findChild("v");
   EXPECT_EQ(value.findChild("lock-mode").readString(), GetParam().lockMode);
   // The record splits the lock's state of -1 into 0 shared and 1 exclusive holders. The wait
   // counters are 0 because the reporting thread does not count its own wait.
   EXPECT_EQ(value.findChild("active-shared-holders").readInt(), 0);
   EXPECT_EQ(value.findChild("active-exclusive-holders").readInt(), 1);
   EXPECT_EQ(value.findChild("exclusive-wait-counter").readInt(), 0);
   EXPECT_EQ(value.findChild("shared-wait-counter").readInt(), 0);
   // Searching backwards from position 0 can only match at the start, so this tests for the prefix
   // "0x".
   EXPECT_EQ(value.findChild("address").readString().rfind("0x", 0), 0u);
   EXPECT_NE(value.tryFindChild("frames"), nullptr);
   auto end = capture.only("shared-mutex-long-wait-end");
   EXPECT_GT(end->findChild("v").findChild("elapsed").readDouble(), 0.0);
}

INSTANTIATE_TEST_SUITE_P(Modes, WatchedAcquisitionTest, ::testing::ValuesIn(watchedCases),
   [](const auto& info) { return std::string(info.param.name); });

struct ThresholdCase {
   const char* name;
   const char* period;
   const char* timeout;
};

void PrintTo(const ThresholdCase& c, std::ostream* out) { *out << c.name; }

class LongWaitThresholdTest : public ::testing::TestWithParam<ThresholdCase> {};

// Timeout divided by period gives 0 for 10ms over 20ms and 1 for 10ms over 10ms; neither may
// produce a record. The 100ms sleep covers five or ten periods and far exceeds both timeouts, so
// the silence is not due to a short wait.
TEST_P(LongWaitThresholdTest, NoLongWaitRecordBelowAThresholdOfTwo) {
   test::LogCapture capture;
   ScopedSettingText period("mutex_cancellation_callback", GetParam().period);
   ScopedSettingText timeout("log_mutex_wait_timeout", GetParam().timeout);
   shared_timed_mutex mutex;
   mutex.lock();
   std::thread waiter([&] {
      SharedMutex::lock(mutex);
      mutex.unlock();
   });
   EXPECT_TRUE(waitUntil([&] { return waiters(mutex) == 1; }));
   // Several periods pass while the waiter waits.
   std::this_thread::sleep_for(100ms);
   mutex.unlock();
   waiter.join();
   EXPECT_TRUE(capture.records("shared-mutex-long-wait").empty());
   EXPECT_TRUE(capture.records("shared-mutex-long-wait-end").empty());
}

INSTANTIATE_TEST_SUITE_P(Thresholds, LongWaitThresholdTest,
   ::testing::Values(ThresholdCase{"PeriodAboveTimeout", "20ms", "10ms"}, ThresholdCase{"ThresholdOne", "10ms", "10ms"}),
   [](const auto& info) { return std::string(info.param.name); });

// The test thread holds the lock, a first job blocks on it, and a second job can only run if the
// scheduler makes up for the blocked thread.
TEST(SharedMutexStarvationTest, AJobBlockedOnTheLockGetsAReplacementWorker) {
   test::LogCapture capture;
   ScopedSettingText period("mutex_cancellation_callback", "10ms");
   ScopedSettingText starvation("scheduler_starvation_timeout", "50ms");
   Multiplexer multiplexer;
   auto scheduler = Scheduler::create(1, 0, multiplexer);
   SharedMutex::attachScheduler(scheduler.get());
   shared_timed_mutex mutex;
   mutex.lock();
   std::atomic<bool> blockedDone{false};
   std::atomic<bool> queuedRan{false};
   test::schedule(*scheduler, [&] {
      SharedMutex::lock(mutex);
      mutex.unlock();
      blockedDone = true;
   });
   // The first job must be stuck on the lock before the second is queued, or the original worker
   // could simply run both.
   EXPECT_TRUE(waitUntil([&] { return waiters(mutex) == 1; }));
   test::schedule(*scheduler, [&] { queuedRan = true; });
   // Only a replacement for the blocked job thread can run the queued job.
   EXPECT_TRUE(waitUntil([&] { return queuedRan.load(); }));
   mutex.unlock();
   EXPECT_TRUE(waitUntil([&] { return blockedDone.load(); }));
   // The scheduler was attached as a raw pointer and is owned by this function, so it is detached
   // before its workers are joined and it is destroyed.
   SharedMutex::attachScheduler(nullptr);
   scheduler->joinWorkerThreads();
   EXPECT_EQ(capture.records("shared-mutex-starvation-detected").size(), 1u);
}

}
}
