// Tests of temporary memory in generated code: which scopes allow a value into it, the use tracker, and the code
// that gives a tuple's temporary memory back, emitted only where some code used it.
#include "cts/codegen/builder/CodeGen.hpp"

#include "ir/IRCodegen.hpp"
#include "test/ir/IRTestSupport.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace norda::codegen {
namespace {

// The opcodes of a block's instructions.
std::vector<ir::Opcode> opcodes(const ir::IRCodegen& ir, ir::BlockId block) {
   std::vector<ir::Opcode> result;
   for (ir::IRValue instruction : ir.block(block).instructions) result.push_back(ir.opcodeOf(instruction));
   return result;
}

TEST(TemporaryMemoryTest, OnlyAnAllowingScopeWithinASupportingOneLetsAValueIntoTemporaryMemory) {
   struct Case {
      bool supported, allowed;
      bool used;
   };
   const Case cases[] = {{false, false, false}, {false, true, false}, {true, false, false}, {true, true, true}};
   for (const Case& c : cases) {
      ir::test::UnitBuilder unit;
      CodeGen codegen(unit.ir);
      {
         CodeGen::TemporaryMemorySupported supported(codegen, c.supported);
         EXPECT_EQ(codegen.supportsTemporaryMemory(), c.supported);
         {
            CodeGen::TemporaryAllocationScope allocation(codegen, c.allowed);
            EXPECT_EQ(codegen.isTemporaryAllocationAllowed(), c.used);
            EXPECT_EQ(codegen.useTemporaryMemory(), c.used);
            {
               // An inner allowing scope leaves the outer one in charge.
               CodeGen::TemporaryAllocationScope inner(codegen, true);
            }
            EXPECT_EQ(codegen.isTemporaryAllocationAllowed(), c.used);
         }
         EXPECT_FALSE(codegen.isTemporaryAllocationAllowed());
         EXPECT_FALSE(codegen.useTemporaryMemory());
      }
      EXPECT_FALSE(codegen.supportsTemporaryMemory());
   }
}

TEST(TemporaryMemoryTest, WithoutACurrentFunctionNothingIsAllowed) {
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   unit.ir.currentBlock = 0;
   CodeGen::TemporaryMemorySupported supported(codegen, true);
   CodeGen::TemporaryAllocationScope allocation(codegen, true);
   EXPECT_FALSE(codegen.supportsTemporaryMemory());
   EXPECT_FALSE(codegen.useTemporaryMemory());
}

TEST(TemporaryMemoryTest, TheTrackerTellsTheUseWithinItAndKeepsAnEarlierOne) {
   struct Case {
      bool before, during;
   };
   const ir::ParameterInfo parameters[] = {{"allocator", ir::Type::Ptr, 0}};
   for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
      ir::test::UnitBuilder unit({parameters[0]}, true, ir::Type::Void);
      CodeGen codegen(unit.ir);
      codegen.setStringAllocatorSource([&] { return unit.argument(0); });
      {
         CodeGen::TemporaryMemorySupported supported(codegen, true);
         CodeGen::TemporaryAllocationScope allocation(codegen, true);
         if (c.before) codegen.useTemporaryMemory();
         CodeGen::TemporaryUsageTracker tracker(codegen);
         EXPECT_FALSE(tracker.usedTemporaryMemory());
         if (c.during) codegen.useTemporaryMemory();
         EXPECT_EQ(tracker.usedTemporaryMemory(), c.during);
      }
      // The memory is given back when it was used before the tracker or during it.
      const bool givenBack = !opcodes(unit.ir, unit.entry).empty();
      EXPECT_EQ(givenBack, c.before || c.during) << c.before << c.during;
   }
}

TEST(TemporaryMemoryTest, EachScopeGivesBackWhatItsOwnCodeTook) {
   using ir::Opcode;
   struct Case {
      bool usedInside, usedOutside;
      std::vector<Opcode> entry, last;
   };
   const Opcode add = Opcode::Add, call = Opcode::Call, load = Opcode::Load, store = Opcode::Store, br = Opcode::Br;
   // The count is read where a scope began (after the code before it, ahead of the code in it) and stored back
   // at the end of the block where the scope ends.
   const Case cases[] = {
      {false, false, {add, add, br}, {add}},
      {true, false, {add, add, call, load, store, br}, {add}},
      {false, true, {add, call, load, add, br}, {add, store}},
      {true, true, {add, call, load, add, call, load, store, br}, {add, store}},
   };
   const ir::ParameterInfo parameters[] = {{"allocator", ir::Type::Ptr, 0}, {"x", ir::Type::Int64, 1}};
   for (const Case& c : cases) {
      ir::test::UnitBuilder unit({parameters[0], parameters[1]}, true, ir::Type::Void);
      ir::IRCodegen& ir = unit.ir;
      CodeGen codegen(ir);
      codegen.setStringAllocatorSource([&] { return unit.argument(0); });
      ir::IRValue before = ir.add(unit.argument(1), ir.constInt64(1));
      ir::BlockId last;
      {
         CodeGen::TemporaryMemorySupported outer(codegen, true);
         ir::IRValue inside = ir.add(before, ir.constInt64(2));
         {
            // A tuple's scope within the scope of its block of tuples.
            CodeGen::TemporaryMemorySupported nested(codegen, true);
            CodeGen::TemporaryAllocationScope allocation(codegen, true);
            if (c.usedInside) codegen.useTemporaryMemory();
         }
         {
            CodeGen::TemporaryAllocationScope allocation(codegen, true);
            if (c.usedOutside) codegen.useTemporaryMemory();
         }
         last = ir.createBlock("next", unit.function);
         ir.br(last);
         codegen.setInsertBlock(last);
         ir.add(inside, ir.constInt64(3));
      }
      EXPECT_EQ(opcodes(ir, unit.entry), c.entry) << c.usedInside << c.usedOutside;
      EXPECT_EQ(opcodes(ir, last), c.last) << c.usedInside << c.usedOutside;
      EXPECT_EQ(ir.block(unit.entry).instructions[0], before);
   }
}

}
}
