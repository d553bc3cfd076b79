// The execution units of a compiled query (one per pipeline that runs on its own) with the units each waits for,
// and the plan that runs them in one order.
#pragma once

#include "rts/runtime/Lambda.hpp"

#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

namespace norda::codegen {

struct ExecutionUnit {
   struct ByFunctionId {
      bool operator()(const ExecutionUnit* a, const ExecutionUnit* b) const { return a->functionId < b->functionId; }
   };

   // The IR function that starts the unit's pipeline.
   uint32_t functionId = 0;
   // Empty until the function ids are resolved against the compiled code.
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

// The units of a graph in the order they run.
class ExecutionPlan {
   public:
   ExecutionPlan(ExecutionGraph&& graph, std::vector<const ExecutionUnit*>&& order) : graph(std::move(graph)), order(std::move(order)) {}

   const ExecutionGraph& getGraph() const { return graph; }
   const std::vector<const ExecutionUnit*>& getOrder() const { return order; }

   private:
   ExecutionGraph graph;
   std::vector<const ExecutionUnit*> order;
};

}
