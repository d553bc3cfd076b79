// The scheduler's interface: jobs run once by one thread, tasks worked on by many threads under worker slots.
#pragma once

#include "infra/osdep/ThreadPool.hpp"
#include "infra/osdep/Timestamp.hpp"
#include "infra/parallel/SegmentedVector.hpp"
#include "infra/util/MemoryLimit.hpp"
#include "infra/util/Setting.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace norda::logging {
struct LogContext;
}

namespace norda {

class Multiplexer;

// Core counts as text: "N" cores or "N%" of the usable cores, N an unsigned integer.
class CoreCountSettingInterpreter final : public SettingInterpreter<CoreCount> {
   public:
   SettingInterpretationResult<CoreCount> interpret(const char* text) const override;
   // The count, or the percentage with up to six significant digits followed by "%".
   std::string toString(const CoreCount& value) const override;
   std::string toJSON(const CoreCount& value) const override;
};

// Settings every scheduler reads.
extern Setting<bool> logScheduler;                                 // log_scheduler
extern Setting<std::chrono::milliseconds> schedulerStarvationTimeout; // scheduler_starvation_timeout

}

namespace norda::scheduler {

class PreemptionManager;

// True while log_scheduler asks for the scheduler's trace records.
bool isSchedulerLoggingOn();

// Parallel work that many threads share, each under its own worker slot, until run reports
// that nothing is left. Always owned through a shared pointer while scheduled.
class Task {
   public:
   // parallelism is the number of worker slots (Scheduler::getTaskSlotCount). Slot 0 belongs
   // to the joining thread; 1 to parallelism - 1 start on the slot stack.
   Task(uint64_t parallelism, const char* name);
   Task(const Task&) = delete;
   Task& operator=(const Task&) = delete;
   virtual ~Task();

   virtual bool isCanceled() = 0;
   virtual void cancel() = 0;
   // One step of work for the worker slot; false when no work is left.
   virtual bool run(unsigned workerSlot) = 0;
   // One pass of one thread: repeats run until the task is finished, the interrupt flag is
   // set, the task is preempted or the scheduler shuts down; clears the interrupt flag when
   // it returns.
   virtual void execute(unsigned workerSlot, ThreadInformation::Type threadType, std::atomic<uint8_t>* interrupt,
      const std::atomic<bool>* shuttingDown) = 0;
   virtual const logging::LogContext& getLogContext() = 0;

   // Stores the first error of the task and drops later ones; true when this one was stored.
   bool storeError(std::exception_ptr exception);
   bool hasError() const { return errorState.load(std::memory_order_acquire) == errorStored; }

   static constexpr int32_t noError = 0;
   static constexpr int32_t errorStoring = 1;
   static constexpr int32_t errorStored = 2;

   const uint64_t parallelism;
   const char* const name;
   // Set once no work is left, or the task ended by error or shutdown; never cleared.
   std::atomic<bool> finished{false};
   std::atomic<int32_t> errorState{noError};
   // Valid when errorState is errorStored.
   std::exception_ptr error;
   // The free worker slots, taken last in, first out.
   std::unique_ptr<SegmentedVector<uint32_t>> slotStack;
   // Threads inside execute through the scheduler.
   std::atomic<int32_t> activeWorkers{0};
   // Kept by the preemption manager.
   std::atomic<uint64_t> preemptionCount{0};
   std::atomic<uint64_t> preemptionEpoch{0};
   uint64_t activeRegistrations = 0;
   // Threads holding the task suspended; a suspended task is not handed to task workers.
   std::atomic<int32_t> suspendCount{0};
};

// Spare slot stacks of finished tasks, so that a new task usually allocates nothing. Every
// task of one scheduler has the same parallelism; the pool is cleared when a scheduler is
// created or destroyed.
SegmentedVector<std::unique_ptr<SegmentedVector<uint32_t>>>& taskSlotStackPool();

class JobWorkerBase {
   public:
   virtual ~JobWorkerBase() = default;
   virtual void run() = 0;
};

// Holds a functor by value and calls it once.
template <class F>
class JobWorker final : public JobWorkerBase {
   public:
   explicit JobWorker(F functor) : functor(std::move(functor)) {}
   void run() override { functor(); }

   private:
   F functor;
};

// A recycled job record: an atomic state and room for one JobWorker built in place.
struct Job {
   static constexpr int64_t free = 0;
   static constexpr int64_t pending = 1;
   static constexpr int64_t running = 2;
   static constexpr size_t storageSize = 256;

   std::atomic<int64_t> state{free};
   alignas(std::max_align_t) std::byte storage[storageSize] = {};
   // The record owns its worker from emplaceWorker to destroyWorker, whatever its state says.
   bool holdsWorker = false;

