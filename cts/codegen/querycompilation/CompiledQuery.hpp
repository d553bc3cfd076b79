// A plan compiled to generated code: the translation of its operators into pipelines, the compiled functions
// and the order of their execution units, run with an execution's query resources and transaction.
#pragma once

#include "ir/IRContainer.hpp"
#include "rts/statement/ExecutionGraph.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace norda {
class ExecutionInputInfo;
template <class T>
class Setting;
class QueryResources;
class Transaction;
}

namespace norda::algebra {
class ExecutionTarget;
}

namespace norda::codegen {

class Backend;
struct CodeMetrics;
class CompilationContext;
class ExecutionTarget;

extern Setting<bool> logPipelineDependencies; // log_pipeline_dependencies
extern Setting<std::chrono::milliseconds> compilationSlowThreshold; // compilation_slow_threshold
extern Setting<bool> logCodeMetrics; // log_code_metrics

class CompiledQuery {
   public:
   // Translates the plan (its root's rows go to target) and compiles the code with the backend (the VM when none is
   // given). The target must outlive the compiled query; the plan is not needed once this returns. Raises the
   // refusals of the translators. Logs the pipeline dependency graph when the session of the calling thread's
   // transaction sets log_pipeline_dependencies. Given metrics (the hints of an adaptive backend) measure the plan,
   // its execution units and the generated code before the backend compiles it; the session's log_code_metrics
   // logs them ("code-metrics", trace). A compilation that takes compilation_slow_threshold or longer, also one
   // that fails, logs the durations of its phases ("compilation-slow", info), with the identifier of the statement
   // it is compiled for unless that is 0. Prints the plan first where show_plan was set.
   // Latches what a statement uses for the time of its compilation; what it returns holds the latches.
   using LockAcquisition = std::function<std::shared_ptr<void>()>;
   // acquireLocks, where given, runs first (the phase "acquire-locks"); the latches are released when compile
   // returns or fails.
   static std::unique_ptr<CompiledQuery> compile(const algebra::ExecutionTarget& plan, ExecutionTarget& target,
                                                 std::unique_ptr<Backend> backend = nullptr, CodeMetrics* metrics = nullptr,
                                                 uint64_t statementId = 0, const LockAcquisition& acquireLocks = {});
   CompiledQuery(const CompiledQuery&) = delete;
   CompiledQuery& operator=(const CompiledQuery&) = delete;
   ~CompiledQuery();

   // One execution through the plan: a fresh query state, its initialisation, the pipelines in their order, its
   // tear-down (also when the initialisation or a pipeline raises an error, which then passes on). Runs on a thread
   // that may run generated code; several executions may run at once. Returns the execution's row count when the
   // target keeps one.
   std::optional<uint64_t> run(QueryResources& resources, Transaction& transaction, ExecutionInputInfo& input);
   // A rough measure of the memory the generated code takes: its intermediate form's bytes.
   uint64_t estimateCodeSize() const;
   // Whether every pipeline runs on the calling thread alone: the optimizer found none worth spreading over
   // the scheduler's workers.
   bool runsSerially() const;
   // The row count of the last execution that ended, when the target keeps one.
   std::optional<uint64_t> getResultCount() const {
      int64_t count = lastResultCount.load(std::memory_order_relaxed);
      return count < 0 ? std::nullopt : std::optional<uint64_t>(static_cast<uint64_t>(count));
   }

   private:
   explicit CompiledQuery(ExecutionTarget& target);

   // Owns the generated code and, once compiled, the backend that runs it.
   std::unique_ptr<CompilationContext> context;
   ir::IRFunction initializeFunction = ir::IRFunction::None;
   ir::IRFunction tearDownFunction = ir::IRFunction::None;
   std::optional<ExecutionPlan> plan;
   uint32_t resultCountOffset = 0;
   // -1 for none; atomic because executions of a shared query may end at the same time.
   std::atomic<int64_t> lastResultCount{-1};
};

}
