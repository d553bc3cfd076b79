// Timing records: phases and a total added to an open log record, dropped when the operation was fast.
#pragma once

#include "infra/osdep/Timestamp.hpp"

#include <chrono>

namespace norda::logging {

class Log;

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

}
