// The dependency graph of pipelines, its log record, and the execution units and order made from it.
#include "cts/codegen/querycompilation/PipelineDependencyGraph.hpp"

#include "cts/algebra/OperatorKind.hpp"
#include "cts/codegen/querycompilation/Pipeline.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/session/Session.hpp"

#include <algorithm>
#include <chrono>
#include <random>
#include <unordered_set>
#include <vector>

namespace norda::codegen {

// Records for each pipeline which others it waits for and turns that into an order of execution.
// Edges come from translators and from reads and writes of keys; once all are declared, reads that
// no data path ties to a write are moved before it, and then branches may be made to wait for
// another pipeline. Both steps search the edges present at that moment, so their order matters.
// The execution graph carries the edges over from pipelines to units, from which the final order
// is picked one ready unit at a time.
Setting<bool> shufflePipelineExecution(0, "shuffle_pipeline_execution",
                                       "Pick a non deterministic pipeline execution order during compilation (for testing)", false);

namespace {

const char* typeName(Pipeline::Type type) {
   switch (type) {
      case Pipeline::Type::Normal: return "Normal";
      case Pipeline::Type::Script: return "Script";
      case Pipeline::Type::Linked: return "Linked";
      case Pipeline::Type::Nested: return "Nested";
   }
   return "Normal";
}

using UnitsOfPipelines = std::unordered_map<const Pipeline*, std::vector<ExecutionUnit*>>;

// The unit runs every pipeline below the pipeline: the nested ones, then the linked ones, depth first.
void addToPipelinesBelow(const Pipeline& pipeline, ExecutionUnit& unit, UnitsOfPipelines& units) {
   for (const std::vector<Pipeline*>* list : {&pipeline.getNestedPipelines(), &pipeline.getLinkedPipelines()})
      for (const Pipeline* below : *list) {
         // A pipeline that several units run is listed under each of them, so whoever waits for it
         // waits for all these units.
         units[below].push_back(&unit);
         addToPipelinesBelow(*below, unit, units);
      }
}

// Per thread, so that concurrent compilations do not share it.
std::mt19937& shuffleGenerator() {
   // Seeded from the clock when the thread first uses it, so the shuffled order differs from run
   // to run.
   thread_local std::mt19937 generator(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
   return generator;
}

}

// Ordering by id instead of address makes walks over the graph repeatable. Two pipelines with the
// same id count as one key.
bool PipelineDependencyGraph::ById::operator()(const Pipeline* a, const Pipeline* b) const { return a->getId() < b->getId(); }

void PipelineDependencyGraph::registerPipeline(Pipeline& pipeline) { dependencies.try_emplace(&pipeline); }

void PipelineDependencyGraph::addDependency(Pipeline& pipeline, Pipeline& dependency) {
   auto it = dependencies.find(&pipeline);
   if (it == dependencies.end()) RuntimeException::throwAssertionFailed("a dependency of a pipeline that is not registered");
   it->second.insert(&dependency);
   // Declared by a translator, the edge carries data and stays.
   registrationOrderedReads.erase({&pipeline, &dependency});
}

void PipelineDependencyGraph::addWriter(uint32_t key, Pipeline& pipeline) {
   // Writers of a key form a chain: registered as A, B, C, B waits for A and C for B. The first
   // one finds no entry and waits for nothing.
   auto [it, first] = lastWriters.try_emplace(key, &pipeline);
   if (first) return;
   addDependency(pipeline, *it->second);
   it->second = &pipeline;
}

void PipelineDependencyGraph::addReader(uint32_t key, Pipeline& pipeline) {
   auto it = lastWriters.find(key);
   if (it == lastWriters.end()) return;
   // Must be asked before addDependency, which inserts the edge and would make each read look as
   // if it had been known. The lookup throws for a pipeline that is not registered.
   bool known = dependencies.at(&pipeline).contains(it->second);
   addDependency(pipeline, *it->second);
   if (!known && &pipeline != it->second) registrationOrderedReads.emplace(&pipeline, it->second);
}

bool PipelineDependencyGraph::reaches(Pipeline* from, const std::function<bool(Pipeline*)>& isTarget) const {
   std::vector<Pipeline*> open{from};
   // The start counts as seen but is not tested as a target; it is tested when an edge leads back
   // to it. The set also ends the search on cyclic graphs.
   std::unordered_set<Pipeline*> seen{from};
   while (!open.empty()) {
      Pipeline* current = open.back();
      open.pop_back();
      // Every pipeline the search visits must be registered, as at throws otherwise.
      for (Pipeline* next : dependencies.at(current)) {
         if (isTarget(next)) return true;
         if (seen.insert(next).second) open.push_back(next);
      }
   }
   return false;
}

void PipelineDependencyGraph::orderReadsBeforeWrites() {
   // Whether from waits for to through the edges left.
   auto reaches = [&](Pipeline* from, Pipeline* to) { return this->reaches(from, [to](Pipeline* next) { return next == to; }); };
   for (auto [reader, writer] : registrationOrderedReads) {
      // The edge goes first, or the search would find the writer through it and no read would be
      // turned round. If reader R still waits for X and X for writer W, the edge is put back; if
      // not, W waits for R, which closes no cycle because R no longer reaches W.
      dependencies.at(reader).erase(writer);
      // A read that consumes what the write produced must follow it.
      if (reaches(reader, writer))
         dependencies.at(reader).insert(writer);
      else
         dependencies.at(writer).insert(reader);
   }
   registrationOrderedReads.clear();
}

void PipelineDependencyGraph::orderBranchAfter(std::vector<Pipeline*> branch, std::vector<Pipeline*> consumers, Pipeline& previous,
                                               std::function<void()> ordered) {
   // The request keeps plain pointers, so the pipelines and whatever the callback refers to must
   // live until the orders are applied.
   branchOrders.push_back({std::move(branch), std::move(consumers), &previous, std::move(ordered)});
}

void PipelineDependencyGraph::applyBranchOrders() {
   // Taken out before the walk, so that a request made from a callback does not change the list
   // being walked. Requests are dropped, not kept for later, when the graph holds an iteration.
   std::vector<BranchOrder> orders = std::move(branchOrders);
   branchOrders.clear();
   if (containsIteration(*this)) return;
   for (BranchOrder& order : orders) {
      const std::unordered_set<Pipeline*> branch(order.branch.begin(), order.branch.end());
      const std::unordered_set<Pipeline*> consumers(order.consumers.begin(), order.consumers.end());
      auto inBranch = [&](Pipeline* pipeline) { return branch.contains(pipeline); };
      // A previous pipeline inside the branch would have to wait for itself.
      bool alone = !branch.contains(order.previous);
      for (auto& [pipeline, waitsFor] : dependencies) {
         if (!alone) break;
         if (branch.contains(pipeline)) continue;
         // Another reader of the branch's results, or a unit outside that runs one of its pipelines.
         if (!consumers.contains(pipeline) && std::any_of(waitsFor.begin(), waitsFor.end(), inBranch)) alone = false;
         for (const std::vector<Pipeline*>* list : {&pipeline->getNestedPipelines(), &pipeline->getLinkedPipelines()})
            if (std::any_of(list->begin(), list->end(), inBranch)) alone = false;
      }
      // Branch pipeline B waiting for previous P closes a cycle if P waits for X and X for B. The
      // search includes the edges added for earlier requests, so two requests cannot close one
      // together.
      if (!alone || reaches(order.previous, inBranch)) continue;
      for (Pipeline* pipeline : order.branch)
         if (pipeline->hasOwnExecutionUnit()) addDependency(*pipeline, *order.previous);
      order.ordered();
   }
}

void PipelineDependencyGraph::logGraph(const Session& session) const {
   logging::Log log(logging::Level::trace, "pipeline-dependency-graph", std::nullopt, &session.getLogContext());
   if (!log.active) return;
   JSONWriter& writer = log.writer();
   writer.objectEntry("nodes");
   auto nodes = writer.beginArray(JSONWriter::Style::SingleLine);
   for (auto& [pipeline, waitsFor] : dependencies) {
      auto node = writer.beginObject(JSONWriter::Style::SingleLine);
      writer.objectEntry("id");
      writer.uintValue(pipeline->getId());
      writer.objectEntry("type");
      writer.stringValue(typeName(pipeline->getType()));
      writer.objectEntry("name");
      writer.stringValue(pipeline->getName());
      writer.objectEntry("dependencies");
      auto list = writer.beginArray(JSONWriter::Style::SingleLine);
      for (const Pipeline* dependency : waitsFor) {
         auto entry = writer.beginObject(JSONWriter::Style::SingleLine);
         writer.objectEntry("id");
         writer.uintValue(dependency->getId());
         writer.endObject(entry);
      }
      writer.endArray(list);
      writer.endObject(node);
   }
   writer.endArray(nodes);
}

bool containsIteration(const PipelineDependencyGraph& graph) {
   for (auto& [pipeline, waitsFor] : graph.getDependencies())
      if (pipeline->containsOperatorKind(static_cast<uint8_t>(algebra::OperatorKind::Iteration))) return true;
   return false;
}

ExecutionGraph buildExecutionGraph(const PipelineDependencyGraph& graph, FunctionResolver code) {
   // Asked once for the whole graph: one iteration anywhere changes how the start function of each
   // unit is generated.
   bool iterations = containsIteration(graph);
   ExecutionGraph result(std::move(code));
   UnitsOfPipelines units;
   for (auto& [pipeline, waitsFor] : graph.getDependencies()) {
      if (!pipeline->hasOwnExecutionUnit()) continue;
      ir::IRFunction start = pipeline->generateStartFunction(iterations);
      ExecutionUnit& unit = result.addUnit(static_cast<uint32_t>(start), pipeline->getName(), pipeline->getId(), pipeline->isParallel(),
                                           pipeline->getType() == Pipeline::Type::Script);
      // The map keeps the unit's address while further units are added, so adding must not move
      // earlier ones.
      units[pipeline].push_back(&unit);
      addToPipelinesBelow(*pipeline, unit, units);
   }
   // A second pass, because a pipeline may wait for one with a higher id whose unit the first pass
   // had not yet made. If P waits for nested pipeline N, which units U1 and U2 run, the unit of P
   // waits for both. Edges within one unit are left out, since it would wait for itself.
   for (auto& [pipeline, waitsFor] : graph.getDependencies()) {
      auto own = units.find(pipeline);
      if (own == units.end()) continue;
      for (const Pipeline* dependency : waitsFor) {
         auto theirs = units.find(dependency);
         if (theirs == units.end()) continue;
         for (ExecutionUnit* unit : own->second)
            for (ExecutionUnit* other : theirs->second)
               if (unit != other) unit->dependencies.insert(other);
      }
   }
   return result;
}

void setRunFlags(const PipelineDependencyGraph& graph, ir::IRValue queryState, bool value) {
   for (auto& [pipeline, waitsFor] : graph.getDependencies())
      if (pipeline->hasOwnExecutionUnit()) pipeline->emitSetRunFlag(queryState, value);
}

ExecutionPlan pickExecutionOrder(ExecutionGraph&& graph) {
   // Ordered by function id, so the first ready unit found is the one with the smallest id. With
   // units 3, 5 and 8, where 3 waits for 8, the order becomes 5, 8, 3.
   std::set<const ExecutionUnit*, ExecutionUnit::ByFunctionId> remaining;
   for (size_t i = 0; i < graph.getUnitCount(); ++i) remaining.insert(&graph.getUnit(i));
   auto isReady = [&](const ExecutionUnit* unit) {
      for (const ExecutionUnit* dependency : unit->dependencies)
         if (remaining.contains(dependency)) return false;
      return true;
   };
   bool shuffle = shufflePipelineExecution.get();
   std::vector<const ExecutionUnit*> order;
   order.reserve(remaining.size());
   std::vector<const ExecutionUnit*> ready;
   while (!remaining.empty()) {
      ready.clear();
      for (const ExecutionUnit* unit : remaining) {
         if (!isReady(unit)) continue;
         ready.push_back(unit);
         if (!shuffle) break;
      }
      if (ready.empty())
         throw RuntimeException(makeSqlstate("XX000"), LocalizedString("norda/cts/codegen/querycompilation/PipelineDependencyGraph",
                                                                       "the pipelines of the query wait for each other in a cycle"));
      size_t chosen = 0;
      // Both bounds are inclusive, and the check above ensures that there is at least one ready
      // unit, so the subtraction cannot wrap.
      if (shuffle) chosen = std::uniform_int_distribution<size_t>(0, ready.size() - 1)(shuffleGenerator());
      order.push_back(ready[chosen]);
      remaining.erase(ready[chosen]);
   }
   // The order points to units owned by the graph, so both move into the plan together, and the
   // move must leave the units at their addresses.
   return ExecutionPlan(std::move(graph), std::move(order));
}

}
