// Tests of the two-pool scheduler: jobs under load, tasks, limits, starvation replacement and shutdown.
#include "infra/parallel/TwoPoolScheduler.hpp"

#include "ParallelTestSupport.hpp"

#include "infra/osdep/Thread.hpp"
#include "infra/parallel/Multiplexer.hpp"
#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace norda {
namespace {

using scheduler::ThreadInformation;
using test::CountingTask;
using test::ScopedSettingText;
using test::schedule;
using test::waitUntil;
using State = ThreadInformation::State;
using Type = ThreadInformation::Type;

// A gate that jobs wait at until the test opens it.
class Gate {
   public:
   // The flag is set under the mutex, so a waiter cannot miss the signal between checking the flag
   // and going to sleep. All waiters are woken because several jobs may stand at one gate.
   void open() {
      std::lock_guard guard(mutex);
      opened = true;
      condition.notify_all();
   }
   // Returns at once when the gate is already open, so it does not matter whether a job arrives
   // before or after open.
   void wait() {
      std::unique_lock guard(mutex);
      condition.wait(guard, [&] { return opened; });
   }

   private:
   std::mutex mutex;
   std::condition_variable condition;
   bool opened = false;
};

class TwoPoolSchedulerTest : public testing::Test {
   protected:
   // Must run before makeTask, which reads the slot count from the scheduler.
   void start(std::optional<unsigned> hard, std::optional<unsigned> soft) {
      scheduler = Scheduler::create(hard, soft, multiplexer);
   }

   // The task is built with as many slots as this scheduler hands out, so a task must not be
   // carried over to a scheduler with other limits.
   std::shared_ptr<CountingTask> makeTask(uint64_t steps, CountingTask::Step step = {}) {
      return std::make_shared<CountingTask>(scheduler->getTaskSlotCount(), steps, std::move(step));
   }

