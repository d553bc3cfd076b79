// The execution units of a compiled query, the resolution of their entry functions, and the plan that runs them:
// rerun positions, pipeline log records and the state's set-up and tear-down around the run.
#include "rts/statement/ExecutionGraph.hpp"

#include "infra/osdep/Thread.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "rts/runtime/query/LambdaProgressTracking.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/session/Session.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <unordered_map>

namespace norda::codegen {

// Runs a compiled query's units one after another and works out where to resume when a unit asks
// to run again. Units are first added to a graph and their function ids resolved to entries. The
// graph then moves into a plan, which computes a rerun position for each place in its order.
// Executing the plan sets the state up, calls the entries in order, with serial units going
// through a tracked call, and tears the state down.
Setting<bool> logPipelines(SettingOptions::Public | SettingOptions::Session | SettingOptions::Mutable, "log_pipelines",
                           "Log statistics about the execution of each pipeline in a query", false);
Setting<bool> logScriptPipelines(SettingOptions::Public | SettingOptions::Session | SettingOptions::Mutable, "log_script_pipelines",
                                 "If this setting is off (default), then script pipelines are excluded from being logged, as they might be "
                                 "very short-lived and logging their stats might have a notable performance impact",
                                 false);

namespace {

constexpr const char* modulePath = "norda/rts/runtime/ExecutionGraph";

// Depth-first search over the dependencies that remembers finished positions. An object serves one
// compute, which moves the result out.
class RerunPositions {
   public:
   // -1 marks a position not computed yet; computed entries are never negative.
   explicit RerunPositions(const std::vector<const ExecutionUnit*>& units) : units(units), result(units.size(), -1) {
      // A unit listed twice keeps its last position.
      for (size_t i = 0; i < units.size(); ++i) positions[units[i]] = static_cast<int32_t>(i);
   }

   std::vector<int32_t> compute() && {
      for (size_t i = 0; i < units.size(); ++i) entryOf(static_cast<int32_t>(i));
      return std::move(result);
   }

   private:
   // Recursion ends only at units without dependencies, so a cycle runs into the stack check.
   int32_t entryOf(int32_t position) {
      if (result[position] != -1) return result[position];
      const ExecutionUnit& unit = *units[position];
      int32_t entry = position;
      if (!unit.dependencies.empty()) {
         if (Thread::isStackOverflowImminent(0))
            throw RuntimeException(makeSqlstate("54001"), LocalizedString(modulePath, "statement too complex, stack depth limit exceeded"));
         for (const ExecutionUnit* dependency : unit.dependencies) {
            auto found = positions.find(dependency);
            if (found == positions.end()) RuntimeException::throwAssertionFailed("a unit of the plan depends on a unit outside it");
            // Taking the dependency's entry, not its position, covers indirect dependencies. In
            // the order A, B, C, D, where D needs C and C needs A, C gets 0 and D gets min(3, 0) =
            // 0.
            entry = std::min(entry, entryOf(found->second));
         }
      }
      // Stored only once the dependencies are done, so a cycle never meets a finished result that
      // would end it early.
      result[position] = entry;
      return entry;
   }

