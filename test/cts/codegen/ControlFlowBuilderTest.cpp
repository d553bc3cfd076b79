// Tests of the control-flow builders: the blocks, branches and phis they emit, and functions generated
// through them run on the VM and as machine code.
#include "cts/codegen/builder/IfBuilder.hpp"
#include "cts/codegen/builder/LoopBuilder.hpp"

#include "cts/codegen/backend/LLVMBackend.hpp"
#include "ir/IRCodegen.hpp"
#include "ir/VMBackend.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "test/ir/IRTestSupport.hpp"
#include "test/ir/VMBackendTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using values::BasicBlock;
using values::RawValue;

// A function f(x, y) of two 64-bit integers generated through a code generator over a bare IR builder.
class ControlFlowBuilderTest : public ::testing::Test {
   protected:
   // Both the test function's parameters and its result are 64-bit integers, so unit.argument(0)
   // is x and unit.argument(1) is y throughout the fixture.
   ControlFlowBuilderTest() : unit({{"x", ir::Type::Int64, 1}, {"y", ir::Type::Int64, 1}}, true, ir::Type::Int64), codegen(unit.ir) {}

   // Couples an IR value with the fixture's code generator. IfBuilder and PhiLoopBuilder are
   // handed only such values here and no separate generator.
   RawValue raw(ir::IRValue value) { return {&codegen, value}; }
   RawValue x() { return raw(unit.argument(0)); }
   RawValue y() { return raw(unit.argument(1)); }
   RawValue constant(int64_t value) { return raw(unit.ir.constInt64(value)); }
   // Emits the comparison into whatever block is current when it is called. Where a test calls it,
   // before a builder opens or inside one of its branches, therefore decides which block holds the
   // instruction.
   RawValue slt(RawValue a, RawValue b) { return raw(unit.ir.slt(a.value, b.value)); }
   RawValue add(RawValue a, RawValue b) { return raw(unit.ir.add(a.value, b.value)); }

   // The block names of the function in layout order.
   std::vector<std::string> layout() const {
      // Walks the function's linked list of blocks. Block id 0 ends the list, so it can also stand
      // for "no such block" in blockNamed.
      std::vector<std::string> names;
      for (ir::BlockId b = unit.ir.function(unit.function).firstBlock; b != 0; b = unit.ir.block(b).next)
         names.push_back(unit.ir.block(b).name);
      return names;
   }
   const std::vector<ir::IRValue>& instructions(ir::BlockId block) const { return unit.ir.block(block).instructions; }
   // Returns the first block of that name in layout order, or 0 if there is none. Names can repeat
   // when several builders are used without a suffix, so a test that looks up one of several
   // similar blocks gives its builder a suffix.
   ir::BlockId blockNamed(const std::string& name) const {
      for (ir::BlockId b = unit.ir.function(unit.function).firstBlock; b != 0; b = unit.ir.block(b).next)
         if (unit.ir.block(b).name == name) return b;
      return 0;
   }
   // The last instruction of the block, which is its terminator only once the block has been
   // closed. The block must not be empty, because back() is called on its instruction list.
   ir::RecordView terminator(ir::BlockId block) const { return unit.ir.record(instructions(block).back()); }

   // Compiles the finished function on both backends and checks its result for every case.
   struct Case {
      int64_t x, y, expected;
   };
   // Compiles the unit once with each backend and then calls both functions for every case. Every
   // block of the function must already end in a terminator, so tests call this after their last
   // ret.
   void expectResults(std::initializer_list<Case> cases) {
      VMBackend vm{Backend::nullResolver};
      LLVMBackend llvm{Backend::nullResolver, true};
      vm.compile(unit.ir, {unit.function}, nullptr);
      llvm.compile(unit.ir, {unit.function}, nullptr);
      for (const Case& c : cases) {
         // Filled by the callback and compared only after runOnVMThread returns, so the
         // expectations run outside the callback.
         int64_t results[2] = {};
         test::runOnVMThread([&] {
            results[0] = TypedLambda<int64_t(int64_t, int64_t)>(vm.getFunction(unit.function))(c.x, c.y);
            results[1] = TypedLambda<int64_t(int64_t, int64_t)>(llvm.getFunction(unit.function))(c.x, c.y);
         });
         EXPECT_EQ(results[0], c.expected) << "VM: f(" << c.x << ", " << c.y << ")";
         EXPECT_EQ(results[1], c.expected) << "machine code: f(" << c.x << ", " << c.y << ")";
      }
   }

