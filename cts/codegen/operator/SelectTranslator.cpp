// The code of selections: the condition's test around the hand-over of the tuple.
#include "cts/codegen/operator/SelectTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/operator/Select.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/TruthTest.hpp"
#include "cts/codegen/querycompilation/CommonExpressionExtraction.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

// Works inside its input's pipeline and keeps no state of its own. The constructor asks the input
// for what the parent wants together with what the condition reads; consume then evaluates the
// condition and places the parent's code in the branch taken when it is true. A condition whose
// value is already known during code generation leaves no branch in the generated code.
const bool registered = TranslationMapping::registerClass<SelectTranslator>(algebra::OperatorKind::Select);

const algebra::Select& selection(const algebra::Operator& op) { return static_cast<const algebra::Select&>(op); }

}

SelectTranslator::SelectTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                   const algebra::IUSet& requiredIUs)
   : OperatorTranslator(op, context, pipeline, requiredIUs) {
   // For an output of a under a condition on b, requiredIUs holds a alone, and the input is asked
   // for a and b.
   algebra::IUSet inputRequired = requiredIUs;
   selection(op).getCondition()->collectInputs(inputRequired);
   context.createOperatorTranslator(*selection(op).getInput(), pipeline, inputRequired);
}

void SelectTranslator::consume(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   ConsumerContext step = ConsumerContext::derive(consumerContext, false);
   const algebra::Expression& tested = *selection(op).getCondition();
   registerExpression(context, step, tested);
   materializeCommonExpressions(context, step);
   SqlValue condition = evaluateExpression(context, step, tested);
   if (std::optional<bool> constant = constantTruth(condition)) {
      if (*constant) step.leaveOperator();
      return;
   }
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   ir::BlockId passed = values::BasicBlock::inFunction(codegen, "selectTrue", function).getId();
   ir::BlockId after = values::BasicBlock::inFunction(codegen, "selectEnd", function).getId();
   codegen.condBr(values::UInt1(values::RawValue{&codegen, emitIsTrue(codegen, condition)}), passed, after);
   codegen.setInsertBlock(passed);
   {
      // The parent's code lies in the taken branch alone, so it gets a context of its own instead
      // of step.
      ConsumerContext taken = ConsumerContext::derive(step, true);
      taken.leaveOperator();
   }
   // The parent's code may already have ended its block, and a block takes only one terminator.
   codegen.brIfOpen(after);
   codegen.setInsertBlock(after);
}

}
