// The waits of the scheduler-aware condition variables under their two policies.
#include "infra/parallel/SchedulerCV.hpp"

#include "infra/osdep/ThreadPool.hpp"
#include "infra/osdep/Timestamp.hpp"
#include "infra/parallel/PreemptionManager.hpp"
#include "infra/parallel/SchedulerBase.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"

#include <type_traits>

namespace norda {

// Both policies share one wait loop and differ in which threads enter it. When the predicate does
// not hold yet, wait looks at the kind of the calling thread and blocks, suspends the thread's
// task and returns, or returns without waiting, so callers must test their condition again. The
// loop sleeps in periods and between them checks for cancellation and starving jobs. A suspended
// task stays in suspendedTask, under the caller's mutex, until notifyAll or a job thread leaving
// its wait resumes it.
Setting<std::chrono::milliseconds> schedulerCancellationCheckPeriod(SettingOptions(0),
   "scheduler_cancellation_check_period", "How often to check if a hanging job canceled in the scheduler",
   std::chrono::milliseconds(100));
Setting<bool> logSchedulerCondvar(SettingOptions::Public | SettingOptions::Mutable, "log_scheduler_condvar",
   "Log scheduler-aware condition variable actions", false);

namespace {

using Type = scheduler::ThreadInformation::Type;

// A thread outside the scheduler's pools blocks like a job thread.
Type currentType() {
   auto* handle = scheduler::currentThreadHandle();
   return handle ? handle->type.load(std::memory_order_acquire) : Type::Job;
}

void logCondvar(logging::Level level, const char* key) {
   if (logSchedulerCondvar.get()) logging::Log log(level, key);
}

// Adds the time since its creation to the transaction's wait time, also when an error leaves.
class WaitTimeRecord {
   public:
   explicit WaitTimeRecord(TransactionBase* transaction) : transaction(transaction), start(Timestamp::now()) {}
   ~WaitTimeRecord() {
      if (!transaction) return;
      auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Timestamp::now() - start);
      transaction->waitTime.fetch_add(static_cast<uint64_t>(elapsed.count()), std::memory_order_relaxed);
   }
   WaitTimeRecord(const WaitTimeRecord&) = delete;
   WaitTimeRecord& operator=(const WaitTimeRecord&) = delete;

   private:
   TransactionBase* transaction;
   Timestamp start;
};

// Withdraws a task worker from its task's preemption count for the guard's lifetime.
class PreemptionWithdrawal {
   public:
   explicit PreemptionWithdrawal(Scheduler& scheduler)
      : manager(scheduler.getPreemptionManager()),
        task(scheduler::currentThreadHandle() ? Scheduler::currentTask() : nullptr) {
      if (task) manager.unregisterTask(*task);
   }
   // Also runs when the wait ends by an exception, so that every unregistration is matched by one
   // registration.
   ~PreemptionWithdrawal() {
      if (task) manager.registerTask(*task);
   }
   PreemptionWithdrawal(const PreemptionWithdrawal&) = delete;
   PreemptionWithdrawal& operator=(const PreemptionWithdrawal&) = delete;

   private:
   scheduler::PreemptionManager& manager;
   scheduler::Task* task;
};

}

// The lock is held while the predicate and onStarvation run, so onStarvation must not lock the
// same mutex. With a period of 100 ms, a wait whose condition is met and notified after 250 ms
// makes its checks at about 100 and 200 ms and then returns.
template <class Policy>
void SchedulerCVBase<Policy>::waitLoop(std::unique_lock<std::mutex>& lock, const std::function<bool()>& predicate,
   const std::function<void()>& onStarvation) {
   PreemptionWithdrawal withdrawal(scheduler);
   // Read once, so a changed setting takes effect with the next wait.
   auto period = schedulerCancellationCheckPeriod.get();
   for (;;) {
      // False means that the whole period passed and the predicate still fails; a spurious wakeup
      // continues towards the same point in time.
      if (condition.wait_until(lock, std::chrono::steady_clock::now() + period, predicate)) return;
      TransactionBase* transaction = TransactionBase::getCurrentTransaction();
      if (transaction && transaction->isCanceled()) {
         logCondvar(logging::Level::error, "scheduler-condvar-cancellation");
         RuntimeException::throwCanceled();
      }
      if (scheduler.checkStarvationAndSpawnWorker()) {
         logCondvar(logging::Level::warning, "scheduler-condvar-starvation");
         onStarvation();
      }
   }
}

template <class Policy>
void SchedulerCVBase<Policy>::resumeSuspendedTask() {
   if (suspendedTask) scheduler.resumeTask(std::move(suspendedTask));
   // Taking an rvalue reference does not by itself empty the pointer; the reset does, so that one
   // suspension is not ended twice.
   suspendedTask.reset();
}

template <class Policy>
void SchedulerCVBase<Policy>::wait(std::unique_lock<std::mutex>& lock, const std::function<bool()>& predicate,
   const std::function<void()>& onStarvation) {
   if (predicate()) return;
   TransactionBase* transaction = TransactionBase::getCurrentTransaction();
   Type type = currentType();
   // Created after the first predicate test, so that a call that need not wait adds no time.
   WaitTimeRecord record(transaction);
   if constexpr (std::is_same_v<Policy, SchedulerCVBlocking>) {
      if (type != Type::Multiplexer) waitLoop(lock, predicate, onStarvation);
   } else {
      if (type == Type::Task) {
         // Only one suspension is kept: overwriting the pointer would lose a raised suspend count
         // that must be lowered again.
         if (!suspendedTask) suspendedTask = scheduler.suspendCurrentTask();
      } else if (type == Type::Job) {
         logCondvar(logging::Level::trace, "scheduler-condvar-on-job-worker-wait");
         if (!suspendedTask) suspendedTask = scheduler.suspendCurrentTask();
         try {
            waitLoop(lock, predicate, onStarvation);
         } catch (...) {
            // After an error this thread no longer waits for a notification, so it ends the
            // suspension itself; if notifyAll already did, the pointer is empty and nothing
            // happens.
            resumeSuspendedTask();
            throw;
         }
         resumeSuspendedTask();
      }
   }
}

template <class Policy>
void SchedulerCVBase<Policy>::notifyAll(std::unique_lock<std::mutex>&) {
   if constexpr (std::is_same_v<Policy, SchedulerCVRunMorselToCompletion>) resumeSuspendedTask();
   condition.notify_all();
}

// The member bodies are visible only here, so a further policy needs its own instantiation.
template class SchedulerCVBase<SchedulerCVBlocking>;
template class SchedulerCVBase<SchedulerCVRunMorselToCompletion>;

}