   // Must stay declared before codegen: members are initialised in declaration order, and codegen
   // is constructed over unit.ir.
   ir::test::UnitBuilder unit;
   CodeGen codegen;
};

// Covers the four combinations of caller-given and builder-made branches, checking the block
// layout, the two edges of the conditional branch and the insertion point afterwards.
TEST_F(ControlFlowBuilderTest, TheBlocksAndEdgesFollowTheGivenBlocks) {
   struct Shape {
      bool thenGiven, elseGiven;
      std::vector<std::string> blocks;
   };
   // T and E are created before the builder and yet come last, since the builder's own blocks are
   // placed directly after the entry. A block the caller gives replaces the builder's own, so with
   // both given neither "then", "else" nor "cont" appears.
   const Shape shapes[] = {
      {true, true, {"entry", "T", "E"}},
      {true, false, {"entry", "else", "cont", "T", "E"}},
      {false, true, {"entry", "then", "T", "E"}},
      {false, false, {"entry", "then", "cont", "T", "E"}},
   };
   for (const Shape& shape : shapes) {
      // Each shape gets its own unit, so the layout starts from the entry block alone and no
      // blocks of an earlier shape show up in the comparison.
      ir::test::UnitBuilder local;
      CodeGen cg(local.ir);
      BasicBlock givenThen(cg, "T"), givenElse(cg, "E");
      ir::IRValue condition = local.ir.slt(local.argument(0), local.argument(1));
      ir::IRValue branch;
      {
         // A default-constructed BasicBlock means that the caller gives no block for that side.
         IfBuilder builder(RawValue{&cg, condition}, shape.thenGiven ? givenThen : BasicBlock{}, shape.elseGiven ? givenElse : BasicBlock{});
         // Taken while the builder is still open, when the conditional branch is the last
         // instruction of the entry block. Its edges are examined after the builder has closed, so
         // they are checked in their final state.
         branch = local.ir.block(local.entry).instructions.back();
      }
      std::vector<std::string> names;
      for (ir::BlockId b = local.ir.function(local.function).firstBlock; b != 0; b = local.ir.block(b).next)
         names.push_back(local.ir.block(b).name);
      // The two flags are printed on failure to tell which shape went wrong, for example 10 for a
      // given then-block only.
      EXPECT_EQ(names, shape.blocks) << shape.thenGiven << shape.elseGiven;
      ir::RecordView record = local.ir.record(branch);
      ASSERT_EQ(record.opcode(), ir::Opcode::CondBr);
      EXPECT_EQ(record.operand(0), condition);
      // Successor 0 is the edge taken when the condition is true, successor 1 the one taken when
      // it is false.
      if (shape.thenGiven) { EXPECT_EQ(record.successor(0), givenThen.getId()); }
      if (shape.elseGiven) { EXPECT_EQ(record.successor(1), givenElse.getId()); }
      // Without a caller else-block the false edge reaches the builder's "else" or "cont".
      if (!shape.elseGiven) { EXPECT_EQ(local.ir.block(record.successor(1)).name, shape.thenGiven ? "else" : "cont"); }
      // Both given: nothing but the branch; the insertion point stays.
      if (shape.thenGiven && shape.elseGiven) {
         EXPECT_EQ(local.ir.currentBlock, local.entry);
         EXPECT_TRUE(givenThen.isEmpty());
      }
      // The caller's else-block only: code continues in the then-branch, which is left open.
      if (!shape.thenGiven && shape.elseGiven) { EXPECT_EQ(local.ir.block(local.ir.currentBlock).name, "then"); }
   }
}

TEST_F(ControlFlowBuilderTest, NameSuffixesFollowThePrefixesDirectly) {
   {
      // Neither branch is terminated here, so closing the scope has to make the join "contSign" as
      // well.
      IfBuilder builder(slt(x(), y()), "Sign");
      builder.elseBranch();
   }
   { LoopBuilder loop(codegen, "Rows"); unit.ir.ret(x().value); }
   // There is no "loopDoneRows": the loop body returns and nothing asks the loop for its exit
   // block.
   EXPECT_EQ(layout(), (std::vector<std::string>{"entry", "thenSign", "elseSign", "contSign", "loopRows"}));
}

