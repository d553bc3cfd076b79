// The scheduler: a fixed set of worker threads serving jobs in arrival order first and query tasks second.
#pragma once

#include "infra/osdep/ThreadPool.hpp"
#include "infra/parallel/PreemptionManager.hpp"
#include "infra/parallel/SchedulerBase.hpp"
#include "infra/util/Spinlock.hpp"

#include <concurrentqueue/concurrentqueue.h>
#include <concurrentqueue/lightweightsemaphore.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace norda {

extern Setting<CoreCount> hardConcurrentQueryThreadLimit;   // hard_concurrent_query_thread_limit
extern Setting<CoreCount> softConcurrentQueryThreadLimit;   // soft_concurrent_query_thread_limit
extern Setting<bool> schedulerLoadIncludeQueueLength;       // scheduler_load_include_queue_length

// The given limit, else hard_concurrent_query_thread_limit resolved against the usable cores
// and, when not set explicitly, raised to at least 4.
unsigned getHardThreadLimit(std::optional<unsigned> limit);
// The given limit, else soft_concurrent_query_thread_limit resolved against the usable cores
// and, when not set explicitly, lowered to at most the hard limit.
unsigned getSoftThreadLimit(std::optional<unsigned> limit, unsigned hardLimit);

}

namespace norda::scheduler {

// Jobs waiting for a worker thread, handed out in the order they were queued, whichever threads queued
// them: a job never waits behind one queued after it, so under load every session's statement is served
// in its turn. The lock is held only to move one pointer in or out.
class JobQueue {
   public:
   // Throws std::bad_alloc when memory runs out; the job stays with the caller then.
   void push(std::unique_ptr<Job>& job);
   // The oldest job, or null when the queue is empty.
   std::unique_ptr<Job> pop();

   private:
   std::mutex mutex;
   std::deque<std::unique_ptr<Job>> jobs;
};

// Tasks open for task workers, each listed once, in arrival order.
class TaskQueue {
   public:
   // Appends the task (moving it to the end when it is listed already) and wakes one waiter, which
   // passes the wake-up on. A finished task is not queued again.
   void push(std::shared_ptr<Task> task);
   void remove(Task* task);
   // The first open task, or empty. Waits for one wake-up first when the queue is empty, the
   // flag is clear and no wake-up happened since the caller read wakeUpCount. Handing out an open
   // task wakes up to two more waiters, before the caller holds the task.
   std::shared_ptr<Task> waitForTask(const std::atomic<bool>* shuttingDown, uint64_t seenWakeUps);
   void notifyAll();
   // Counts a wake-up and wakes one waiter: enough for one new job, which one thread takes.
   void notifyOne();
   // Grows with every wake-up; read before looking for other work, so that a wake-up in
   // between is not lost.
   uint64_t wakeUpCount() const { return wakeUps.load(std::memory_order_seq_cst); }

   private:
   std::mutex mutex;
   std::condition_variable condition;
   std::list<std::shared_ptr<Task>> tasks;
   std::unordered_map<Task*, std::list<std::shared_ptr<Task>>::iterator> positions;
   std::atomic<uint64_t> wakeUps{0};
   // Threads inside the wait of waitForTask, counted under the mutex.
   unsigned sleepers = 0;
   static constexpr unsigned wakeUpsPassedOn = 2;
};

}

namespace norda {

class alignas(64) TwoPoolScheduler final : public Scheduler {
   public:
   // Built through Scheduler::create. Throws 22023 for a hard limit of 0 or a soft limit
   // above the hard limit, before any worker thread exists.
   TwoPoolScheduler(std::optional<unsigned> hardLimit, std::optional<unsigned> softLimit);
   ~TwoPoolScheduler() override;

   std::unique_ptr<Job> allocateJob() override;
   // Throws std::bad_alloc when the queue cannot take the job.
   void scheduleJob(std::unique_ptr<Job> job) override;
   void runJob(std::unique_ptr<Job> job) override;
   std::shared_ptr<Task> addTask(std::shared_ptr<Task> task) override;
   std::shared_ptr<Task> joinTask(std::shared_ptr<Task> task) override;
   // Wakes and joins every worker; jobs still queued are destroyed unrun.
   void joinWorkerThreads() override;
   unsigned getTaskSlotCount() override { return softLimit + 1; }
   unsigned getTaskThreadLimit() override { return taskThreadLimit.load(std::memory_order_acquire); }
   Timestamp getLastActivity() override { return Timestamp(lastActivity.load(std::memory_order_acquire)); }
   void recordActivity() override;
   // When jobs are queued and nothing progressed for scheduler_starvation_timeout, the calling
   // job thread is marked to end after its job and one replacement worker starts.
   bool checkStarvationAndSpawnWorker() override;
   scheduler::PreemptionManager& getPreemptionManager() override { return preemptionManager; }
   // Busy job threads (and, when asked for, queued jobs) per task worker beyond the first.
   double getLoad() override;
   void setTaskThreadLimit(std::optional<unsigned> limit) override;
   std::vector<ThreadInformation> enumerateThreads() override { return threadPool.enumerateThreads(); }
   std::shared_ptr<Task> suspendCurrentTask() override;
   void resumeTask(std::shared_ptr<Task>&& task) override;

   private:
   void interruptAllThreads();
   void workerLoop();
   void workOnTask(const std::shared_ptr<Task>& task, scheduler::ThreadHandle& handle);
   void executeJob(Job& job);
   // Takes the job whose semaphore unit the caller claimed.
   std::unique_ptr<Job> dequeueClaimedJob();
   void recycleJob(std::unique_ptr<Job> job);
   // Called by a thread right after it dropped its reference to a task: wakes the joiners waiting for their
   // tasks' last holders, when there are any.
   void announceTaskRelease();
   // The joiner's wait until it holds the only reference to the task.
   void waitForOtherHolders(const std::shared_ptr<Task>& task);
   // Destroys the workers of every queued job without running them.
   void discardQueuedJobs();

   std::atomic<bool> shuttingDown{false};
   ThreadPool threadPool;
   const unsigned hardLimit;
   const unsigned softLimit;
   std::atomic<unsigned> taskThreadLimit;
   // Serialises the check-and-increment of threads that want to become task workers.
   Spinlock limitLock;
   std::atomic<unsigned> activeCount{0};
   std::atomic<unsigned> taskWorkerCount{0};
   // Timestamp nanoseconds.
   std::atomic<int64_t> lastActivity;
   // Joiners inside waitForOtherHolders, and the word they sleep on, which grows with every release announced
   // while one waits. A word of the scheduler, not of the task: the task may be gone once its last holder let go.
   std::atomic<uint32_t> joinersWaiting{0};
   std::atomic<uint32_t> taskReleases{0};
   // Replacement workers start under it; shutdown passes it once after setting its flag, so
   // that no thread joins the pool while it is being joined.
   std::mutex spawnLock;
   scheduler::ThreadHandle constructingThreadHandle;
   std::optional<scheduler::CurrentThreadHandleGuard> handleRegistration;
   std::unique_ptr<scheduler::TaskQueue> taskQueue;
   moodycamel::ConcurrentQueue<std::unique_ptr<Job>> jobRecordPool;
   scheduler::JobQueue jobQueue;
   // Positive: queued jobs no thread has claimed; negative: threads blocked waiting.
   moodycamel::LightweightSemaphore jobSemaphore;
   scheduler::PreemptionManager preemptionManager;
};

}
