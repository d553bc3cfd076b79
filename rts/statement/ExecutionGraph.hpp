// The execution units of a compiled query (one per pipeline that runs on its own) with the units each waits for,
// and the plan that runs them in one order, logging each pipeline when asked and tracking its serial units' calls.
#pragma once

#include "rts/runtime/query/Lambda.hpp"

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace norda {
class ExecutionInputInfo;
class QueryResources;
class Transaction;
template <class T>
class Setting;
}

namespace norda::codegen {

struct ExecutionUnit {
   struct ByFunctionId {
      bool operator()(const ExecutionUnit* a, const ExecutionUnit* b) const { return a->functionId < b->functionId; }
   };

   // The IR function that starts the unit's pipeline.
   uint32_t functionId = 0;
   // Empty until the function ids are resolved against the compiled code; an ExecutionPlan::UnitFunction.
   Lambda entry;
   // The units that must finish before this one starts.
   std::set<const ExecutionUnit*, ByFunctionId> dependencies;
   std::string name;
   uint32_t pipelineId = 0;
   bool parallel = false;
   bool script = false;
};

class ExecutionGraph {
   public:
   // code resolves the units' function ids to the compiled functions.
   explicit ExecutionGraph(FunctionResolver code) : code(std::move(code)) {}
   ExecutionGraph(ExecutionGraph&&) = default;
   ExecutionGraph& operator=(ExecutionGraph&&) = default;

   // A unit without dependencies; units never move, so they are referred to by address.
   ExecutionUnit& addUnit(uint32_t functionId, std::string name, uint32_t pipelineId, bool parallel, bool script);
   size_t getUnitCount() const { return units.size(); }
   ExecutionUnit& getUnit(size_t index) { return units[index]; }
   const ExecutionUnit& getUnit(size_t index) const { return units[index]; }
   // Fills every unit's entry from its function id.
   void resolveFunctionTags();

   private:
   FunctionResolver code;
   // A deque keeps its elements in place as it grows.
   std::deque<ExecutionUnit> units;
};

extern Setting<bool> logPipelines;       // log_pipelines
extern Setting<bool> logScriptPipelines; // log_script_pipelines

// The units of a graph in the order they run, over the state of one execution. Shared by the executions of a
// compiled query, which may run it at the same time: everything of an execution lives in its state and resources.
class ExecutionPlan {
   public:
   // A unit's compiled function: true asks to run the unit again, together with everything it depends on.
   using UnitFunction = TypedLambda<bool(void*)>;
   // The state's initialisation (state, transaction, resources, input) and its tear-down, which must not throw.
   using StateInitializer = TypedLambda<void(void*, Transaction&, QueryResources&, const ExecutionInputInfo*)>;
   using StateCleanup = TypedLambda<void(void*)>;

   // The order holds units of the graph. Whether pipelines are logged is taken from the settings now, as the
   // session of the calling thread's transaction sees them. 54001 for dependencies nested deeper than the stack
   // allows, which a cycle always is.
   ExecutionPlan(ExecutionGraph&& graph, std::vector<const ExecutionUnit*>&& order);
   ExecutionPlan(ExecutionPlan&&) = default;
   ExecutionPlan& operator=(ExecutionPlan&&) = delete;
   virtual ~ExecutionPlan();

   const ExecutionGraph& getGraph() const { return graph; }
   const std::vector<const ExecutionUnit*>& getOrder() const { return units; }

   // Runs the units in order; a unit asking for a rerun resumes at the first position of everything it depends
   // on. An error of a unit ends the run and passes on. A serial unit's call is one tracked unit of work, so that
   // its adaptive backend may compile it once the plan's runs spent long enough in its VM code.
   void run(void* state, QueryResources& resources) const;
   // The whole execution: initialises the state, runs the units and tears the state down, also when the
   // initialisation or a unit raises an error, which then passes on.
   void execute(void* state, Transaction& transaction, QueryResources& resources, const ExecutionInputInfo* input, StateInitializer initialize,
                StateCleanup cleanup) const;

   private:
   // Calls a unit that runs its pipeline on this thread, tracking the call.
   static bool runSerialUnit(const ExecutionUnit& unit, void* state, QueryResources& resources);
   // For each position, the smallest position among its unit and everything that unit depends on.
   static std::vector<int32_t> calculateRerunFromList(const std::vector<const ExecutionUnit*>& units);

   ExecutionGraph graph;
   std::vector<const ExecutionUnit*> units;
   std::vector<int32_t> rerunFrom;
   bool logPipelines;
   bool logScriptPipelines;
};

}
