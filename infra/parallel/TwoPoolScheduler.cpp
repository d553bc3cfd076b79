// The two-pool scheduler: worker loop, job dispatch, task workers, starvation detection and shutdown.
#include "infra/parallel/TwoPoolScheduler.hpp"

#include "infra/osdep/ProcessEnvironment.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/osdep/WordWait.hpp"
#include "infra/parallel/Multiplexer.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/RuntimeException.hpp"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <new>
#include <utility>

namespace norda {

using scheduler::ThreadHandle;
using scheduler::ThreadInformation;
using State = ThreadInformation::State;
using Type = ThreadInformation::Type;

Setting<CoreCount> hardConcurrentQueryThreadLimit(SettingOptions::Public, "hard_concurrent_query_thread_limit",
   "Limit on total number of threads that will ever work on jobs or tasks. Once this limit is reached new jobs/tasks "
   "have to wait for others to finish.",
   CoreCount(BoundedQuantity::relative(1.0)), std::make_unique<CoreCountSettingInterpreter>());
Setting<CoreCount> softConcurrentQueryThreadLimit(SettingOptions::Public, "soft_concurrent_query_thread_limit",
   "Limit on number of threads that can act as task workers. This determines the maximum parallellism of a query.",
   CoreCount(BoundedQuantity::relative(1.0)), std::make_unique<CoreCountSettingInterpreter>());
Setting<bool> schedulerLoadIncludeQueueLength(SettingOptions::Public, "scheduler_load_include_queue_length",
   "Should the Scheduler load metric include queue length?", false);

namespace {

constexpr const char* modulePath = "norda/infra/parallel/TwoPoolScheduler";
constexpr size_t initialQueueCapacity = 192;

template <class Adjust>
unsigned resolveThreadLimit(std::optional<unsigned> limit, const Setting<CoreCount>& setting, Adjust adjust) {
   if (limit) return *limit;
   unsigned resolved = static_cast<unsigned>(setting.get().resolve(Thread::useableCoreCount()));
   return setting.isExplicitlySet() ? resolved : adjust(resolved);
}

int64_t now() { return Timestamp::now().nanoseconds(); }

void writeThread(logging::Log& log, const ThreadHandle& handle) {
   log.writer().objectEntry("type");
   log.writer().stringValue(ThreadInformation::typeName(handle.type));
   log.writer().objectEntry("slot");
   log.writer().uintValue(handle.slot);
}

}

unsigned getHardThreadLimit(std::optional<unsigned> limit) {
   return resolveThreadLimit(limit, hardConcurrentQueryThreadLimit, [](unsigned value) { return std::max(value, 4u); });
}

unsigned getSoftThreadLimit(std::optional<unsigned> limit, unsigned hardLimit) {
   return resolveThreadLimit(
      limit, softConcurrentQueryThreadLimit, [hardLimit](unsigned value) { return std::min(value, hardLimit); });
}

std::unique_ptr<Scheduler> Scheduler::create(
   std::optional<unsigned> hardLimit, std::optional<unsigned> softLimit, Multiplexer& multiplexer) {
   scheduler::taskSlotStackPool().clear();
   auto result = std::make_unique<TwoPoolScheduler>(hardLimit, softLimit);
   result->getPreemptionManager().start(multiplexer);
   return result;
}

}

