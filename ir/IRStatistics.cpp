// The measuring pass over an IR unit.
#include "ir/IRStatistics.hpp"

#include <algorithm>

namespace norda::codegen::ir {

namespace {
// Counts the elements in use, not the vector's capacity, and not the memory the elements own;
// visit adds some of that for functions.
template <class T>
uint64_t bytesOf(const std::vector<T>& table) {
   return table.size() * sizeof(T);
}
}

// Sets the byte counters afresh but leaves the counts alone. It must run before visit, which adds
// to functionBytes and instructionListBytes.
void IRStatistics::resetSizes(const IRContainer& container) {
   // The fixed charge for the container record itself.
   baseBytes = 128;
   codeBytes = container.stream.size() + bytesOf(container.blocks) + bytesOf(container.globalData);
   functionBytes = bytesOf(container.functions);
   instructionListBytes = 0;
   typeTableBytes = bytesOf(container.types);
}

void IRStatistics::visit(const IRContainer& container, const FunctionInfo& function, bool withSizes) {
   if (function.firstBlock != 0) ++definedFunctions;
   if (withSizes)
      functionBytes += bytesOf(function.parameters) + function.name.size() + bytesOf(function.argumentValues) +
                       4 * function.callees.size();
   uint32_t functionBlocks = 0;
   uint32_t functionInstructions = 0;
   for (BlockId id = function.firstBlock; id != 0; id = container.block(id).next) {
      auto count = static_cast<uint32_t>(container.block(id).instructions.size());
      ++blocks;
      ++functionBlocks;
      instructions += count;
      functionInstructions += count;
      maxInstructionsPerBlock = std::max(maxInstructionsPerBlock, count);
      // Widened before use, so that 2^30 instructions give 2^32 bytes instead of wrapping to 0 in
      // 32 bits.
      if (withSizes) instructionListBytes += 4 * uint64_t{count};
   }
   // The maxima are kept across calls like the sums, so they cover all functions visited so far.
   maxBlocksPerFunction = std::max(maxBlocksPerFunction, functionBlocks);
   maxInstructionsPerFunction = std::max(maxInstructionsPerFunction, functionInstructions);
}

void IRStatistics::collect(const IRContainer& container, bool withSizes) {
   if (withSizes) resetSizes(container);
   for (const FunctionInfo& function : container.functions) visit(container, function, withSizes);
}

// The container's tables are charged in full however few functions are listed, and a function
// listed twice is counted twice.
void IRStatistics::collectFunctions(const IRContainer& container, std::span<const IRFunction> functions,
                                    bool withSizes) {
   if (withSizes) resetSizes(container);
   for (IRFunction function : functions) visit(container, container.function(function), withSizes);
}

}
