// The load figures on demand and the background task that keeps the machine's CPU load up to date.
#include "infra/parallel/LoadStatistics.hpp"

#include "infra/parallel/CpuStatistics.hpp"
#include "infra/parallel/Multiplexer.hpp"
#include "infra/parallel/SchedulerBase.hpp"
#include "infra/util/EnumMapper.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/MemoryTracker.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace norda {

namespace {

// Gathers the server's load figures and combines them into one. CPUStatsPoller writes the
// machine's CPU load to an atomic shared with LoadStatistics, first during construction and then
// from a repeating multiplexer task. sampleLoad reads that stored value, asks the scheduler,
// memory tracker and workspace callback directly, and lets combineLoad pick the largest weighted
// part. NaN in the atomic means no value and becomes an empty optional in the sample.
constexpr const char* modulePath = "norda/infra/parallel/LoadStatistics";

// Serves both parsing and printing of the setting. A new flavor also needs its weights in
// weightsOf and its name in the error text of interpret.
constexpr EnumMapper::Entry loadFlavorEntries[] = {
   {"internal", static_cast<int32_t>(LoadFlavor::Internal)},
   {"system", static_cast<int32_t>(LoadFlavor::System)},
   {"workspace", static_cast<int32_t>(LoadFlavor::Workspace)},
};
constexpr EnumMapper loadFlavorNames(loadFlavorEntries);

// How much memory, scheduler, machine CPU and workspace loads count in each flavor.
struct LoadWeights {
   // weightsOf fills these by position, so their order must match its lists.
   double memory, scheduler, machineCpu, workspace;
};

LoadWeights weightsOf(LoadFlavor flavor) {
   switch (flavor) {
      case LoadFlavor::System: return {1, 1, 1, 1};
      case LoadFlavor::Workspace: return {0, 0, 0, 1};
      case LoadFlavor::Internal: break;
   }
   // Internal leaves out only the machine's CPU load. A value outside the enumeration would end up
   // here too.
   return {1, 1, 0, 1};
}

// No real load equals it, but NaN also differs from itself, so readers must test with std::isnan
// and not with ==.
constexpr double noValue = std::numeric_limits<double>::quiet_NaN();

// Samples the machine's CPU load on a network thread every load_system_update_interval.
class CPUStatsPoller final : public AsyncTask {
   public:
   CPUStatsPoller(Scheduler* scheduler, std::shared_ptr<std::atomic<double>> machineCpuLoad)
      : scheduler(scheduler), machineCpuLoad(std::move(machineCpuLoad)) {}
   // Logged when the multiplexer drops the task, or already at the end of the LoadStatistics
   // constructor when the interval is 0.
   ~CPUStatsPoller() override { logging::Log log(logging::Level::info, "load-cpu-stats-poller-end"); }

   // The load that other processes put on the machine plus this server's scheduler load; NaN
   // without a valid sample.
   void update() {
      auto sample = cpu.sample();
      // This process's CPU share is replaced by the scheduler's load: system 0.75, process 0.5 and
      // scheduler 0.6 give 0.25 + 0.6 = 0.85. The sum may exceed 1. The lower bound of 0 is needed
      // because the two CPU shares come from separate readings and can cross.
      double value = sample.valid ? std::max(0.0, sample.systemLoad - sample.processLoad) + scheduler->getLoad() : noValue;
      machineCpuLoad->store(value, std::memory_order_relaxed);
   }

   Result run() override {
      update();
      auto interval = loadSystemUpdateInterval.get();
      // An interval of 0 ends the repetition, and the multiplexer then destroys the poller.
      return {interval, interval > std::chrono::milliseconds(0)};
   }
   const char* getName() override { return "cpu-stats-poller"; }

   private:
   Scheduler* scheduler;
   CPUStatistics cpu;
   std::shared_ptr<std::atomic<double>> machineCpuLoad;
};

}