   // Declared first: its periodic preemption signal never fires, its threads are not started.
   Multiplexer multiplexer;
   // Members are destroyed in reverse order, so the scheduler goes before the multiplexer it was
   // created with.
   std::unique_ptr<Scheduler> scheduler;
};

TEST_F(TwoPoolSchedulerTest, ManyJobsFromManyThreadsRunExactlyOnce) {
   start(4, 2);
   constexpr int submitters = 8;
   constexpr int jobsEach = 2000;
   // One counter for each job, because the total alone would hide one lost job behind another that
   // ran twice. Submitter t counts its job i at t * 2000 + i, so no two of the 16000 jobs share a
   // counter.
   std::vector<std::atomic<int>> runs(submitters * jobsEach);
   std::atomic<int> total{0};
   std::vector<std::thread> threads;
   for (int t = 0; t < submitters; ++t)
      threads.emplace_back([&, t] {
         for (int i = 0; i < jobsEach; ++i)
            schedule(*scheduler, [&, index = t * jobsEach + i] {
               ++runs[index];
               // Raised after the job's own counter, so once the total is complete the counters
               // are too.
               ++total;
            });
      });
   for (auto& thread : threads) thread.join();
   ASSERT_TRUE(waitUntil([&] { return total.load() == submitters * jobsEach; }));
   EXPECT_TRUE(std::all_of(runs.begin(), runs.end(), [](const std::atomic<int>& n) { return n.load() == 1; }));
}

// Under load a statement's job must not wait behind jobs queued after it, whichever threads queue them: the
// network threads and the job threads each queue their own sessions' statements.
TEST_F(TwoPoolSchedulerTest, QueuedJobsRunInArrivalOrderAcrossQueueingThreads) {
   // With a single job thread the jobs run strictly one after another, and blocking that thread
   // lets the queue build up.
   start(1, 0);
   Gate gate;
   std::atomic<bool> blocking{false};
   std::mutex orderMutex;
   std::vector<int> order;
   // Declared after the locals that the jobs refer to, and so destroyed before them, also when an
   // ASSERT leaves the test early.
   test::ReleaseAndJoin joinAtEnd(*scheduler, [&] { gate.open(); });
   schedule(*scheduler, [&] {
      blocking = true;
      gate.wait();
   });
   // The only job thread must be held at the gate before anything else is queued, or early jobs
   // would run at once and prove nothing about the queue.
   ASSERT_TRUE(waitUntil([&] { return blocking.load(); }));

   // Turns of (queueing thread, jobs it queues in its turn): uneven, so that a thread with a long run of jobs
   // queued would be preferred over one with a single job by a queue that takes from the fullest producer.
   const std::vector<std::pair<int, int>> turns = {{0, 6}, {1, 1}, {2, 3}, {0, 1}, {3, 1}, {1, 5}, {2, 1}, {4, 2},
      {0, 2}, {3, 4}, {4, 1}};
   constexpr int queueingThreads = 5;
   std::mutex turnMutex;
   std::condition_variable turnChanged;
   // The position in `turns` and the next job number are both guarded by `turnMutex`, which makes
   // the arrival order across the threads definite.
   size_t turn = 0;
   int queued = 0;
   std::vector<std::thread> threads;
   for (int t = 0; t < queueingThreads; ++t)
      threads.emplace_back([&, t] {
         std::unique_lock lock(turnMutex);
         for (;;) {
            // Waiting releases the mutex, so the thread whose turn it is can go on. The end of the
            // list wakes every thread to leave, and the time limit keeps a lost turn from hanging
            // the test.
            bool mine = turnChanged.wait_for(lock, std::chrono::seconds(30),
               [&] { return turn == turns.size() || turns[turn].first == t; });
            if (!mine || turn == turns.size()) return;
            // The number is drawn on the queueing thread while it holds `turnMutex`, so numbers
            // follow arrival: thread 0 queues 0 to 5, thread 1 queues 6, thread 2 queues 7 to 9,
            // up to 26.
            for (int i = 0; i < turns[turn].second; ++i)
               schedule(*scheduler, [&, id = queued++] {
                  std::lock_guard guard(orderMutex);
                  order.push_back(id);
               });
            ++turn;
            turnChanged.notify_all();
         }
      });
   for (auto& thread : threads) thread.join();
   // A thread that ran into the time limit leaves without advancing the turn, so a full count
   // shows that all jobs were queued.
   ASSERT_EQ(turn, turns.size());

   gate.open();
   ASSERT_TRUE(waitUntil([&] {
      std::lock_guard guard(orderMutex);
      return order.size() == static_cast<size_t>(queued);
   }));
   std::vector<int> arrival(queued);
   for (int i = 0; i < queued; ++i) arrival[i] = i;
   // Still needed after the wait above unless the order is known to be final; it also orders this
   // read after the last job's write.
   std::lock_guard guard(orderMutex);
   EXPECT_EQ(order, arrival);
}

TEST_F(TwoPoolSchedulerTest, JobsScheduleFurtherJobs) {
   start(2, 1);
   std::atomic<int> leaves{0};
   // Each of the 100 outer jobs queues 10 more from a job thread. The inner ones touch only
   // `leaves`, not a local of the outer job, which may have ended before they run.
   for (int i = 0; i < 100; ++i)
      schedule(*scheduler, [&] {
         for (int j = 0; j < 10; ++j) schedule(*scheduler, [&] { ++leaves; });
      });
   EXPECT_TRUE(waitUntil([&] { return leaves.load() == 1000; }));
}

// Follows one job record through its states: free when allocated, pending once it has a worker,
// and free again when the next allocation returns the same record.
TEST_F(TwoPoolSchedulerTest, RunJobRunsOnTheCallingThreadAndRecyclesTheRecord) {
   start(2, 1);
   auto job = scheduler->allocateJob();
   EXPECT_EQ(job->state.load(), scheduler::Job::free);
   std::thread::id ranOn;
   job->emplaceWorker([&] { ranOn = std::this_thread::get_id(); });
   EXPECT_EQ(job->state.load(), scheduler::Job::pending);
   // The record's address is kept because the owning pointer is moved into runJob.
   scheduler::Job* record = job.get();
   scheduler->runJob(std::move(job));
   EXPECT_EQ(ranOn, std::this_thread::get_id());
   auto again = scheduler->allocateJob();
   EXPECT_EQ(again.get(), record);
   EXPECT_EQ(again->state.load(), scheduler::Job::free);
}

TEST_F(TwoPoolSchedulerTest, JobThatIsNotPendingIsDestroyedWithoutRunning) {
   start(2, 1);
   auto tracked = std::make_shared<int>(0);
   auto job = scheduler->allocateJob();
   bool ran = false;
   // The functor holds its own copy of `tracked`, so the use count falls back to 1 only when the
   // functor is destroyed.
   job->emplaceWorker([&ran, tracked] { ran = true; });
   // Takes the pending mark away while the functor is still in place. runJob must then skip the
   // call but still destroy the functor.
   job->state = scheduler::Job::free;
   scheduler->runJob(std::move(job));
   EXPECT_FALSE(ran);
   EXPECT_EQ(tracked.use_count(), 1);
}

// Covers a job that no scheduler ever sees: its destructor alone has to release the functor. The
// count of 2 is the local pointer plus the captured copy.
TEST(Job, DroppedBeforeItRanDestroysItsWorker) {
   auto tracked = std::make_shared<int>(0);
   auto job = std::make_unique<scheduler::Job>();
   job->emplaceWorker([tracked] {});
   EXPECT_EQ(tracked.use_count(), 2);
   job.reset();
   EXPECT_EQ(tracked.use_count(), 1);
}

TEST_F(TwoPoolSchedulerTest, ParallelTaskRunsEveryStepOnceWithinTheWorkerSlots) {
   start(4, 4);
   const unsigned slots = scheduler->getTaskSlotCount();
   // The soft limit of 4 gives four task workers, and the joining thread takes slot 0. Only the
   // workers' slots go on the stack, which is why it holds slots - 1 when all are back.
   EXPECT_EQ(slots, 5u);
   std::vector<std::atomic<int>> stepRuns(20000);
   std::atomic<int> badSlots{0};
   auto task = makeTask(stepRuns.size(), [&](unsigned slot, uint64_t step) {
      // Counted rather than asserted, as steps run on several threads and the verdict belongs to
      // the test's own thread.
      if (slot >= slots) ++badSlots;
      ++stepRuns[step];
   });
   // Joining hands the task back once the caller holds the only reference.
   auto joined = scheduler->joinTask(scheduler->addTask(std::move(task)));
   EXPECT_EQ(joined.use_count(), 1);
   auto* counted = static_cast<CountingTask*>(joined.get());
   EXPECT_TRUE(counted->finished.load());
   EXPECT_EQ(counted->done.load(), stepRuns.size());
   EXPECT_EQ(badSlots.load(), 0);
   EXPECT_TRUE(std::all_of(stepRuns.begin(), stepRuns.end(), [](const std::atomic<int>& n) { return n.load() == 1; }));
   // Every slot went back onto the stack.
   EXPECT_EQ(counted->slotStack->size(), slots - 1);
   EXPECT_EQ(counted->activeWorkers.load(), 0);
}

// A new task wakes one sleeping worker and each worker that finds it wakes more: every sleeper must still join.
// Each thread's first step waits until all of them are in, so a wake-up that is not passed on leaves threads out.
TEST_F(TwoPoolSchedulerTest, EverySleepingTaskWorkerJoinsANewTask) {
   struct Limits {
      unsigned hard, soft;
   };
   // The pairs vary the number of sleepers from 1 to 8, since a wake-up chain that breaks late
   // shows only with many of them.
   for (Limits limits : {Limits{2, 1}, Limits{4, 2}, Limits{6, 5}, Limits{9, 8}}) {
      SCOPED_TRACE(testing::Message() << "hard " << limits.hard << ", soft " << limits.soft);
      // The scheduler before gives up the calling thread's handle when it goes, so it goes first.
      scheduler.reset();
      start(limits.hard, limits.soft);
      // The task workers plus this thread, which works on the task while it joins.
      const size_t threads = limits.soft + 1;
      // All task workers must be asleep first. One that is still awake could find the task by
      // itself and hide a missing wake-up.
      EXPECT_TRUE(waitUntil([&] {
         auto all = scheduler->enumerateThreads();
         return static_cast<size_t>(std::count_if(all.begin(), all.end(), [](const ThreadInformation& thread) {
            return thread.type == Type::Task && thread.state == State::Idle;
         })) == limits.soft;
      }));
      std::mutex mutex;
      std::condition_variable allIn;
      std::vector<std::thread::id> seen;
      // One deadline for all steps: if a thread stays out, the others give up together and the
      // count below fails instead of the test hanging.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      // More steps than threads, so that each thread can get one: with a soft limit of 5 there are
      // 6 threads and 24 steps.
      auto task = makeTask(4 * threads, [&](unsigned, uint64_t) {
         std::unique_lock guard(mutex);
         if (std::find(seen.begin(), seen.end(), std::this_thread::get_id()) == seen.end()) seen.push_back(std::this_thread::get_id());
         // Each arrival wakes the waiting steps to check again; the last one makes the condition
         // true. Waiting releases the mutex, so the others can enter.
         allIn.notify_all();
         allIn.wait_until(guard, deadline, [&] { return seen.size() == threads; });
      });
      scheduler->executeTaskSet(std::move(task), false);
      // Needs no lock: the task has been joined, so no step can still be adding to `seen`.
      EXPECT_EQ(seen.size(), threads);
   }
}

TEST_F(TwoPoolSchedulerTest, JoiningWaitsForAWorkerStillInItsLastStep) {
   // The joiner runs out of steps while a worker is still in one for far longer than the back-off's spins: the
   // join returns only once that worker has left the task.
   start(2, 2);
   // `joinerWaited` starts true and is cleared only when the joiner saw no worker start within the
   // time of waitUntil.
   std::atomic<bool> workerStarted{false}, workerDone{false}, joinerWaited{true};
   auto task = makeTask(2, [&](unsigned slot, uint64_t) {
      // Slot 0 is the joining thread. It stays in its step until a worker has entered the other
      // one, so it cannot take both steps itself.
      if (slot == 0) {
         if (!waitUntil([&] { return workerStarted.load(); })) joinerWaited = false;
         return;
      }
      workerStarted = true;
      // Keeps the worker inside its step after the joiner has left its own, so a join that
      // returned too early would find `workerDone` still false.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      workerDone = true;
   });
   auto joined = scheduler->joinTask(scheduler->addTask(std::move(task)));
   EXPECT_TRUE(joinerWaited.load());
   EXPECT_TRUE(workerDone.load());
   EXPECT_EQ(joined.use_count(), 1);
   EXPECT_EQ(joined->activeWorkers.load(), 0);
   EXPECT_EQ(static_cast<CountingTask*>(joined.get())->done.load(), 2u);
}

TEST_F(TwoPoolSchedulerTest, JoiningWaitsForASuspendedHolderToResume) {
   // A step hands the reference that suspending gives to a thread outside the scheduler, which resumes only after
   // the task finished: that release, not a worker's, is the one the join waits for.
   start(2, 2);
   // Carries the suspended task's reference from the step to the holder thread. `handedOver` is
   // raised after it is assigned, so the holder does not read it too early.
   std::shared_ptr<scheduler::Task> held;
   std::atomic<bool> handedOver{false}, resumed{false};
   auto task = makeTask(8, [&](unsigned, uint64_t step) {
      if (step != 0) return;
      held = scheduler->suspendCurrentTask();
      handedOver = true;
   });
   // The owning pointer is moved into the scheduler below, so the checks and the holder use this
   // plain one. The suspended reference and later `joined` keep the task alive behind it.
   CountingTask* self = task.get();
   std::jthread holder([&] {
      if (!waitUntil([&] { return handedOver.load(); })) return;
      waitUntil([&] { return self->finished.load(); });
      // Set before resuming, because the join may return as soon as the reference is given up.
      resumed = true;
      scheduler->resumeTask(std::move(held));
   });
   auto joined = scheduler->joinTask(scheduler->addTask(std::move(task)));
   // Read before the holder is joined; afterwards the flag would be true even if the scheduler's
   // join had returned too early.
   const bool resumedBeforeTheJoinReturned = resumed.load();
   holder.join();
   EXPECT_TRUE(resumedBeforeTheJoinReturned);
   EXPECT_EQ(joined.use_count(), 1);
   EXPECT_EQ(self->suspendCount.load(), 0);
   EXPECT_EQ(self->done.load(), 8u);
}

TEST_F(TwoPoolSchedulerTest, TasksAndJobsShareTheThreads) {
   start(4, 3);
   std::atomic<int> jobs{0};
   std::atomic<bool> stop{false};
   // Keeps a steady trickle of jobs coming while 20 tasks run one after another, so both kinds of
   // work compete for the threads.
   std::thread submitter([&] {
      while (!stop.load()) {
         schedule(*scheduler, [&] { ++jobs; });
         std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
   });
   for (int round = 0; round < 20; ++round) {
      std::atomic<int> steps{0};
      auto task = makeTask(500, [&](unsigned, uint64_t) {
         std::this_thread::sleep_for(std::chrono::microseconds(20));
         ++steps;
      });
      scheduler->executeTaskSet(std::move(task), false);
      // Compared without waiting, since executeTaskSet returns only when all steps are done.
      EXPECT_EQ(steps.load(), 500);
   }
   stop = true;
   submitter.join();
   EXPECT_TRUE(waitUntil([&] { return jobs.load() > 0; }));
}

TEST_F(TwoPoolSchedulerTest, WithSoftLimitZeroOnlyTheJoiningThreadWorks) {
   start(2, 0);
   std::atomic<int> steps{0};
   std::atomic<int> elsewhere{0};
   const auto self = std::this_thread::get_id();
   auto task = makeTask(2000, [&](unsigned slot, uint64_t) {
      // The joining thread works in slot 0, so another thread or another slot means that a worker
      // took part despite the soft limit of 0.
      if (std::this_thread::get_id() != self || slot != 0) ++elsewhere;
      ++steps;
   });
   scheduler->executeTaskSet(std::move(task), false);
   EXPECT_EQ(steps.load(), 2000);
   EXPECT_EQ(elsewhere.load(), 0);
}

TEST_F(TwoPoolSchedulerTest, TaskErrorsAreRethrownToTheJoiningThread) {
   start(4, 4);
   // The throwing step may run on a worker or on the joining thread; either way the error must
   // reach the joiner with its state and message intact.
   auto failing = makeTask(1000, [](unsigned, uint64_t step) {
      if (step == 500) throw RuntimeException(makeSqlstate("22012"), LocalizedString::fromText("division by zero"));
   });
   try {
      scheduler->executeTaskSet(std::move(failing), false);
      FAIL() << "no error";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "22012");
      EXPECT_STREQ(error.message.original(), "division by zero");
   }
   // An exception that is not a RuntimeException keeps its own type on the way to the joiner.
   auto foreign = makeTask(10, [](unsigned, uint64_t) { throw std::runtime_error("foreign"); });
   EXPECT_THROW(scheduler->executeTaskSet(std::move(foreign), false), std::runtime_error);
}

TEST_F(TwoPoolSchedulerTest, CanceledTaskRaisesTheCanceledError) {
   start(2, 2);
   // Filled in after the task is created, which is early enough: no step runs before
   // executeTaskSet gets the task.
   CountingTask* self = nullptr;
   auto task = makeTask(100000, [&](unsigned, uint64_t step) {
      // Cancelling from inside a step ends a task that has far more steps left. The joiner gets
      // SQLSTATE 57014, query canceled, although no step threw anything.
      if (step == 10) self->cancel();
   });
   self = task.get();
   try {
      scheduler->executeTaskSet(std::move(task), false);
      FAIL() << "no error";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "57014");
   }
}

