// What the query-state initialisation "initializeQueryState" receives besides the query state and the run-time
// resources: the execution's input, where a statement's caller says where results go and gives its parameters.
#pragma once

#include "ir/IRContainer.hpp"

namespace norda::codegen {

class InitialState {
   public:
   explicit InitialState(ir::IRValue executionInfo) noexcept : executionInfo(executionInfo) {}

   // The pointer to the execution's norda::ExecutionInputInfo.
   ir::IRValue getExecutionInfo() const { return executionInfo; }

   private:
   ir::IRValue executionInfo;
};

}
