// Timing records: phases and a total added to an open log record, dropped when the operation was fast.
#pragma once

#include "infra/osdep/Timestamp.hpp"
#include "infra/util/Log.hpp"

#include <chrono>

namespace norda::logging {

// Adds the duration of named phases and, when it ends, the total to a record that outlives
// it. It neither submits nor discards the record. An inactive record gives an inert timer
// that never reads the clock.
class LogTimer {
   public:
   explicit LogTimer(Log& log, const char* totalKey = "elapsed");
   LogTimer(const LogTimer&) = delete;
   LogTimer& operator=(const LogTimer&) = delete;
   // Writes totalKey: seconds since construction.
   ~LogTimer();

   // Ends the current phase: writes phaseKey: its seconds and returns its milliseconds. A
   // null key restarts the phase clock without an entry and returns 0.
   double endPhase(const char* phaseKey);

   protected:
   Log& log;
   Timestamp start;
   Timestamp phaseStart;
   const char* totalKey;
};

// A LogTimer whose record survives only when the total reached the threshold or a phase
// reached its own threshold.
class LogThresholdTimer : public LogTimer {
   public:
   LogThresholdTimer(Log& log, std::chrono::milliseconds threshold);
   ~LogThresholdTimer();

   using LogTimer::endPhase;
   // Writes the phase only when it took at least phaseThreshold; such a phase keeps the record.
   double endPhase(const char* phaseKey, std::chrono::milliseconds phaseThreshold);

   private:
   std::chrono::milliseconds threshold;
   bool phaseLogged = false;
};

// A record that times itself: the timer writes the total "elapsed" when the record ends, just
// before the record is handed to the logger. Phases go through `timer`.
class TimedLog : public Log {
   public:
   explicit TimedLog(Level level, const char* key, Timeout enqueueTimeout = std::nullopt,
                     const LogContext* context = nullptr)
      : Log(level, key, enqueueTimeout, context), timer(*this) {}
   // Opened, and timed, only when wanted is true as well (such as a logging switch).
   TimedLog(bool wanted, Level level, const char* key, Timeout enqueueTimeout = std::nullopt,
            const LogContext* context = nullptr)
      : Log(wanted, level, key, enqueueTimeout, context), timer(*this) {}

   LogTimer timer;
};

}
