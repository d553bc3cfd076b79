// The translation context of one compiled script: what every statement translator of it shares. It
// holds the compilation (the IR program, the state layout and the expression translators), the state
// block's target with the variables, the function's return block and the chain of loops being
// translated; translators reach variables and the result only through it.
#pragma once

#include "cts/codegen/builder/SqlValue.hpp"
#include "ir/IRContainer.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace norda::script {
class Statement;
}

namespace norda::algebra {
class Expression;
}

namespace norda::codegen {

class CompilationContext;
class ConsumerContext;
class Pipeline;

namespace script {

class EmbeddedPlans;
class ScriptExecutionTarget;
class StatementTranslator;
class TranslationMapping;

class TranslationContext {
   public:
   // How a statement inside a loop leaves it; one per loop being translated, installed while its
   // body is translated.
   class LoopLogic {
      public:
      // Installs the logic as the innermost one.
      explicit LoopLogic(TranslationContext& context) noexcept : context(context), previous(context.currentLoopLogic) {
         context.currentLoopLogic = this;
      }
      LoopLogic(const LoopLogic&) = delete;
      LoopLogic& operator=(const LoopLogic&) = delete;
      virtual ~LoopLogic() { context.currentLoopLogic = previous; }

      virtual void emitBreak() = 0;
      virtual void emitContinue() = 0;
      // Leaves the function from inside the loop: by default as the enclosing loop does, or through the
      // function's return block outside every loop.
      virtual void emitReturn();

      protected:
      TranslationContext& context;
      LoopLogic* previous;
   };

   TranslationContext(const TranslationMapping& mapping, CompilationContext& compilation, ScriptExecutionTarget& target,
                      EmbeddedPlans& plans) noexcept
      : mapping(mapping), compilation(compilation), target(target), plans(plans) {}
   TranslationContext(const TranslationContext&) = delete;
   TranslationContext& operator=(const TranslationContext&) = delete;

   // A new translator of the statement in the pipeline, of the class the mapping chooses; exceptions pass
   // through unchanged.
   std::unique_ptr<StatementTranslator> createStatementTranslator(const norda::script::Statement& statement,
      Pipeline& pipeline);

   CompilationContext& getCompilation() const { return compilation; }
   CodeGen& getCodeGen() const;
   ScriptExecutionTarget& getTarget() const { return target; }
   // The embedded statements compiled into the function.
   EmbeddedPlans& getPlans() const { return plans; }
   // Null outside loops.
   LoopLogic* getCurrentLoopLogic() const { return currentLoopLogic; }

   // The expression's value at the current insertion point.
   SqlValue evaluate(ConsumerContext& consumer, const algebra::Expression& expression) const;
   SqlValue accessVariable(uint32_t index) const;
   // Stores the value into the variable; a NULL for a variable that is not nullable raises 23502 at run
   // time. Strings are copied into the query's string memory, so that they outlive their temporaries.
   void assignVariable(uint32_t index, const SqlValue& value) const;
   // Stores the function's result the same way; for a result that is not nullable a NULL raises 23502.
   void storeResult(const SqlValue& value) const;
   // Marks the result NULL, where the result is nullable.
   void storeNullResult() const;
   // Ends the current block with a branch to the function's return block.
   void branchToReturn();
   // Leaves the function from where the code is: through the innermost loop's logic inside a loop
   // (a query loop runs in a function of its own), else through the return block.
   void emitReturn();
   // Emits the test that raises 57014 once the call's transaction was cancelled.
   void emitCancellationCheck() const;
   // At trace level level or above: code printing the word, the variable's index and the value, as far
   // as they are given, as one line to standard error.
   void trace(uint32_t level, const char* word, std::optional<uint32_t> variable = std::nullopt, const SqlValue* value = nullptr) const;

   // The body function's return block, made when first asked for, in the current function.
   ir::BlockId getReturnBlock();

   private:
   friend class LoopLogic;

   const TranslationMapping& mapping;
   CompilationContext& compilation;
   ScriptExecutionTarget& target;
   EmbeddedPlans& plans;
   LoopLogic* currentLoopLogic = nullptr;
   ir::BlockId returnBlock = 0;
};

}
}
