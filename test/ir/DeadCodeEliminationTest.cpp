// Tests of the clean-up before compilation: constant branches, unreachable blocks, phi entries of
// removed edges, unused instructions and what must stay.
#include "IRTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace norda::codegen::ir;
using namespace norda::codegen::ir::test;

namespace {

int64_t pureFunction(int64_t value) { return value * 2; }
int64_t effectFunction(int64_t value) { return value + 1; }

std::vector<BlockId> chainOf(const IRContainer& ir, IRFunction function) {
   std::vector<BlockId> chain;
   for (BlockId id = ir.function(function).firstBlock; id != 0; id = ir.block(id).next) chain.push_back(id);
   return chain;
}

TEST(IRDeadCode, AConstantBranchBecomesAJumpAndItsDeadSideLeaves) {
   UnitBuilder unit;
   IRCodegen& ir = unit.ir;
   BlockId yes = ir.createBlock("yes", unit.function), no = ir.createBlock("no", unit.function);
   BlockId onlyFromNo = ir.createBlock("deeper", unit.function);
   IRValue branch = ir.condBr(ir.constInt1(true), yes, no);
   ir.currentBlock = yes;
   ir.ret(unit.argument(0));
   ir.currentBlock = no;
   ir.br(onlyFromNo);
   ir.currentBlock = onlyFromNo;
   ir.ret(unit.argument(1));
   ir.eliminateDeadCode();
   EXPECT_EQ(chainOf(ir, unit.function), (std::vector<BlockId>{unit.entry, yes}));
   EXPECT_EQ(ir.function(unit.function).lastBlock, yes);
   EXPECT_EQ(ir.block(yes).next, 0u);
   EXPECT_EQ(unit.bytes(branch), concat({le32(2), {86, Type::Void}, le32(yes), {0}}));
   EXPECT_EQ(ir.block(unit.entry).instructions, (std::vector<IRValue>{branch}));
}

TEST(IRDeadCode, ABranchToOnePhiBlockOnBothSidesStays) {
   UnitBuilder unit;
   IRCodegen& ir = unit.ir;
   BlockId join = ir.createBlock("join", unit.function);
   IRValue branch = ir.condBr(ir.constInt1(false), join, join);
   ir.currentBlock = join;
   IRValue phi = ir.phi(Type::Int64, 2);
   ir.setPhiIncoming(phi, 0, unit.argument(0), unit.entry);
   ir.setPhiIncoming(phi, 1, unit.argument(1), unit.entry);
   ir.ret(phi);
   ir.eliminateDeadCode();
   EXPECT_EQ(ir.opcodeOf(branch), Opcode::CondBr);
   EXPECT_EQ(ir.record(phi).phiCount(), 2u);
}

TEST(IRDeadCode, PhiEntriesOfRemovedEdgesDisappear) {
   UnitBuilder unit;
   IRCodegen& ir = unit.ir;
   BlockId side = ir.createBlock("side", unit.function), join = ir.createBlock("join", unit.function);
   BlockId unreachable = ir.createBlock("never", unit.function);
   // entry branches on a constant to side (taken) or join; side reaches join as well.
   ir.condBr(ir.constInt1(true), side, join);
   ir.currentBlock = side;
   ir.br(join);
   ir.currentBlock = unreachable;
   ir.br(join);
   ir.currentBlock = join;
   IRValue phi = ir.phi(Type::Int64, 3, "merged");
   ir.setPhiIncoming(phi, 0, unit.argument(0), unit.entry);
   ir.setPhiIncoming(phi, 1, unit.argument(1), side);
   ir.setPhiIncoming(phi, 2, ir.constInt64(9), unreachable);
   ir.ret(phi);
   ir.eliminateDeadCode();
   EXPECT_EQ(chainOf(ir, unit.function), (std::vector<BlockId>{unit.entry, side, join}));
   RecordView view = ir.record(phi);
   ASSERT_EQ(view.phiCount(), 1u);
   EXPECT_EQ(view.phiBlock(0), side);
   EXPECT_EQ(view.phiValue(0), unit.argument(1));
   EXPECT_STREQ(view.name(), "merged");
   EXPECT_EQ(unit.line(phi), "int64 %merged_5 = phi [side_1,int64 %y_1]");
}

TEST(IRDeadCode, UnusedInstructionsWithoutEffectGoWithWhatOnlyTheyUsed) {
   UnitBuilder unit;
   IRCodegen& ir = unit.ir;
   IRValue x = unit.argument(0), y = unit.argument(1);
   ParameterInfo parameter{"v", Type::Int64, 1};
   IRFunction pure = ir.declareExternalFunction("pure", 0, Type::Int64, 0, std::span(&parameter, 1),
                                                reinterpret_cast<const void*>(&pureFunction), FunctionFlags::Pure);
   IRFunction effect = ir.declareExternalFunction("effect", 0, Type::Int64, 0, std::span(&parameter, 1),
                                                  reinterpret_cast<const void*>(&effectFunction), 0);
   IRValue sum = ir.add(x, y, "sum");
   IRValue doubled = ir.mul(sum, ir.constInt64(2), "doubled");
   ir.call(pure, std::span(&doubled, 1));
   IRValue kept = ir.call(effect, std::span(&x, 1));
   ir.loadAtomic(Type(Type::Int64), x, {});
   ir.store(Type(Type::Int64), x, y, {});
   IRValue added = ir.atomicAdd(x, y);
   auto [checked, overflow] = ir.saddOverflow(x, y, "c");
   IRValue used = ir.sub(x, y, "used");
   IRValue result = ir.ret(used);
   ir.eliminateDeadCode();
   std::vector<IRValue> expected{kept, ir.block(unit.entry).instructions[1], added, checked, overflow, used, result};
   // The store is the one record between the call and the atomic add.
   EXPECT_EQ(ir.opcodeOf(ir.block(unit.entry).instructions[1]), Opcode::Store);
   EXPECT_EQ(ir.block(unit.entry).instructions, expected);
   // Removed records stay in the stream.
   EXPECT_EQ(ir.opcodeOf(sum), Opcode::Add);
}

TEST(IRDeadCode, LargePhisAreSortedByBlock) {
   for (uint32_t entries : {16u, 17u}) {
      UnitBuilder unit;
      IRCodegen& ir = unit.ir;
      std::vector<BlockId> predecessors;
      for (uint32_t i = 0; i < entries; ++i) predecessors.push_back(ir.createBlock("p", unit.function));
      BlockId join = ir.createBlock("join", unit.function);
      std::pair<IRValue, BlockId> noCases[] = {{ir.constInt64(-1), predecessors.back()}};
      ir.switchOn(unit.argument(0), predecessors.front(), noCases);
      for (size_t i = 0; i + 1 < predecessors.size(); ++i) {
         ir.currentBlock = predecessors[i];
         ir.br(predecessors[i + 1]);
      }
      ir.currentBlock = predecessors.back();
      ir.br(join);
      ir.currentBlock = join;
      IRValue phi = ir.phi(Type::Int64, entries);
      // Written in reverse block order.
      for (uint32_t i = 0; i < entries; ++i)
         ir.setPhiIncoming(phi, i, ir.constInt64(i), predecessors[entries - 1 - i]);
      ir.ret(phi);
      ir.eliminateDeadCode();
      RecordView view = ir.record(phi);
      ASSERT_EQ(view.phiCount(), entries);
      EXPECT_EQ(view.phiSorted(), entries > 16);
      EXPECT_EQ(view.phiBlock(0), entries > 16 ? predecessors.front() : predecessors.back());
      for (uint32_t i = 0; i < entries; ++i)
         EXPECT_EQ(view.phiValueFor(predecessors[i]), ir.constInt64(entries - 1 - i)) << entries << ' ' << i;
      expectRecordsTileTheStream(ir);
   }
}

TEST(IRDeadCode, ALoopThatFeedsItselfStaysAndDeclarationsPassThrough) {
   UnitBuilder unit;
   IRCodegen& ir = unit.ir;
   BlockId loop = ir.createBlock("loop", unit.function);
   ir.br(loop);
   ir.currentBlock = loop;
   IRValue counter = ir.phi(Type::Int64, 2, "i");
   IRValue next = ir.add(counter, ir.constInt64(1), "next");
   ir.setPhiIncoming(counter, 0, ir.constInt64(0), unit.entry);
   ir.setPhiIncoming(counter, 1, next, loop);
   ir.br(loop);
   ir.declareExternalFunction("effect", 0, Type::Int64, 0, {}, reinterpret_cast<const void*>(&effectFunction), 0);
   std::string before = ir.toString();
   ir.eliminateDeadCode();
   EXPECT_EQ(ir.toString(), before);
}

}