// Four task workers are available, yet the second argument of executeTaskSet keeps all steps on
// the caller in slot 0.
TEST_F(TwoPoolSchedulerTest, ForceSerialRunsEveryStepOnTheCallingThread) {
   start(4, 4);
   std::atomic<int> steps{0};
   std::atomic<int> elsewhere{0};
   const auto self = std::this_thread::get_id();
   auto task = makeTask(300, [&](unsigned slot, uint64_t) {
      if (std::this_thread::get_id() != self || slot != 0) ++elsewhere;
      ++steps;
   });
   scheduler->executeTaskSet(std::move(task), true);
   EXPECT_EQ(steps.load(), 300);
   EXPECT_EQ(elsewhere.load(), 0);

   std::atomic<int> canceledSteps{0};
   auto canceled = makeTask(300, [&](unsigned, uint64_t) { ++canceledSteps; });
   // Cancelled before it starts: the serial path has to notice that before its first step and
   // still raise the error.
   canceled->cancel();
   try {
      scheduler->executeTaskSet(std::move(canceled), true);
      FAIL() << "no error";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "57014");
   }
   EXPECT_EQ(canceledSteps.load(), 0);
}

TEST_F(TwoPoolSchedulerTest, SuspendingInsideATaskGivesThatTask) {
   start(2, 2);
   // Outside a task there is nothing to suspend, and the result is null.
   EXPECT_EQ(scheduler->suspendCurrentTask(), nullptr);
   std::atomic<int> mismatches{0};
   CountingTask* self = nullptr;
   auto task = makeTask(50, [&](unsigned, uint64_t) {
      auto suspended = scheduler->suspendCurrentTask();
      // Only a lower bound can be checked here, since other threads may have the task suspended at
      // the same moment. Once all are done the count must be back at 0.
      if (suspended.get() != self || self->suspendCount.load() < 1) ++mismatches;
      scheduler->resumeTask(std::move(suspended));
   });
   self = task.get();
   auto joined = scheduler->joinTask(scheduler->addTask(std::move(task)));
   EXPECT_EQ(self->done.load(), 50u);
   EXPECT_EQ(mismatches.load(), 0);
   EXPECT_EQ(self->suspendCount.load(), 0);
}

