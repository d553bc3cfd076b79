// Registration, the initial compilation, the upgrade protocol of one function (one compiler at a
// time, waiters parked on the entry and their scheduler slots given back while they wait), the
// upgrades that earlier drives earned (compiled by scheduler jobs beside the drive), the overdue
// check, and the weighing of progress that decides on upgrades.
#include "cts/codegen/backend/AdaptivePlanBackend.hpp"

#include "cts/codegen/backend/CodeMetrics.hpp"
#include "cts/codegen/backend/LLVMBackend.hpp"
#include "infra/osdep/ThreadPool.hpp"
#include "infra/parallel/SchedulerBase.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/CompilationMode.hpp"
#include "ir/IRContainer.hpp"
#include "ir/IRStatistics.hpp"
#include "ir/VMBackend.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <unordered_set>

namespace norda::codegen {

// Runs each generated function in its first code form and swaps better machine code in while the
// plan keeps running. compile gives every function an entry and a holder; an upgrade later
// replaces the code address inside that same holder, so a Lambda handed out earlier stays usable.
// Requests come from progress reports, finished drives and work figures passed in by operators.
// They reach doCompile either through upgradeTo, on the calling thread, or through
// upgradeInBackground, in a scheduler job. Both routes share the entry's compileState, and the
// choices rest on compile times estimated from instruction counts. compile has to run before a
// call that takes a lambda.
Setting<bool> adaptiveCompilation(SettingOptions::Mutable, "adaptive_compilation",
   "Upgrade compilation mode of pipelines adaptively", true);
Setting<bool> logAdaptiveCompilation(SettingOptions::Mutable, "log_adaptive_compilation", "Log the adaptive compilation",
   false);
// Two places depend on this being on: upgradeTo then keeps the caller's scheduler slot instead of
// giving it up, and evaluateUpgrade credits the other workers with progress made during the
// compilation.
Setting<bool> asyncCompilation(0, "async_compilation",
   "Continue to execute the query while adaptive compilation upgrades the respective query llvm-code", false);

using logging::Level;
using logging::Log;

namespace {

// Idle goes to Compiling when a thread or job claims the entry, possibly on to Overdue, and back
// to Idle at the end. Overdue still means a compilation is running, so tests for a free entry
// compare with Idle. Writes happen under the entry's lock; reads may happen without it.
enum CompileState : uint32_t { Idle = 0, Compiling = 1, Overdue = 2 };

// One millisecond: the least time between two evaluations of a record, and between its start and
// the first one.
constexpr int64_t evaluationIntervalNanos = 1000000;
// Estimates are divided by this before they are compared, so a switch must promise more than a
// fifth off the remaining time. With 100 ms left in the current code, the alternative has to come
// in below 80 ms, its compilation included.
constexpr double decisionMargin = 0.8;
// How much more work optimised machine code does in a millisecond than cheap machine code.
constexpr double optimizedOverCheapThroughput = 1.5;

// Clears a record's evaluating flag, which its holder set, on every way out.
struct EvaluatingFlagClear {
   std::atomic<bool>& flag;
   ~EvaluatingFlagClear() { flag.store(false); }
};

double toSeconds(Timestamp timestamp) { return static_cast<double>(timestamp.nanoseconds()) / 1e9; }

double millisBetween(Timestamp from, Timestamp to) { return static_cast<double>((to - from).count()) / 1e6; }

void writeCounts(JSONWriter& writer, std::initializer_list<std::pair<const char*, uint64_t>> entries) {
   for (auto [key, value] : entries) {
      writer.objectEntry(key);
      writer.uintValue(value);
   }
}

void writeFigures(JSONWriter& writer, std::initializer_list<std::pair<const char*, double>> entries) {
   for (auto [key, value] : entries) {
      writer.objectEntry(key);
      writer.doubleValue(value);
   }
}

}

std::vector<ir::IRFunction> collectDependencyClosure(
   ir::IRFunction start, const std::function<const std::set<ir::IRFunction>&(ir::IRFunction)>& neighbours) {
   std::vector<ir::IRFunction> closure{start};
   std::unordered_set<ir::IRFunction> visited{start};
   // Indexing is needed because push_back may reallocate closure during the walk. The visited set
   // ends cycles and drops repeats, so each function appears once, with start first.
   for (size_t i = 0; i < closure.size(); ++i)
      for (ir::IRFunction next : neighbours(closure[i]))
         if (visited.insert(next).second) closure.push_back(next);
   return closure;
}

// Compares finishing in the current code with compiling first and finishing faster. Estimates are
// in milliseconds and throughput is work per millisecond and thread. The caller must pass at least
// one worker and a summary with non-zero modeWork and modeDuration, since these end up as
// divisors.
UpgradeEvaluation evaluateUpgrade(CompilationMode current, const LambdaProgressTracking::WorkSummary& summary,
                                  uint64_t instructions, uint64_t workers, bool async) {
   UpgradeEvaluation e;
   // An unknown total counts as practically endless work, which makes the compile time negligible
   // and favours an upgrade.
   e.totalWork = summary.totalWork ? *summary.totalWork : std::numeric_limits<uint64_t>::max();
   // Finished work may exceed the announced total; the max keeps the unsigned subtraction from
   // wrapping. A total of 100 with 120 finished gives 0 remaining.
   e.remainingWork = std::max(e.totalWork, summary.finishedWork) - summary.finishedWork;
   double g = static_cast<double>(summary.modeWork) / summary.modeDuration;
   double threads = static_cast<double>(workers);
   e.currentThroughput = g;
   e.currentEstimate = static_cast<double>(e.remainingWork) / g / threads;
   auto optimizedCompile = static_cast<uint64_t>(estimateOptimizedCompileMillis(instructions));
   auto cheapCompile = static_cast<uint64_t>(estimateCheapCompileMillis(instructions));
   // The work left once a compilation of millis milliseconds ends, the other workers going on meanwhile.
   auto remainingAfter = [&](uint64_t millis) {
      // One worker compiles, so workers - 1 go on at the old speed. With 4 workers, 20 ms and a
      // throughput of 100, they finish 3 * 20 * 100 = 6000 units meanwhile.
      double meanwhile = async ? static_cast<double>((workers - 1) * millis) * g : 0.0;
      // The max stops the result from dropping below zero by more than a rounding fraction when
      // the others would finish all the work before the compilation ends.
      return static_cast<double>(std::max(e.remainingWork, static_cast<uint64_t>(meanwhile))) - meanwhile;
   };
   double l = e.currentEstimate;
   switch (current) {
      case CompilationMode::VMCode: {
         e.cheapThroughput = 4 * g;
         e.cheapEstimate = static_cast<double>(cheapCompile) + remainingAfter(cheapCompile) / e.cheapThroughput / threads;
         e.optimizedThroughput = 6 * g;
         e.optimizedEstimate =
            static_cast<double>(optimizedCompile) + remainingAfter(optimizedCompile) / e.optimizedThroughput / threads;
         // Example without async: throughput 100, 4 workers and 80000 units left give l = 200 ms.
         // A cheap compilation of 20 ms gives 20 + 80000 / 400 / 4 = 70, so u = 87.5. An optimised
         // one of 100 ms gives about 133, so w is about 167. l exceeds u and u is below w, so
         // cheap code is chosen.
         double u = e.cheapEstimate / decisionMargin, w = e.optimizedEstimate / decisionMargin;
         e.decision = l > u ? CompilationMode::CheapMachineCode : CompilationMode::VMCode;
         // Going straight to optimised code must beat both staying and the cheap step. With async
         // and several workers this jump is left out: VM code then moves to cheap code first, and
         // a later evaluation can go on from there.
         if ((workers < 2 || !async) && l > w && u > w) e.decision = CompilationMode::OptimizedMachineCode;
         break;
      }
      case CompilationMode::CheapMachineCode:
         e.cheapThroughput = g;
         e.cheapEstimate = l;
         e.optimizedThroughput = optimizedOverCheapThroughput * g;
         e.optimizedEstimate =
            static_cast<double>(optimizedCompile) + remainingAfter(optimizedCompile) / e.optimizedThroughput / threads;
         // Without async, optimised code needs two thirds of the current time plus its
         // compilation, and that has to stay below 0.8 of the current time. The switch therefore
         // pays once the current estimate exceeds 7.5 times the compile time, for example 450 ms
         // for a compilation of 60 ms.
         e.decision = l > e.optimizedEstimate / decisionMargin ? CompilationMode::OptimizedMachineCode
                                                               : CompilationMode::CheapMachineCode;
         break;
      default: e.decision = current; break;
   }
   return e;
}

// Optimised code needs enough work and also an estimated compile time within
// optCompileThresholdMax. A function too large for that falls through to the cheap threshold
// instead of being refused an upgrade. VMCode as the result means that no upgrade is asked for.
CompilationMode pickThresholdMode(uint64_t instructions, double work, double thresholdCheap, double thresholdOpt) {
   if (work >= thresholdOpt && estimateOptimizedCompileMillis(instructions) <= optCompileThresholdMax.get())
      return CompilationMode::OptimizedMachineCode;
   if (work >= thresholdCheap) return CompilationMode::CheapMachineCode;
   return CompilationMode::VMCode;
}

// The state of one function, owned by the registry and reached by index through entries. The
// constructor reads backend.container, so compile must set that before it creates entries.
struct AdaptivePlanBackend::Entry {
   Entry(AdaptivePlanBackend& backend, ir::IRFunction function, LambdaHolder& holder)
      : backend(backend), function(function), name(backend.container->function(function).name), holder(&holder) {
      const ir::IRContainer& unit = *backend.container;
      // The return type is spelled out because a deduced one would copy the set, and the
      // std::function would then return a reference to a dead temporary.
      auto closure = collectDependencyClosure(function, [&](ir::IRFunction f) -> const std::set<ir::IRFunction>& {
         return unit.function(f).callees;
      });
      // The figures cover the function and everything it calls, directly or not. They are the
      // instruction counts behind the compile time estimates for this entry.
      statistics.collectFunctions(unit, closure, false);
   }

