// The translators that emit the code of a script's statements: blocks, branches, loops and jumps.
#include "cts/script/StatementTranslator.hpp"

#include "cts/codegen/builder/BasicBlock.hpp"
#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/TruthTest.hpp"
#include "cts/script/TranslationContext.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen::script {

namespace {

// break leaves the loop, continue goes to its cancellation check and post-condition.
class SimpleLoopLogic final : public TranslationContext::LoopLogic {
   public:
   // Only the two block ids are kept; the blocks themselves belong to the loop's translate, which
   // also keeps this object alive just while the body is translated.
   SimpleLoopLogic(TranslationContext& context, ir::BlockId loopEnd, ir::BlockId loopContinue) noexcept
      : LoopLogic(context), loopEnd(loopEnd), loopContinue(loopContinue) {}

   // The branch ends the current block, which is how an enclosing Block notices that its remaining
   // statements need no code.
   void emitBreak() override { context.getCodeGen().br(loopEnd); }
   void emitContinue() override { context.getCodeGen().br(loopContinue); }

   private:
   ir::BlockId loopEnd;
   ir::BlockId loopContinue;
};

// Translates the optional statement in a context of its own.
void translateChild(const std::unique_ptr<StatementTranslator>& translator, ConsumerContext& context) {
   // An absent part emits nothing and leaves the current block open, so the caller's next branch
   // still joins up.
   if (!translator) return;
   ConsumerContext child = ConsumerContext::derive(context, true);
   translator->translate(child);
}

// Branches to whenTrue where the condition is true (not NULL), else to whenFalse; the condition's value is
// traced with the word when there is one. What the condition computes dies with it: the branches and the loop
// body may assign the variables it read, so no later expression may take its values for their own.
void branchOn(TranslationContext& translationContext, ConsumerContext& context, const algebra::Expression& condition, ir::BlockId whenTrue,
              ir::BlockId whenFalse, uint32_t traceLevel, const char* traceWord) {
   // The child context has to outlive the branch below, because the value evaluated in it is used
   // there.
   ConsumerContext child = ConsumerContext::derive(context, true);
   SqlValue value = translationContext.evaluate(child, condition);
   if (traceWord) translationContext.trace(traceLevel, traceWord, std::nullopt, &value);
   CodeGen& codegen = context.getCodeGen();
   // A NULL condition takes the whenFalse edge: an if goes to its else branch and a loop ends.
   // This terminates the current block, so callers must set a new insert block before they emit
   // anything more.
   codegen.condBr(values::UInt1(values::RawValue{&codegen, emitIsTrue(codegen, value)}), whenTrue, whenFalse);
}

}

StatementTranslator::~StatementTranslator() = default;

// The standard leaves open in which order a vector destroys its elements, so the loop fixes it. As
// a complete member, children is destroyed even when the Block constructor throws.
StatementTranslator::Block::Children::~Children() {
   for (auto& translator : translators) translator.reset();
}

StatementTranslator::Block::Block(const norda::script::Statement::Block& statement,
   TranslationContext& translationContext, Pipeline& pipeline)
   : StatementTranslator(statement, translationContext) {
   children.translators.reserve(statement.getStatements().size());
   // The translators keep the order of the statements, and translate relies on that. Creating one
   // for a nested block, if or loop builds its whole subtree before the next sibling's.
   for (const auto& child : statement.getStatements())
      children.translators.push_back(translationContext.createStatementTranslator(*child, pipeline));
}

StatementTranslator::Block::~Block() = default;

void StatementTranslator::Block::translate(ConsumerContext& context) const {
   // For the statements a; return; b the loop emits a and the return, then stops, although b has a
   // translator. After an if whose two branches both return it goes on, because the if leaves its
   // open ifDone block as the insert block.
   for (const auto& child : children.translators) {
      {
         // Each statement gets a context of its own, so values computed for one are not taken up
         // by the next, which may run after a variable has changed.
         ConsumerContext childContext = ConsumerContext::derive(context, true);
         child->translate(childContext);
      }
      // Code after a return, a throw or a jump would be unreachable.
      if (context.getCodeGen().isBlockTerminated()) return;
   }
}

void StatementTranslator::Control::translate(ConsumerContext&) const {
   TranslationContext::LoopLogic* loop = getTranslationContext().getCurrentLoopLogic();
   // The analysis admits break and continue only inside loops.
   if (!loop) RuntimeException::throwAssertionFailed("a break or continue outside a loop");
   // The constructor accepts any Statement, so this cast is sound only as long as the translator
   // is chosen for ControlKind alone.
   if (static_cast<const norda::script::Statement::Control&>(getStatement()).getControlKind() == norda::script::Statement::Control::Break) {
      // The trace comes before the jump, since the jump terminates the block.
      getTranslationContext().trace(2, "break");
      loop->emitBreak();
   } else {
      getTranslationContext().trace(2, "continue");
      loop->emitContinue();
   }
}

StatementTranslator::If::If(const norda::script::Statement::If& statement, TranslationContext& translationContext, Pipeline& pipeline)
   : StatementTranslator(statement, translationContext) {
   thenTranslator = translationContext.createStatementTranslator(statement.getThen(), pipeline);
   // Without an else branch the translator stays null, and translate tests that pointer rather
   // than the statement.
   if (statement.getElse()) elseTranslator = translationContext.createStatementTranslator(*statement.getElse(), pipeline);
}