   const std::vector<const ExecutionUnit*>& units;
   std::unordered_map<const ExecutionUnit*, int32_t> positions;
   std::vector<int32_t> result;
};

constexpr double bytesPerMegabyte = 1048576.0;

// "pipeline-begin" without elapsed, "pipeline-end" with it.
void logPipeline(const char* key, const ExecutionUnit& unit, const QueryResources& resources, std::optional<double> elapsed) {
   logging::Log log(logging::Level::trace, key);
   if (!log.active) return;
   JSONWriter& writer = log.writer();
   writer.objectEntry("pipeline-id");
   writer.uintValue(unit.pipelineId);
   writer.objectEntry("pipeline-name");
   writer.stringValue(unit.name);
   writer.objectEntry("parallel");
   writer.boolValue(unit.parallel);
   // Tests for presence, so a measured time of 0 is still written.
   if (elapsed) {
      writer.objectEntry("elapsed");
      writer.doubleValue(*elapsed);
   }
   writer.objectEntry("peak-transaction-memory-mb");
   // Converted before dividing to keep the fraction: 1572864 bytes are logged as 1.5.
   writer.doubleValue(static_cast<double>(resources.memory.peakUsage()) / bytesPerMegabyte);
   writer.objectEntry("current-transaction-memory-mb");
   writer.doubleValue(static_cast<double>(resources.memory.currentUsage()) / bytesPerMegabyte);
}

}

ExecutionUnit& ExecutionGraph::addUnit(uint32_t functionId, std::string name, uint32_t pipelineId, bool parallel, bool script) {
   ExecutionUnit& unit = units.emplace_back();
   // Dependency sets order and compare units by this id: it must not change while a set holds the
   // unit, and two units with equal ids count as one dependency.
   unit.functionId = functionId;
   unit.name = std::move(name);
   unit.pipelineId = pipelineId;
   unit.parallel = parallel;
   unit.script = script;
   return unit;
}

// Must happen before the graph moves into a plan, which gives out its graph only as const and
// refuses to run an empty entry.
void ExecutionGraph::resolveFunctionTags() {
   for (ExecutionUnit& unit : units) unit.entry = code(static_cast<ir::IRFunction>(unit.functionId));
}

// Moving the graph leaves its units at their addresses, so the pointers in the order stay valid.
// The rerun list reads the member units, which must therefore stay declared before rerunFrom.
ExecutionPlan::ExecutionPlan(ExecutionGraph&& graph, std::vector<const ExecutionUnit*>&& order)
   : graph(std::move(graph)), units(std::move(order)), rerunFrom(calculateRerunFromList(units)) {
   const Session* session = Session::tryGetCurrent();
   // The member hides the setting of the same name, hence the qualified name.
   logPipelines = Session::getBoolSetting(session, codegen::logPipelines);
   logScriptPipelines = Session::getBoolSetting(session, codegen::logScriptPipelines);
}

ExecutionPlan::~ExecutionPlan() = default;

std::vector<int32_t> ExecutionPlan::calculateRerunFromList(const std::vector<const ExecutionUnit*>& units) {
   return RerunPositions(units).compute();
}

bool ExecutionPlan::runSerialUnit(const ExecutionUnit& unit, void* state, QueryResources& resources) {
   // One unit of work on this thread: its VM time counts towards compiling the unit (and the serial worker it calls
   // directly) for the later runs of a cached plan, as a scan's work does for its worker.
   LambdaProgressTracking::WorkTrackingGuard tracking = LambdaProgressTracking::track(true, resources, unit.entry, 1, "serial-unit");
   LambdaProgressTracking::WorkUnit work = LambdaProgressTracking::startWorkUnit(tracking, 0, 1);
   return UnitFunction(unit.entry)(state);
}

void ExecutionPlan::run(void* state, QueryResources& resources) const {
   using Clock = std::chrono::steady_clock;
   // The position advances at the end of the body, since a rerun moves it back.
   for (size_t i = 0; i < units.size();) {
      const ExecutionUnit& unit = *units[i];
      if (!unit.entry) RuntimeException::throwAssertionFailed("a unit of the plan runs before its function was resolved");
      bool logging = logPipelines && (!unit.script || logScriptPipelines);
      Clock::time_point start;
      if (logging) {
         start = Clock::now();
         logPipeline("pipeline-begin", unit, resources, std::nullopt);
      }
      bool rerun = unit.parallel ? UnitFunction(unit.entry)(state) : runSerialUnit(unit, state, resources);
      // Not reached when the unit throws: its begin record then has no end record. A rerun logs a
      // new pair.
      if (logging) {
         double milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
         // Elapsed time is logged in seconds: 250 milliseconds become 0.25.
         logPipeline("pipeline-end", unit, resources, milliseconds / 1000);
      }
      // Every unit from the resume position on runs again, including those in between that this
      // unit does not depend on.
      i = rerun ? static_cast<size_t>(rerunFrom[i]) : i + 1;
   }
}

void ExecutionPlan::execute(void* state, Transaction& transaction, QueryResources& resources, const ExecutionInputInfo* input,
                            StateInitializer initialize, StateCleanup cleanup) const {
   try {
      initialize(state, transaction, resources, input);
      run(state, resources);
   } catch (...) {
      // Also reached when the initialisation itself failed, so the cleanup must cope with a partly
      // initialised state.
      cleanup(state);
      throw;
   }
   cleanup(state);
}

}
