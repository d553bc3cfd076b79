// Preemption epochs, the per-step yield decision and the report of tasks that do not yield.
#include "infra/parallel/PreemptionManager.hpp"

#include "infra/parallel/Multiplexer.hpp"
#include "infra/parallel/SchedulerBase.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace norda {

using std::chrono::milliseconds;

Setting<milliseconds> schedulerTaskPreemptionFrequency(SettingOptions::Public, "scheduler_task_preemption_frequency",
   "Frequency with which the scheduler checks if long-running tasks should be preempted. (0 to disable)",
   milliseconds(1000));
Setting<milliseconds> schedulerTaskPreemptionCancellationThreshold50(SettingOptions::Public | SettingOptions::Mutable,
   "scheduler_task_preemption_cancellation_threshold50",
   "Threshold after which non-preemtable tasks are cancelled if they block more than 50% of the task workers",
   milliseconds(300000));
Setting<milliseconds> schedulerTaskPreemptionCancellationThreshold25(SettingOptions::Public | SettingOptions::Mutable,
   "scheduler_task_preemption_cancellation_threshold25",
   "Threshold after which non-preemtable tasks are cancelled if they block more than 25% of the task workers",
   milliseconds(1800000));
Setting<milliseconds> schedulerTaskPreemptionCancellationThreshold(SettingOptions::Public | SettingOptions::Mutable,
   "scheduler_task_preemption_cancellation_threshold",
   "Threshold after which non-preemtable tasks are cancelled if they block less than 25% of the task workers",
   milliseconds(7200000));
Setting<bool> enableSchedulerTaskPreemptionCancellation(SettingOptions::Public | SettingOptions::Mutable,
   "enable_scheduler_task_preemption_cancellation",
   "Enables cancellation if a task did not react to preemption requests for longer than the "
   "scheduler_task_preemption_cancellation_threshold",
   false);

}

namespace norda::scheduler {

namespace {

void logPreemption(const char* action, const Task& task, uint64_t count) {
   logging::Log log(logging::Level::info, "scheduler-task-preemption");
   if (!log.active) return;
   log.writer().objectEntry("action");
   log.writer().stringValue(action);
   log.writer().objectEntry("name");
   log.writer().stringValue(task.name ? task.name : "");
   log.writer().objectEntry("preemption-count");
   log.writer().uintValue(count);
}

}

PreemptionManager::PreemptionManager(uint64_t workerCount) : workerCount(workerCount) {}

void PreemptionManager::start(Multiplexer& multiplexer) {
   milliseconds frequency = schedulerTaskPreemptionFrequency.get();
   if (frequency.count() <= 0) return;
   multiplexer.addPeriodicTask([this] { signalPreemptionEpochAndCancelNonPreempting(); },
      "signalPreemptionEpochAndCancelNonPreempting", frequency);
}

void PreemptionManager::registerTask(Task& task) {
   std::lock_guard guard(lock);
   if (task.activeRegistrations++ == 0) {
      task.preemptionEpoch.store(epoch.load(std::memory_order_acquire), std::memory_order_release);
      runningTasks.insert(&task);
   }
}

void PreemptionManager::unregisterTask(Task& task) {
   std::lock_guard guard(lock);
   if (task.activeRegistrations-- == 1) runningTasks.erase(&task);
}

bool PreemptionManager::shouldPreempt(Scheduler& scheduler, Task& task) {
   uint64_t current = epoch.load(std::memory_order_acquire);
   uint64_t last = task.preemptionEpoch.load(std::memory_order_acquire);
   if (current < last + 2) return false;
   if (!task.preemptionEpoch.compare_exchange_strong(last, current, std::memory_order_acq_rel)) {
      if (isSchedulerLoggingOn()) logPreemption("skip", task, task.preemptionCount.load(std::memory_order_relaxed));
      return false;
   }
   // Suspending interrupts the task's other workers; resuming queues the task again behind
   // the tasks already waiting.
   scheduler.resumeTask(scheduler.suspendCurrentTask());
   uint64_t previous = task.preemptionCount.fetch_add(1, std::memory_order_acq_rel);
   if (previous == 0 || isSchedulerLoggingOn()) logPreemption("preempt", task, previous + 1);
   return true;
}

void PreemptionManager::signalPreemptionEpochAndCancelNonPreempting() {
   milliseconds frequency = schedulerTaskPreemptionFrequency.get();
   if (frequency.count() == 0) return;
   int64_t threshold50 = schedulerTaskPreemptionCancellationThreshold50.get().count();
   int64_t threshold25 = schedulerTaskPreemptionCancellationThreshold25.get().count();
   int64_t threshold = schedulerTaskPreemptionCancellationThreshold.get().count();
   bool cancellationEnabled = enableSchedulerTaskPreemptionCancellation.get();
   uint64_t newEpoch = epoch.fetch_add(1, std::memory_order_acq_rel) + 1;

   std::vector<std::pair<Task*, int64_t>> blockers;
   blockers.reserve(workerCount);
   std::lock_guard guard(lock);
   uint64_t blocked = 0;
   for (Task* task : runningTasks) {
      uint64_t since = task->preemptionEpoch.load(std::memory_order_acquire);
      if (newEpoch >= since + 2) {
         blockers.emplace_back(task, frequency.count() * static_cast<int64_t>(newEpoch - since));
         blocked += task->activeRegistrations;
      }
   }
   std::sort(blockers.begin(), blockers.end(), [](const auto& a, const auto& b) { return a.second > b.second; });

   double workers = static_cast<double>(workerCount);
   for (auto [task, duration] : blockers) {
      int64_t limit = threshold;
      if (static_cast<double>(blocked) >= 0.5 * workers)
         limit = threshold50;
      else if (static_cast<double>(blocked) >= 0.25 * workers)
         limit = threshold25;
      const char* key = "preemptionmanager-signal-skip";
      logging::Level level = logging::Level::info;
      if (duration >= limit) {
         key = "preemptionmanager-signal-would-cancel-if-enabled";
         level = logging::Level::warning;
         if (cancellationEnabled) {
            task->cancel();
            blocked -= task->activeRegistrations;
            key = "preemptionmanager-signal-cancel";
            level = logging::Level::error;
         }
      }
      logging::Log log(level, key, std::nullopt, &task->getLogContext());
      if (log.active) {
         log.writer().objectEntry("non-preemptable-duration");
         log.writer().doubleValue(static_cast<double>(duration) / 1000.0);
         log.writer().objectEntry("task-name");
         log.writer().stringValue(task->name ? task->name : "");
         log.writer().objectEntry("task-worker-count");
         log.writer().uintValue(task->activeRegistrations);
      }
   }

   if (!blockers.empty() || isSchedulerLoggingOn()) {
      logging::Log log(logging::Level::info, "preemptionmanager-signal");
      if (log.active) {
         log.writer().objectEntry("available-worker-count");
         log.writer().uintValue(workerCount);
         log.writer().objectEntry("blocked-worker-count");
         log.writer().uintValue(blocked);
         log.writer().objectEntry("running-tasks");
         log.writer().uintValue(runningTasks.size());
         log.writer().objectEntry("nonpreemtable-tasks");
         log.writer().uintValue(blockers.size());
      }
   }
}

}
