// Counts of functions, blocks and instructions of an IR unit, and the bytes its tables occupy.
#pragma once

#include "ir/IRContainer.hpp"

#include <cstdint>
#include <span>

namespace norda::codegen::ir {

// The caller zero-initialises the record; counts add up over several collections.
struct IRStatistics {
   uint64_t baseBytes = 0;
   uint64_t codeBytes = 0;
   uint64_t functionBytes = 0;
   uint64_t instructionListBytes = 0;
   uint64_t typeTableBytes = 0;
   uint32_t definedFunctions = 0;
   uint32_t blocks = 0;
   uint32_t instructions = 0;
   uint32_t maxBlocksPerFunction = 0;
   uint32_t maxInstructionsPerFunction = 0;
   uint32_t maxInstructionsPerBlock = 0;

   // Visits every function of the unit; withSizes resets and fills the byte counters.
   void collect(const IRContainer& container, bool withSizes);
   // Visits the listed functions in list order.
   void collectFunctions(const IRContainer& container, std::span<const IRFunction> functions, bool withSizes);

   private:
   void resetSizes(const IRContainer& container);
   void visit(const IRContainer& container, const FunctionInfo& function, bool withSizes);
};

}