TEST_F(TwoPoolSchedulerTest, CurrentTaskSlotIsZeroWithoutAHandle) {
   start(2, 2);
   // Starts at a value other than the expected 0, so the test fails if the thread never writes it.
   unsigned slot = 1;
   std::thread([&] { slot = Scheduler::currentTaskSlot(); }).join();
   EXPECT_EQ(slot, 0u);
   // The constructing thread has a job handle of its own.
   EXPECT_EQ(Scheduler::currentThreadType(), Type::Job);
   // With a hard limit of 2 the constructing thread has handle slot 2, yet its task slot is 0: the
   // two numberings are separate.
   EXPECT_EQ(Scheduler::currentThreadInformation().slot, 2u);
   EXPECT_EQ(Scheduler::currentTaskSlot(), 0u);
   EXPECT_EQ(Scheduler::currentTask(), nullptr);
}

// The limit starts at the soft limit of 3. Passing nullopt returns to that value, not to the last
// one set.
TEST_F(TwoPoolSchedulerTest, TaskThreadLimitCanBeLoweredAndRestored) {
   start(4, 3);
   EXPECT_EQ(scheduler->getTaskThreadLimit(), 3u);
   scheduler->setTaskThreadLimit(1);
   EXPECT_EQ(scheduler->getTaskThreadLimit(), 1u);
   std::atomic<int> steps{0};
   scheduler->executeTaskSet(makeTask(1000, [&](unsigned, uint64_t) { ++steps; }), false);
   EXPECT_EQ(steps.load(), 1000);
   scheduler->setTaskThreadLimit(std::nullopt);
   EXPECT_EQ(scheduler->getTaskThreadLimit(), 3u);
}

