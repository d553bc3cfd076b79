// Tests of the scheduler-aware condition variables: cancellation, starvation, policies by thread type, wait time.
#include "infra/parallel/SchedulerCV.hpp"

#include "ParallelTestSupport.hpp"

#include "infra/osdep/ThreadPool.hpp"
#include "infra/parallel/Multiplexer.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/infra/parallel/CurrentTransaction.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace norda {
namespace {

using test::CurrentTransaction;

using Type = scheduler::ThreadInformation::Type;
using test::ScopedSettingText;
using test::waitUntil;

// Makes the transaction current on the calling thread for the guard's lifetime.
// Runs the function on a new thread that carries a pool handle of the given type.
void runOnThreadOfType(Type type, const std::function<void(scheduler::ThreadHandle&)>& function) {
   // The handle and its guard live on the new thread's stack and end with it. The join keeps
   // whatever the function captured by reference valid for the whole run.
   std::thread thread([&] {
      scheduler::ThreadHandle handle(type, 0);
      scheduler::CurrentThreadHandleGuard guard(handle);
      function(handle);
   });
   thread.join();
}

// Does nothing but is not empty: an empty function would throw as soon as starvation is reported.
const std::function<void()> ignoreStarvation = [] {};

class SchedulerCVTest : public testing::Test {
   protected:
   void SetUp() override { scheduler = Scheduler::create(4, 2, multiplexer); }