namespace norda::scheduler {

void TaskQueue::push(std::shared_ptr<Task> task) {
   std::unique_lock guard(mutex);
   // A task that finished may be resumed after its joiner withdrew it; queueing it again
   // would keep a reference the joiner waits for.
   if (!task->finished.load(std::memory_order_acquire)) {
      Task* key = task.get();
      tasks.push_back(std::move(task));
      auto [position, inserted] = positions.try_emplace(key, std::prev(tasks.end()));
      if (!inserted) {
         tasks.erase(position->second);
         position->second = std::prev(tasks.end());
      }
   }
   wakeUps.fetch_add(1, std::memory_order_seq_cst);
   guard.unlock();
   // One wake-up outside the lock: the waker is the joining thread, which starts on the task at once instead of
   // waking every sleeper itself; the woken worker passes the wake-up on (waitForTask).
   condition.notify_one();
}

void TaskQueue::remove(Task* task) {
   std::lock_guard guard(mutex);
   auto position = positions.find(task);
   if (position == positions.end()) return;
   tasks.erase(position->second);
   positions.erase(position);
}

std::shared_ptr<Task> TaskQueue::waitForTask(const std::atomic<bool>* shuttingDown, uint64_t seenWakeUps) {
   std::unique_lock guard(mutex);
   if (!shuttingDown->load(std::memory_order_acquire) && tasks.empty() &&
       wakeUps.load(std::memory_order_seq_cst) == seenWakeUps) {
      ++sleepers;
      condition.wait(guard);
      --sleepers;
   }
   bool passedOn = false;
   while (!tasks.empty()) {
      auto& first = tasks.front();
      if (!first->finished.load(std::memory_order_acquire) && first->suspendCount.load(std::memory_order_acquire) == 0) {
         // Each worker that finds open work wakes two more sleepers, so that all of them join within a few
         // wake-up latencies while no thread pays for more than two wake-ups. It wakes them before it holds the
         // task: with no core idle the kernel gives the waker's core to the woken thread, and a waker descheduled
         // with its reference kept the joiner waiting for it long after the task's end. The queue may have
         // changed in between, so it looks again.
         unsigned waking = passedOn ? 0 : std::min(sleepers, wakeUpsPassedOn);
         if (waking != 0) {
            passedOn = true;
            guard.unlock();
            for (unsigned i = 0; i < waking; ++i) condition.notify_one();
            guard.lock();
            continue;
         }
         std::shared_ptr<Task> found = first;
         guard.unlock();
         return found;
      }
      positions.erase(first.get());
      tasks.pop_front();
   }
   return {};
}

void TaskQueue::notifyAll() {
   std::lock_guard guard(mutex);
   wakeUps.fetch_add(1, std::memory_order_seq_cst);
   condition.notify_all();
}

void JobQueue::push(std::unique_ptr<Job>& job) {
   std::lock_guard guard(mutex);
   jobs.push_back(std::move(job));
}

std::unique_ptr<Job> JobQueue::pop() {
   std::lock_guard guard(mutex);
   if (jobs.empty()) return nullptr;
   std::unique_ptr<Job> job = std::move(jobs.front());
   jobs.pop_front();
   return job;
}

void TaskQueue::notifyOne() {
   std::lock_guard guard(mutex);
   wakeUps.fetch_add(1, std::memory_order_seq_cst);
   condition.notify_one();
}

}

