// The construction steps of a query state. Its initialisation function counts, in a member of the state, the steps
// that emitted code and finished; its teardown function starts with a switch on that count into a chain of the
// steps' teardown blocks, so that after an error in the middle of the construction exactly the finished steps are
// undone, the latest first. Both functions visit the same owners in the same order: the n-th teardown visit belongs
// to the n-th construction visit.
#pragma once

#include "cts/codegen/builder/BasicBlock.hpp"
#include "cts/codegen/layout/QueryStateLayout.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace norda::codegen {

class CodeGen;
class CompilationContext;

class ConstructionSteps {
   public:
   // Declares the counter in the context's query state.
   explicit ConstructionSteps(CompilationContext& context);
   ConstructionSteps(const ConstructionSteps&) = delete;
   ConstructionSteps& operator=(const ConstructionSteps&) = delete;

   // Emits the clearing of the counter in the function being generated, whose query state is in scope.
   void beginConstruction();
   // One visit: the hook emits its construction code; code that it emitted is counted as a finished step behind it,
   // a visit without code joins the next step.
   void construct(const std::function<void()>& hook);
   // Visits without code after the last step form a step of their own, counted once the construction is complete,
   // so that their teardown runs after a complete construction.
   void endConstruction();

   // Starts the teardown logic at the current insertion point.
   void beginDestruction();
   // One visit: the hook emits its teardown code into the block of its step, which ends with the visit that ended the
   // step's construction and goes on with the teardown of the step before.
   void destruct(const std::function<void()>& hook);
   // Emits the switch on the counter and continues in "destruct-done", behind every step's teardown.
   void endDestruction();

   private:
   // Emits the addition of one to the counter.
   void countStep();

   CompilationContext& context;
   CodeGen& codegen;
   QueryStateLayout::MemberId counter;
   // The visits made when each step was finished.
   std::vector<uint32_t> steps;
   uint32_t visits = 0;
   std::vector<values::BasicBlock> stepBlocks;
   ir::BlockId entryBlock = 0;
   values::BasicBlock doneBlock;
   values::BasicBlock chainBlock;
   values::BasicBlock currentBlock;
   ir::BlockId continueAt = 0;
};

}
