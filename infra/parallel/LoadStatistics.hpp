// How loaded the server is: the scheduler, memory, machine CPU and workspace loads and their combination.
#pragma once

#include "infra/util/Setting.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace norda {

class LimitingTracker;
class Multiplexer;
class Scheduler;

// What the combined load takes into account; the value of load_interpretation.
enum class LoadFlavor : int32_t { Internal = 0, System = 1, Workspace = 2 };

// Exactly "internal", "system" or "workspace".
class LoadFlavorSettingInterpreter final : public SettingInterpreter<LoadFlavor> {
   public:
   SettingInterpretationResult<LoadFlavor> interpret(const char* text) const override;
   std::string toString(const LoadFlavor& value) const override;
   std::string toJSON(const LoadFlavor& value) const override;
};

extern Setting<LoadFlavor> loadInterpretation;                   // load_interpretation
extern Setting<std::chrono::milliseconds> loadSystemUpdateInterval; // load_system_update_interval

class LoadStatistics {
   public:
   struct Sample {
      double schedulerLoad;
      // Current bytes of the root tracker over its limit; 0 without a limit.
      double memoryLoad;
      // The CPU statistics poller's latest value; empty while it has no valid sample.
      std::optional<double> machineCpuLoad;
      double workspaceLoad;
      // The combination that load_interpretation chooses.
      double load;
   };

   // Registers the CPU statistics poller on the multiplexer, which owns it from then on; the
   // first value is sampled here already. The scheduler must stay alive as long as the
   // multiplexer runs tasks; the tracker as long as this object.
   LoadStatistics(Multiplexer& multiplexer, Scheduler* scheduler, LimitingTracker* memoryTracker,
      std::function<double()> workspaceLoad);
   LoadStatistics(const LoadStatistics&) = delete;
   LoadStatistics& operator=(const LoadStatistics&) = delete;
   ~LoadStatistics();

   Sample sampleLoad();

   private:
   Scheduler* scheduler;
   LimitingTracker* memoryTracker;
   // Written by the poller, which shares it so that neither may outlive the other's use. NaN
   // while no valid sample exists.
   std::shared_ptr<std::atomic<double>> machineCpuLoad;
   std::function<double()> workspaceLoad;
};

// The largest of the parts of the sample, each weighted by the flavor (an absent machine CPU
// load counts as 0).
double combineLoad(LoadFlavor flavor, const LoadStatistics::Sample& parts);

}