SettingInterpretationResult<LoadFlavor> LoadFlavorSettingInterpreter::interpret(const char* text) const {
   int32_t value = loadFlavorNames.valueOf(text);
   // This is the mapper's own marker for an unknown name, not the NaN constant above.
   if (value == EnumMapper::noValue)
      return {LocalizedString(modulePath, "invalid value '{0}'; expected 'internal' or 'system' or 'workspace'", text), false};
   return static_cast<LoadFlavor>(value);
}

std::string LoadFlavorSettingInterpreter::toString(const LoadFlavor& value) const {
   return detail::enumName(loadFlavorNames, static_cast<int32_t>(value));
}

std::string LoadFlavorSettingInterpreter::toJSON(const LoadFlavor& value) const {
   return detail::enumNameJSON(loadFlavorNames, static_cast<int32_t>(value));
}

Setting<LoadFlavor> loadInterpretation(SettingOptions::Public | SettingOptions::Mutable, "load_interpretation",
   "Allows to configure what is reported in the `load` column in the `norda_load` dmv. The values are `internal` "
   "where only process internal metrics will be taken into account , `system` where internal metrics are combined "
   "with overall system load, and `workspace` where only workspace load is considered",
   LoadFlavor::Internal, std::make_unique<LoadFlavorSettingInterpreter>());

Setting<std::chrono::milliseconds> loadSystemUpdateInterval(SettingOptions::Public, "load_system_update_interval",
   "Allows to configure the update interval for the system_load.", std::chrono::milliseconds(1000));

double combineLoad(LoadFlavor flavor, const LoadStatistics::Sample& parts) {
   LoadWeights weights = weightsOf(flavor);
   // Memory 0.4, scheduler 0.7, machine CPU 0.9 and workspace 0.2 give 0.7 for internal, 0.9 for
   // system and 0.2 for workspace. Taking the maximum lets one exhausted resource show even when
   // the others are idle.
   return std::max({parts.memoryLoad * weights.memory, parts.schedulerLoad * weights.scheduler,
      parts.machineCpuLoad.value_or(0.0) * weights.machineCpu, parts.workspaceLoad * weights.workspace});
}

LoadStatistics::LoadStatistics(Multiplexer& multiplexer, Scheduler* scheduler, LimitingTracker* memoryTracker,
   std::function<double()> workspaceLoad)
   : scheduler(scheduler), memoryTracker(memoryTracker),
     machineCpuLoad(std::make_shared<std::atomic<double>>(noValue)), workspaceLoad(std::move(workspaceLoad)) {
   auto interval = loadSystemUpdateInterval.get();
   // Building the poller already takes the CPU baselines. The update below follows so closely that
   // the system's counters may not have moved, in which case it reuses the load since boot.
   auto poller = std::make_unique<CPUStatsPoller>(scheduler, machineCpuLoad);
   {
      logging::Log log(logging::Level::info, "load-cpu-stats-poller-begin");
   }
   // Known (or NaN) right away, not only after the first interval.
   poller->update();
   // An interval of 0 means no further samples, not a poll without pause.
   if (interval > std::chrono::milliseconds(0)) multiplexer.addTask(std::move(poller), interval);
}

LoadStatistics::~LoadStatistics() = default;

LoadStatistics::Sample LoadStatistics::sampleLoad() {
   Sample sample;
   sample.schedulerLoad = scheduler->getLoad();
   // Loaded once, so that the test for 0 and the division see the same limit even if it changes in
   // between.
   uint64_t limit = memoryTracker->limit.load(std::memory_order_relaxed);
   sample.memoryLoad =
      limit ? static_cast<double>(memoryTracker->current.load(std::memory_order_relaxed)) / static_cast<double>(limit) : 0.0;
   // May be as old as the update interval or somewhat older, while the other parts are read at the
   // time of the call.
   double cpu = machineCpuLoad->load(std::memory_order_relaxed);
   if (!std::isnan(cpu)) sample.machineCpuLoad = cpu;
   sample.workspaceLoad = workspaceLoad();
   // Must come last, since it needs the four parts filled in. The flavor is read on each call, so
   // a changed setting applies from the next sample.
   sample.load = combineLoad(loadInterpretation.get(), sample);
   return sample;
}

}
