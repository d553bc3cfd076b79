// Phase and total timing of log records on the monotonic clock.
#include "infra/util/LogThresholdTimer.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"

namespace norda::logging {

namespace {

void writeSeconds(Log& log, const char* key, double milliseconds) {
   log.writer().objectEntry(key);
   log.writer().doubleValue(milliseconds / 1000.0);
}

}

LogTimer::LogTimer(Log& log, const char* totalKey) : log(log), totalKey(totalKey ? totalKey : "elapsed") {
   // One clock reading sets both, so the first phase counts from construction and shares its
   // origin with the total.
   if (log.active) start = phaseStart = Timestamp::now();
}

LogTimer::~LogTimer() {
   if (log.active) writeSeconds(log, totalKey, Timestamp::now().delta(start));
}

double LogTimer::endPhase(const char* phaseKey) {
   if (!log.active) return 0.0;
   Timestamp now = Timestamp::now();
   double duration = phaseKey ? now.delta(phaseStart) : 0.0;
   if (phaseKey) writeSeconds(log, phaseKey, duration);
   // The reading that ended this phase starts the next, so no time falls between them; writing the
   // entry above counts towards the next phase.
   phaseStart = now;
   return duration;
}

LogThresholdTimer::LogThresholdTimer(Log& log, std::chrono::milliseconds threshold) : LogTimer(log), threshold(threshold) {}

LogThresholdTimer::~LogThresholdTimer() {
   // Runs before the base destructor adds the total. With a threshold of 100 ms, 99.9 ms discards
   // the record and 100 ms keeps it. Phases written by the one-argument endPhase do not set
   // phaseLogged.
   if (log.active && Timestamp::now().delta(start) < static_cast<double>(threshold.count()) && !phaseLogged) log.discard();
}

double LogThresholdTimer::endPhase(const char* phaseKey, std::chrono::milliseconds phaseThreshold) {
   if (!log.active) return 0.0;
   Timestamp now = Timestamp::now();
   double duration = phaseKey ? now.delta(phaseStart) : 0.0;
   if (phaseKey && duration >= static_cast<double>(phaseThreshold.count())) {
      writeSeconds(log, phaseKey, duration);
      phaseLogged = true;
   }
   // Restarts even after a phase too short to write, so its time is not charged to the next one.
   phaseStart = now;
   return duration;
}

}
