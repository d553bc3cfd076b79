// Which pipeline of a compilation waits for which: declared by the translators and by table reads and writes,
// then turned into the execution units of the query and the order in which they run.
#pragma once

#include "infra/util/Setting.hpp"
#include "ir/IRContainer.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/statement/ExecutionGraph.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <utility>
#include <unordered_map>
#include <vector>

namespace norda {
class Session;
}

namespace norda::codegen {

class Pipeline;

extern Setting<bool> shufflePipelineExecution; // shuffle_pipeline_execution

class PipelineDependencyGraph {
   public:
   struct ById {
      bool operator()(const Pipeline* a, const Pipeline* b) const;
   };
   using PipelineSet = std::set<Pipeline*, ById>;

   // A pipeline with the id of one already registered leaves the graph unchanged.
   void registerPipeline(Pipeline& pipeline);
   // The registered pipeline waits for the dependency (which may be itself).
   void addDependency(Pipeline& pipeline, Pipeline& dependency);
   // The pipeline waits for the key's last writer, then becomes it.
   void addWriter(uint32_t key, Pipeline& pipeline);
   // The pipeline waits for the key's last writer.
   void addReader(uint32_t key, Pipeline& pipeline);
   // Once every pipeline declared what it waits for: a read that waits for a write only by the order of
   // registration, with no data flowing from the write to the read, runs before the write instead, so that every
   // read of one statement sees the table as it was before the statement changed it.
   void orderReadsBeforeWrites();
   // Asks that the pipelines of a branch whose tuples reach only a consumer that may stop wanting them (a union's
   // input below a limit) run after previous, so that by their turn the consumer may have all it wants; consumers
   // are the pipelines of that consumer, which may wait for the branch's by order only. Applied by
   // applyBranchOrders, which calls ordered once it made the branch wait.
   void orderBranchAfter(std::vector<Pipeline*> branch, std::vector<Pipeline*> consumers, Pipeline& previous, std::function<void()> ordered);
   // Once every pipeline declared what it waits for (after orderReadsBeforeWrites): makes each branch asked for
   // wait for its previous pipeline where nothing but its consumers waits for the branch's pipelines, none of them
   // runs inside another unit, the wait closes no cycle and the graph holds no iteration (whose steps rerun
   // pipelines one by one).
   void applyBranchOrders();
   // "pipeline-dependency-graph" (trace, the session's log context): every pipeline with its dependencies.
   void logGraph(const Session& session) const;

   // The registered pipelines by ascending id, each with the pipelines it waits for.
   const std::map<Pipeline*, PipelineSet, ById>& getDependencies() const { return dependencies; }

   private:
   // Whether from waits, directly or not, for a pipeline that isTarget accepts.
   bool reaches(Pipeline* from, const std::function<bool(Pipeline*)>& isTarget) const;

   std::map<Pipeline*, PipelineSet, ById> dependencies;
   std::unordered_map<uint32_t, Pipeline*> lastWriters;
   // The reads that wait for a write only because they were registered after it: reader, writer.
   std::set<std::pair<Pipeline*, Pipeline*>> registrationOrderedReads;
   struct BranchOrder {
      std::vector<Pipeline*> branch;
      std::vector<Pipeline*> consumers;
      Pipeline* previous;
      std::function<void()> ordered;
   };
   std::vector<BranchOrder> branchOrders;
};

// A registered pipeline runs an iteration operator.
bool containsIteration(const PipelineDependencyGraph& graph);
// One unit per pipeline that has one, with a newly generated start function; a unit waits for the units that run
// the pipelines its pipelines wait for. code resolves the start functions once they are compiled.
ExecutionGraph buildExecutionGraph(const PipelineDependencyGraph& graph, FunctionResolver code);
// Emits, in the current block, a store of value into the run flag of every pipeline that has its own unit, by
// ascending id, within the query state at queryState.
void setRunFlags(const PipelineDependencyGraph& graph, ir::IRValue queryState, bool value);
// Runs a ready unit with the smallest function id first, or, under shuffle_pipeline_execution, a ready unit chosen
// at random. Raises XX000 when the units wait for each other in a cycle.
ExecutionPlan pickExecutionOrder(ExecutionGraph&& graph);

}
