// The code of a call of a compiled user-defined function.
#include "cts/codegen/querycompilation/UDFCallTranslator.hpp"

#include "cts/algebra/Parameter.hpp"
#include "cts/algebra/UDFExpression.hpp"
#include "cts/codegen/builder/BasicBlock.hpp"
#include "cts/codegen/layout/CompiledFunctionCall.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/TemporaryTables.hpp"
#include "cts/codegen/querycompilation/SimpleExpressionTranslators.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaObjects.hpp"
#include "cts/infra/UDFCompilationScope.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/transaction/Transaction.hpp"

namespace norda::codegen {

namespace {

constexpr const char* modulePath = "norda/cts/codegen/querycompilation/UDFCallTranslator";

// The cast is unchecked: the translator may only be created for an expression that is a
// UDFExpression.
const algebra::UDFExpression& callOf(const algebra::Expression& expression) { return static_cast<const algebra::UDFExpression&>(expression); }

}

// Everything that needs the catalog or can be refused is settled here: the interface, what to
// call, the calling convention and the layout of the argument block. deriveValue then only emits
// code from these members.
UDFCallTranslator::UDFCallTranslator(const algebra::Expression& expression, CompilationContext& context) : ExpressionTranslator(expression, context) {
   const algebra::UDFExpression& call = callOf(expression);
   if (!call.getSchema())
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "A call of function {0} has no catalog.", call.getName()));
   Transaction& transaction = Transaction::requireCurrentTransaction();
   // The handle is local to the constructor. What code generation needs later is therefore kept in
   // members: the interface, the entry point and the convention.
   auto function = call.getSchema()->getLocked<norda::Function>(transaction, call.getFunctionId());
   interface = function->interface;
   // A function that calls itself is still being compiled, so it may have no call entry yet. If
   // the target answers None for its own function, the lookup falls through to the call entry like
   // that of any other function.
   if (UDFCompilationScope* compiling = UDFCompilationScope::getCurrent(); compiling && compiling->isSelf(call.getSchema(), call.getFunctionId()))
      ownFunction = context.getTarget().getOwnFunction();
   // Calls go through the function's lasting call entry, which follows its code when it is compiled again.
   if (ownFunction == ir::IRFunction::None) entryPoint = function->getCallEntry();
   // Past this check exactly one of entryPoint and ownFunction is set, which emitCall relies on
   // when it hands over both.
   if (!entryPoint && ownFunction == ir::IRFunction::None)
      throw RuntimeException(makeSqlstate("0A000"),
                             LocalizedString(modulePath, "Function {0} has no compiled code that a call could run.", call.getName()));
   convention = UDFArgumentBlock::conventionOf(function->language);
   block = std::make_unique<UDFArgumentBlock>(interface, convention);
   // The loop below and deriveValue index the block's arguments and the call's with the same
   // position, so the counts must agree before either runs.
   if (block->getArguments().size() != call.getArguments().size())
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "A call of function {0} has the wrong number of arguments.", call.getName()));
   // A table argument names a table variable of the calling script; its rows are passed, not evaluated.
   for (size_t i = 0; i < call.getArguments().size(); ++i) {
      const algebra::Expression& argument = *call.getArguments()[i];
      // Only scalar arguments are prepared as children, and deriveValue evaluates just those. The
      // dynamic_cast for table arguments is what permits the unchecked cast to ExplicitParameter
      // there.
      if (!block->getArguments()[i].table) {
         prepareChild(argument);
      } else if (!dynamic_cast<const algebra::Parameter::ExplicitParameter*>(&argument)) {
         throw RuntimeException(makeSqlstate("XX000"),
                                LocalizedString(modulePath, "A call of function {0} passes no table variable to a table parameter.", call.getName()));
      }
   }
}