TEST_F(ControlFlowBuilderTest, AnOpenThenBranchBranchesToTheJoinAndAReturningOneDoesNot) {
   ir::BlockId then;
   {
      // Constructing the builder moves the insertion point into the then-branch, so the current
      // block read next is "then". Closing the scope without an else-branch joins at "cont".
      IfBuilder builder(slt(x(), y()));
      then = codegen.getCurrentBlock();
   }
   EXPECT_EQ(terminator(then).opcode(), ir::Opcode::Br);
   EXPECT_EQ(terminator(then).successor(0), blockNamed("cont"));
   {
      // This second if begins in the "cont" of the first one. Its suffix keeps the two joins apart
      // for blockNamed.
      IfBuilder builder(slt(y(), x()), "R");
      then = codegen.getCurrentBlock();
      unit.ir.ret(x().value);
   }
   // "cont" is made although the then-branch returned; the false edge needs it.
   ASSERT_NE(blockNamed("contR"), 0u);
   // The ret is the only instruction, so closing the builder added no branch behind it.
   EXPECT_EQ(instructions(then).size(), 1u);
   EXPECT_EQ(codegen.getCurrentBlock(), blockNamed("contR"));
   unit.ir.ret(y().value);
   // The function yields the larger argument: for (1, 2) the second condition 2 < 1 fails and y =
   // 2 is returned, for (2, 1) it holds and x = 2 is returned.
   expectResults({{1, 2, 2}, {2, 1, 2}, {3, 3, 3}});
}

TEST_F(ControlFlowBuilderTest, BranchesThatBothReturnMakeNoJoin) {
   IfBuilder builder(slt(x(), y()));
   ir::BlockId then = codegen.getCurrentBlock();
   unit.ir.ret(y().value);
   builder.elseBranch();
   unit.ir.ret(x().value);
   // Called twice on purpose: the second call must change nothing, just as the destructor must not
   // after an explicit finish.
   builder.finish();
   builder.finish();
   EXPECT_EQ(instructions(then).size(), 1u);
   // With both branches returning, no edge could reach a join, so an empty "cont" without a
   // terminator must not be left in the function.
   EXPECT_EQ(layout(), (std::vector<std::string>{"entry", "then", "else"}));
   expectResults({{1, 2, 2}, {5, 3, 5}});
}

TEST_F(ControlFlowBuilderTest, MergedValuesNeedAPhiOnlyWhereTheyDiffer) {
   RawValue condition = slt(x(), y());
   RawValue yes = raw(unit.ir.constInt1(true)), no = raw(unit.ir.constInt1(false));
   struct Merge {
      RawValue thenValue, elseValue;
      bool phi;
   };
   // Equal values need no phi. In the then-branch the condition is known to be true and in the
   // else-branch false, so (condition, false), (true, condition) and (true, false) all equal the
   // condition itself. (false, true) is its negation, which no existing value provides, so it gets
   // a phi like the unrelated x and y.
   const Merge merges[] = {
      {x(), x(), false},
      {condition, no, false},
      {yes, condition, false},
      {yes, no, false},
      {no, yes, true},
      {x(), y(), true},
   };
   // Every round continues in the block where the previous one joined. The function is only
   // inspected and never finished or run.
   for (const Merge& merge : merges) {
      IfBuilder builder(condition);
      RawValue merged = builder.mergeValue(merge.thenValue, merge.elseValue, "m");
      const bool isPhi = unit.ir.record(merged.value).opcode() == ir::Opcode::Phi;
      EXPECT_EQ(isPhi, merge.phi) << unit.value(merge.thenValue.value) << " / " << unit.value(merge.elseValue.value);
      // A merge without a phi gives back an existing value: x where both sides are x, otherwise
      // the condition.
      if (!merge.phi) { EXPECT_TRUE(merged.value == merge.thenValue.value || merged.value == condition.value); }
   }
}