namespace norda {

TwoPoolScheduler::TwoPoolScheduler(std::optional<unsigned> hard, std::optional<unsigned> soft)
   : hardLimit(getHardThreadLimit(hard)), softLimit(getSoftThreadLimit(soft, hardLimit)), taskThreadLimit(softLimit),
     lastActivity(now()), constructingThreadHandle(Type::Job, softLimit),
     handleRegistration(std::in_place, constructingThreadHandle), taskQueue(std::make_unique<scheduler::TaskQueue>()),
     jobRecordPool(initialQueueCapacity), jobSemaphore(0), preemptionManager(softLimit) {
   constructingThreadHandle.state.store(State::Idle, std::memory_order_release);
   constructingThreadHandle.taskSlot = 0;
   {
      logging::Log log(logging::Level::info, "scheduler-startup");
      if (log.active) {
         log.writer().objectEntry("soft-limit-worker-count");
         log.writer().uintValue(softLimit);
         log.writer().objectEntry("hard-limit-worker-count");
         log.writer().uintValue(hardLimit);
      }
   }
   if (hardLimit == 0)
      throw RuntimeException(makeSqlstate("22023"),
         LocalizedString(
            modulePath, "Invalid scheduler configuration: The hard concurrency limit must be greater than zero."));
   if (softLimit > hardLimit)
      throw RuntimeException(makeSqlstate("22023"),
         LocalizedString(modulePath,
            "Invalid scheduler configuration: The soft concurrency limit of {1} exceeds the hard concurrency limit of "
            "{0}.",
            hardLimit, softLimit));
   try {
      for (unsigned i = 0; i < hardLimit; ++i) threadPool.spawnThread(Type::Job, [this] { workerLoop(); });
   } catch (...) {
      // The threads already running would otherwise wait for jobs forever.
      joinWorkerThreads();
      throw;
   }
   threadPool.getNormalizer().assignCurrentThread();
   lastActivity.store(now(), std::memory_order_release);
}

TwoPoolScheduler::~TwoPoolScheduler() {
   joinWorkerThreads();
   // Jobs scheduled after the shutdown never run either.
   discardQueuedJobs();
}

void TwoPoolScheduler::recordActivity() { lastActivity.store(now(), std::memory_order_release); }

void TwoPoolScheduler::interruptAllThreads() {
   threadPool.forEachThread([](ThreadHandle& handle) { handle.interrupt.store(1, std::memory_order_release); });
}

std::unique_ptr<scheduler::Job> TwoPoolScheduler::allocateJob() {
   std::unique_ptr<Job> job;
   if (!jobRecordPool.try_dequeue(job)) job = std::make_unique<Job>();
   return job;
}

void TwoPoolScheduler::recycleJob(std::unique_ptr<Job> job) {
   // A record the pool cannot take is freed with the unique pointer.
   jobRecordPool.enqueue(std::move(job));
}

void TwoPoolScheduler::scheduleJob(std::unique_ptr<Job> job) {
   jobQueue.push(job);
   jobSemaphore.signal();
   interruptAllThreads();
   // One idle thread suffices to take the job; waking every one of them for each job made them
   // all contend for the queue's lock and go back to sleep.
   taskQueue->notifyOne();
}

void TwoPoolScheduler::runJob(std::unique_ptr<Job> job) {
   executeJob(*job);
   recycleJob(std::move(job));
}

std::unique_ptr<scheduler::Job> TwoPoolScheduler::dequeueClaimedJob() {
   // The unit was signalled after its job was queued, so the job is there.
   std::unique_ptr<Job> job = jobQueue.pop();
   assert(job);
   return job;
}

void TwoPoolScheduler::executeJob(Job& job) {
   ThreadHandle* handle = scheduler::currentThreadHandle();
   if (handle) handle->state.store(State::Busy, std::memory_order_release);
   [[maybe_unused]] TimerResolutionGuard timerResolution;
   int64_t expected = Job::pending;
   try {
      if (job.state.compare_exchange_strong(expected, Job::running, std::memory_order_acq_rel)) job.worker().run();
   } catch (...) {
      job.destroyWorker();
      throw;
   }
   job.destroyWorker();
   if (handle) {
      State state = State::Busy;
      if (!handle->state.compare_exchange_strong(state, State::Idle, std::memory_order_acq_rel) &&
          state == State::LastJob) {
         logging::Log log(logging::Level::info, "scheduler-thread-finished-last-job");
         if (log.active) {
            log.writer().objectEntry("slot");
            log.writer().uintValue(handle->slot);
         }
         handle->state.store(State::Inactive, std::memory_order_release);
      }
   }
   lastActivity.store(now(), std::memory_order_release);
}

void TwoPoolScheduler::workerLoop() {
   ThreadHandle& handle = *scheduler::currentThreadHandle();
   const unsigned limit = softLimit + 1;
   for (;;) {
      if (shuttingDown.load(std::memory_order_acquire)) return;
      if (handle.state.load(std::memory_order_acquire) == State::Inactive) {
         logging::Log log(logging::Level::info, "scheduler-thread-deactivated");
         if (log.active) writeThread(log, handle);
         return;
      }
      uint64_t seenWakeUps = taskQueue->wakeUpCount();
      std::unique_ptr<Job> job;
      if (jobSemaphore.tryWait()) {
         job = dequeueClaimedJob();
      } else {
         limitLock.lock();
         if (activeCount.load(std::memory_order_acquire) < limit) {
            unsigned before = activeCount.fetch_add(1, std::memory_order_acq_rel);
            if (before < taskThreadLimit.load(std::memory_order_acquire)) {
               taskWorkerCount.fetch_add(1, std::memory_order_acq_rel);
               limitLock.unlock();
               handle.type = Type::Task;
               handle.taskSlot = -1;
               handle.interrupt.store(0, std::memory_order_release);
               std::shared_ptr<Task> task = taskQueue->waitForTask(&shuttingDown, seenWakeUps);
               if (!shuttingDown.load(std::memory_order_acquire) && task) {
                  handle.state.store(State::Busy, std::memory_order_release);
                  workOnTask(task, handle);
                  handle.state.store(State::Idle, std::memory_order_release);
               }
               task.reset();
               announceTaskRelease();
               handle.taskSlot = 0;
               handle.type = Type::Job;
               taskWorkerCount.fetch_sub(1, std::memory_order_acq_rel);
               activeCount.fetch_sub(1, std::memory_order_acq_rel);
               continue;
            }
            activeCount.fetch_sub(1, std::memory_order_acq_rel);
         }
         limitLock.unlock();
         jobSemaphore.wait();
         job = dequeueClaimedJob();
      }
      if (shuttingDown.load(std::memory_order_acquire)) {
         job->destroyWorker();
         recycleJob(std::move(job));
         return;
      }
      if (activeCount.fetch_add(1, std::memory_order_acq_rel) + 1 >= limit &&
          taskWorkerCount.load(std::memory_order_acquire) != 0)
         interruptAllThreads();
      executeJob(*job);
      recycleJob(std::move(job));
      activeCount.fetch_sub(1, std::memory_order_acq_rel);
   }
}

void TwoPoolScheduler::workOnTask(const std::shared_ptr<Task>& task, ThreadHandle& handle) {
   task->activeWorkers.fetch_add(1, std::memory_order_acq_rel);
   const std::shared_ptr<Task>* previousTask = handle.currentTask;
   handle.currentTask = &task;
   int32_t previousSlot = handle.taskSlot;
   // Only a slot taken from the stack goes back; a worker that found it empty shares slot 0.
   bool slotTaken = false;
   if (handle.type == Type::Task) {
      uint32_t slot = 0;
      slotTaken = task->slotStack->popBack(slot);
      handle.taskSlot = static_cast<int32_t>(slot);
   }
   auto restore = [&] {
      if (slotTaken) task->slotStack->pushBack(static_cast<uint32_t>(handle.taskSlot));
      handle.taskSlot = previousSlot;
      handle.currentTask = previousTask;
      task->activeWorkers.fetch_sub(1, std::memory_order_acq_rel);
   };
   try {
      task->execute(static_cast<unsigned>(handle.taskSlot), handle.type, &handle.interrupt, &shuttingDown);
   } catch (...) {
      restore();
      throw;
   }
   restore();
}

std::shared_ptr<scheduler::Task> TwoPoolScheduler::addTask(std::shared_ptr<Task> task) {
   taskQueue->push(task);
   return task;
}

std::shared_ptr<scheduler::Task> TwoPoolScheduler::joinTask(std::shared_ptr<Task> task) {
   ThreadHandle* handle = scheduler::currentThreadHandle();
   assert(handle && "joinTask needs a thread handle");
   while (!task->finished.load(std::memory_order_acquire)) {
      workOnTask(task, *handle);
      recordActivity();
   }
   taskQueue->remove(task.get());
   waitForOtherHolders(task);
   // The reference count is read relaxed, so it orders nothing: reading the workers' last decrement
   // of the active count is what makes everything they wrote visible to the joiner.
   for (unsigned attempt = 0; task->activeWorkers.load(std::memory_order_acquire) != 0; ++attempt)
      Thread::yieldToFinishing(attempt);
   return task;
}

void TwoPoolScheduler::announceTaskRelease() {
   // Pairs with the joiner's increment before its look at the reference count: either the joiner sees this
   // thread's release, or this thread sees the joiner and wakes it.
   std::atomic_thread_fence(std::memory_order_seq_cst);
   if (joinersWaiting.load(std::memory_order_relaxed) == 0) return;
   taskReleases.fetch_add(1, std::memory_order_release);
   wordwait::wakeAll(taskReleases);
}

void TwoPoolScheduler::waitForOtherHolders(const std::shared_ptr<Task>& task) {
   // The other holders are workers leaving their last pass, often within microseconds: a few spins first. A
   // waiter that slept in fixed steps lost the rest of the step, and on a loaded machine the core it gave up
   // for much longer; the last holder's release wakes it instead. The timeout only bounds a missed wake-up.
   constexpr unsigned spinningAttempts = 16;
   constexpr std::chrono::milliseconds longestSleep(1);
   if (task.use_count() < 2) return;
   joinersWaiting.fetch_add(1, std::memory_order_seq_cst);
   std::atomic_thread_fence(std::memory_order_seq_cst);
   for (unsigned attempt = 0;; ++attempt) {
      uint32_t seenReleases = taskReleases.load(std::memory_order_acquire);
      if (task.use_count() < 2) break;
      if (attempt < spinningAttempts)
         Thread::yield(attempt);
      else
         wordwait::waitWhileEqual(taskReleases, seenReleases, longestSleep);
   }
   joinersWaiting.fetch_sub(1, std::memory_order_relaxed);
}

std::shared_ptr<scheduler::Task> TwoPoolScheduler::suspendCurrentTask() {
   ThreadHandle* handle = scheduler::currentThreadHandle();
   if (!handle || !handle->currentTask) return {};
   std::shared_ptr<Task> task = *handle->currentTask;
   if (task->suspendCount.fetch_add(1, std::memory_order_acq_rel) == 0) interruptAllThreads();
   return task;
}

void TwoPoolScheduler::resumeTask(std::shared_ptr<Task>&& task) {
   if (!task) return;
   if (task->suspendCount.fetch_sub(1, std::memory_order_acq_rel) == 1 && !task->finished.load(std::memory_order_acquire)) {
      taskQueue->push(std::move(task));
      return;
   }
   task.reset();
   announceTaskRelease();
}

bool TwoPoolScheduler::checkStarvationAndSpawnWorker() {
   ThreadHandle* handle = scheduler::currentThreadHandle();
   if (!handle || handle->state.load(std::memory_order_acquire) != State::Busy || handle->type != Type::Job) return false;
   int64_t last = lastActivity.load(std::memory_order_acquire);
   int64_t current = now();
   int64_t elapsed = current - last;
   int64_t timeout = schedulerStarvationTimeout.get().count();
   if (elapsed < timeout * 1000000) return false;
   if (jobSemaphore.availableApprox() <= 0) return false;
   if (!lastActivity.compare_exchange_strong(last, current, std::memory_order_acq_rel)) return false;
   {
      logging::Log log(logging::Level::warning, "scheduler-starvation");
      if (log.active) {
         log.writer().objectEntry("timeout");
         log.writer().doubleValue(static_cast<double>(elapsed) / 1e9);
      }
   }
   if (timeout <= 0) return true;
   State busy = State::Busy;
   if (!handle->state.compare_exchange_strong(busy, State::LastJob, std::memory_order_acq_rel)) return true;
   {
      logging::Log log(logging::Level::info, "scheduler-thread-on-last-job");
      if (log.active) writeThread(log, *handle);
   }
   std::lock_guard guard(spawnLock);
   // After shutdown began no thread may join the pool; this thread ends after its job anyway.
   if (!shuttingDown.load(std::memory_order_acquire))
      threadPool.spawnOrReuseThread(Type::Job, [this] { workerLoop(); });
   return true;
}

double TwoPoolScheduler::getLoad() {
   if (softLimit == 1) return 1.0;
   ThreadHandle* own = scheduler::currentThreadHandle();
   uint64_t count = 0;
   threadPool.forEachThread([&](ThreadHandle& handle) {
      // The caller's own job is not load; a thread of another pool (a multiplexer thread) shares slot numbers
      // with this pool's workers, so only the handle itself tells the caller apart.
      if (&handle == own) return;
      ThreadInformation thread = handle.information();
      if (thread.type == Type::Job && (thread.state == State::Busy || thread.state == State::LastJob)) ++count;
   });
   // The approximation is the count of unclaimed jobs, 0 while threads wait.
   if (schedulerLoadIncludeQueueLength.get()) count += jobSemaphore.availableApprox();
   return static_cast<double>(count) / static_cast<double>(static_cast<uint32_t>(softLimit - 1));
}

void TwoPoolScheduler::setTaskThreadLimit(std::optional<unsigned> limit) {
   unsigned newLimit = limit.value_or(softLimit);
   if (taskThreadLimit.exchange(newLimit, std::memory_order_acq_rel) != newLimit) interruptAllThreads();
}

void TwoPoolScheduler::joinWorkerThreads() {
   bool expected = false;
   if (!shuttingDown.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return;
   {
      logging::Log log(logging::Level::info, "scheduler-shutdown-begin");
   }
   logging::Log end(logging::Level::info, "scheduler-shutdown-end");
   logging::LogTimer timer(end);
   {
      // A replacement worker being started finishes starting; later ones see the flag.
      std::lock_guard guard(spawnLock);
   }
   size_t threads = threadPool.enumerateThreads().size();
   for (size_t i = 0; i < threads; ++i) {
      std::unique_ptr<Job> wakeUp = allocateJob();
      wakeUp->emplaceWorker([] {});
      try {
         jobQueue.push(wakeUp);
      } catch (const std::bad_alloc&) {
         throw RuntimeException(
            makeSqlstate("53200"), LocalizedString(modulePath, "Unable to add job to queue during joining."));
      }
      jobSemaphore.signal();
   }
   interruptAllThreads();
   taskQueue->notifyAll();
   threadPool.joinAll();
   discardQueuedJobs();
}

void TwoPoolScheduler::discardQueuedJobs() {
   while (jobSemaphore.tryWait()) dequeueClaimedJob()->destroyWorker();
}

}
