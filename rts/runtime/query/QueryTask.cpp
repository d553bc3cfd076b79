// One thread's stay on a query task: accounting, time limit, preemption; and the adaptive morsel scales.
#include "rts/runtime/query/QueryTask.hpp"

#include "infra/osdep/Timestamp.hpp"
#include "infra/parallel/PreemptionManager.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/session/Session.hpp"

#include <any>
#include <ctime>
#include <optional>

namespace norda {

// A worker that joins a query task makes the query's transaction current, registers the task with
// the preemption manager and repeats run until the work ends or the thread must leave. The workers
// share the atomic finished flag, which ends the task for them together; a preempted or
// interrupted thread leaves it unset, so the remaining work can go on. A record on each thread's
// stack adds its time piecewise to the transaction's statistics, against which the time limit is
// tested. Adaptive tasks put a growing morsel scale per worker slot between run and work.
Setting<std::chrono::milliseconds> queryTotalTimeLimit(
   SettingOptions::Public | SettingOptions::Session | SettingOptions::Mutable, "query_total_time_limit",
   "Limit on total-time for a single query in seconds, i.e. the accumulated time of all threads that are working on "
   "the query",
   std::chrono::milliseconds(0));
Setting<std::chrono::milliseconds> adaptiveMorselIncreaseThreshold(SettingOptions::Session | SettingOptions::Mutable,
   "adaptive_morsel_increase_threshold",
   "Morsels whose execution time is under this threshold have their size increased.", std::chrono::milliseconds(5));
Setting<double> adaptiveMorselMaxScaleFactor(SettingOptions::Session | SettingOptions::Mutable,
   "adaptive_morsel_max_scale_factor",
   "Maximum scale factor to apply to the initial size when using adaptive morsel size. Set this to 1 to disable "
   "adaptive morsel size.",
   32.0);

namespace {

// Kernel plus user time of the calling thread in nanoseconds; 0 when it cannot be read.
uint64_t threadCpuNanoseconds() {
   timespec time{};
   if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time) != 0) return 0;
   return static_cast<uint64_t>(time.tv_sec) * 1000000000u + static_cast<uint64_t>(time.tv_nsec);
}

// The time one thread spends on a task, credited to the query statistics; also checks the
// query's time limit.
class TaskTimeRecord {
   public:
   // Threads of type Job come with countTime false: they neither credit time nor read the CPU
   // clock, and the limit is not checked on them.
   TaskTimeRecord(QueryResources& resources, bool countTime)
      : statistics(resources.transaction->statistics), countTime(countTime), start(Timestamp::now()) {
      auto value = resources.transaction->getSession().getSettingValue(queryTotalTimeLimit);
      // Kept in nanoseconds to match the clocks: a setting of 2000 ms becomes 2000000000. Zero
      // means no limit, and startTick then stays unset because checkLimit returns before it reads
      // it.
      limit = std::chrono::duration_cast<std::chrono::nanoseconds>(std::any_cast<std::chrono::milliseconds>(value)).count();
      if (countTime && limit) startTick = FastTimestamp::now();
      measureCpu = countTime && statistics.collectCpu;
      if (measureCpu) cpuStart = threadCpuNanoseconds();
   }

   // Called between two steps, so a step that is already running can overshoot the limit. The
   // exception ends up in the catch block of execute, which finishes the task for the other
   // workers too.
   void checkLimit() {
      if (!countTime || !limit) return;
      FastTimestamp now = FastTimestamp::now();
      double d = static_cast<double>((now - startTick).count());
      if (d <= credited) return;
      // Only the part since the last check is added, because other threads add to the same
      // counter. Checks at 3 ms and 5 ms add 3 and then 2, and a stop at 6 ms adds the last 1.
      statistics.taskTime.fetch_add(static_cast<uint64_t>(d - credited), std::memory_order_relaxed);
      credited = d;
      // The sum is the wall time since the statement began plus the task time that all threads
      // have credited so far.
      int64_t total = (now.nanoseconds() - static_cast<int64_t>(statistics.statementStart)) +
         static_cast<int64_t>(statistics.taskTime.load(std::memory_order_relaxed));
      if (total >= limit)
         throw RuntimeException(makeSqlstate("53S01"),
            LocalizedString("norda/rts/runtime/QueryTask", "The query exceeded the configured time limit of {0} seconds.",
               static_cast<int64_t>(limit / 1000000000)));
   }

   // Credits the rest that checkLimit has not yet added; without a limit nothing was credited
   // before, so the whole stay is added here, provided CPU time is collected.
   void stop() {
      if (!measureCpu && (!countTime || !limit)) return;
      double elapsed = static_cast<double>((Timestamp::now() - start).count());
      statistics.taskTime.fetch_add(static_cast<uint64_t>(elapsed - credited), std::memory_order_relaxed);
      if (measureCpu) statistics.cpuTime.fetch_add(threadCpuNanoseconds() - cpuStart, std::memory_order_relaxed);
   }

   private:
   QueryStatistics& statistics;
   bool countTime;
   Timestamp start;
   FastTimestamp startTick;
   int64_t limit = 0;
   double credited = 0;
   uint64_t cpuStart = 0;
   bool measureCpu = false;
};

void writeName(logging::Log& log, const char* name) {
   if (!log.active) return;
   log.writer().objectEntry("name");
   log.writer().stringValue(name ? name : "");
}