TEST_F(TwoPoolSchedulerTest, LoadCountsBusyJobThreadsAndOptionallyQueuedJobs) {
   start(2, 2);
   Gate gate;
   std::atomic<int> running{0};
   test::ReleaseAndJoin joinAtEnd(*scheduler, [&] { gate.open(); });
   // Two blocked jobs occupy both job threads, so the three queued below stay in the queue while
   // the load is read.
   for (int i = 0; i < 2; ++i)
      schedule(*scheduler, [&] {
         ++running;
         gate.wait();
      });
   ASSERT_TRUE(waitUntil([&] { return running.load() == 2; }));
   for (int i = 0; i < 3; ++i) schedule(*scheduler, [] {});
   EXPECT_DOUBLE_EQ(scheduler->getLoad(), 2.0);
   {
      // With the setting on, the queue counts as well: 2 busy threads and 3 waiting jobs give 5.
      // The first reading above was taken without it and gives 2.
      test::ScopedSetting<bool> includeQueue(schedulerLoadIncludeQueueLength, true);
      EXPECT_DOUBLE_EQ(scheduler->getLoad(), 5.0);
   }
   gate.open();
   // Polled, because the threads need a moment to finish the blocked and the queued jobs after the
   // gate opens.
   EXPECT_TRUE(waitUntil([&] { return scheduler->getLoad() == 0.0; }));
}

