// Makes long-running tasks give up their workers every two epochs and reports tasks that cannot.
#pragma once

#include "infra/util/Setting.hpp"
#include "infra/util/Spinlock.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <unordered_set>

namespace norda {

class Multiplexer;
class Scheduler;

extern Setting<std::chrono::milliseconds> schedulerTaskPreemptionFrequency;            // scheduler_task_preemption_frequency
extern Setting<std::chrono::milliseconds> schedulerTaskPreemptionCancellationThreshold50; // scheduler_task_preemption_cancellation_threshold50
extern Setting<std::chrono::milliseconds> schedulerTaskPreemptionCancellationThreshold25; // scheduler_task_preemption_cancellation_threshold25
extern Setting<std::chrono::milliseconds> schedulerTaskPreemptionCancellationThreshold;   // scheduler_task_preemption_cancellation_threshold
extern Setting<bool> enableSchedulerTaskPreemptionCancellation;                           // enable_scheduler_task_preemption_cancellation

}

namespace norda::scheduler {

class Task;

class PreemptionManager {
   public:
   // workerCount is the scheduler's soft limit: the number of task workers.
   explicit PreemptionManager(uint64_t workerCount);
   PreemptionManager(const PreemptionManager&) = delete;
   PreemptionManager& operator=(const PreemptionManager&) = delete;

   // Registers the periodic epoch signal on the multiplexer unless the frequency is 0.
   void start(Multiplexer& multiplexer);

   // A thread starts or resumes working on the task; undone by exactly one unregisterTask.
   void registerTask(Task& task);
   void unregisterTask(Task& task);
   // Asked by a registered thread between two steps; true means it must leave the task now.
   // One thread of a task wins per epoch advance.
   bool shouldPreempt(Scheduler& scheduler, Task& task);
   // The periodic signal: advances the epoch, then reports (and, when enabled, cancels) the
   // tasks that have not yielded for two epochs, longest blockers first.
   void signalPreemptionEpochAndCancelNonPreempting();

   uint64_t getEpoch() const { return epoch.load(std::memory_order_acquire); }

   private:
   const uint64_t workerCount;
   std::atomic<uint64_t> epoch{0};
   Spinlock lock;
   std::unordered_set<Task*> runningTasks;
};

}
