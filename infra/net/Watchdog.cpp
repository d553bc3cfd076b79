// The watchdog thread, its network task and its scheduler probe job.
#include "infra/net/Watchdog.hpp"

#include "infra/osdep/Thread.hpp"
#include "infra/osdep/Timestamp.hpp"
#include "infra/parallel/Multiplexer.hpp"
#include "infra/parallel/SchedulerBase.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/Logger.hpp"
#include "infra/util/Setting.hpp"

#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

namespace norda {

Setting<int> watchdogMaxConsecutiveHangs(0, "watchdog_max_consecutive_hangs",
   "The watchdog takes action when it detects this number of consecutive hangs.", 5);
Setting<bool> watchdogTerminateNorda(0, "watchdog_terminate_norda",
   "Whether the watchdog should terminate Norda; otherwise hangs are only logged.", true);
Setting<bool> logWatchdogChecks(SettingOptions::Mutable, "log_watchdog_checks",
   "Whether the watchdog should log whenever it checks for hangs", false);
Setting<std::chrono::milliseconds> watchdogTimeout(SettingOptions::Public, "watchdog_timeout",
   "The watchdog takes action when Norda hangs for this duration; a timeout of 0 disables the watchdog.",
   std::chrono::milliseconds(300000));

}

namespace server {

using norda::Timestamp;
using norda::logging::Level;
using norda::logging::Log;

namespace {

// Below this the network task would run more often than every millisecond.
constexpr std::chrono::milliseconds minimumProbingFrequency(2);

const char* actionName(Watchdog::Action action) {
   switch (action) {
      case Watchdog::Action::Terminate: return "terminate";
      case Watchdog::Action::Logging: return "logging";
   }
   return "";
}

double seconds(std::chrono::milliseconds duration) { return static_cast<double>(duration.count()) / 1000.0; }

// The earlier of the two; the scheduler's only when strictly earlier.
Timestamp earlier(Timestamp network, Timestamp scheduler) { return scheduler < network ? scheduler : network; }

}

class Watchdog::Impl {
   public:
   Impl(norda::Scheduler& scheduler, norda::Multiplexer& multiplexer, std::function<void()> terminate, int maxConsecutiveHangs,
      Action action, std::chrono::milliseconds timeout);
   Impl(const Impl&) = delete;
   Impl& operator=(const Impl&) = delete;
   ~Impl();

   void updateNetworkActivity();
   void ensureSchedulerJobInFlight();
   void threadMain(std::future<int> stop, std::function<void()> terminate);
   bool handleHang(Timestamp network, Timestamp scheduler, int hangs, const std::function<void()>& terminate);

   private:
   void logHang(Level level, const char* key, Timestamp now, Timestamp network, Timestamp scheduler, int hangs);