// The end record exists only while scheduler logging is on, hence the optional.
void writeFlag(std::optional<logging::Log>& log, const char* key) {
   if (!log || !log->active) return;
   log->writer().objectEntry(key);
   log->writer().boolValue(true);
}

}

QueryTask::QueryTask(QueryResources& resources, const char* name)
   : Task(resources.getScheduler().getTaskSlotCount(), name), resources(resources) {}

bool QueryTask::isCanceled() { return resources.cancelation->load(std::memory_order_acquire) != 0; }

void QueryTask::cancel() { resources.cancel(); }

const logging::LogContext& QueryTask::getLogContext() { return resources.transaction->getSession().getLogContext(); }

void QueryTask::execute(unsigned workerSlot, scheduler::ThreadInformation::Type threadType,
   std::atomic<uint8_t>* interrupt, const std::atomic<bool>* shuttingDown) {
   // A worker that arrives after the last step leaves before the bookkeeping of a pass: the joining thread waits
   // until it has dropped its reference.
   if (finished.load(std::memory_order_acquire)) {
      // The interrupt request is cleared on this way out as well, so that it is not left pending
      // once the thread has gone.
      interrupt->exchange(0, std::memory_order_acq_rel);
      return;
   }
   // The previous transaction is put back as the last step, after the record has used the
   // statistics of this one.
   TransactionBase* previous = TransactionBase::setCurrentTransaction(resources.transaction);
   std::optional<TaskTimeRecord> record;
   scheduler::PreemptionManager* preemption = nullptr;
   // The end record is declared before its timer, so the timer adds "elapsed" before the
   // record is handed over.
   std::optional<logging::Log> end;
   std::optional<logging::LogTimer> timer;
   try {
      // Built inside the try block, since reading the setting may throw; the cleanup below
      // therefore tests whether record and preemption were set at all.
      record.emplace(resources, threadType != scheduler::ThreadInformation::Type::Job);
      preemption = &resources.getScheduler().getPreemptionManager();
      preemption->registerTask(*this);
      if (scheduler::isSchedulerLoggingOn()) {
         {
            // The inner block ends the begin record before the first step, so it does not wait for
            // the work to finish.
            logging::Log begin(logging::Level::trace, "scheduler-task-work-begin");
            writeName(begin, name);
         }
         end.emplace(logging::Level::trace, "scheduler-task-work-end");
         writeName(*end, name);
         timer.emplace(*end);
      }
      for (;;) {
         // An error stored by one worker, or a cancellation, stops the others here at their next
         // step.
         if (finished.load(std::memory_order_acquire) || errorState.load(std::memory_order_acquire) == errorStored ||
             isCanceled()) {
            finished.store(true, std::memory_order_release);
            break;
         }
         if (shuttingDown->load(std::memory_order_acquire)) {
            // Shutdown is stored as an error, so that the unfinished work is not taken for a
            // complete result.
            storeError(std::make_exception_ptr(RuntimeException(makeSqlstate("57014"),
               LocalizedString("norda/rts/runtime/QueryTask", "canceled due to shutdown"))));
            finished.store(true, std::memory_order_release);
            break;
         }
         // False means that no work is left for any slot, not just for this one, so the whole task
         // is finished.
         if (!run(workerSlot)) {
            finished.store(true, std::memory_order_release);
            break;
         }
         record->checkLimit();
         // Preemption and interrupts are looked at only after a step, so a thread that got past
         // the checks above has completed one step before it yields.
         if (preemption->shouldPreempt(resources.getScheduler(), *this)) {
            writeFlag(end, "preempted");
            break;
         }
         if (interrupt->load(std::memory_order_acquire)) {
            writeFlag(end, "interrupted");
            break;
         }
      }
   } catch (...) {
      // The error is stored before finished is set, so a thread that sees the flag can already
      // find the error.
      storeError(std::current_exception());
      if (resources.transaction->errorCallback) resources.transaction->errorCallback();
      finished.store(true, std::memory_order_release);
   }
   interrupt->exchange(0, std::memory_order_acq_rel);
   timer.reset();
   end.reset();
   if (preemption) preemption->unregisterTask(*this);
   if (record) record->stop();
   TransactionBase::setCurrentTransaction(previous);
}

// Both settings are copied here, so a later change does not affect a running task. The flag
// adaptive is computed from maxScale, which must stay declared before it in the class.
AdaptiveTask::AdaptiveTask(QueryResources& resources, const char* name)
   : QueryTask(resources, name), maxScale(adaptiveMorselMaxScaleFactor.get()),
     increaseThreshold(adaptiveMorselIncreaseThreshold.get()), adaptive(maxScale != 1.0) {
   if (adaptive) scales.assign(parallelism, 1.0);
}

// Each worker touches only the entry of its own slot, so the scales need no lock. With a maximum
// of 32, five quick morsels take the scale from 1 through 2, 4, 8 and 16 to 32, where it stays; a
// slow morsel leaves it unchanged.
bool AdaptiveTask::run(unsigned workerSlot) {
   if (!adaptive) return work(workerSlot, 1.0);
   Timestamp start = Timestamp::now();
   if (!work(workerSlot, scales[workerSlot])) return false;
   double elapsed = Timestamp::now().delta(start);
   if (elapsed < static_cast<double>(increaseThreshold.count()) && scales[workerSlot] < maxScale)
      scales[workerSlot] *= 2;
   return true;
}

}