SqlValue UDFCallTranslator::deriveValue(ConsumerContext& consumer) {
   CodeGen& codegen = consumer.getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const algebra::UDFExpression& call = callOf(expression);
   std::vector<SqlValue> arguments;
   for (size_t i = 0; i < call.getArguments().size(); ++i) {
      const algebra::Expression& argument = *call.getArguments()[i];
      if (!block->getArguments()[i].table) {
         arguments.push_back(evaluateChild(consumer, argument));
         continue;
      }
      const unsigned variable = static_cast<const algebra::Parameter::ExplicitParameter&>(argument).getId();
      // The table's address travels as a Void value that is not nullable and has no null
      // indicator.
      arguments.push_back(SqlValue{{&codegen, context.getTarget().getTemporaryTables().accessTable(context, variable)}, {}, Type(TypeTag::Void, false)});
   }

   // A strict function is not called when an argument is NULL: the call is NULL (or refuses the NULL).
   const ir::IRValue anyNull = emitStrictNullRules(codegen, interface, convention, arguments);
   // None means that no argument needs a NULL test at run time, so the call is emitted in line
   // without a branch.
   if (anyNull == ir::IRValue::None) {
      SqlValue result = emitCall(consumer, arguments);
      return block->getResult() ? conformValue(codegen, expression, result) : result;
   }

   // The branch can skip the call and yield NULL, so the result is nullable whatever the
   // expression's own type says.
   const Type resultType = expression.getType().withNullable(true);
   if (!block->getResult()) {
      // A void result has no value to merge.
      values::BasicBlock callBlock(codegen, "udfCall"), doneBlock(codegen, "udfCallDone");
      codegen.condBr(values::UInt1(values::RawValue{&codegen, anyNull}), doneBlock.getId(), callBlock.getId());
      codegen.setInsertBlock(callBlock.getId());
      emitCall(consumer, arguments);
      codegen.br(doneBlock.getId());
      codegen.setInsertBlock(doneBlock.getId());
      // A void call answers NULL on both paths, whether the function ran or was skipped, so a
      // constant indicator does and no phi is needed.
      return SqlValue{{}, {&codegen, ir.constInt1(true)}, resultType};
   }
   // Taken after the arguments and the NULL rules were emitted, since these may have opened new
   // blocks. The phis below must name the block that really branches to udfCallDone.
   const ir::BlockId nullBlock = codegen.getCurrentBlock();
   values::BasicBlock callBlock(codegen, "udfCall"), doneBlock(codegen, "udfCallDone");
   codegen.condBr(values::UInt1(values::RawValue{&codegen, anyNull}), doneBlock.getId(), callBlock.getId());
   codegen.setInsertBlock(callBlock.getId());
   SqlValue result = conformValue(codegen, expression, emitCall(consumer, arguments));
   // Asked again instead of reusing callBlock, because emitting the call and conforming its result
   // may have moved the insertion point to another block.
   const ir::BlockId calledBlock = codegen.getCurrentBlock();
   codegen.br(doneBlock.getId());
   codegen.setInsertBlock(doneBlock.getId());
   const uint8_t kind = SqlValue::getIRKind(resultType);
   ir::IRValue value = codegen.createPhi(ir::Type(static_cast<ir::Type::Kind>(kind)), 2, "udfResult").value;
   // The skipped path has no value, only a placeholder that nobody may read while the indicator is
   // true. For a strict function, f(NULL) gives an undefined value with indicator true, and an
   // f(3) that returns 7 gives 7 with indicator false.
   codegen.setPhiIncoming({&codegen, value}, 0, {&codegen, SqlValue::makeUndefined(codegen, resultType).value}, nullBlock);
   codegen.setPhiIncoming({&codegen, value}, 1, {&codegen, result.data.value}, calledBlock);
   ir::IRValue null = codegen.createPhi(ir::Type(ir::Type::Int1), 2, "udfResultNull").value;
   codegen.setPhiIncoming({&codegen, null}, 0, {&codegen, ir.constInt1(true)}, nullBlock);
   // A result without an indicator cannot be NULL, but the phi needs an operand from each
   // predecessor, hence the constant false.
   codegen.setPhiIncoming({&codegen, null}, 1, {&codegen, result.nullIndicator.value != ir::IRValue::None ? result.nullIndicator.value : ir.constInt1(false)}, calledBlock);
   return SqlValue{{&codegen, value}, {&codegen, null}, resultType};
}

SqlValue UDFCallTranslator::emitCall(ConsumerContext& consumer, const std::vector<SqlValue>& arguments) {
   SqlValue value = emitCompiledFunctionCall(consumer.getCodeGen(), interface, *block, {entryPoint, ownFunction},
      context.getTarget().getQueryResources(context), context.getTarget().getTransaction(context), arguments);
   // Without a result in the block there is nothing to take a type from, so the value gets the
   // expression's type. deriveValue passes it on unchanged when no NULL test is needed.
   if (!block->getResult()) value.type = expression.getType();
   return value;
}

}