TEST_F(TwoPoolSchedulerTest, LoadSeenFromAThreadOfAnotherPoolCountsEveryBusyWorker) {
   start(2, 2);
   Gate gate;
   std::atomic<int> running{0};
   test::ReleaseAndJoin joinAtEnd(*scheduler, [&] { gate.open(); });
   for (int i = 0; i < 2; ++i)
      schedule(*scheduler, [&] {
         ++running;
         gate.wait();
      });
   ASSERT_TRUE(waitUntil([&] { return running.load() == 2; }));
   // No load is negative, so this value would show that the thread never got an answer.
   double seen = -1;
   // A multiplexer thread's handle belongs to the multiplexer's pool and has slot 0, as the first job worker has.
   std::thread([&] {
      scheduler::ThreadHandle foreign(Type::Multiplexer, 0);
      // Makes the foreign handle the thread's current one while getLoad runs. If its slot 0 were
      // mistaken for the first job worker's and left out, the load would be 1 instead of 2.
      scheduler::CurrentThreadHandleGuard current(foreign);
      seen = scheduler->getLoad();
   }).join();
   EXPECT_DOUBLE_EQ(seen, 2.0);
}

TEST_F(TwoPoolSchedulerTest, LoadIsOneWithASoftLimitOfOne) {
   start(2, 1);
   // Nothing is running here, yet with a soft limit of 1 the load reads 1 rather than 0.
   EXPECT_DOUBLE_EQ(scheduler->getLoad(), 1.0);
}

TEST_F(TwoPoolSchedulerTest, StarvedJobsGetAReplacementThread) {
   test::LogCapture capture;
   // Both the log capture and the timeout are in place before the scheduler starts, so its threads
   // see the setting from the beginning.
   ScopedSettingText timeout("scheduler_starvation_timeout", "50ms");
   start(1, 0);
   // Holds the first job back until the second is queued behind it; without a waiting job there
   // would be no starvation to find.
   Gate queued;
   std::atomic<bool> detected{false};
   std::atomic<bool> queuedJobRan{false};
   std::atomic<bool> blockerDone{false};
   schedule(*scheduler, [&] {
      queued.wait();
      // Jobs wait behind this one and nothing progresses: the check fires once the timeout passed.
      detected = waitUntil([&] { return scheduler->checkStarvationAndSpawnWorker(); });
      // The replacement runs the queued job while this one still blocks.
      waitUntil([&] { return queuedJobRan.load(); });
      // Raised last, so the test goes on only after both waits in this job have ended.
      blockerDone = true;
   });
   schedule(*scheduler, [&] { queuedJobRan = true; });
   queued.open();
   ASSERT_TRUE(waitUntil([&] { return blockerDone.load(); }));
   EXPECT_TRUE(detected.load());
   EXPECT_TRUE(queuedJobRan.load());
   // The old thread retires after its job; the pool holds it and its replacement.
   ASSERT_TRUE(waitUntil([&] {
      auto threads = scheduler->enumerateThreads();
      return threads.size() == 2 && threads[0].state == State::Inactive && threads[1].state == State::Idle;
   }));
   // The replacement serves further jobs.
   std::atomic<bool> later{false};
   schedule(*scheduler, [&] { later = true; });
   EXPECT_TRUE(waitUntil([&] { return later.load(); }));

   // Polled, as the log record may appear later than the state change seen above. The other
   // records are read after it.
   EXPECT_TRUE(waitUntil([&] { return capture.records("scheduler-thread-deactivated").size() == 1; }));
   EXPECT_EQ(capture.records("scheduler-starvation").size(), 1u);
   auto marked = capture.only("scheduler-thread-on-last-job");
   // The payload of the record lies under "v". Slot 0 is the blocked job's thread, the only one
   // the pool started with.
   EXPECT_EQ(marked->tryFindChild("v")->tryFindChild("type")->readString(), "job");
   EXPECT_EQ(marked->tryFindChild("v")->tryFindChild("slot")->readInt(), 0);
   EXPECT_EQ(capture.only("scheduler-thread-finished-last-job")->tryFindChild("v")->tryFindChild("slot")->readInt(), 0);
}

