// The memory_limit and metrics_memory_limit settings, the maximum memory, and how a limit change reaches the root tracker.
#include "rts/database/GlobalMemoryLimit.hpp"

#include "infra/osdep/Memory.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/MemoryTracker.hpp"

#include <algorithm>
#include <system_error>

namespace norda {

// Keeps the root tracker's limit in step with the memory_limit setting. A change of the setting
// reaches the listener, which has the limit resolved against the current maximum memory and stored
// in the tracker.
Setting<MemoryLimit> memoryLimit(SettingOptions::Public | SettingOptions::Mutable, "memory_limit",
   "Global memory limit for all tracked allocations (can be set as absolute value or percent of max. memory)",
   MemoryLimit(BoundedQuantity::relative(0.8)), std::make_unique<MemoryLimitSettingInterpreter>(false));

// 52428800 bytes are 50 MiB. Without the Mutable option, unlike memory_limit.
Setting<MemoryLimit> metricsMemoryLimit(SettingOptions::Public, "metrics_memory_limit", "Memory limit for metrics data",
   MemoryLimit(BoundedQuantity::absolute(52428800)), std::make_unique<MemoryLimitSettingInterpreter>(false));

uint64_t defaultMaximumMemory() {
   constexpr uint64_t gib = uint64_t{1} << 30;
   try {
      MemoryStatistics statistics;
      // The comparison comes before the subtraction because the unsigned difference would wrap
      // below 1 GiB. A machine with 16 GiB gives 15 GiB, one with 1.5 GiB gives the floor of 1
      // GiB.
      return std::max(statistics.physicalTotal > gib ? statistics.physicalTotal - gib : 0, gib);
   } catch (const std::system_error& error) {
      logging::Log log(logging::Level::error, "memtracker-statistics-error");
      log << error;
      return gib;
   }
}

uint64_t trackerLimit(const MemoryLimit& limit, uint64_t total) {
   uint64_t resolved = limit.resolve(total);
   return resolved == BoundedQuantity::unbounded ? 0 : resolved;
}

GlobalMemoryLimit::GlobalMemoryLimit(uint64_t maximumMemory, LimitingTracker& rootTracker)
   : maximumMemory(maximumMemory), rootTracker(rootTracker) {}

// With a maximum of 15 GiB and the default of 0.8 the result is 12 GiB.
uint64_t GlobalMemoryLimit::resolve() const {
   return trackerLimit(memoryLimit.get(), maximumMemory.load());
}

void GlobalMemoryLimit::apply() {
   rootTracker.limit.store(resolve());
}

MemoryLimitChangeListener::MemoryLimitChangeListener(GlobalMemoryLimit& limit) : limit(limit) {
   // Registered before the first apply, so a change made between the two steps is not missed.
   memoryLimit.registerListener(*this, InvocationTime::After);
   limit.apply();
}

MemoryLimitChangeListener::~MemoryLimitChangeListener() {
   unregister();
}

void MemoryLimitChangeListener::onChange(SettingBase&, SettingBase::State, InvocationTime time) {
   // Before the change the setting would still return its old value, so only the After call may
   // apply it.
   if (time == InvocationTime::After) limit.apply();
}

}
