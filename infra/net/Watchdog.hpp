// Hang detection of the network threads and the scheduler, ending the process or only reporting.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace norda {
class Multiplexer;
class Scheduler;
template <class T>
class Setting;

extern Setting<int> watchdogMaxConsecutiveHangs;              // watchdog_max_consecutive_hangs
extern Setting<bool> watchdogTerminateNorda;                  // watchdog_terminate_norda
extern Setting<bool> logWatchdogChecks;                       // log_watchdog_checks
extern Setting<std::chrono::milliseconds> watchdogTimeout;    // watchdog_timeout
}

namespace server {

// A periodic task on the Multiplexer stamps the network activity and keeps one probe job in
// flight on the scheduler, which stamps its own activity; a thread of the watchdog probes every
// timeout / maxConsecutiveHangs and counts a hang when the earlier of the two stamps has not
// moved since the previous probe. At maxConsecutiveHangs hangs in a row it logs
// "watchdog-terminate" and, with Action::Terminate, calls the terminate action.
//
// The network task keeps a plain pointer to the watchdog: destroy the watchdog only after the
// Multiplexer's loop has stopped.
class Watchdog {
   public:
   enum class Action : int32_t { Terminate = 0, Logging = 1 };

   // Reads watchdog_timeout, watchdog_terminate_norda and watchdog_max_consecutive_hangs once.
   Watchdog(norda::Scheduler& scheduler, norda::Multiplexer& multiplexer, std::function<void()> terminate);
   // Inactive ("watchdog-inactive": no task, no thread) when maxConsecutiveHangs is below 1 or
   // the probing period is below 2 ms (a timeout of 0 among them); a thread that cannot be
   // started throws std::system_error.
   Watchdog(norda::Scheduler& scheduler, norda::Multiplexer& multiplexer, std::function<void()> terminate,
      int maxConsecutiveHangs, Action action, std::chrono::milliseconds timeout);
   Watchdog(const Watchdog&) = delete;
   Watchdog& operator=(const Watchdog&) = delete;
   // Stops the thread at once ("watchdog-stopped") and joins it.
   ~Watchdog();

   class Impl;

   private:
   std::unique_ptr<Impl> impl;
};

}
