// Two-way branches in generated code: the start step by the blocks the caller gives, the closing of the
// branches into the join block and the phis of merged values.
#include "cts/codegen/builder/IfBuilder.hpp"

#include "ir/IRCodegen.hpp"

#include <array>
#include <utility>

namespace norda::codegen {

// Every constructor ends in start, which emits the conditional branch and picks the state that
// finish later acts on. Without a name the member stays empty, so the blocks are called plainly
// "then", "else" and "cont".
IfBuilder::IfBuilder(values::RawValue condition, values::BasicBlock thenBlock, values::BasicBlock elseBlock)
   : codeGen(condition.codegen) {
   start(condition, thenBlock, elseBlock);
}

IfBuilder::IfBuilder(values::RawValue condition, std::string name, values::BasicBlock thenBlock, values::BasicBlock elseBlock)
   : codeGen(condition.codegen), name(std::move(name)) {
   start(condition, thenBlock, elseBlock);
}

namespace {

// A value known to be NULL may come without data.
CodeGen& codeGenOf(const SqlValue& value) { return *(value.data.codegen ? value.data.codegen : value.nullIndicator.codegen); }

}

// A NULL condition must take the false path, so the three-valued value is first reduced to one bit
// by isTrue; that code is emitted before the branch.
IfBuilder::IfBuilder(const SqlValue& condition, values::BasicBlock thenBlock, values::BasicBlock elseBlock)
   : IfBuilder(SqlValue::isTrue(codeGenOf(condition), condition), thenBlock, elseBlock) {}

IfBuilder::IfBuilder(const SqlValue& condition, std::string name, values::BasicBlock thenBlock, values::BasicBlock elseBlock)
   : IfBuilder(SqlValue::isTrue(codeGenOf(condition), condition), std::move(name), thenBlock, elseBlock) {}

// This also runs while an exception unwinds the scope, so the branch targets are completed even
// then.
IfBuilder::~IfBuilder() noexcept {
   if (state != Closed) finish();
}

values::BasicBlock IfBuilder::createBlock(const char* prefix) {
   return values::BasicBlock(*codeGen, std::string(prefix) + name);
}

// The condition is read back from the branch record instead of being kept in a member. This still
// works after finish, because only the targets of the branch are changed later, not operand 0.
ir::IRValue IfBuilder::getCondition() const {
   return codeGen->getIRBuilder().record(branch).operand(0);
}

void IfBuilder::start(values::RawValue condition, values::BasicBlock thenBlock, values::BasicBlock elseBlock) {
   const values::UInt1 test(condition);
   if (thenBlock && elseBlock) {
      branch = codeGen->condBr(test, thenBlock.getId(), elseBlock.getId());
      // There is no block of the builder's own to continue in, so the insertion point stays where
      // it is, behind the branch, and finish has nothing left to do.
      state = Closed;
   } else if (thenBlock) {
      values::BasicBlock otherwise = createBlock("else");
      branch = codeGen->condBr(test, thenBlock.getId(), otherwise.getId());
      codeGen->setInsertBlock(otherwise.getId());
      // pendingJump stays None here: the caller's then-block gets no jump to "cont" from this
      // builder, and finish looks only at the end of the else-block.
      state = InElse;
   } else if (elseBlock) {
      values::BasicBlock then = createBlock("then");
      branch = codeGen->condBr(test, then.getId(), elseBlock.getId());
      codeGen->setInsertBlock(then.getId());
      state = InThenWithCallerElse;
   } else {
      // The false target is redirected to "else" or "cont" once that exists.
      values::BasicBlock then = createBlock("then");
      branch = codeGen->condBr(test, then.getId(), then.getId());
      codeGen->setInsertBlock(then.getId());
      state = InThen;
   }
}

void IfBuilder::elseBranch() {
   ir::IRCodegen& ir = codeGen->getIRBuilder();
   // The insertion block is asked for rather than the original "then" block, since nested branches
   // or loops may have moved on to another one. The phi needs the block that really jumps to the
   // join.
   thenEnd = values::BasicBlock::current(*codeGen);
   // Redirected to "cont" by finish.
   if (!codeGen->isBlockTerminated()) pendingJump = codeGen->br(thenEnd.getId());
   values::BasicBlock otherwise = createBlock("else");
   // Target 1 is the false edge, which start had provisionally pointed at "then".
   ir.setBranchTarget(branch, 1, otherwise.getId());
   codeGen->setInsertBlock(otherwise.getId());
   state = InElse;
}

// The insertion point is left alone here; the callers move it to "cont" after they have redirected
// the edges that end there.
void IfBuilder::openJoin() {
   cont = createBlock("cont");
   codeGen->brIfOpen(cont.getId());
}

// What is left to do depends on the state. With a then-branch that returned and an open
// else-branch, pendingJump is None and "cont" is entered from the else-branch alone. With an open
// then-branch and a terminated else-branch, only the redirected pendingJump enters it. When both
// are terminated, the insertion point stays in the terminated else-block.
void IfBuilder::finish() {
   ir::IRCodegen& ir = codeGen->getIRBuilder();
   switch (state) {
      case InThen:
         thenEnd = values::BasicBlock::current(*codeGen);
         // Made even when the then-branch ended in a terminator: the false edge needs a target.
         openJoin();
         ir.setBranchTarget(branch, 1, cont.getId());
         codeGen->setInsertBlock(cont.getId());
         break;
      case InElse:
         // Taken before the insertion point moves to "cont", as this block is the phi's second
         // predecessor.
         elseEnd = values::BasicBlock::current(*codeGen);
         if (pendingJump != ir::IRValue::None || !codeGen->isBlockTerminated()) {
            openJoin();
            if (pendingJump != ir::IRValue::None) ir.setBranchTarget(pendingJump, 0, cont.getId());
            codeGen->setInsertBlock(cont.getId());
         }
         break;
      case InThenWithCallerElse: break;
      default: return;
   }
   state = Closed;
}

values::RawValue IfBuilder::mergeValue(values::RawValue thenValue, values::RawValue elseValue, std::string_view valueName) {
   // An empty else-block is opened so that the false path has a block of its own; otherwise
   // elseEnd would be unset and the phi would lack its second predecessor.
   if (state == InThen) elseBranch();
   finish();
   // The same IR value on both paths needs no phi.
   if (thenValue.value == elseValue.value) return thenValue;
   ir::IRCodegen& ir = codeGen->getIRBuilder();
   const uint8_t kind = ir.kindOf(thenValue.value);
   if (kind == ir::Type::Int1) {
      ir::IRValue c = getCondition();
      // A phi that would only repeat the condition is replaced by it. For example, true in the
      // then-branch and false in the else-branch gives c, and so does c in the then-branch with
      // false in the else-branch, since c is true exactly where the then-branch runs.
      if ((thenValue.value == c || values::UInt1(thenValue).isConstantTrue()) &&
          (elseValue.value == c || values::UInt1(elseValue).isConstantFalse()))
         return {codeGen, c};
   }
   values::RawValue phi = codeGen->createPhi(ir::Type(static_cast<ir::Type::Kind>(kind)), 2, valueName);
   // Slot 0 belongs to the then-branch and slot 1 to the else-branch, each paired with the block
   // that ended the branch.
   codeGen->setPhiIncoming(phi, 0, thenValue, thenEnd.getId());
   codeGen->setPhiIncoming(phi, 1, elseValue, elseEnd.getId());
   return phi;
}

SqlValue IfBuilder::mergeSqlValue(const SqlValue& thenValue, const SqlValue& elseValue, std::string_view valueName) {
   if (state == InThen) elseBranch();
   finish();
   const std::array<SqlValue::Incoming, 2> incoming{SqlValue::Incoming{thenEnd.getId(), thenValue},
                                                    SqlValue::Incoming{elseEnd.getId(), elseValue}};
   return SqlValue::merge(*codeGen, incoming, {codeGen, getCondition()}, valueName);
}

}
