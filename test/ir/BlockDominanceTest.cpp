// Tests of block dominance in a function under construction: a diamond and a loop over the branches emitted so far,
// the block itself, blocks no branch reaches yet and blocks of another function.
#include "IRTestSupport.hpp"

#include "ir/BlockDominance.hpp"

#include <gtest/gtest.h>

using namespace norda::codegen::ir;
using namespace norda::codegen::ir::test;

namespace {

TEST(BlockDominance, ABlockDominatesWhatEveryPathFromTheEntryPassesIt) {
   UnitBuilder unit;
   IRCodegen& ir = unit.ir;
   // entry -> head -> (left | right) -> join -> loop -> (loop | after); pending is reached by nothing yet.
   BlockId head = ir.createBlock("head", unit.function), left = ir.createBlock("left", unit.function), right = ir.createBlock("right", unit.function);
   BlockId join = ir.createBlock("join", unit.function), loop = ir.createBlock("loop", unit.function), after = ir.createBlock("after", unit.function);
   BlockId pending = ir.createBlock("pending", unit.function);
   ir.br(head);
   ir.currentBlock = head;
   IRValue condition = ir.eq(unit.argument(0), unit.argument(1));
   ir.condBr(condition, left, right);
   ir.currentBlock = left;
   ir.br(join);
   ir.currentBlock = right;
   ir.br(join);
   ir.currentBlock = join;
   ir.br(loop);
   ir.currentBlock = loop;
   ir.condBr(condition, loop, after);
   ir.currentBlock = after;
   struct Case {
      BlockId dominator, block;
      bool dominates;
   };
   const Case cases[] = {
      {unit.entry, after, true}, {head, join, true}, {left, join, false}, {right, join, false}, {join, after, true}, {loop, after, true},
      {after, loop, false}, {left, left, true}, {after, after, true}, {head, pending, false}, {pending, pending, true}, {left, right, false},
   };
   for (const Case& c : cases) EXPECT_EQ(dominates(ir, c.dominator, c.block), c.dominates) << ir.block(c.dominator).name << " over " << ir.block(c.block).name;

   IRFunction other = ir.defineFunction("g", Type::Int64, {});
   BlockId otherEntry = ir.createBlock("entry", other);
   EXPECT_FALSE(dominates(ir, unit.entry, otherEntry));
   EXPECT_FALSE(dominates(ir, otherEntry, after));
}

}
