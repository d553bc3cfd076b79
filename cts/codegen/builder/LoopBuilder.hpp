// The scoped builders of loops in generated code: an endless loop that its body leaves by branching to an
// exit block, and a loop entered and repeated by conditions whose loop-carried values are phis.
#pragma once

#include "cts/codegen/builder/BasicBlock.hpp"
#include "cts/codegen/builder/CodeGen.hpp"
#include "ir/Type.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace norda::codegen {

// Code emitted during the builder's lifetime is the body of the block "loop" + name, entered from the
// current block. The end of the scope branches back to "loop" unless the body's last block is terminated and
// continues in the exit block, when there is one; without one the insertion point stays in the block that
// got the back edge.
class LoopBuilder {
   public:
   LoopBuilder(CodeGen& codegen, std::string name, values::BasicBlock exit = {});
   LoopBuilder(const LoopBuilder&) = delete;
   LoopBuilder& operator=(const LoopBuilder&) = delete;
   // An exception while closing ends the process.
   ~LoopBuilder() noexcept;

   // The block the body branches to in order to leave; "loopDone" + name, made now when none was given.
   values::BasicBlock getExitBlock();
   values::BasicBlock getLoopBlock() const { return loop; }

   private:
   CodeGen* codeGen;
   std::string name;
   values::BasicBlock loop;
   values::BasicBlock exit;
};

// A loop entered when a condition holds and repeated while another one holds, over values carried from one
// iteration to the next. begin branches into "loop" + name or past it to "loopDone" + name and gives every
// variable a phi there, which the body reads as the variable's current value; next hands over the values of
// the next iteration and continues in "loopDone", where getFinalValue gives a variable's value after the
// loop (its initial value when the loop never ran).
class PhiLoopBuilder {
   public:
   struct LoopVariable {
      ir::Type type;
      values::RawValue initial;
      // The phi's name; read only during begin.
      const char* name = "";
   };

   // Emits nothing; only the handle's code generator is used.
   PhiLoopBuilder(std::string name, values::RawValue handle);
   PhiLoopBuilder(const PhiLoopBuilder&) = delete;
   PhiLoopBuilder& operator=(const PhiLoopBuilder&) = delete;

   void begin(values::RawValue enterCondition, const LoopVariable* variables, uint32_t count);
   // The current value of a variable inside the body.
   values::RawValue getValue(uint32_t index) const { return variables[index].phi; }
   // nextValues holds one value per variable, in the order given to begin. When the body's last block is
   // terminated, nothing is emitted besides continuing in "loopDone".
   void next(values::RawValue continueCondition, const values::RawValue* nextValues);
   // The variable's value after the loop: value when it is given, otherwise the value handed to next; the
   // initial value when the loop was not entered. value is set to the value used.
   values::RawValue getFinalValue(uint32_t index, values::RawValue& value);

   private:
   struct Variable {
      ir::Type type;
      values::RawValue initial;
      values::RawValue phi;
      values::RawValue next;
   };

   CodeGen* codeGen;
   std::string name;
   values::BasicBlock entry;
   values::BasicBlock loop;
   values::BasicBlock loopDone;
   values::BasicBlock latch;
   std::vector<Variable> variables;
};

}