   norda::Scheduler& scheduler;
   norda::Multiplexer& multiplexer;
   std::thread thread;
   std::promise<int> stopPromise;
   std::chrono::milliseconds timeout;
   int maxConsecutiveHangs;
   Action action;
   std::chrono::milliseconds probingFrequency;
   uint32_t pid;
   // A queued probe job keeps the flag alive after the watchdog is gone.
   std::shared_ptr<std::atomic<bool>> schedulerJobInFlight;
   // Nanoseconds of a norda::Timestamp.
   std::atomic<int64_t> lastNetworkActivity;
};

Watchdog::Impl::Impl(norda::Scheduler& scheduler, norda::Multiplexer& multiplexer, std::function<void()> terminate,
   int maxConsecutiveHangs, Action action, std::chrono::milliseconds timeout)
   : scheduler(scheduler), multiplexer(multiplexer), timeout(timeout), maxConsecutiveHangs(maxConsecutiveHangs), action(action),
     probingFrequency(maxConsecutiveHangs >= 1 ? timeout / maxConsecutiveHangs : std::chrono::milliseconds(0)),
     pid(static_cast<uint32_t>(::getpid())), schedulerJobInFlight(std::make_shared<std::atomic<bool>>(false)),
     lastNetworkActivity(Timestamp::now().nanoseconds()) {
   if (maxConsecutiveHangs < 1 || probingFrequency < minimumProbingFrequency) {
      Log log(Level::info, "watchdog-inactive");
      return;
   }
   // The thread starts first, so that a failure to start it leaves no task behind that points here.
   thread = std::thread([this, stop = stopPromise.get_future(), terminate = std::move(terminate)]() mutable {
      threadMain(std::move(stop), std::move(terminate));
   });
   try {
      multiplexer.addPeriodicTask([this] { updateNetworkActivity(); }, "watchdogUpdateNetworkActivity", probingFrequency / 2);
   } catch (...) {
      stopPromise.set_value(1);
      thread.join();
      throw;
   }
}

Watchdog::Impl::~Impl() {
   if (thread.joinable()) {
      stopPromise.set_value(1);
      thread.join();
   }
}

void Watchdog::Impl::updateNetworkActivity() {
   lastNetworkActivity.exchange(Timestamp::now().nanoseconds());
   ensureSchedulerJobInFlight();
}

void Watchdog::Impl::ensureSchedulerJobInFlight() {
   bool expected = false;
   if (!schedulerJobInFlight->compare_exchange_strong(expected, true)) return;
   auto job = scheduler.allocateJob();
   job->emplaceWorker([flag = schedulerJobInFlight] { flag->exchange(false); });
   scheduler.scheduleJob(std::move(job));
}

void Watchdog::Impl::threadMain(std::future<int> stop, std::function<void()> terminate) {
   norda::Thread::setThreadName("watchdog");
   {
      Log log(Level::info, "watchdog-started");
      if (log.active) {
         auto& w = log.writer();
         w.objectEntry("probing-frequency");
         w.doubleValue(seconds(probingFrequency));
         w.objectEntry("timeout");
         w.doubleValue(seconds(timeout));
         w.objectEntry("max-consecutive-hangs");
         w.intValue(maxConsecutiveHangs);
         w.objectEntry("action");
         w.stringValue(actionName(action));
      }
   }
   Timestamp baseline = earlier(Timestamp(lastNetworkActivity.load()), scheduler.getLastActivity());
   int hangs = 0;
   for (;;) {
      if (stop.wait_for(probingFrequency) != std::future_status::timeout) {
         Log log(Level::info, "watchdog-stopped");
         return;
      }
      if (norda::logWatchdogChecks.get()) {
         Log log(Level::trace, "watchdog-check-for-hang");
      }
      Timestamp network(lastNetworkActivity.load());
      Timestamp schedulerTime = scheduler.getLastActivity();
      Timestamp progress = earlier(network, schedulerTime);
      if (progress == baseline) {
         if (!handleHang(network, schedulerTime, ++hangs, terminate)) return;
      } else {
         baseline = progress;
         hangs = 0;
      }
   }
}

void Watchdog::Impl::logHang(Level level, const char* key, Timestamp now, Timestamp network, Timestamp schedulerTime, int hangs) {
   Log log(level, key, probingFrequency / 2);
   if (!log.active) return;
   auto& w = log.writer();
   w.objectEntry("pid");
   w.uintValue(pid);
   w.objectEntry("time-since-last-network-activity");
   w.doubleValue(static_cast<double>((now - network).count()) / 1e9);
   w.objectEntry("time-since-last-scheduler-activity");
   w.doubleValue(static_cast<double>((now - schedulerTime).count()) / 1e9);
   w.objectEntry("consecutive-hangs");
   w.intValue(hangs);
   w.objectEntry("max-consecutive-hangs");
   w.intValue(maxConsecutiveHangs);
}

bool Watchdog::Impl::handleHang(Timestamp network, Timestamp schedulerTime, int hangs, const std::function<void()>& terminate) {
   Timestamp now = Timestamp::now();
   std::chrono::nanoseconds half = probingFrequency / 2;
   if (hangs < maxConsecutiveHangs) {
      logHang(Level::warning, "watchdog-hang-detected", now, network, schedulerTime, hangs);
      return true;
   }
   logHang(Level::fatal, "watchdog-terminate", now, network, schedulerTime, hangs);
   std::chrono::nanoseconds spent = Timestamp::now() - now;
   if (spent < half) norda::logging::flushLogger(std::chrono::duration_cast<std::chrono::milliseconds>(half - spent));
   if (action == Action::Terminate) {
      terminate();
      return false;
   }
   return true;
}

Watchdog::Watchdog(norda::Scheduler& scheduler, norda::Multiplexer& multiplexer, std::function<void()> terminate)
   : Watchdog(scheduler, multiplexer, std::move(terminate), norda::watchdogMaxConsecutiveHangs.get(),
        norda::watchdogTerminateNorda.get() ? Action::Terminate : Action::Logging, norda::watchdogTimeout.get()) {}

Watchdog::Watchdog(norda::Scheduler& scheduler, norda::Multiplexer& multiplexer, std::function<void()> terminate,
   int maxConsecutiveHangs, Action action, std::chrono::milliseconds timeout)
   : impl(std::make_unique<Impl>(scheduler, multiplexer, std::move(terminate), maxConsecutiveHangs, action, timeout)) {}

Watchdog::~Watchdog() = default;

}
