// Tests of the basic-block handles: emptiness, naming, layout moves and the shared "notEqual" exit.
#include "cts/codegen/builder/BasicBlock.hpp"

#include "cts/codegen/builder/CodeContainer.hpp"
#include "cts/codegen/builder/CodeGen.hpp"
#include "ir/IRCodegen.hpp"
#include "test/cts/algebra/ExpressionFixtures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using values::BasicBlock;

class BasicBlockTest : public ::testing::Test {
   protected:
   // Leaves "first" as the insertion block of "f", and the tests build on this: their blocks are
   // laid out behind it, and the last test expects it to be current still.
   BasicBlockTest() {
      function = builder.defineFunction("f", ir::Type::Int1, {});
      first = BasicBlock::inFunction(codegen, "first", function);
      codegen.setInsertBlockNoLink(first.getId());
   }

   // The block names of the function in layout order.
   std::vector<std::string> layout() const {
      std::vector<std::string> names;
      // Follows the next links from the function's first block; block id 0 ends the chain.
      for (ir::BlockId b = builder.function(function).firstBlock; b != 0; b = builder.block(b).next)
         names.push_back(builder.block(b).name);
      return names;
   }

   // Blocks keep their names only while the IR is logged.
   algebra::test::ScopedSetting<bool> names{logIR, true};
   // Declared before codegen and builder because both are bound to it, and members are initialised
   // in declaration order.
   CodeContainer container;
   CodeGen codegen{container};
   ir::IRCodegen& builder = container.getModule();
   ir::IRFunction function;
   BasicBlock first;
};

TEST_F(BasicBlockTest, ANewBlockIsEmptyUntilItsFirstInstruction) {
   BasicBlock block(codegen, "next");
   EXPECT_TRUE(block.isEmpty());
   EXPECT_EQ(block.functionId(), static_cast<uint32_t>(function));
   // The insertion point has to move first, or the return would go into "first" and the new block
   // would stay empty.
   codegen.setInsertBlock(block.getId());
   builder.ret(builder.constInt1(true));
   EXPECT_FALSE(block.isEmpty());
   block.setName("unreachable");
   EXPECT_EQ(layout(), (std::vector<std::string>{"first", "unreachable"}));
}

TEST_F(BasicBlockTest, MovesKeepTheFirstBlockAndTheLastBlockCorrect) {
   BasicBlock a(codegen, "a"), b(codegen, "b"), c(codegen, "c");
   // A block moved behind itself, and the function's first block moved behind another, must both
   // leave the order as it was.
   a.moveAfter(a);
   first.moveAfter(c);
   EXPECT_EQ(layout(), (std::vector<std::string>{"first", "a", "b", "c"}));
   // Moving c away from the end has to hand the role of last block to its predecessor b.
   c.moveAfter(first);
   EXPECT_EQ(layout(), (std::vector<std::string>{"first", "c", "a", "b"}));
   EXPECT_EQ(builder.function(function).lastBlock, b.getId());
   // The opposite case: a block moved behind the last one becomes the last block itself.
   a.moveAfter(b);
   EXPECT_EQ(layout(), (std::vector<std::string>{"first", "c", "b", "a"}));
   EXPECT_EQ(builder.function(function).lastBlock, a.getId());
}

TEST_F(BasicBlockTest, TheNotEqualBlockReturnsFalseAndLeavesTheInsertionPoint) {
   BasicBlock later(codegen, "later");
   // "later" already exists, so the expected layout shows the new block going directly behind the
   // current one and not to the end of the function.
   BasicBlock notEqual = BasicBlock::createNotEqualBlock(codegen);
   EXPECT_EQ(codegen.getCurrentBlock(), first.getId());
   EXPECT_EQ(layout(), (std::vector<std::string>{"first", "notEqual", "later"}));
   const std::vector<ir::IRValue>& instructions = builder.block(notEqual.getId()).instructions;
   ASSERT_EQ(instructions.size(), 1u);
   ir::RecordView ret = builder.record(instructions[0]);
   EXPECT_EQ(ret.opcode(), ir::Opcode::Ret);
   // Compares IR values, so asking for the constant false again has to give the value that the
   // return already holds.
   EXPECT_EQ(ret.operand(0), builder.constInt1(false));
}

}
}
