// Condition variables for code on scheduler threads: cancellable waits that keep the scheduler serviceable.
#pragma once

#include "infra/util/Setting.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace norda {

class Scheduler;

namespace scheduler {
class Task;
}

extern Setting<std::chrono::milliseconds> schedulerCancellationCheckPeriod; // scheduler_cancellation_check_period
extern Setting<bool> logSchedulerCondvar;                                    // log_scheduler_condvar

// Task and job threads wait in place; multiplexer threads never wait.
struct SchedulerCVBlocking {};
// A task thread does not wait: it suspends its task, so that its morsel runs to completion and
// the task rests until a notification resumes it. Job threads wait in place, multiplexer
// threads never wait.
struct SchedulerCVRunMorselToCompletion {};

// wait wakes up every scheduler_cancellation_check_period to throw the cancellation of the
// calling thread's transaction and to let the scheduler replace a job thread blocked while
// jobs starve; a task worker leaves the preemption count of its task while it waits. The time
// spent is added to the current transaction's wait time.
template <class Policy>
class SchedulerCVBase {
   public:
   explicit SchedulerCVBase(Scheduler& scheduler) : scheduler(scheduler) {}
   SchedulerCVBase(const SchedulerCVBase&) = delete;
   SchedulerCVBase& operator=(const SchedulerCVBase&) = delete;

   // lock is held on entry and on return. Returns when the predicate holds or as the policy
   // says; onStarvation is called for every check period in which the scheduler reports
   // starving jobs and must not be empty.
   void wait(std::unique_lock<std::mutex>& lock, const std::function<bool()>& predicate,
      const std::function<void()>& onStarvation);
   // lock holds the mutex of the waits. Resumes a task suspended by a waiter, then wakes
   // every waiter.
   void notifyAll(std::unique_lock<std::mutex>& lock);

   private:
   void waitLoop(std::unique_lock<std::mutex>& lock, const std::function<bool()>& predicate,
      const std::function<void()>& onStarvation);
   void resumeSuspendedTask();

   Scheduler& scheduler;
   std::condition_variable condition;
   // The task a waiter suspended (run-to-completion policy); guarded by the waits' mutex.
   std::shared_ptr<scheduler::Task> suspendedTask;
};

extern template class SchedulerCVBase<SchedulerCVBlocking>;
extern template class SchedulerCVBase<SchedulerCVRunMorselToCompletion>;

}
