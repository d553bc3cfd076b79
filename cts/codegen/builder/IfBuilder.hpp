// The scoped builder of two-way branches in generated code: a then-branch, an optional else-branch and the
// join block where code continues, with the merging of values computed in both branches.
#pragma once

#include "cts/codegen/builder/BasicBlock.hpp"
#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/SqlValue.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace norda::codegen {

// Emits the conditional branch at construction. The blocks it creates are named "then", "else" and "cont",
// each followed directly by the name suffix. A caller-given then- or else-block is branched to as it is; the
// builder creates the other one. With neither given, code emitted after construction is the then-branch,
// elseBranch opens the else-branch and finish (or the end of the scope) continues in "cont". The condition
// is a 1-bit value and is never folded: a constant still yields the conditional branch.
class IfBuilder {
   public:
   IfBuilder(values::RawValue condition, values::BasicBlock thenBlock = {}, values::BasicBlock elseBlock = {});
   IfBuilder(values::RawValue condition, std::string name, values::BasicBlock thenBlock = {}, values::BasicBlock elseBlock = {});
   // The branch is taken when the value is true and not NULL.
   IfBuilder(const SqlValue& condition, values::BasicBlock thenBlock = {}, values::BasicBlock elseBlock = {});
   IfBuilder(const SqlValue& condition, std::string name, values::BasicBlock thenBlock = {}, values::BasicBlock elseBlock = {});
   IfBuilder(const IfBuilder&) = delete;
   IfBuilder& operator=(const IfBuilder&) = delete;
   // Closes the construct as finish does; an exception while closing ends the process.
   ~IfBuilder() noexcept;

   // Ends the then-branch and continues in a new "else" block; for a builder given neither block.
   void elseBranch();
   // Ends the construct and continues where code after it goes: in "cont", or in the then-branch when the
   // caller gave the else-block. No "cont" is made when both branches end in terminators. Idempotent.
   void finish();
   // Closes the construct (with an empty else-branch when none was opened) and gives the value that is
   // thenValue when the then-branch ran and elseValue otherwise; each must be available at the end of its
   // branch. Only for builders given neither block.
   values::RawValue mergeValue(values::RawValue thenValue, values::RawValue elseValue, std::string_view name = {});
   SqlValue mergeSqlValue(const SqlValue& thenValue, const SqlValue& elseValue, std::string_view name = {});

   private:
   enum State : int32_t {
      // In the builder's own then-block; the false target of the branch is provisional.
      InThen = 0,
      // In the builder's "else" block.
      InElse = 1,
      // In the builder's own then-block; the false target is the caller's else-block.
      InThenWithCallerElse = 2,
      Closed = 3,
   };

   void start(values::RawValue condition, values::BasicBlock thenBlock, values::BasicBlock elseBlock);
   values::BasicBlock createBlock(const char* prefix);
   // The condition operand of the conditional branch.
   ir::IRValue getCondition() const;
   // Continues in a new "cont" block that the current block (unless terminated) branches to.
   void openJoin();

   CodeGen* codeGen;
   values::BasicBlock thenEnd;
   values::BasicBlock elseEnd;
   values::BasicBlock cont;
   ir::IRValue branch = ir::IRValue::None;
   ir::IRValue pendingJump = ir::IRValue::None;
   int32_t state = Closed;
   std::string name;
};

}