   Job() = default;
   Job(const Job&) = delete;
   Job& operator=(const Job&) = delete;
   // A record dropped before its worker ran (a queue that is thrown away) still destroys the worker and what it captured.
   ~Job() {
      if (holdsWorker) destroyWorker();
   }

   // Builds the worker in the storage area and marks the job pending.
   template <class F>
   void emplaceWorker(F&& functor) {
      using Worker = JobWorker<std::decay_t<F>>;
      static_assert(sizeof(Worker) <= storageSize, "the job functor and its captures exceed the job record");
      static_assert(alignof(Worker) <= alignof(std::max_align_t));
      new (storage) Worker(std::forward<F>(functor));
      holdsWorker = true;
      state.store(pending, std::memory_order_release);
   }
   JobWorkerBase& worker() { return *std::launder(reinterpret_cast<JobWorkerBase*>(storage)); }
   // Destroys the worker without running it and marks the record free.
   void destroyWorker() {
      worker().~JobWorkerBase();
      holdsWorker = false;
      state.store(free, std::memory_order_release);
   }
};

}

namespace norda {

// All parallel and asynchronous work of the server runs on one scheduler.
class Scheduler {
   public:
   using Task = scheduler::Task;
   using Job = scheduler::Job;
   using ThreadInformation = scheduler::ThreadInformation;

   // Clears the slot-stack pool, builds the two-pool scheduler with the limits (the settings
   // decide the absent ones) and starts its preemption signal on the multiplexer. That signal
   // refers to the scheduler: the multiplexer must be stopped and joined before the scheduler
   // is destroyed.
   static std::unique_ptr<Scheduler> create(std::optional<unsigned> hardLimit, std::optional<unsigned> softLimit,
      Multiplexer& multiplexer);

   Scheduler() = default;
   Scheduler(const Scheduler&) = delete;
   Scheduler& operator=(const Scheduler&) = delete;

   // A free record; the caller builds its worker (Job::emplaceWorker) and schedules it.
   virtual std::unique_ptr<Job> allocateJob() = 0;
   // Queues the job; one scheduler thread runs it once.
   virtual void scheduleJob(std::unique_ptr<Job> job) = 0;
   // Runs the job on the calling thread at once and takes the record back.
   virtual void runJob(std::unique_ptr<Job> job) = 0;
   // Makes the task available to task workers.
   virtual std::shared_ptr<Task> addTask(std::shared_ptr<Task> task) = 0;
   // Works on the task until it is finished, withdraws it from the task workers and waits
   // until the caller holds the only reference: callers hand over every reference they hold
   // and get the task back. The calling thread must have a thread handle.
   virtual std::shared_ptr<Task> joinTask(std::shared_ptr<Task> task) = 0;
   // Clears the slot-stack pool.
   virtual ~Scheduler();
   // Stops the scheduler; idempotent.
   virtual void joinWorkerThreads() = 0;
   virtual unsigned getTaskSlotCount() = 0;
   virtual unsigned getTaskThreadLimit() = 0;
   virtual Timestamp getLastActivity() = 0;
   virtual void recordActivity() = 0;
   // Called by a job thread about to block; true when jobs starve.
   virtual bool checkStarvationAndSpawnWorker() = 0;
   virtual scheduler::PreemptionManager& getPreemptionManager() = 0;
   virtual double getLoad() = 0;
   // No value restores the configured soft limit.
   virtual void setTaskThreadLimit(std::optional<unsigned> limit) = 0;
   virtual std::vector<ThreadInformation> enumerateThreads() = 0;
   // Called before a thread blocks inside a task: the calling thread's task (empty when none)
   // with its suspend count raised.
   virtual std::shared_ptr<Task> suspendCurrentTask() = 0;
   // Ends one suspension obtained from suspendCurrentTask.
   virtual void resumeTask(std::shared_ptr<Task>&& task) = 0;

   // Runs the task to completion and rethrows its error, or throws the canceled error when it
   // ended canceled. Force-serial runs every step on the calling thread with slot 0. As with
   // joinTask, the caller must not keep another reference to the task.
   void executeTaskSet(std::shared_ptr<Task>&& task, bool forceSerial);

   // These two need a thread handle on the calling thread.
   static ThreadInformation::Type currentThreadType();
   static ThreadInformation currentThreadInformation();
   // The task the calling thread runs; null without a thread handle or outside a task.
   static Task* currentTask();
   // The calling thread's worker slot; 0 without a handle.
   static unsigned currentTaskSlot();
};

}