   AdaptivePlanBackend& backend;
   const ir::IRFunction function;
   const std::string name;
   ir::IRStatistics statistics;
   // Atomic because workers read it without the lock after each unit. doCompile sets it after the
   // holder's code address, so whoever sees the new mode also finds the new code in place.
   std::atomic<CompilationMode> mode{CompilationMode::VMCode};
   // Microseconds the finished drives of the lambda spent in VM code and in cheap machine code, over all runs of the plan.
   std::atomic<uint64_t> finishedVMMicros{0};
   std::atomic<uint64_t> finishedCheapMicros{0};
   // The work run-time operators added up for the lambda (upgradeUsingAddedWork), over all runs of the plan.
   std::atomic<double> addedWork{0};
   LambdaHolder* const holder;
   // Guards upgrades, waiters, nextWaiter and writes to compileState. It must not be held when
   // doCompile is called, because doCompile and its overdue check lock it themselves.
   mutable std::mutex lock;
   // Kept until the plan ends: holders of this and other functions point into their code.
   std::vector<std::unique_ptr<Backend>> upgrades;
   std::atomic<uint32_t> compileState{Idle};
   // Scheduler slots given up by threads that wait for this entry's compilation, by waiter.
   std::unordered_map<uint64_t, std::shared_ptr<Scheduler::Task>> waiters;
   // Counts up and is not reset, so a thread whose token was already handed back by the overdue
   // check cannot find another thread's token under its own number.
   uint64_t nextWaiter = 0;
   std::condition_variable done;
};

// The compilations that scheduler jobs run for the backend. A job that starts after the backend closed this
// does nothing; the backend waits for those that started before.
struct AdaptivePlanBackend::BackgroundCompilations {
   std::mutex lock;
   std::condition_variable finished;
   // Atomic because the overdue check reads it without the lock. It is set under the lock so that
   // it stays consistent with running.
   std::atomic<bool> closed{false};
   unsigned running = 0;
};

// The adaptive switch is read once here, so a later change of the setting affects only backends
// built afterwards. The logging and async settings are read at each use.
AdaptivePlanBackend::AdaptivePlanBackend(Scheduler& scheduler, const CodeMetrics* hints,
                                         CancellationCheck cancellationCheck, bool useSpoolingOperators)
   : scheduler(scheduler), hints(hints), cancellationCheck(std::move(cancellationCheck)),
     useSpoolingOperators(useSpoolingOperators), adaptive(adaptiveCompilation.get()),
     background(std::make_shared<BackgroundCompilations>()) {}

AdaptivePlanBackend::~AdaptivePlanBackend() {
   // A compilation under way sees the flag at its next overdue check and gives up.
   std::unique_lock guard(background->lock);
   // A job tests closed and raises running under this same lock. It has therefore either been
   // counted already, and is waited for below, or it sees the flag and leaves without touching the
   // backend.
   background->closed.store(true);
   background->finished.wait(guard, [&] { return background->running == 0; });
}

// Picks the first code form, compiles all functions in it and copies the resulting code into this
// backend's own holders. The functions must be distinct: registry keeps only the first entry for a
// key, while entries would point to the second one. Calling it again replaces the holders, so
// Lambdas from before become invalid.
void AdaptivePlanBackend::compile(const ir::IRContainer& unit, const std::vector<ir::IRFunction>& functions,
                                  std::string* dump) {
   std::optional<CompilationHeuristic> heuristic;
   if (hints) heuristic = CompilationHeuristic{hints->executionUnitCount, hints->suggestedMode};
   CompilationMode mode = pickInitialCompilationMode(initialCompilationMode.get(), heuristic ? &*heuristic : nullptr,
                                                     useSpoolingOperators);

   container = &unit;
   // entries holds plain pointers into registry, so it is emptied before their owners are
   // destroyed.
   entries.clear();
   registry.clear();
   holders = std::make_unique<LambdaHolder[]>(functions.size());
   entries.resize(functions.size());
   // The same index is used for functions, holders and entries; entryOf depends on it to get from
   // a holder back to its entry.
   for (size_t i = 0; i < functions.size(); ++i) {
      auto entry = std::make_unique<Entry>(*this, functions[i], holders[i]);
      entries[i] = entry.get();
      registry.emplace(functions[i], std::move(entry));
   }

   // The inner backend is given this backend's holders, not its own, because these are the ones
   // whose code address an upgrade replaces.
   FunctionResolver resolver = [this](ir::IRFunction function) { return getFunction(function); };
   if (mode == CompilationMode::VMCode)
      initialBackend = std::make_unique<VMBackend>(std::move(resolver));
   else
      initialBackend = std::make_unique<LLVMBackend>(std::move(resolver), mode == CompilationMode::CheapMachineCode,
                                                     cancellationCheck);
   // The backend replaces what it is given, so its text goes after the heading.
   std::string code;
   initialBackend->compile(unit, functions, dump ? &code : nullptr);
   if (dump) *dump += "initial compilation\n----------------------\n\n" + code;

   for (Entry* entry : entries) {
      LambdaHolder* compiled = initialBackend->getFunction(entry->function).getHolder();
      entry->holder->owner = this;
      // The copied address and context belong to initialBackend, which therefore has to stay alive
      // as long as the holders are used, even after upgrades.
      entry->holder->entry.exchange(compiled->entry.load());
      entry->holder->context.store(compiled->context.load());
      entry->mode.exchange(mode);
   }

   Log log(Level::info, "compilation-mode");
   if (log.active) {
      auto& writer = log.writer();
      writer.objectEntry("picked-compilation-mode");
      writer.stringValue(getCompilationModeName(mode));
      writer.objectEntry("heuristic-suggestion");
      writer.stringValue(hints ? getCompilationModeName(hints->suggestedMode) : "-");
      writer.objectEntry("spooling");
      writer.boolValue(useSpoolingOperators);
   }
}

Lambda AdaptivePlanBackend::getFunction(ir::IRFunction function) {
   auto found = registry.find(function);
   // A function that compile was not given yields an empty Lambda rather than an error.
   return found == registry.end() ? Lambda() : Lambda(found->second->holder);
}

uint64_t AdaptivePlanBackend::getMemoryFootprint() const {
   uint64_t bytes = initialBackend ? initialBackend->getMemoryFootprint() : 0;
   for (const Entry* entry : entries) {
      bytes += sizeof(Entry);
      // A background job may be appending to upgrades at this moment.
      std::lock_guard guard(entry->lock);
      for (const auto& upgrade : entry->upgrades) bytes += upgrade->getMemoryFootprint();
   }
   return bytes;
}

std::optional<uint64_t> AdaptivePlanBackend::getMaxStackSize() const {
   // Only the first backend is asked; upgrades do not change the answer.
   return initialBackend ? initialBackend->getMaxStackSize() : std::nullopt;
}

// Subtracting the start of the holder array gives the index. This holds only for lambdas from this
// backend's getFunction, because a foreign holder lies outside the array.
AdaptivePlanBackend::Entry& AdaptivePlanBackend::entryOf(const Lambda& lambda) const {
   return *entries[static_cast<size_t>(lambda.getHolder() - holders.get())];
}

bool AdaptivePlanBackend::wantsProgressTracking(const Lambda& lambda) {
   // Once the code is optimised there is no higher mode to reach, so tracking could no longer lead
   // to a decision.
   return adaptive && entryOf(lambda).mode.load() != CompilationMode::OptimizedMachineCode;
}

CompilationMode AdaptivePlanBackend::getCompilationMode(const Lambda& lambda) { return entryOf(lambda).mode.load(); }

std::string_view AdaptivePlanBackend::getFunctionName(const Lambda& lambda) { return entryOf(lambda).name; }

// Blocks until the function has reached the requested mode or this thread's own attempt has ended.
// A cancelled attempt returns normally with the old code in place; other exceptions reach the
// caller. The comparisons rely on CompilationMode rising from VM code through cheap to optimised
// code.
void AdaptivePlanBackend::upgradeTo(const Lambda& lambda, CompilationMode requested) {
   Entry& entry = entryOf(lambda);
   if (entry.mode.load() >= requested) return;
   std::unique_lock guard(entry.lock);
   std::optional<uint64_t> waiter;
   // Once the running compilation is overdue, slots are no longer given up, because the check that
   // hands them back early has already fired.
   if (!asyncCompilation.get() && entry.compileState.load() != Overdue) {
      if (auto token = scheduler.suspendCurrentTask()) {
         waiter = entry.nextWaiter++;
         entry.waiters.emplace(*waiter, std::move(token));
      }
   }
   // Runs with the entry locked, also when the compilation throws.
   struct TokenReturn {
      Entry& entry;
      Scheduler& scheduler;
      std::optional<uint64_t>& waiter;
      ~TokenReturn() {
         // The struct is declared after guard, so it is destroyed first and still finds the lock
         // held. When the overdue check has already returned the token, the lookup fails and the
         // slot is not handed back twice.
         if (!waiter) return;
         auto found = entry.waiters.find(*waiter);
         if (found == entry.waiters.end()) return;
         auto token = std::move(found->second);
         entry.waiters.erase(found);
         scheduler.resumeTask(std::move(token));
      }
   } tokenReturn{entry, scheduler, waiter};

   // A waiter tests the mode again after each wake-up. If the other compilation failed or reached
   // only a lower mode, the waiter finds the entry idle and compiles itself.
   while (entry.mode.load() < requested) {
      if (entry.compileState.load() == Idle) {
         entry.compileState.store(Compiling);
         guard.unlock();
         try {
            doCompile(entry, requested);
         } catch (...) {
            // Later callers find the entry idle and try again.
            guard.lock();
            entry.compileState.store(Idle);
            entry.done.notify_all();
            throw;
         }
         guard.lock();
         entry.compileState.store(Idle);
         entry.done.notify_all();
         // One attempt only: after a cancelled compilation the mode is still too low, and looping
         // would start the same work again.
         break;
      }
      entry.done.wait(guard);
   }
}

// Compiles the function together with those of its dependencies that are still below the requested
// mode, then publishes the code through their holders. The caller must have set compileState to
// Compiling and must reset it afterwards. A RuntimeException is turned into a logged cancellation.
void AdaptivePlanBackend::doCompile(Entry& entry, CompilationMode requested) {
   const uint64_t instructions = entry.statistics.instructions;
   const double expected = requested == CompilationMode::CheapMachineCode ? estimateCheapCompileMillis(instructions)
                                                                          : estimateOptimizedCompileMillis(instructions);
   const Timestamp start = Timestamp::now();
   TransactionBase* transaction = TransactionBase::getCurrentTransaction();
   bool cancelled = false;

   const ir::IRContainer& unit = *container;
   auto closure = collectDependencyClosure(entry.function, [&](ir::IRFunction f) -> const std::set<ir::IRFunction>& {
      return unit.function(f).dependencies;
   });
   std::vector<Entry*> kept;
   std::vector<ir::IRFunction> keptFunctions;
   for (ir::IRFunction function : closure) {
      // Every dependency must have been passed to compile; otherwise at() throws
      // std::out_of_range, which is outside the try block and reaches the caller.
      Entry& other = *registry.at(function);
      if (other.mode.load() >= requested) continue;
      kept.push_back(&other);
      keptFunctions.push_back(function);
   }

   // Handed to the LLVM backend as its cancellation check. It ends the compilation by throwing
   // when the transaction is cancelled or the backend is closing, and otherwise watches whether
   // the estimate has been exceeded.
   auto overdueCheck = [&] {
      if (transaction) transaction->checkForCancelation();
      if (background->closed.load()) RuntimeException::throwCanceled();
      Timestamp now = Timestamp::now();
      double elapsed = millisBetween(start, now);
      if (entry.compileState.load() == Overdue || elapsed < expected) return;
      std::lock_guard guard(entry.lock);
      // The test above ran without the lock. The exchange repeats it under the lock, so the slots
      // are returned and the overdue case is counted once per compilation.
      if (entry.compileState.exchange(Overdue) == Overdue) return;
      if (transaction) transaction->overdueCompileCount.fetch_add(1);
      Log log(logAdaptiveCompilation.get(), Level::trace, "adaptc-compilation-overdue");
      if (log.active) {
         auto& writer = log.writer();
         writer.objectEntry("lambda-func");
         writer.stringValue(entry.name);
         writer.objectEntry("when");
         writer.doubleValue(toSeconds(now));
         writer.objectEntry("expected");
         writer.doubleValue(expected);
         writer.objectEntry("actual");
         writer.doubleValue(elapsed);
         writer.objectEntry("waiting-task-count");
         writer.uintValue(entry.waiters.size());
      }
      // The waiting threads stay blocked on done, but their slots count as busy again, since the
      // compilation takes longer than they were expected to be away.
      for (auto& [id, token] : entry.waiters) scheduler.resumeTask(std::move(token));
      entry.waiters.clear();
   };

   try {
      auto upgrade = std::make_unique<LLVMBackend>([this](ir::IRFunction function) { return getFunction(function); },
                                                   requested == CompilationMode::CheapMachineCode, overdueCheck);
      upgrade->compile(unit, keptFunctions, nullptr);
      for (Entry* other : kept) {
         // Publishing starts only after the whole compilation has succeeded, so a cancelled one
         // leaves every holder on its old code.
         other->holder->entry.exchange(upgrade->getFunction(other->function).getHolder()->entry.load());
         other->mode.exchange(requested);
      }
      std::lock_guard guard(entry.lock);
      entry.upgrades.push_back(std::move(upgrade));
   } catch (const RuntimeException&) {
      cancelled = true;
      Log log(Level::warning, "adaptc-compilation-cancelled");
      if (log.active) {
         log.writer().objectEntry("function");
         log.writer().stringValue(entry.name);
      }
   }

   const Timestamp end = Timestamp::now();
   const double elapsed = millisBetween(start, end);
   Log log(logAdaptiveCompilation.get(), Level::trace, "adaptc-compilation");
   if (log.active) {
      auto& writer = log.writer();
      writer.objectEntry("lambda-func");
      writer.stringValue(entry.name);
      writeCounts(writer, {
         {"module-functions", entry.statistics.definedFunctions},
         {"module-instructions", entry.statistics.instructions},
         {"num-basic-blocks", entry.statistics.blocks},
         {"max-basic-blocks-per-function", entry.statistics.maxBlocksPerFunction},
         {"max-instructions-per-function", entry.statistics.maxInstructionsPerFunction},
         {"max-instructions-per-basic-block", entry.statistics.maxInstructionsPerBlock}});
      writer.objectEntry("compilation-mode");
      writer.stringValue(getCompilationModeName(requested));
      writer.objectEntry("cancelled");
      writer.boolValue(cancelled);
      writer.objectEntry("started-at");
      writer.doubleValue(toSeconds(start));
      writer.objectEntry("elapsed");
      writer.doubleValue(elapsed);
      writer.objectEntry("compilation-time-expected");
      writer.doubleValue(expected);
      if (kept.size() > 1) {
         writer.objectEntry("compiled-dependencies");
         logging::beginArray(log);
         for (Entry* other : kept)
            if (other != &entry) writer.stringValue(other->name);
         logging::endArray(log);
      }
   }
   // Time spent on a cancelled compilation counts too. The expected time is cut to whole
   // milliseconds, so 12.7 adds 12.
   if (transaction) {
      auto nanos = static_cast<uint64_t>((end - start).count());
      transaction->compileNanosTotal.fetch_add(nanos);
      if (requested == CompilationMode::CheapMachineCode) {
         transaction->compileNanosCheap.fetch_add(nanos);
         transaction->expectedCompileMillisCheap.fetch_add(static_cast<uint64_t>(expected));
      } else if (requested == CompilationMode::OptimizedMachineCode) {
         transaction->compileNanosOptimized.fetch_add(nanos);
         transaction->expectedCompileMillisOptimized.fetch_add(static_cast<uint64_t>(expected));
      }
   }
}

// Claims the entry and leaves the compilation to a scheduler job, so the caller goes on in the old
// code. It does nothing if the entry is busy or already good enough, and a failure to create the
// job is swallowed.
void AdaptivePlanBackend::upgradeInBackground(Entry& entry, CompilationMode requested) noexcept {
   // The workers of a drive come here after each unit while the job compiles: they leave without the lock.
   if (entry.compileState.load() != Idle || entry.mode.load() >= requested) return;
   // Tells the handler below whether this call claimed the entry. Without it, a failed allocation
   // could reset the state of somebody else's compilation.
   bool marked = false;
   try {
      std::unique_ptr<Scheduler::Job> job = scheduler.allocateJob();
      {
         std::lock_guard guard(entry.lock);
         // Another worker may have claimed or upgraded the entry between the first test and the
         // lock.
         if (entry.compileState.load() != Idle || entry.mode.load() >= requested) return;
         entry.compileState.store(Compiling);
         marked = true;
      }
      // The job shares ownership of background, so it can still read closed when the backend is
      // gone. It may use this and entry only after it has raised running.
      job->emplaceWorker([this, &entry, requested, state = background] {
         {
            std::lock_guard guard(state->lock);
            if (state->closed.load()) return;
            ++state->running;
         }
         // doCompile reports a cancelled compilation itself; whatever else goes wrong leaves the old code.
         try {
            doCompile(entry, requested);
         } catch (...) {
         }
         {
            std::lock_guard guard(entry.lock);
            entry.compileState.store(Idle);
            entry.done.notify_all();
         }
         // This comes last because the destructor may finish as soon as running drops to 0, after
         // which entry no longer exists.
         std::lock_guard guard(state->lock);
         --state->running;
         state->finished.notify_all();
      });
      scheduler.scheduleJob(std::move(job));
   } catch (...) {
      // Without a job the lambda stays in the code it has; a later drive asks again.
      if (!marked) return;
      std::lock_guard guard(entry.lock);
      entry.compileState.store(Idle);
      entry.done.notify_all();
   }
}

// Treats the time already spent in VM code as a forecast for later runs: a compilation is earned
// once that time matches its estimate. With estimates of 20 ms and 100 ms, 30000 microseconds earn
// cheap code and 120000 earn optimised code.
CompilationMode pickModeEarnedByEarlierDrives(uint64_t instructions, uint64_t vmMicros) {
   const double spent = static_cast<double>(vmMicros) / 1000.0;
   if (spent >= estimateOptimizedCompileMillis(instructions)) return CompilationMode::OptimizedMachineCode;
   if (spent >= estimateCheapCompileMillis(instructions)) return CompilationMode::CheapMachineCode;
   return CompilationMode::VMCode;
}

bool optimizedEarnedByCheapDrives(uint64_t instructions, uint64_t cheapMicros) {
   // At 1.5 times the throughput, a third of the time in cheap code would have been saved. 330 ms
   // of cheap drives thus count as 110 ms, enough for a compilation estimated at 100 ms.
   const double saved = static_cast<double>(cheapMicros) / 1000.0 * (1.0 - 1.0 / optimizedOverCheapThroughput);
   return saved >= estimateOptimizedCompileMillis(instructions);
}

// Adds a finished drive to the entry's totals and asks at once for the upgrade they have earned.
// The time is summed over all slots, so 8 slots with 5000 microseconds each add 40000, however
// short the drive was.
void AdaptivePlanBackend::onTrackingFinished(const LambdaProgressTracking::WorkRecord& record) noexcept {
   if (!adaptive || !record.holder) return;
   uint64_t vmMicros = 0, cheapMicros = 0;
   for (uint32_t i = 0; i < record.slotCount; ++i) {
      const LambdaProgressTracking::Slot& slot = record.slot(i);
      const int32_t mode = slot.mode.load(std::memory_order_relaxed);
      if (mode == static_cast<int32_t>(CompilationMode::VMCode)) vmMicros += slot.modeDuration.load(std::memory_order_relaxed);
      if (mode == static_cast<int32_t>(CompilationMode::CheapMachineCode)) cheapMicros += slot.modeDuration.load(std::memory_order_relaxed);
   }
   Entry& entry = entryOf(Lambda(record.holder));
   if (vmMicros) entry.finishedVMMicros.fetch_add(vmMicros, std::memory_order_relaxed);
   if (cheapMicros) entry.finishedCheapMicros.fetch_add(cheapMicros, std::memory_order_relaxed);
   // The compilation starts now rather than at the next drive's first unit, so that it is often in before the
   // plan runs again.
   const CompilationMode current = entry.mode.load();
   const CompilationMode earned = modeEarnedByEarlierDrives(entry);
   if (earned != current) upgradeInBackground(entry, earned);
}

// Returns the current mode when nothing better is earned, so callers look for a difference. The
// mode may rise between the caller's read and the one here; upgradeInBackground tests it again and
// drops a request that is already met.
CompilationMode AdaptivePlanBackend::modeEarnedByEarlierDrives(const Entry& entry) const noexcept {
   const CompilationMode current = entry.mode.load();
   if (current == CompilationMode::VMCode)
      return pickModeEarnedByEarlierDrives(entry.statistics.instructions, entry.finishedVMMicros.load(std::memory_order_relaxed));
   // A cached plan's drives in cheap code may each be too short for optimised code to pay within one, while
   // its runs together pay for the compilation many times over.
   if (current == CompilationMode::CheapMachineCode &&
       optimizedEarnedByCheapDrives(entry.statistics.instructions, entry.finishedCheapMicros.load(std::memory_order_relaxed)))
      return CompilationMode::OptimizedMachineCode;
   return current;
}

// Called by workers after a unit of work. Upgrades earned by earlier drives come first and go to a
// job; otherwise at most one worker at a time weighs this drive's own progress and may compile on
// its own thread.
void AdaptivePlanBackend::onWorkUnitFinished(LambdaProgressTracking::WorkRecord& record, Timestamp now) noexcept {
   if (adaptive) {
      Entry& entry = entryOf(*record.lambda);
      const CompilationMode current = entry.mode.load();
      const CompilationMode earned = modeEarnedByEarlierDrives(entry);
      if (earned != current) {
         // A job compiles; every worker goes on in the code it has meanwhile and runs the new code once it is in.
         upgradeInBackground(entry, earned);
         return;
      }
   }
   // The field is a plain integer that several workers read and write at once, so each access has
   // to go through the atomic_ref.
   std::atomic_ref<int64_t> lastEvaluation(record.lastEvaluation);
   if (now.nanoseconds() - record.start.nanoseconds() < evaluationIntervalNanos ||
       now.nanoseconds() - lastEvaluation.load() < evaluationIntervalNanos)
      return;
   lastEvaluation.exchange(now.nanoseconds());
   // The flag stays set through upgradeTo, so no second worker evaluates the record during the
   // compilation. The guard object is created only after winning the flag; created earlier, it
   // would clear another worker's.
   if (record.evaluating.exchange(true)) return;
   EvaluatingFlagClear flagClear{record.evaluating};

   Entry& entry = entryOf(*record.lambda);
   CompilationMode current = entry.mode.load();
   if (current == CompilationMode::OptimizedMachineCode) return;
   // Stays at 1 without a current task. evaluateUpgrade divides by this number and subtracts one
   // from it, so 0 must not get through.
   uint64_t workers = 1;
   if (auto* handle = scheduler::currentThreadHandle(); handle && handle->currentTask && *handle->currentTask)
      workers = std::max<int32_t>(1, (*handle->currentTask)->activeWorkers.load());
   LambdaProgressTracking::WorkSummary summary = record.summarize(static_cast<int32_t>(current), 2);
   if (!summary.isUsable()) return;
   const bool async = asyncCompilation.get();
   UpgradeEvaluation e = evaluateUpgrade(current, summary, entry.statistics.instructions, workers, async);

   {
      Log log(logAdaptiveCompilation.get(), Level::trace, "adaptc-evaluate-compilation");
      if (log.active) {
         auto& writer = log.writer();
         writer.objectEntry("lambda-func");
         writer.stringValue(entry.name);
         writer.objectEntry("compilation-mode");
         writer.stringValue(getCompilationModeName(current));
         writer.objectEntry("when");
         writer.doubleValue(toSeconds(Timestamp::now()));
         writeCounts(writer, {{"total-work", e.totalWork},
                              {"remaining-work", e.remainingWork},
                              {"active-workers", workers},
                              {"local-mode-work", summary.modeWork},
                              {"local-mode-calls", summary.modeCalls}});
         writeFigures(writer, {{"local-mode-duration", summary.modeDuration},
                               {"current-throughput", e.currentThroughput},
                               {"current-estimate", e.currentEstimate}});
         writeCounts(writer, {{"module-functions", entry.statistics.definedFunctions},
                              {"module-instructions", entry.statistics.instructions}});
         writeFigures(writer, {{"cheap-throughput", e.cheapThroughput},
                               {"cheap-estimate", e.cheapEstimate},
                               {"opt-throughput", e.optimizedThroughput},
                               {"opt-estimate", e.optimizedEstimate}});
         writer.objectEntry("decision");
         writer.stringValue(getCompilationModeName(e.decision));
      }
   }
   if (e.decision == current) return;
   // Compiles on this worker's thread, or waits if somebody else is compiling. The estimate is
   // added to the transaction afterwards even when the compilation was cancelled.
   upgradeTo(*record.lambda, e.decision);
   if (TransactionBase* transaction = TransactionBase::getCurrentTransaction()) {
      if (e.decision == CompilationMode::CheapMachineCode)
         transaction->estimatedExecutionMillisCheap.fetch_add(static_cast<uint64_t>(e.cheapEstimate));
      else
         transaction->estimatedExecutionMillisOptimized.fetch_add(static_cast<uint64_t>(e.optimizedEstimate));
   }
}

void AdaptivePlanBackend::upgradeUsingThreshold(const Lambda& lambda, double work, double thresholdCheap,
                                                double thresholdOpt) {
   // Without an added total, the whole decision rests on this call's work, so any upgrade is
   // compiled in place.
   upgradeForWork(lambda, work, std::nullopt, thresholdCheap, thresholdOpt);
}

void AdaptivePlanBackend::upgradeUsingAddedWork(const Lambda& lambda, double work, double thresholdCheap, double thresholdOpt) {
   if (!adaptive) return;
   // A cached plan's small sorts each stay below the thresholds, while their runs together pay for the compilation
   // many times over.
   const double total = entryOf(lambda).addedWork.fetch_add(work, std::memory_order_relaxed) + work;
   // fetch_add returns the old value, hence the extra + work: the total includes this call, and
   // concurrent calls each see their own share added.
   upgradeForWork(lambda, work, total, thresholdCheap, thresholdOpt);
}

// Splits an upgrade into what this call's work justifies and what only the sum of all calls does.
// With thresholds of 1000 and 10000, work of 1500 and a total of 12000, cheap code is compiled
// here and optimised code by a job, provided its compile time is within the limit.
void AdaptivePlanBackend::upgradeForWork(const Lambda& lambda, double work, std::optional<double> addedTotal,
                                         double thresholdCheap, double thresholdOpt) {
   if (!adaptive) return;
   Entry& entry = entryOf(lambda);
   const double weighed = addedTotal ? *addedTotal : work;
   CompilationMode requested = pickThresholdMode(entry.statistics.instructions, weighed, thresholdCheap, thresholdOpt);
   // What this call's work pays for is compiled in place; the rest earlier calls earned, and a job compiles it.
   CompilationMode paidHere =
      addedTotal ? pickThresholdMode(entry.statistics.instructions, work, thresholdCheap, thresholdOpt) : requested;
   {
      Log log(logAdaptiveCompilation.get(), Level::trace, "adaptc-upgrade-using-threshold");
      if (log.active) {
         auto& writer = log.writer();
         writer.objectEntry("lambda-func");
         writer.stringValue(entry.name);
         writer.objectEntry("prev-mode");
         writer.stringValue(getCompilationModeName(entry.mode.load()));
         writer.objectEntry("requested-mode");
         writer.stringValue(getCompilationModeName(requested));
         writeFigures(writer, {{"work", work}, {"threshold-cheap", thresholdCheap}, {"threshold-opt", thresholdOpt}});
         if (addedTotal) writeFigures(writer, {{"added-work", *addedTotal}});
         writer.objectEntry("num-instructions");
         writer.uintValue(entry.statistics.instructions);
      }
   }
   // Has to come before the background request: a job that had claimed the entry first would make
   // this call wait for the longer compilation.
   upgradeTo(lambda, paidHere);
   if (requested > paidHere) upgradeInBackground(entry, requested);
}

}
