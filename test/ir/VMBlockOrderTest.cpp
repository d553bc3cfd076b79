// The VM's block order: reverse post-order, loop-contiguous layout and the loop table of small
// control-flow graphs; irreducible flow is refused.
#include "IRTestSupport.hpp"
#include "ir/VMFramePlanner.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace norda::codegen;
using namespace norda::codegen::ir;
using namespace norda::codegen::ir::test;

namespace {

// A unit whose function "f" branches on x == y.
class VMBlockOrderTest : public ::testing::Test {
   protected:
   // Creating a block neither fills it nor makes it current. A test names its blocks first and
   // wires them afterwards, so a block can be a branch target before it has any content.
   BlockId block(const char* name) { return unit.ir.createBlock(name, unit.function); }
   void at(BlockId b) { unit.ir.currentBlock = b; }
   void jump(BlockId from, BlockId to) {
      at(from);
      unit.ir.br(to);
   }
   // The source block has to be current before condition() runs, because the comparison is emitted
   // into whatever block is current at that moment. Each branch gets a comparison of its own.
   void branch(BlockId from, BlockId whenTrue, BlockId whenFalse) {
      at(from);
      unit.ir.condBr(condition(), whenTrue, whenFalse);
   }
   void ret(BlockId from) {
      at(from);
      unit.ir.retVoid();
   }
   IRValue condition() { return unit.ir.eq(unit.argument(0), unit.argument(1)); }

   // Runs the planner and turns its block numbers into names. The run also fills the loop table
   // and the innermost loops, so loopOf and expectLoop are meaningful only after a call to this.
   std::vector<std::string> order() {
      std::vector<uint32_t> blocks;
      planner.orderBlocks(unit.function, blocks);
      std::vector<std::string> names;
      for (uint32_t b : blocks) names.push_back(unit.ir.block(b).name);
      return names;
   }
   std::vector<std::string> reversePostOrder() {
      std::vector<std::string> names;
      for (uint32_t b : planner.reversePostOrder(unit.function)) names.push_back(unit.ir.block(b).name);
      return names;
   }
   // The innermost loops are indexed by the block's label, not by its position in the computed
   // order.
   uint32_t loopOf(BlockId b) { return planner.innermostLoops()[unit.ir.block(b).label]; }
   // Start and end are positions in the final order, and the end is inclusive. The ASSERT leaves
   // only this helper when the index is out of range, so the calling test continues.
   void expectLoop(uint32_t index, VMLoop expected) {
      ASSERT_LT(index, planner.loopTable().size());
      const VMLoop& loop = planner.loopTable()[index];
      EXPECT_EQ(loop.start, expected.start) << index;
      EXPECT_EQ(loop.end, expected.end) << index;
      EXPECT_EQ(loop.parent, expected.parent) << index;
      EXPECT_EQ(loop.depth, expected.depth) << index;
   }

