// Test support for operators that report work to an adaptive backend: a backend that records the
// reports and compiles nothing.
#pragma once

#include "rts/runtime/query/Lambda.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norda::test {

// Appends the figures and the lambda holder of each upgrade report to two vectors, so that entry i
// of one belongs to entry i of the other and a test can read both afterwards. The remaining
// overrides give fixed answers or do nothing, so no report leads to compiled code.
class RecordingAdaptiveBackend final : public codegen::AdaptiveBackend {
   public:
   struct Report {
      double work;
      double cheap;
      double optimized;
      // Compares the doubles exactly, without tolerance: a work of 0.1 + 0.2 does not equal an
      // expected 0.3.
      bool operator==(const Report&) const = default;
   };

   explicit RecordingAdaptiveBackend(Scheduler& scheduler) : scheduler(scheduler) {}

   bool wantsProgressTracking(const Lambda&) override { return false; }
   codegen::CompilationMode getCompilationMode(const Lambda&) override { return codegen::CompilationMode::VMCode; }
   std::string_view getFunctionName(const Lambda&) override { return "recorded"; }
   Scheduler& getScheduler() override { return scheduler; }
   void compile(const codegen::ir::IRContainer&, const std::vector<codegen::ir::IRFunction>&, std::string*) override {}
   Lambda getFunction(codegen::ir::IRFunction) override { return Lambda(); }
   uint64_t getMemoryFootprint() const override { return 0; }
   std::optional<uint64_t> getMaxStackSize() const override { return std::nullopt; }
   void onWorkUnitFinished(LambdaProgressTracking::WorkRecord&, Timestamp) noexcept override {}
   // Both vectors grow here without a lock, so calls must not overlap.
   void upgradeUsingThreshold(const Lambda& lambda, double work, double cheap, double optimized) override {
      reports.push_back({work, cheap, optimized});
      // A plain pointer does not keep the holder alive.
      holders.push_back(lambda.getHolder());
   }

   std::vector<Report> reports;
   // The holder of the lambda of each report.
   std::vector<LambdaHolder*> holders;

   private:
   Scheduler& scheduler;
};

}