TEST_F(TwoPoolSchedulerTest, StarvationWithoutTimeoutIsReportedButStartsNoThread) {
   ScopedSettingText timeout("scheduler_starvation_timeout", "0ms");
   start(1, 0);
   Gate queued;
   // Three outcomes are told apart: -1 for no answer yet, 0 for no starvation and 1 for
   // starvation.
   std::atomic<int> answer{-1};
   std::atomic<bool> ran{false};
   schedule(*scheduler, [&] {
      queued.wait();
      answer = scheduler->checkStarvationAndSpawnWorker() ? 1 : 0;
   });
   schedule(*scheduler, [&] { ran = true; });
   queued.open();
   ASSERT_TRUE(waitUntil([&] { return ran.load(); }));
   EXPECT_EQ(answer.load(), 1);
   auto threads = scheduler->enumerateThreads();
   // A timeout of 0 makes the check answer true at once but adds no replacement: the pool still
   // has one thread, and it has not been retired. The second job simply ran on it after the first.
   ASSERT_EQ(threads.size(), 1u);
   EXPECT_NE(threads[0].state, State::Inactive);
}

TEST_F(TwoPoolSchedulerTest, NoStarvationOutsideABusyJobThread) {
   ScopedSettingText timeout("scheduler_starvation_timeout", "0ms");
   start(1, 0);
   // The constructing thread is idle.
   EXPECT_FALSE(scheduler->checkStarvationAndSpawnWorker());
   // Starts true, so the thread without a scheduler handle really has to report false.
   bool fromStranger = true;
   std::thread([&] { fromStranger = scheduler->checkStarvationAndSpawnWorker(); }).join();
   EXPECT_FALSE(fromStranger);
}

TEST_F(TwoPoolSchedulerTest, JobsQueuedAtShutdownNeverRun) {
   start(1, 0);
   Gate queued;
   // Each queued job holds a copy, so a count of 1 after the shutdown proves that all ten functors
   // are gone although none ran.
   auto tracked = std::make_shared<int>(0);
   std::atomic<int> ran{0};
   std::atomic<bool> blocking{false};
   schedule(*scheduler, [&] {
      queued.wait();
      // The interrupt of the shutdown tells this job that the flag is set.
      auto* handle = scheduler::currentThreadHandle();
      // Cleared before `blocking` is raised. The test starts the shutdown only after seeing that
      // flag, so the shutdown's interrupt cannot be wiped out here.
      handle->interrupt = 0;
      blocking = true;
      waitUntil([&] { return handle->interrupt.load() != 0; });
   });
   for (int i = 0; i < 10; ++i)
      schedule(*scheduler, [&ran, tracked] { ++ran; });
   queued.open();
   ASSERT_TRUE(waitUntil([&] { return blocking.load(); }));
   // The running job sees the interrupt and returns. Its thread must then stop instead of taking
   // the next queued job.
   scheduler->joinWorkerThreads();
   EXPECT_EQ(ran.load(), 0);
   // Their functors were destroyed nonetheless.
   EXPECT_EQ(tracked.use_count(), 1);
   EXPECT_TRUE(scheduler->enumerateThreads().empty());
   // A second call does nothing; destruction after it neither.
   scheduler->joinWorkerThreads();
   scheduler.reset();
}

