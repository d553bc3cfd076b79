// Query tasks: parallel query work bound to one execution, with time limit, cancellation, preemption and adaptive morsels.
#pragma once

#include "infra/parallel/SchedulerBase.hpp"

#include <chrono>
#include <vector>

namespace norda {

class QueryResources;

extern Setting<std::chrono::milliseconds> queryTotalTimeLimit;            // query_total_time_limit
extern Setting<std::chrono::milliseconds> adaptiveMorselIncreaseThreshold; // adaptive_morsel_increase_threshold
extern Setting<double> adaptiveMorselMaxScaleFactor;                     // adaptive_morsel_max_scale_factor

// The scheduler's entry point for one execution's parallel work: each thread repeats run for
// its worker slot until the work is done, the query is canceled, the server shuts down, the
// thread is interrupted or the preemption manager makes it yield. Errors never reach the
// scheduler: the first is stored in the task, which is then finished.
class QueryTask : public scheduler::Task {
   public:
   // One worker slot per task slot of the execution's scheduler.
   QueryTask(QueryResources& resources, const char* name);

   bool isCanceled() override;
   void cancel() override;
   void execute(unsigned workerSlot, scheduler::ThreadInformation::Type threadType, std::atomic<uint8_t>* interrupt,
      const std::atomic<bool>* shuttingDown) override;
   const logging::LogContext& getLogContext() override;

   protected:
   QueryResources& resources;
};

// A scan task whose morsels grow per worker slot, doubling after every morsel that finished
// within adaptive_morsel_increase_threshold, up to adaptive_morsel_max_scale_factor.
class AdaptiveTask : public QueryTask {
   public:
   AdaptiveTask(QueryResources& resources, const char* name);

   bool run(unsigned workerSlot) final;
   // One step whose morsel is the initial size times scale; false when no work is left.
   virtual bool work(unsigned workerSlot, double scale) = 0;

   protected:
   const double maxScale;
   const std::chrono::milliseconds increaseThreshold;
   // One per worker slot; empty when not adaptive.
   std::vector<double> scales;
   const bool adaptive;
};

}
