// Test support for execution plans over native functions: units that write their name into the execution's trace
// and may ask for reruns or raise an error, optionally owned by a backend, and state hooks that record the
// initialisation and the tear-down.
#pragma once

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/statement/ExecutionGraph.hpp"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace norda::codegen::test {

// What one execution did, in order: "init", the names of the units that ran, "cleanup".
using Trace = std::vector<std::string>;

// What a unit does when it runs, after writing its name.
struct UnitScript {
   std::string name;
   // How many more times the unit asks to run again.
   int reruns = 0;
   bool fails = false;
};

// Raised by a failing unit or initialisation.
inline RuntimeException unitFailure() {
   return RuntimeException(makeSqlstate("22012"), LocalizedString::fromText("division by zero"));
}

inline bool runScriptedUnit(void* state, const LambdaHolder* holder) {
   auto& script = *static_cast<UnitScript*>(const_cast<void*>(holder->context.load()));
   static_cast<Trace*>(state)->push_back(script.name);
   if (script.fails) throw unitFailure();
   if (script.reruns == 0) return false;
   --script.reruns;
   return true;
}

// The units of one graph, numbered in the order they are added; the builder outlives the plans made from it.
class NativeUnits {
   public:
   NativeUnits() = default;
   // The units' holders name owner as their backend.
   explicit NativeUnits(Backend* owner) : owner(owner) {}

   // A unit named "unit <number>" (pipeline id 100 + number) that waits for the units numbered in dependsOn.
   ExecutionUnit& add(const std::vector<size_t>& dependsOn = {}, bool script = false, int reruns = 0) {
      auto number = static_cast<uint32_t>(holders.size());
      UnitScript& unitScript = scripts.emplace_back(UnitScript{"unit " + std::to_string(number), reruns, false});
      LambdaHolder& holder = holders.emplace_back();
      holder.entry = reinterpret_cast<const void*>(&runScriptedUnit);
      holder.context = &unitScript;
      holder.owner = owner;
      ExecutionUnit& unit = graph.addUnit(number, unitScript.name, 100 + number, number % 2 == 1, script);
      for (size_t dependency : dependsOn) unit.dependencies.insert(&graph.getUnit(dependency));
      return unit;
   }
   UnitScript& script(size_t number) { return scripts[number]; }

   // The graph with its entries resolved, for ordering elsewhere.
   ExecutionGraph takeGraph() {
      graph.resolveFunctionTags();
      return std::move(graph);
   }
   // The plan running the units in the order of their numbers.
   ExecutionPlan plan(std::vector<size_t> numbers) {
      std::vector<const ExecutionUnit*> order;
      for (size_t number : numbers) order.push_back(&graph.getUnit(number));
      graph.resolveFunctionTags();
      return ExecutionPlan(std::move(graph), std::move(order));
   }

   private:
   Backend* owner = nullptr;
   std::deque<UnitScript> scripts;
   std::deque<LambdaHolder> holders;
   ExecutionGraph graph{[this](ir::IRFunction function) { return Lambda(&holders[static_cast<uint32_t>(function)]); }};
};

// The initialisation and tear-down of a plan's execution, writing "init" and "cleanup" into the trace.
class StateHooks {
   public:
   explicit StateHooks(bool initializationFails = false) : initializationFails(initializationFails) {
      initializeHolder.entry = reinterpret_cast<const void*>(&initialize);
      initializeHolder.context = this;
      cleanupHolder.entry = reinterpret_cast<const void*>(&cleanup);
      cleanupHolder.context = this;
   }
   StateHooks(const StateHooks&) = delete;
   StateHooks& operator=(const StateHooks&) = delete;

   ExecutionPlan::StateInitializer initializer() { return ExecutionPlan::StateInitializer(Lambda(&initializeHolder)); }
   ExecutionPlan::StateCleanup cleaner() { return ExecutionPlan::StateCleanup(Lambda(&cleanupHolder)); }

   // What the initialisation received.
   const void* seenTransaction = nullptr;
   const void* seenResources = nullptr;
   const ExecutionInputInfo* seenInput = nullptr;

   private:
   static StateHooks& of(const LambdaHolder* holder) { return *static_cast<StateHooks*>(const_cast<void*>(holder->context.load())); }
   static void initialize(void* state, Transaction& transaction, QueryResources& resources, const ExecutionInputInfo* input,
                          const LambdaHolder* holder) {
      StateHooks& hooks = of(holder);
      static_cast<Trace*>(state)->push_back("init");
      hooks.seenTransaction = &transaction;
      hooks.seenResources = &resources;
      hooks.seenInput = input;
      if (hooks.initializationFails) throw unitFailure();
   }
   static void cleanup(void* state, const LambdaHolder*) { static_cast<Trace*>(state)->push_back("cleanup"); }

   bool initializationFails;
   LambdaHolder initializeHolder;
   LambdaHolder cleanupHolder;
};

}