TEST_F(ControlFlowBuilderTest, MergingWithoutAnElseBranchOpensAnEmptyOne) {
   IfBuilder builder(slt(x(), constant(0)));
   // Emitted in the then-branch, so the negation is computed only for a negative x.
   RawValue negated = raw(unit.ir.neg(x().value));
   // elseBranch was never called, but the phi needs a separate incoming block for x. mergeValue
   // therefore opens an "else" that holds nothing but its branch to the join.
   RawValue absolute = builder.mergeValue(negated, x(), "abs");
   ir::RecordView phi = unit.ir.record(absolute.value);
   ASSERT_EQ(phi.opcode(), ir::Opcode::Phi);
   // Incoming values keep the order of mergeValue's arguments: the then-side first, the else-side
   // second.
   EXPECT_EQ(phi.phiBlock(0), blockNamed("then"));
   EXPECT_EQ(phi.phiBlock(1), blockNamed("else"));
   EXPECT_TRUE(instructions(blockNamed("else")).size() == 1);
   unit.ir.ret(absolute.value);
   expectResults({{-7, 0, 7}, {7, 0, 7}, {0, 0, 0}});
}

TEST_F(ControlFlowBuilderTest, NestedIfsMergeTheirValuesOutward) {
   // x < 0: (y < 0 ? 1 : 2); otherwise (y < 0 ? 3 : x + y).
   IfBuilder outer(slt(x(), constant(0)), "Outer");
   RawValue negative;
   {
      // The scope closes this if before outer.elseBranch() is called. The outer then-branch by now
      // ends in the inner join, so that block, not "thenOuter", has to be the source of the outer
      // phi's first value.
      IfBuilder inner(slt(y(), constant(0)), "A");
      negative = inner.mergeValue(constant(1), constant(2));
   }
   outer.elseBranch();
   IfBuilder inner(slt(y(), constant(0)), "B");
   RawValue one = constant(3);
   inner.elseBranch();
   RawValue other = add(x(), y());
   RawValue positive = inner.mergeValue(one, other);
   // The inner merge has already moved the insertion point to its own join, from which the outer
   // else-side reaches the outer join.
   unit.ir.ret(outer.mergeValue(negative, positive, "r").value);
   // The cases reach all four leaves. (4, 5) gives the sum 9, and (0, 0) shows that zero counts as
   // not negative on both levels.
   expectResults({{-1, -1, 1}, {-1, 1, 2}, {1, -1, 3}, {4, 5, 9}, {0, 0, 0}});
}

TEST_F(ControlFlowBuilderTest, SqlValuesMergeTheirNullIndicators) {
   Type nullableInt(TypeTag::BigInt, true);
   RawValue condition = slt(x(), y());
   RawValue yes = raw(unit.ir.constInt1(true));
   IfBuilder builder(condition);
   SqlValue null{raw(unit.ir.constInt64(0)), yes, nullableInt};
   builder.elseBranch();
   SqlValue value{y(), raw(unit.ir.constInt1(false)), Type(TypeTag::BigInt, false)};
   // Data and NULL indicator are merged separately. The data differ (0 and y), while the
   // indicators are the constants true and false, which need no phi.
   SqlValue merged = builder.mergeSqlValue(null, value, "v");
   // NULL exactly when the condition held: the condition itself.
   EXPECT_EQ(merged.nullIndicator.value, condition.value);
   // One nullable side is enough to make the merged type nullable, although the else-side's type
   // is not.
   EXPECT_TRUE(merged.type.isNullable());
   IfBuilder isNull(merged.nullIndicator);
   RawValue result = isNull.mergeValue(constant(-1), merged.data);
   unit.ir.ret(result.value);
   // For (1, 2) the condition holds, the merged value is NULL and -1 is returned. For (2, 1) the
   // else-side supplies y = 1.
   expectResults({{1, 2, -1}, {2, 1, 1}});
}