   // Nobody notifies a waiting thread of a cancellation; it looks for one at this period. Ten
   // milliseconds keep those tests short. Declared first, the setting is in place before the
   // scheduler is created and is restored after the scheduler has ended.
   ScopedSettingText period{"scheduler_cancellation_check_period", "10ms"};
   Multiplexer multiplexer;
   std::unique_ptr<Scheduler> scheduler;
   std::mutex mutex;
   TransactionBase transaction{nullptr};
};

TEST_F(SchedulerCVTest, TruePredicateReturnsAtOnceWithoutWaitTime) {
   SchedulerCVBase<SchedulerCVBlocking> condition(*scheduler);
   CurrentTransaction current(transaction);
   std::unique_lock lock(mutex);
   // The predicate is tested before any waiting, so no wait time is added to the transaction.
   condition.wait(lock, [] { return true; }, ignoreStarvation);
   EXPECT_TRUE(lock.owns_lock());
   EXPECT_EQ(transaction.waitTime.load(), 0u);
}

TEST_F(SchedulerCVTest, NotificationEndsTheWaitAndTheTimeIsCounted) {
   SchedulerCVBase<SchedulerCVBlocking> condition(*scheduler);
   bool ready = false;
   std::atomic<bool> waiting{false};
   // The notifier notifies whatever it saw: the waiting thread must not wait on after a failure.
   std::thread notifier([&] {
      EXPECT_TRUE(waitUntil([&] { return waiting.load(); }));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // The waiting thread sets its flag while holding the mutex, so this lock is granted only
      // once the wait has released it. The change to the predicate's variable cannot slip in
      // before the wait begins.
      std::unique_lock lock(mutex);
      ready = true;
      condition.notifyAll(lock);
   });
   {
      CurrentTransaction current(transaction);
      std::unique_lock lock(mutex);
      waiting = true;
      condition.wait(lock, [&] { return ready; }, ignoreStarvation);
      EXPECT_TRUE(ready);
   }
   notifier.join();
   EXPECT_GT(transaction.waitTime.load(), 0u);
}

TEST_F(SchedulerCVTest, CanceledTransactionEndsTheWaitWithTheCanceledError) {
   SchedulerCVBase<SchedulerCVBlocking> condition(*scheduler);
   std::thread canceler([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      // Set without the mutex and without a notification. The predicate stays false, so only the
      // periodic check can end the wait.
      transaction.setCanceledState(1);
   });
   CurrentTransaction current(transaction);
   std::unique_lock lock(mutex);
   try {
      condition.wait(lock, [] { return false; }, ignoreStarvation);
      ADD_FAILURE() << "the wait returned";
   } catch (const RuntimeException& exception) {
      // 57014 is the SQLSTATE for a canceled query.
      EXPECT_EQ(exception.state, makeSqlstate("57014"));
   }
   // The caller gets the mutex back even when the wait ends with an exception, and the time spent
   // is still counted below.
   EXPECT_TRUE(lock.owns_lock());
   lock.unlock();
   canceler.join();
   EXPECT_GT(transaction.waitTime.load(), 0u);
}

TEST_F(SchedulerCVTest, MultiplexerThreadsNeverWait) {
   SchedulerCVBase<SchedulerCVBlocking> blocking(*scheduler);
   SchedulerCVBase<SchedulerCVRunMorselToCompletion> toCompletion(*scheduler);
   runOnThreadOfType(Type::Multiplexer, [&](scheduler::ThreadHandle&) {
      std::unique_lock lock(mutex);
      // The wait returns although the predicate is false. Code that may run on these threads has
      // to test its condition again and not take the return as success.
      blocking.wait(lock, [] { return false; }, ignoreStarvation);
      toCompletion.wait(lock, [] { return false; }, ignoreStarvation);
      EXPECT_TRUE(lock.owns_lock());
   });
}

TEST_F(SchedulerCVTest, TaskThreadsSuspendTheirTaskOnceAndTheNotificationResumesItOnce) {
   SchedulerCVBase<SchedulerCVRunMorselToCompletion> condition(*scheduler);
   std::shared_ptr<scheduler::Task> task = std::make_shared<test::CountingTask>(scheduler->getTaskSlotCount(), 0);
   // Finished, so that resuming it does not hand it to the task workers.
   task->finished = true;
   // Four threads wait in turn for the same task. Each wait returns with its predicate still
   // false, and only the first one suspends the task, so the count is 1 and not 4.
   for (int waiter = 0; waiter < 4; ++waiter) {
      runOnThreadOfType(Type::Task, [&](scheduler::ThreadHandle& handle) {
         // Tells the wait which task to suspend. It is a pointer to the shared pointer, which is
         // why the task is held as the base type above.
         handle.currentTask = &task;
         std::unique_lock lock(mutex);
         condition.wait(lock, [] { return false; }, ignoreStarvation);
         handle.currentTask = nullptr;
      });
   }
   EXPECT_EQ(task->suspendCount.load(), 1);
   {
      std::unique_lock lock(mutex);
      condition.notifyAll(lock);
      EXPECT_EQ(task->suspendCount.load(), 0);
      // The first notification has used up the entry. If it remained, this one would resume the
      // task again and take the count to -1.
      condition.notifyAll(lock);
   }
   EXPECT_EQ(task->suspendCount.load(), 0);
   // After the notification the condition keeps no reference, so the test holds the only one.
   EXPECT_EQ(task.use_count(), 1);
}

TEST_F(SchedulerCVTest, JobThreadWaitReportsStarvationWhileJobsStarve) {
   // One worker thread; a job blocked in the wait keeps two further jobs from running until
   // the scheduler replaces that thread.
   scheduler.reset();
   ScopedSettingText timeout("scheduler_starvation_timeout", "20ms");
   scheduler = Scheduler::create(1, 1, multiplexer);
   SchedulerCVBase<SchedulerCVRunMorselToCompletion> condition(*scheduler);
   std::atomic<int> starvations{0};
   std::atomic<int> laterJobs{0};
   std::atomic<bool> done{false};
   bool release = false;
   // This job occupies the only worker thread for as long as the wait lasts.
   test::schedule(*scheduler, [&] {
      std::unique_lock lock(mutex);
      condition.wait(lock, [&] { return release; }, [&] { starvations.fetch_add(1); });
      done = true;
   });
   for (int i = 0; i < 2; ++i) test::schedule(*scheduler, [&] { laterJobs.fetch_add(1); });
   // Both jobs finish while the first is still blocked, which takes a second thread, since the
   // release comes only further down.
   EXPECT_TRUE(waitUntil([&] { return laterJobs.load() == 2; }));
   EXPECT_GE(starvations.load(), 1);
   {
      std::unique_lock lock(mutex);
      release = true;
      condition.notifyAll(lock);
   }
   // The job uses locals of this test by reference, so the test must not return before the job is
   // through with them.
   EXPECT_TRUE(waitUntil([&] { return done.load(); }));
}

TEST_F(SchedulerCVTest, EmptyStarvationHandlerIsRefusedWhenStarvationIsReported) {
   scheduler.reset();
   ScopedSettingText timeout("scheduler_starvation_timeout", "20ms");
   scheduler = Scheduler::create(1, 1, multiplexer);
   SchedulerCVBase<SchedulerCVBlocking> condition(*scheduler);
   std::atomic<bool> refused{false};
   std::atomic<int> laterJobs{0};
   test::schedule(*scheduler, [&] {
      std::unique_lock lock(mutex);
      try {
         // The predicate never becomes true, so the exception is the only way out. An empty
         // std::function throws it when called, which happens not on entry but when starvation is
         // reported.
         condition.wait(lock, [] { return false; }, std::function<void()>());
      } catch (const std::bad_function_call&) {
         refused = true;
      }
   });
   // This job does the starving: it waits behind the blocked one, which causes the report. It also
   // shows that jobs still run after the exception.
   test::schedule(*scheduler, [&] { laterJobs.fetch_add(1); });
   EXPECT_TRUE(waitUntil([&] { return refused.load() && laterJobs.load() == 1; }));
}

}
}