StatementTranslator::If::~If() = default;

void StatementTranslator::If::translate(ConsumerContext& context) const {
   const auto& statement = static_cast<const norda::script::Statement::If&>(getStatement());
   CodeGen& codegen = context.getCodeGen();
   // elseBlock starts without a block in the generated code and gets one only when there is an
   // else branch.
   values::BasicBlock thenBlock(codegen, "ifThen"), elseBlock, doneBlock(codegen, "ifDone");
   if (elseTranslator) elseBlock = values::BasicBlock(codegen, "ifElse");
   // Without an else branch the false edge leads straight to ifDone.
   branchOn(getTranslationContext(), context, statement.getCondition(), thenBlock.getId(), elseTranslator ? elseBlock.getId() : doneBlock.getId(),
            2, "if");
   codegen.setInsertBlock(thenBlock.getId());
   translateChild(thenTranslator, context);
   // A branch that ended in a return, throw, break or continue has already terminated its block
   // and must not get a second jump.
   codegen.brIfOpen(doneBlock.getId());
   if (elseTranslator) {
      codegen.setInsertBlock(elseBlock.getId());
      translateChild(elseTranslator, context);
      codegen.brIfOpen(doneBlock.getId());
   }
   codegen.setInsertBlock(doneBlock.getId());
}

StatementTranslator::Loop::Loop(const norda::script::Statement::Loop& statement, TranslationContext& translationContext, Pipeline& pipeline)
   : StatementTranslator(statement, translationContext) {
   if (statement.getInit()) initTranslator = translationContext.createStatementTranslator(*statement.getInit(), pipeline);
   if (statement.getStep()) stepTranslator = translationContext.createStatementTranslator(*statement.getStep(), pipeline);
   if (statement.getBody()) bodyTranslator = translationContext.createStatementTranslator(*statement.getBody(), pipeline);
   if (statement.getPreConditionSetup())
      preSetupTranslator = translationContext.createStatementTranslator(*statement.getPreConditionSetup(), pipeline);
   if (statement.getPostConditionSetup())
      postSetupTranslator = translationContext.createStatementTranslator(*statement.getPostConditionSetup(), pipeline);
}

StatementTranslator::Loop::~Loop() = default;

// The blocks run head, body, continue, step and back to head. With init i = 0, condition i < 2 and
// step i + 1, the head tests 0, 1 and 2, while body and step each run twice.
void StatementTranslator::Loop::translate(ConsumerContext& context) const {
   const auto& statement = static_cast<const norda::script::Statement::Loop&>(getStatement());
   TranslationContext& translationContext = getTranslationContext();
   CodeGen& codegen = context.getCodeGen();
   translateChild(initTranslator, context);
   // When init leaves the function, no loop block is created and the enclosing block stops as
   // well.
   if (codegen.isBlockTerminated()) return;

   values::BasicBlock stepBlock(codegen, "loopStep"), headBlock(codegen, "loopHead"), bodyBlock(codegen, "loopBody"),
      continueBlock(codegen, "loopContinue"), endBlock(codegen, "loopEnd");
   // The first iteration skips the step.
   codegen.br(headBlock.getId());
   codegen.setInsertBlock(stepBlock.getId());
   // The step is translated before this loop's logic exists, so a break or continue in it would
   // not find this loop.
   translateChild(stepTranslator, context);
   codegen.brIfOpen(headBlock.getId());

   codegen.setInsertBlock(headBlock.getId());
   translationContext.trace(3, "loop head");
   // The setup belongs to the head block, so the jump back from the step runs it again and the
   // condition sees a freshly filled variable.
   translateChild(preSetupTranslator, context);
   if (statement.getPreCondition())
      branchOn(translationContext, context, *statement.getPreCondition(), bodyBlock.getId(), endBlock.getId(), 3, "loop head condition");
   else
      codegen.br(bodyBlock.getId());

   codegen.setInsertBlock(bodyBlock.getId());
   if (bodyTranslator) translationContext.trace(2, "loop body");
   {
      // The object is not handed to the body; Control finds it through the translation context.
      // Its scope must enclose the body's translation and nothing else, so that statements after
      // the loop do not jump to its blocks.
      SimpleLoopLogic logic(translationContext, endBlock.getId(), continueBlock.getId());
      translateChild(bodyTranslator, context);
   }
   codegen.brIfOpen(continueBlock.getId());

   // Every iteration can be cancelled, so a loop without end ends with its statement.
   codegen.setInsertBlock(continueBlock.getId());
   // Both the normal end of the body and a continue pass here, so a body that does nothing but
   // continue can still be cancelled.
   translationContext.emitCancellationCheck();
   translateChild(postSetupTranslator, context);
   if (statement.getPostCondition())
      branchOn(translationContext, context, *statement.getPostCondition(), stepBlock.getId(), endBlock.getId(), 0, nullptr);
   else
      codegen.br(stepBlock.getId());
   // Code after the loop goes here, even if no break or condition leads to this block.
   codegen.setInsertBlock(endBlock.getId());
}

}
