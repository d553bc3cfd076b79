// A plan compiled into the code of a script function: the function's generated code runs it at the
// statement's place over the function's own state block, with the call's transaction and resources.
#pragma once

#include "rts/runtime/query/Lambda.hpp"
#include "rts/statement/ExecutionGraph.hpp"

#include <optional>

namespace norda {

class QueryResources;
class Transaction;

class [[gnu::visibility("default")]] EmbeddedPlan {
   public:
   EmbeddedPlan() = default;
   EmbeddedPlan(const EmbeddedPlan&) = delete;
   EmbeddedPlan& operator=(const EmbeddedPlan&) = delete;

   // Completes the record once the function's code is compiled: the plan's units, the initialisation
   // of the statement's share of the state block and its tear-down.
   void bind(codegen::ExecutionPlan&& order, Lambda initialize, Lambda tearDown);

   // One execution: initialisation, the units in their order, the tear-down (also when a unit
   // raises an error, which then passes on).
   static void execute(const EmbeddedPlan* plan, void* state, Transaction* transaction, QueryResources* resources);

   private:
   std::optional<codegen::ExecutionPlan> order;
   Lambda initialize;
   Lambda tearDown;
};

}