TEST_F(ControlFlowBuilderTest, TheTruthOfASqlValueIsFalseForNull) {
   RawValue v = slt(x(), y());
   RawValue n = slt(x(), constant(0));
   const Type boolType(TypeTag::Bool, true);
   // A constant NULL indicator is settled while generating: constant true gives constant false,
   // whatever the data value is.
   EXPECT_TRUE(values::UInt1(&codegen, SqlValue::isTrue(codegen, SqlValue{v, raw(unit.ir.constInt1(true)), boolType}).value).isConstantFalse());
   // An indicator left empty means the value cannot be NULL, so the data value itself comes back
   // and no instruction is needed. The constant false below is treated alike.
   EXPECT_EQ(SqlValue::isTrue(codegen, SqlValue{v, {}, boolType}).value, v.value);
   EXPECT_EQ(SqlValue::isTrue(codegen, SqlValue{v, raw(unit.ir.constInt1(false)), boolType}).value, v.value);
   // With an indicator known only at run time, the data value is masked by an AND.
   RawValue masked = SqlValue::isTrue(codegen, SqlValue{v, n, boolType});
   ir::RecordView record = unit.ir.record(masked.value);
   EXPECT_EQ(record.opcode(), ir::Opcode::BitAnd);
   EXPECT_EQ(record.operand(1), v.value);
   // The branch of a SQL condition is taken only for true and not NULL.
   IfBuilder builder(SqlValue{v, n, boolType});
   unit.ir.ret(builder.mergeValue(constant(1), constant(0)).value);
   // For (-1, 2) the comparison is true but the indicator is set as x < 0, so the branch is not
   // taken. (2, 1) is not NULL but false.
   expectResults({{1, 2, 1}, {-1, 2, 0}, {2, 1, 0}});
}

TEST_F(ControlFlowBuilderTest, AnEndlessLoopIsLeftThroughItsExitBlock) {
   // Sums 0, 1, ... below x, stopping early at y.
   ir::Type int64(ir::Type::Int64);
   // LoopBuilder carries no values from one pass to the next, so the counter and the sum live in
   // stack slots that each pass loads and stores.
   ir::IRValue i = unit.ir.createAlloca(int64, "i"), sum = unit.ir.createAlloca(int64, "sum");
   unit.ir.store(int64, i, unit.ir.constInt64(0), {});
   unit.ir.store(int64, sum, unit.ir.constInt64(0), {});
   {
      LoopBuilder loop(codegen, "");
      RawValue current = raw(unit.ir.load(int64, i, {}, "i"));
      { IfBuilder done(raw(unit.ir.sge(current.value, x().value)), loop.getExitBlock(), {}); }
      { IfBuilder early(raw(unit.ir.eq(current.value, y().value)), loop.getExitBlock(), {}); }
      // Reached only if neither exit was taken: each of the two ifs above closes at once and
      // leaves the insertion point in its own continuation block.
      unit.ir.store(int64, sum, add(raw(unit.ir.load(int64, sum, {})), current).value, {});
      unit.ir.store(int64, i, add(current, constant(1)).value, {});
   }
   // Closing the loop adds the back edge and moves on to the exit block, which the builder made
   // because the body asked for it.
   EXPECT_EQ(codegen.getCurrentBlock(), blockNamed("loopDone"));
   unit.ir.ret(unit.ir.load(int64, sum, {}));
   // (5, -1) never meets y and sums 0 + 1 + 2 + 3 + 4 = 10. (5, 3) stops before adding 3 and gives
   // 3, and (5, 0) leaves in the first pass.
   expectResults({{5, -1, 10}, {5, 3, 3}, {0, -1, 0}, {5, 0, 0}});
}

TEST_F(ControlFlowBuilderTest, AGivenExitIsWhereCodeContinues) {
   BasicBlock exit(codegen, "after");
   ir::BlockId body;
   {
      LoopBuilder loop(codegen, "X", exit);
      EXPECT_EQ(loop.getExitBlock().getId(), exit.getId());
      body = codegen.getCurrentBlock();
      // Declared after the loop and therefore destroyed before it. The if first moves the
      // insertion point to its "cont", and only then does the loop's destructor emit the back edge
      // there.
      IfBuilder leave(slt(x(), y()), loop.getExitBlock(), {});
   }
   EXPECT_EQ(codegen.getCurrentBlock(), exit.getId());
   // The caller's block takes the place of the builder's own exit, so none is made.
   EXPECT_EQ(blockNamed("loopDoneX"), 0u);
   // The branch to the exit leaves the body in the if's "cont", which gets the back edge.
   ir::RecordView back = terminator(blockNamed("cont"));
   EXPECT_EQ(back.opcode(), ir::Opcode::Br);
   EXPECT_EQ(back.successor(0), body);
   unit.ir.ret(x().value);
   // Without an exit the insertion point stays in the block that got the back edge.
   ir::test::UnitBuilder local;
   CodeGen cg(local.ir);
   ir::BlockId last;
   {
      LoopBuilder loop(cg, "");
      last = cg.getCurrentBlock();
   }
   EXPECT_EQ(cg.getCurrentBlock(), last);
   // The body is a single block here, so its back edge leads to itself.
   EXPECT_EQ(local.ir.record(local.ir.block(last).instructions.back()).successor(0), last);
}

