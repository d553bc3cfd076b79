// The backend of query plans: compiles every function in an initial mode (VM code or machine
// code) behind stable lambda holders, and while the plan runs upgrades single functions to cheap
// and then optimised machine code by swapping their holders' entry words.
#pragma once

#include "infra/util/Setting.hpp"
#include "rts/runtime/query/Lambda.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace norda::codegen {

struct CodeMetrics;

extern Setting<bool> adaptiveCompilation;    // adaptive_compilation
extern Setting<bool> logAdaptiveCompilation; // log_adaptive_compilation
extern Setting<bool> asyncCompilation;       // async_compilation

// Every function reachable from start over neighbours, each once, start first, breadth first.
std::vector<ir::IRFunction> collectDependencyClosure(
   ir::IRFunction start, const std::function<const std::set<ir::IRFunction>&(ir::IRFunction)>& neighbours);

// The weighing of one progress summary of a lambda that runs in mode current: the remaining work,
// the throughputs (work per millisecond) and time estimates (milliseconds) of staying and of
// upgrading, and the mode decided on.
struct UpgradeEvaluation {
   uint64_t totalWork = 0;
   uint64_t remainingWork = 0;
   double currentThroughput = 0;
   double currentEstimate = 0;
   double cheapThroughput = 0;
   double cheapEstimate = 0;
   double optimizedThroughput = 0;
   double optimizedEstimate = 0;
   CompilationMode decision = CompilationMode::VMCode;
};

// instructions counts the lambda's call closure; workers are the threads running it; with
// asyncCompilation the other workers go on working while one compiles.
UpgradeEvaluation evaluateUpgrade(CompilationMode current, const LambdaProgressTracking::WorkSummary& summary,
                                  uint64_t instructions, uint64_t workers, bool asyncCompilation);

// The mode that work about to be done asks for: optimised from thresholdOpt on while the
// optimised compile-time estimate stays within opt_compile_threshold_max, else cheap from
// thresholdCheap on.
CompilationMode pickThresholdMode(uint64_t instructions, double work, double thresholdCheap, double thresholdOpt);

// The mode that the VM time of a lambda's finished drives has paid for: the first whose compile-time
// estimate it reaches, optimised before cheap; VM code while it reaches neither.
CompilationMode pickModeEarnedByEarlierDrives(uint64_t instructions, uint64_t vmMicros);

// Whether the time a lambda's finished drives spent in cheap machine code would have saved, in optimised
// code, at least the optimised compile-time estimate.
bool optimizedEarnedByCheapDrives(uint64_t instructions, uint64_t cheapMicros);

class AdaptivePlanBackend final : public AdaptiveBackend {
   public:
   // Throws when the query is cancelled.
   using CancellationCheck = std::function<void()>;

   // hints may be null (then the suggestion-based initial modes give VM code) and is read only
   // by compile; useSpoolingOperators is the session's use_spooling_operators.
   AdaptivePlanBackend(Scheduler& scheduler, const CodeMetrics* hints, CancellationCheck cancellationCheck,
                       bool useSpoolingOperators);
   ~AdaptivePlanBackend() override;
   AdaptivePlanBackend(const AdaptivePlanBackend&) = delete;
   AdaptivePlanBackend& operator=(const AdaptivePlanBackend&) = delete;

   // Registers the functions and compiles them in the initial mode; once per backend. The
   // container must outlive the backend, since upgrades compile from it.
   void compile(const ir::IRContainer& container, const std::vector<ir::IRFunction>& functions,
                std::string* dump) override;
   // Null for a function that is not registered.
   Lambda getFunction(ir::IRFunction function) override;
   uint64_t getMemoryFootprint() const override;
   std::optional<uint64_t> getMaxStackSize() const override;

   bool wantsProgressTracking(const Lambda& lambda) override;
   CompilationMode getCompilationMode(const Lambda& lambda) override;
   std::string_view getFunctionName(const Lambda& lambda) override;
   Scheduler& getScheduler() override { return scheduler; }
   // Before weighing the current drive: a lambda still in VM code whose earlier drives together spent more time
   // in it than compiling it would take is compiled, and one in cheap machine code whose earlier drives would
   // have saved the optimised compile time in optimised code is compiled optimised (a cached plan's short drives
   // never earn an upgrade within one drive). Those compilations run as scheduler jobs beside the drive, which
   // goes on in the code it has: the drive's own work did not pay for a wait, and a worker that compiled in
   // place held up the end of its pipeline for the whole compilation.
   void onWorkUnitFinished(LambdaProgressTracking::WorkRecord& record, Timestamp now) noexcept override;
   // Adds the time the drive's slots spent in VM code and in cheap machine code to the lambda's accounts, and
   // schedules the compilation that the accounts earn (as onWorkUnitFinished would at the next drive).
   void onTrackingFinished(const LambdaProgressTracking::WorkRecord& record) noexcept override;

   void upgradeUsingThreshold(const Lambda& lambda, double work, double thresholdCheap, double thresholdOpt) override;
   // The thresholds are compared with the added work of all such calls for the lambda so far, this one's included;
   // a mode that this call's work alone does not reach is compiled beside it, as a scheduler job.
   void upgradeUsingAddedWork(const Lambda& lambda, double work, double thresholdCheap, double thresholdOpt) override;
   // Makes the lambda run at least in mode requested, compiling on the calling thread unless
   // another thread is at it; returns early when this thread's compilation was cancelled.
   void upgradeTo(const Lambda& lambda, CompilationMode requested);

   private:
   struct Entry;
   struct BackgroundCompilations;

   Entry& entryOf(const Lambda& lambda) const;
   // upgradeUsingThreshold's steps for the work weighed, which upgradeUsingAddedWork also logs as its total.
   void upgradeForWork(const Lambda& lambda, double work, std::optional<double> addedTotal, double thresholdCheap, double thresholdOpt);
   void doCompile(Entry& entry, CompilationMode requested);
   // The mode that the entry's earlier drives paid for; its current mode while they paid for none.
   CompilationMode modeEarnedByEarlierDrives(const Entry& entry) const noexcept;
   // Schedules a job that compiles the entry in mode requested unless the entry is compiling or runs that mode.
   void upgradeInBackground(Entry& entry, CompilationMode requested) noexcept;

   Scheduler& scheduler;
   const ir::IRContainer* container = nullptr;
   const CodeMetrics* hints;
   // Members go in reverse: the holders and entries first, the initial code last.
   std::unique_ptr<Backend> initialBackend;
   CancellationCheck cancellationCheck;
   bool useSpoolingOperators;
   bool adaptive;
   std::unordered_map<ir::IRFunction, std::unique_ptr<Entry>> registry;
   std::unique_ptr<LambdaHolder[]> holders;
   std::vector<Entry*> entries;
   // Shared with the scheduled compilations; the destructor closes it first and waits for those that started.
   std::shared_ptr<BackgroundCompilations> background;
};

}