TEST_F(TwoPoolSchedulerTest, ShutdownEndsRunningTasks) {
   start(3, 2);
   std::atomic<bool> started{false};
   // With this many steps the task cannot finish by itself in the time of a test, so only the
   // shutdown can end it.
   auto task = makeTask(~uint64_t{0}, [&](unsigned, uint64_t) {
      started = true;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
   });
   // Passes a copy and joins nothing: the test keeps its own reference to look at the task after
   // the threads are gone.
   scheduler->addTask(task);
   ASSERT_TRUE(waitUntil([&] { return started.load(); }));
   scheduler->joinWorkerThreads();
   EXPECT_TRUE(task->finished.load());
   EXPECT_EQ(task->activeWorkers.load(), 0);
}

struct ConfigurationCase {
   const char* name;
   unsigned hard;
   unsigned soft;
   const char* message;
};

// Makes GoogleTest print the case's name instead of the bytes of the struct.
void PrintTo(const ConfigurationCase& c, std::ostream* out) { *out << c.name; }

class SchedulerConfiguration : public testing::TestWithParam<ConfigurationCase> {};

TEST_P(SchedulerConfiguration, IsRefusedBeforeAnyThreadStarts) {
   const ConfigurationCase& c = GetParam();
   Multiplexer multiplexer;
   try {
      // The result is dropped because creation is expected to throw; reaching the next line is the
      // failure.
      Scheduler::create(c.hard, c.soft, multiplexer);
      FAIL() << "accepted";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "22023");
      EXPECT_STREQ(error.message.original(), c.message);
   }
   // A successful creation gives the constructing thread a job handle, so a refused one must leave
   // it without any.
   EXPECT_EQ(scheduler::currentThreadHandle(), nullptr);
}

// The last argument names the test instances after the cases. GoogleTest requires these names to
// be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(TwoPoolScheduler, SchedulerConfiguration,
   testing::Values(
      ConfigurationCase{"HardLimitZero", 0, 0,
         "Invalid scheduler configuration: The hard concurrency limit must be greater than zero."},
      ConfigurationCase{"SoftAboveHard", 4, 8,
         "Invalid scheduler configuration: The soft concurrency limit of 8 exceeds the hard concurrency limit of 4."}),
   [](const testing::TestParamInfo<ConfigurationCase>& info) { return std::string(info.param.name); });

// A null setting text means that the case leaves this setting alone, so the default rule decides.
struct LimitCase {
   const char* name;
   const char* cores;
   const char* hardSetting;
   const char* softSetting;
   unsigned hard;
   unsigned soft;
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class ThreadLimits : public testing::TestWithParam<LimitCase> {};

TEST_P(ThreadLimits, FollowTheSettingsAndTheUsableCores) {
   const LimitCase& c = GetParam();
   ScopedSettingText cores("override_usable_core_count", c.cores);
   // Optional, so that only the settings a case names are overridden, and for the whole rest of
   // the test.
   std::optional<ScopedSettingText> hard;
   std::optional<ScopedSettingText> soft;
   if (c.hardSetting) hard.emplace("hard_concurrent_query_thread_limit", c.hardSetting);
   if (c.softSetting) soft.emplace("soft_concurrent_query_thread_limit", c.softSetting);
   // The hard limit is worked out first because the soft limit depends on it: an explicit hard
   // limit of 2 on 16 cores also brings the default soft limit down to 2.
   unsigned hardLimit = getHardThreadLimit(std::nullopt);
   EXPECT_EQ(hardLimit, c.hard);
   EXPECT_EQ(getSoftThreadLimit(std::nullopt, hardLimit), c.soft);
}

// Two cores give a default hard limit of 4 but a soft limit of 2, while sixteen give 16 for both.
// Percentages refer to the usable cores: 150% of 8 is 12 and 50% is 4.
INSTANTIATE_TEST_SUITE_P(TwoPoolScheduler, ThreadLimits,
   testing::Values(LimitCase{"DefaultsOnTwoCores", "2", nullptr, nullptr, 4, 2},
      LimitCase{"DefaultsOnSixteenCores", "16", nullptr, nullptr, 16, 16},
      LimitCase{"ExplicitHardIsNotRaised", "16", "2", nullptr, 2, 2},
      LimitCase{"ExplicitSoftIsNotLowered", "2", nullptr, "8", 4, 8},
      LimitCase{"Percentages", "8", "150%", "50%", 12, 4}),
   [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// The argument 3 beats the setting of 7. The soft limit of 9 is returned even though it exceeds
// the hard limit of 3; refusing such a pair is left to Scheduler::create.
TEST(TwoPoolScheduler, ExplicitArgumentsWinOverTheSettings) {
   ScopedSettingText hard("hard_concurrent_query_thread_limit", "7");
   EXPECT_EQ(getHardThreadLimit(3), 3u);
   EXPECT_EQ(getSoftThreadLimit(9, 3), 9u);
}

}
}
