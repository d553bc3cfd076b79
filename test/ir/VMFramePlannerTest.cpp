// VM frame planning: slots of parameters, results and stack allocations, live ranges widened over
// loops, phi copies at the end of predecessors, and the frame size.
#include "IRTestSupport.hpp"
#include "ir/VMFramePlanner.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using namespace norda::codegen;
using namespace norda::codegen::ir;
using namespace norda::codegen::ir::test;

namespace {

class VMFramePlannerTest : public ::testing::Test {
   protected:
   BlockId block(const char* name) { return unit.ir.createBlock(name, unit.function); }
   void at(BlockId b) { unit.ir.currentBlock = b; }
   VMFramePlan plan() { return planner.planFunction(unit.function, 16); }
   IRValue x() const { return unit.argument(0); }
   IRValue y() const { return unit.argument(1); }

   UnitBuilder unit;
   VMFramePlanner planner{unit.ir};
};

TEST_F(VMFramePlannerTest, AFunctionWithoutValuesNeedsOnlyTheConstants) {
   UnitBuilder empty({}, true, Type::Void);
   empty.ir.retVoid();
   VMFramePlanner emptyPlanner(empty.ir);
   EXPECT_EQ(emptyPlanner.planFunction(empty.function, 16).frameSize, 16u);
}

// The parameters are still in use at the addition, so the sum cannot take their slots.
TEST_F(VMFramePlannerTest, TheSumOfTwoParametersTakesASlotOfItsOwn) {
   IRValue sum = unit.ir.add(x(), y());
   unit.ir.ret(sum);
   VMFramePlan result = plan();
   EXPECT_EQ(result.valueInfo(x()).slot, 16u);
   EXPECT_EQ(result.valueInfo(y()).slot, 24u);
   EXPECT_EQ(result.valueInfo(sum).slot, 32u);
   EXPECT_EQ(result.frameSize, 40u);
   EXPECT_EQ(result.blockOrder, std::vector<uint32_t>{unit.entry});
}

TEST_F(VMFramePlannerTest, AnUnusedResultGivesItsSlotBackAtOnce) {
   IRValue unused = unit.ir.mul(x(), y());
   IRValue used = unit.ir.sub(x(), y());
   unit.ir.ret(used);
   VMFramePlan result = plan();
   EXPECT_EQ(result.valueInfo(unused).slot, 32u);
   EXPECT_EQ(result.valueInfo(used).slot, 32u);
   EXPECT_EQ(result.frameSize, 40u);
}

// entry: v = x + y; loop h (-> body, exit); body uses v and jumps back; exit returns.
TEST_F(VMFramePlannerTest, AValueUsedInALoopStaysUntilTheBlockAfterTheLoop) {
   BlockId h = block("h"), body = block("body"), exit = block("exit");
   IRValue v = unit.ir.add(x(), y());
   unit.ir.br(h);
   at(h);
   IRValue inLoop = unit.ir.sub(x(), y());
   unit.ir.condBr(unit.ir.eq(x(), y()), body, exit);
   at(body);
   IRValue w = unit.ir.mul(v, x());
   unit.ir.br(h);
   at(exit);
   IRValue after = unit.ir.add(inLoop, y());
   unit.ir.ret(after);
   VMFramePlan result = plan();
   ASSERT_EQ(result.blockOrder, (std::vector<uint32_t>{unit.entry, h, body, exit}));
   const VMValueInfo& range = result.valueInfo(v);
   EXPECT_EQ(range.firstPos, 0u);
   EXPECT_EQ(range.lastPos, 2u);
   EXPECT_TRUE(range.extendsToLoopEnd);
   // Defined in the loop, used after it: the range covers the loop from its first block.
   const VMValueInfo& defined = result.valueInfo(inLoop);
   EXPECT_EQ(defined.firstPos, 1u);
   EXPECT_EQ(defined.lastPos, 3u);
   EXPECT_TRUE(defined.startAtRangeBegin);
   // Nothing allocated inside the loop or in the block after it shares v's slot.
   for (IRValue other : {inLoop, w, after}) EXPECT_NE(result.valueInfo(other).slot, range.slot);
   EXPECT_NE(result.valueInfo(after).slot, defined.slot);
}

// entry: v = x + y; then a loop h that never leaves, the last block of the function.
TEST_F(VMFramePlannerTest, AValueUsedInALoopThatEndsTheFunctionKeepsItsSlotToTheEnd) {
   BlockId h = block("h");
   IRValue v = unit.ir.add(x(), y());
   unit.ir.br(h);
   at(h);
   IRValue w = unit.ir.mul(v, x());
   IRValue z = unit.ir.sub(w, y());
   unit.ir.store(Type(Type::Int64), unit.ir.constPtr(nullptr), z, {});
   unit.ir.br(h);
   VMFramePlan result = plan();
   ASSERT_EQ(result.blockOrder.size(), 2u);
   const VMValueInfo& range = result.valueInfo(v);
   EXPECT_EQ(range.lastPos, 1u);
   EXPECT_TRUE(range.extendsToLoopEnd);
   for (IRValue other : {w, z}) EXPECT_NE(result.valueInfo(other).slot, range.slot);
}

TEST_F(VMFramePlannerTest, StackAllocationsTakeTheirSpaceAboveTheConstants) {
   Type eight(Type::Int64);
   IRValue aligned4 = unit.ir.createAlloca(eight, "a", 3, 4);
   IRValue aligned16 = unit.ir.createAlloca(eight, "b", 3, 16);
   IRValue single = unit.ir.createAlloca(eight, "c", 0, 8);
   unit.ir.ret(x());
   VMFramePlan result = plan();
   // 3 × 8 bytes plus 8 of pointer room, aligned to 8; then 3 × 8 plus 16, aligned to 16.
   EXPECT_EQ(result.valueInfo(aligned4).slot, 16u);
   EXPECT_EQ(result.valueInfo(aligned16).slot, 48u);
   EXPECT_EQ(result.valueInfo(single).slot, 88u);
   EXPECT_EQ(result.valueInfo(single).useCount, VMFramePlanner::unlimitedUses);
   EXPECT_EQ(result.valueInfo(x()).slot, 104u);
   EXPECT_EQ(result.frameSize, 120u);
}

// entry branches to a and b, each computes a value that a phi in m takes.
TEST_F(VMFramePlannerTest, APhiAndItsIncomingValueMeetAtTheEndOfThePredecessor) {
   BlockId a = block("a"), b = block("b"), m = block("m");
   unit.ir.condBr(unit.ir.eq(x(), y()), a, b);
   at(a);
   IRValue fromA = unit.ir.add(x(), y());
   unit.ir.br(m);
   at(b);
   IRValue fromB = unit.ir.sub(x(), y());
   unit.ir.br(m);
   at(m);
   IRValue merged = unit.ir.phi(Type::Int64, 2);
   unit.ir.setPhiIncoming(merged, 0, fromA, a);
   unit.ir.setPhiIncoming(merged, 1, fromB, b);
   unit.ir.ret(merged);
   VMFramePlan result = plan();
   uint32_t phiSlot = result.valueInfo(merged).slot;
   EXPECT_NE(phiSlot, result.valueInfo(fromA).slot);
   EXPECT_NE(phiSlot, result.valueInfo(fromB).slot);
   // fromA's last use is the copy at the end of a; fromB takes its slot in b.
   EXPECT_EQ(result.valueInfo(fromA).slot, result.valueInfo(fromB).slot);
   EXPECT_EQ(result.valueInfo(merged).firstPos, 1u);
}

TEST_F(VMFramePlannerTest, APhiInputFromAnUnreachableBlockKeepsItsSlotToTheEnd) {
   BlockId lost = block("lost"), m = block("m");
   unit.ir.br(m);
   at(lost);
   IRValue unreachable = unit.ir.add(x(), y());
   unit.ir.br(m);
   at(m);
   IRValue merged = unit.ir.phi(Type::Int64, 2);
   unit.ir.setPhiIncoming(merged, 0, x(), unit.entry);
   unit.ir.setPhiIncoming(merged, 1, unreachable, lost);
   IRValue later = unit.ir.mul(merged, y());
   IRValue last = unit.ir.sub(later, y());
   unit.ir.ret(last);
   VMFramePlan result = plan();
   std::set<uint32_t> kept{result.valueInfo(merged).slot, result.valueInfo(unreachable).slot};
   EXPECT_EQ(kept.size(), 2u);
   for (IRValue other : {later, last}) EXPECT_FALSE(kept.count(result.valueInfo(other).slot));
}

TEST_F(VMFramePlannerTest, AFunctionWithoutBodyHasAnEmptyOrder) {
   IRFunction declared = unit.ir.defineFunction("declared", Type::Void, {});
   VMFramePlan result = planner.planFunction(declared, 16);
   EXPECT_TRUE(result.blockOrder.empty());
}

}
