// Test support: an adaptive backend that compiles nothing, whose progress tracking reads its identity and modes;
// it counts the finished units and drives and may act on each finished unit as a recompilation would.
#pragma once

#include "rts/runtime/query/Lambda.hpp"
#include "rts/runtime/query/LambdaProgressTracking.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norda::test {

class FakeAdaptiveBackend final : public codegen::AdaptiveBackend {
   public:
   using Mode = codegen::CompilationMode;
   using Tracking = LambdaProgressTracking;

   explicit FakeAdaptiveBackend(Scheduler& scheduler) : scheduler(scheduler) {}

   bool wantsProgressTracking(const Lambda&) override { return wanted && mode.load() != Mode::OptimizedMachineCode; }
   Mode getCompilationMode(const Lambda&) override { return mode.load(); }
   std::string_view getFunctionName(const Lambda&) override { return "pipeline_7"; }
   Scheduler& getScheduler() override { return scheduler; }
   void compile(const codegen::ir::IRContainer&, const std::vector<codegen::ir::IRFunction>&, std::string*) override {}
   Lambda getFunction(codegen::ir::IRFunction) override { return Lambda(); }
   uint64_t getMemoryFootprint() const override { return 0; }
   std::optional<uint64_t> getMaxStackSize() const override { return std::nullopt; }
   void upgradeUsingThreshold(const Lambda&, double, double, double) override {}
   void onWorkUnitFinished(Tracking::WorkRecord& record, Timestamp) noexcept override {
      lastRecord = &record;
      ++finished;
      if (unitFinished) unitFinished(record);
   }
   void onTrackingFinished(const Tracking::WorkRecord& record) noexcept override {
      ++endedDrives;
      for (uint32_t i = 0; i < record.slotCount; ++i) endedDriveMicros += record.slot(i).modeDuration.load();
   }

   std::atomic<Mode> mode{Mode::VMCode};
   bool wanted = true;
   std::atomic<int> finished{0};
   int endedDrives = 0;
   uint64_t endedDriveMicros = 0;
   Tracking::WorkRecord* lastRecord = nullptr;
   // Called after each finished unit is counted; none by default.
   std::function<void(Tracking::WorkRecord&)> unitFinished;

   private:
   Scheduler& scheduler;
};

}
