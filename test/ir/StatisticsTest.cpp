// Tests of the IR unit statistics: counts, maxima and table sizes.
#include "IRTestSupport.hpp"

#include "ir/IRStatistics.hpp"

#include <gtest/gtest.h>

using namespace norda::codegen::ir;
using namespace norda::codegen::ir::test;

namespace {

// Only the address is used, to declare an external function.
void runtimeFunction() {}

// Two defined functions (2 blocks with 3 and 1 instructions; 1 empty block) and a declaration.
struct StatisticsUnit {
   // The operands are an argument and not constants, so the add and the mul are real instructions
   // and are not folded away.
   StatisticsUnit() {
      IRValue x = unit.argument(0);
      unit.ir.add(x, x);
      unit.ir.mul(x, x);
      // Creating a block does not make it the current one, so the branch below still goes into the
      // entry block as its third instruction.
      BlockId second = unit.ir.createBlock("second", unit.function);
      unit.ir.br(second);
      unit.ir.currentBlock = second;
      unit.ir.ret(x);
      other = unit.ir.defineFunction("other", Type::Void, {});
      unit.ir.createBlock("empty", other);
      external = unit.ir.declareExternalFunction("runtimeFunction", 0, Type::Void, 0, {},
                                                 reinterpret_cast<const void*>(&runtimeFunction), 0);
   }
   UnitBuilder unit;
   // The ids are kept so that a test can collect one function on its own: this one has a single
   // empty block, the next has no body.
   IRFunction other;
   IRFunction external;
};

TEST(IRStatistics, CountsFunctionsBlocksAndInstructions) {
   StatisticsUnit fixture;
   IRStatistics statistics;
   // The flag leaves out the sizes, so the byte fields stay 0. The 4 instructions are 3 + 1 + 0
   // over the three blocks, all of them in the first function, which makes 4 the maximum per
   // function as well.
   statistics.collect(fixture.unit.ir, false);
   EXPECT_EQ(statistics.definedFunctions, 2u);
   EXPECT_EQ(statistics.blocks, 3u);
   EXPECT_EQ(statistics.instructions, 4u);
   EXPECT_EQ(statistics.maxBlocksPerFunction, 2u);
   EXPECT_EQ(statistics.maxInstructionsPerFunction, 4u);
   EXPECT_EQ(statistics.maxInstructionsPerBlock, 3u);
   EXPECT_EQ(statistics.baseBytes, 0u);
   // A second pass adds the counts and leaves the maxima.
   statistics.collect(fixture.unit.ir, false);
   EXPECT_EQ(statistics.definedFunctions, 4u);
   EXPECT_EQ(statistics.blocks, 6u);
   EXPECT_EQ(statistics.instructions, 8u);
   EXPECT_EQ(statistics.maxInstructionsPerFunction, 4u);
}

TEST(IRStatistics, SizesCoverTheTables) {
   StatisticsUnit fixture;
   const IRCodegen& ir = fixture.unit.ir;
   IRStatistics statistics;
   statistics.collect(ir, true);
   EXPECT_EQ(statistics.baseBytes, 128u);
   // Code size is the record stream, the block table and one handle for each global data entry.
   EXPECT_EQ(statistics.codeBytes, ir.stream.size() + ir.blocks.size() * sizeof(BlockInfo) + ir.globalData.size() * sizeof(IRValue));
   // Four instructions at 4 bytes for each handle; the empty block adds nothing.
   EXPECT_EQ(statistics.instructionListBytes, 16u);
   EXPECT_EQ(statistics.typeTableBytes, ir.types.size() * sizeof(Type));
   uint64_t perFunction = 0;
   for (const FunctionInfo& info : ir.functions)
      perFunction += info.parameters.size() * sizeof(ParameterInfo) + info.name.size() + info.argumentValues.size() * 4 +
                     4 * info.callees.size();
   EXPECT_EQ(statistics.functionBytes, ir.functions.size() * sizeof(FunctionInfo) + perFunction);
}

TEST(IRStatistics, SelectedFunctionsAndDeclarationsOnly) {
   StatisticsUnit fixture;
   IRStatistics declarations;
   IRFunction external[] = {fixture.external};
   // A declaration has no body to count, but it still takes room in the function table.
   declarations.collectFunctions(fixture.unit.ir, external, true);
   EXPECT_EQ(declarations.definedFunctions, 0u);
   EXPECT_EQ(declarations.blocks, 0u);
   EXPECT_EQ(declarations.instructions, 0u);
   EXPECT_GT(declarations.functionBytes, 0u);

   IRStatistics empty;
   IRFunction other[] = {fixture.other};
   // An empty block counts as a block, so the block maximum is 1 while both instruction maxima
   // stay 0.
   empty.collectFunctions(fixture.unit.ir, other, false);
   EXPECT_EQ(empty.definedFunctions, 1u);
   EXPECT_EQ(empty.blocks, 1u);
   EXPECT_EQ(empty.maxInstructionsPerBlock, 0u);
   EXPECT_EQ(empty.maxInstructionsPerFunction, 0u);
   EXPECT_EQ(empty.maxBlocksPerFunction, 1u);
}

}
