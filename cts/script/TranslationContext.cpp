// The translation context of one compiled script.
#include "cts/script/TranslationContext.hpp"

#include "cts/codegen/builder/NullGuard.hpp"
#include "cts/codegen/builder/QueryRuntimeProxy.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/DebugValuePrinting.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/script/ScriptExecutionTarget.hpp"
#include "cts/script/StatementTranslator.hpp"
#include "cts/script/TranslationMapping.hpp"
#include "ir/IRCodegen.hpp"

#include <string>

namespace norda::codegen::script {

// Emits the code that the statement translators of one script share: evaluating expressions,
// loading and storing variables and the result, and leaving the function. A store looks up the
// target's slot, emits a null test when the slot has no null flag, makes the value persistent and
// only then writes it. A return travels outward through the chain of loop logics and ends in one
// return block that all of them share.
std::unique_ptr<StatementTranslator> TranslationContext::createStatementTranslator(
   const norda::script::Statement& statement, Pipeline& pipeline) {
   return mapping.createStatementTranslator(statement, *this, pipeline);
}

CodeGen& TranslationContext::getCodeGen() const { return compilation.getCodeGen(); }

SqlValue TranslationContext::evaluate(ConsumerContext& consumer, const algebra::Expression& expression) const {
   return evaluateExpression(compilation, consumer, expression);
}

SqlValue TranslationContext::accessVariable(uint32_t index) const {
   trace(3, "accessVariable", index);
   return target.emitLoad(compilation, target.getVariable(index));
}

void TranslationContext::assignVariable(uint32_t index, const SqlValue& value) const {
   const ScriptExecutionTarget::Slot& slot = target.getVariable(index);
   // Without a null flag the slot cannot record a NULL, so the test has to come before the store
   // in the emitted code.
   if (!slot.null) emitRefuseNull(getCodeGen(), value.nullIndicator.value);
   CodeGen& codegen = getCodeGen();
   target.emitStore(compilation, slot, value.makePersistent(codegen, codegen.emitStringAllocator(), true));
}

void TranslationContext::storeResult(const SqlValue& value) const {
   const auto& slot = target.getResult();
   // A function without a result slot stores nothing, and no null test is emitted either.
   if (!slot) return;
   if (!slot->null) emitRefuseNull(getCodeGen(), value.nullIndicator.value);
   CodeGen& codegen = getCodeGen();
   target.emitStore(compilation, *slot, value.makePersistent(codegen, codegen.emitStringAllocator(), true));
}

void TranslationContext::storeNullResult() const {
   const auto& slot = target.getResult();
   // Only the flag is written and the value part of the slot stays as it is. Unlike storeResult, a
   // result that cannot be NULL is passed over silently here.
   if (!slot || !slot->null) return;
   compilation.getQueryState().emitStore(values::RawValue{&compilation.getCodeGen(), compilation.getQueryStatePointer()}, *slot->null, values::RawValue{&compilation.getCodeGen(), compilation.getIRBuilder().constInt1(true)});
}

ir::BlockId TranslationContext::getReturnBlock() {
   // Id 0 means that no block exists yet. The first call decides which function owns the block;
   // later calls return the same id, whatever function is current then.
   if (!returnBlock) {
      returnBlock = values::BasicBlock(compilation.getCodeGen(), "return").getId();
   }
   return returnBlock;
}

void TranslationContext::branchToReturn() { compilation.getCodeGen().br(getReturnBlock()); }

void TranslationContext::emitReturn() {
   if (currentLoopLogic)
      currentLoopLogic->emitReturn();
   else
      branchToReturn();
}

void TranslationContext::LoopLogic::emitReturn() {
   // Asks the enclosing logic, not the context: the context would start again at the innermost
   // loop and never end. With three nested loops that keep this default, the call passes through
   // all three and the outermost one branches.
   if (previous)
      previous->emitReturn();
   else
      context.branchToReturn();
}

void TranslationContext::emitCancellationCheck() const {
   CodeGen& codegen = getCodeGen();
   proxy::QueryRuntime::CcheckForCancelation::call(values::RawValue{&codegen, target.getQueryResources(compilation)});
}

void TranslationContext::trace(uint32_t level, const char* word, std::optional<uint32_t> variable, const SqlValue* value) const {
   std::string text = word;
   // The text is fixed at translation time, so index 4 gives "accessVariable 4"; only the value is
   // read when the emitted code runs.
   if (variable) text += " " + std::to_string(*variable);
   emitTraceLine(getCodeGen(), level, text, value ? std::span<const SqlValue>(value, 1) : std::span<const SqlValue>());
}

}