   // The unit must be declared before the planner, since members are initialised in declaration
   // order and the planner is built from unit.ir.
   UnitBuilder unit;
   VMFramePlanner planner{unit.ir};
};

using Strings = std::vector<std::string>;

TEST_F(VMBlockOrderTest, AStraightLineKeepsItsOrderInTheRootLoop) {
   BlockId b1 = block("b1"), b2 = block("b2");
   jump(unit.entry, b1);
   jump(b1, b2);
   ret(b2);
   EXPECT_EQ(order(), (Strings{"entry", "b1", "b2"}));
   ASSERT_EQ(planner.loopTable().size(), 1u);
   // Three blocks take positions 0 to 2. The root loop spans them all, has depth 0 and names
   // itself as its parent.
   expectLoop(0, {0, 2, 0, 0});
   for (BlockId b : {unit.entry, b1, b2}) EXPECT_EQ(loopOf(b), 0u);
}

// The join x has to wait for both a and b, so it comes last although a already jumps to it.
TEST_F(VMBlockOrderTest, TheFirstTargetOfABranchComesFirst) {
   BlockId a = block("a"), b = block("b"), x = block("x");
   branch(unit.entry, a, b);
   jump(a, x);
   jump(b, x);
   ret(x);
   EXPECT_EQ(order(), (Strings{"entry", "a", "b", "x"}));
}

TEST_F(VMBlockOrderTest, ABlockThatBranchesToItselfHeadsALoopOfItsOwn) {
   BlockId l = block("l"), x = block("x");
   jump(unit.entry, l);
   branch(l, l, x);
   ret(x);
   EXPECT_EQ(order(), (Strings{"entry", "l", "x"}));
   ASSERT_EQ(planner.loopTable().size(), 2u);
   // A loop of one block starts and ends at the same position, here 1. Its parent is the root loop
   // 0, which puts it at depth 1.
   expectLoop(1, {1, 1, 0, 1});
   EXPECT_EQ(loopOf(l), 1u);
   EXPECT_EQ(loopOf(x), 0u);
}

// The loop body follows its header before the exit that the reverse post-order put first.
TEST_F(VMBlockOrderTest, ALoopIsLaidOutAsOneRunHeadedByItsHeader) {
   BlockId h = block("h"), x = block("x"), b1 = block("b1"), b2 = block("b2");
   jump(unit.entry, h);
   branch(h, x, b1);
   ret(x);
   jump(b1, b2);
   jump(b2, h);
   EXPECT_EQ(reversePostOrder(), (Strings{"entry", "h", "x", "b1", "b2"}));
   EXPECT_EQ(order(), (Strings{"entry", "h", "b1", "b2", "x"}));
   ASSERT_EQ(planner.loopTable().size(), 2u);
   expectLoop(0, {0, 4, 0, 0});
   // Positions 1 to 3 hold h, b1 and b2, while x moves back from position 2 to position 4. The
   // root's range still covers the loop nested in it.
   expectLoop(1, {1, 3, 0, 1});
   for (BlockId b : {h, b1, b2}) EXPECT_EQ(loopOf(b), 1u);
   EXPECT_EQ(loopOf(x), 0u);
}

TEST_F(VMBlockOrderTest, NestedLoopsNestTheirRanges) {
   BlockId outer = block("outer"), inner = block("inner"), innerBody = block("innerBody"), latch = block("latch"),
           exit = block("exit");
   jump(unit.entry, outer);
   branch(outer, exit, inner);
   branch(inner, latch, innerBody);
   jump(innerBody, inner);
   jump(latch, outer);
   ret(exit);
   EXPECT_EQ(order(), (Strings{"entry", "outer", "inner", "innerBody", "latch", "exit"}));
   ASSERT_EQ(planner.loopTable().size(), 3u);
   // The outer loop covers positions 1 to 4, from its header to the latch, and the inner one
   // covers 2 and 3 with loop 1 as its parent. The latch follows the inner loop directly but gets
   // back to it only through the outer header, so it belongs to loop 1.
   expectLoop(1, {1, 4, 0, 1});
   expectLoop(2, {2, 3, 1, 2});
   EXPECT_EQ(loopOf(inner), 2u);
   EXPECT_EQ(loopOf(innerBody), 2u);
   EXPECT_EQ(loopOf(latch), 1u);
   EXPECT_EQ(loopOf(outer), 1u);
}

TEST_F(VMBlockOrderTest, AnUnreachableBlockIsLeftOut) {
   BlockId lost = block("lost"), x = block("x");
   jump(unit.entry, x);
   jump(lost, x);
   ret(x);
   EXPECT_EQ(order(), (Strings{"entry", "x"}));
   // A block that the order leaves out still has an entry among the innermost loops, and it reads
   // as the root loop.
   EXPECT_EQ(loopOf(lost), 0u);
}

TEST_F(VMBlockOrderTest, AFunctionWithoutBodyHasNoOrder) {
   IRFunction empty = unit.ir.defineFunction("empty", Type::Void, {});
   EXPECT_TRUE(planner.reversePostOrder(empty).empty());
   // The vector starts with a stale element to show that orderBlocks replaces the contents of its
   // output instead of appending. Without a body there is not even a root loop.
   std::vector<uint32_t> blocks{7};
   planner.orderBlocks(empty, blocks);
   EXPECT_TRUE(blocks.empty());
   EXPECT_TRUE(planner.loopTable().empty());
}

// A cycle entered at two blocks has no header that dominates it.
TEST_F(VMBlockOrderTest, IrreducibleControlFlowIsRefused) {
   BlockId a = block("a"), b = block("b"), x = block("x");
   branch(unit.entry, a, b);
   branch(a, b, x);
   branch(b, a, x);
   ret(x);
   std::vector<uint32_t> blocks;
   // Neither a nor b dominates the other, because the entry can reach each one directly. The
   // planner reports this as SQLSTATE XX000, an internal error.
   EXPECT_EQ(sqlstateOf([&] { planner.orderBlocks(unit.function, blocks); }), "XX000");
}

TEST_F(VMBlockOrderTest, SwitchSuccessorsAreVisitedInTheirOrder) {
   BlockId one = block("one"), two = block("two"), other = block("other");
   at(unit.entry);
   IRValue selector = unit.argument(0);
   // The default target is passed to switchOn before the cases, yet it is visited after them: the
   // expected order is one, two, other.
   std::pair<IRValue, BlockId> cases[] = {{unit.ir.constInt64(1), one}, {unit.ir.constInt64(2), two}};
   unit.ir.switchOn(selector, other, cases);
   ret(one);
   ret(two);
   ret(other);
   EXPECT_EQ(order(), (Strings{"entry", "one", "two", "other"}));
}

}
