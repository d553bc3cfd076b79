// The process's global memory limit: the memory_limit setting resolved against the maximum memory, kept on the root tracker.
#pragma once

#include "infra/util/MemoryLimit.hpp"
#include "infra/util/Setting.hpp"

#include <atomic>
#include <cstdint>

namespace norda {

class LimitingTracker;

extern Setting<MemoryLimit> memoryLimit;        // memory_limit
extern Setting<MemoryLimit> metricsMemoryLimit; // metrics_memory_limit

// The machine's physical memory less 1 GiB, at least 1 GiB; 1 GiB when the figures cannot be
// read (logged as "memtracker-statistics-error").
uint64_t defaultMaximumMemory();

// The limit of a tracker for a memory limit resolved against total; "no limit" becomes the
// tracker's 0.
uint64_t trackerLimit(const MemoryLimit& limit, uint64_t total);

class GlobalMemoryLimit {
   public:
   // The root tracker must outlive this object.
   GlobalMemoryLimit(uint64_t maximumMemory, LimitingTracker& rootTracker);
   GlobalMemoryLimit(const GlobalMemoryLimit&) = delete;
   GlobalMemoryLimit& operator=(const GlobalMemoryLimit&) = delete;

   // What percentages of memory_limit refer to. An external resource manager may replace it;
   // apply() then makes the change effective.
   std::atomic<uint64_t> maximumMemory;

   // memory_limit resolved against the current maximum memory.
   uint64_t resolve() const;
   // Stores the resolved limit as the root tracker's limit; later charges see it.
   void apply();

   private:
   LimitingTracker& rootTracker;
};

// Re-applies the global memory limit whenever memory_limit changes.
class MemoryLimitChangeListener final : public SettingBase::SettingListener {
   public:
   // Registers on memory_limit and applies the limit once.
   explicit MemoryLimitChangeListener(GlobalMemoryLimit& limit);
   ~MemoryLimitChangeListener() override;

   void onChange(SettingBase& setting, SettingBase::State state, InvocationTime time) override;

   private:
   GlobalMemoryLimit& limit;
};

}