TEST_F(ControlFlowBuilderTest, APhiLoopCarriesSeveralValuesAndMayRunZeroTimes) {
   // for (i = x, sum = 0, count = 0; i < y; ++i) sum += i, ++count; result sum * 1000 + count + final i * 1000000.
   PhiLoopBuilder loop("", x());
   const PhiLoopBuilder::LoopVariable variables[] = {
      {ir::Type(ir::Type::Int64), x(), "i"},
      {ir::Type(ir::Type::Int64), constant(0), "sum"},
      {ir::Type(ir::Type::Int64), constant(0), "count"},
   };
   // The first condition is evaluated before the loop and decides whether the body is entered at
   // all. The variables' entry values come from the table above, and their positions are the
   // indexes for getValue and getFinalValue.
   loop.begin(slt(x(), y()), variables, 3);
   RawValue i = loop.getValue(0);
   // One value per loop variable, in the same order. The sum adds the i of the current pass, not
   // the incremented one.
   const RawValue nextValues[] = {add(i, constant(1)), add(loop.getValue(1), i), add(loop.getValue(2), constant(1))};
   // The condition tests the incremented i, as it decides whether another pass follows.
   loop.next(slt(nextValues[0], y()), nextValues);
   EXPECT_EQ(codegen.getCurrentBlock(), blockNamed("loopDone"));
   RawValue finalI, finalSum, finalCount;
   // Returns the value to use after the loop, which is also right if the body never ran, and sets
   // the second argument to the value handed to next.
   RawValue resultI = loop.getFinalValue(0, finalI);
   EXPECT_EQ(finalI.value, nextValues[0].value);
   RawValue resultSum = loop.getFinalValue(1, finalSum);
   RawValue resultCount = loop.getFinalValue(2, finalCount);
   ir::IRValue result = unit.ir.add(unit.ir.add(unit.ir.mul(resultI.value, unit.ir.constInt64(1000000)),
                                                unit.ir.mul(resultSum.value, unit.ir.constInt64(1000))),
                                    resultCount.value);
   unit.ir.ret(result);
   // (0, 4) ends with i = 4, sum 0 + 1 + 2 + 3 = 6 and count 4, hence 4006004. For (5, 5) and (7,
   // 2) the body is skipped, so i keeps its entry value and sum and count stay 0.
   expectResults({{0, 4, 4006004}, {2, 3, 3002001}, {5, 5, 5000000}, {7, 2, 7000000}});
}

TEST_F(ControlFlowBuilderTest, ATerminatedLoopBodyGetsNoBackEdge) {
   PhiLoopBuilder loop("L", x());
   const PhiLoopBuilder::LoopVariable variables[] = {{ir::Type(ir::Type::Int64), x(), "v"}};
   RawValue condition = slt(x(), y());
   loop.begin(condition, variables, 1);
   ir::IRValue phi = loop.getValue(0).value;
   // Terminates the body before next is called, so next must not append anything to it.
   unit.ir.ret(y().value);
   const RawValue nextValues[] = {constant(1)};
   loop.next(condition, nextValues);
   EXPECT_EQ(codegen.getCurrentBlock(), blockNamed("loopDoneL"));
   // Just the phi and the ret: neither a back edge nor a second terminator was added.
   EXPECT_EQ(instructions(blockNamed("loopL")).size(), 2u);
   // Only the entry value of the phi is set.
   EXPECT_EQ(unit.ir.record(phi).phiValue(0), unit.argument(0));
   // Closes the exit block, where the insertion point is moved even though the body has no edge
   // back.
   unit.ir.ret(x().value);
}

}
}
