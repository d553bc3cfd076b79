// The translator of the yield statement: the row is laid out as the calling query reads it and handed to
// the consumer the caller passed, with the caller's two state pointers; a consumer that wants no more rows
// ends the function as a return would.
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/layout/UDFResultRow.hpp"
#include "cts/script/ScriptExecutionTarget.hpp"
#include "cts/script/StatementTranslator.hpp"
#include "cts/script/TranslationContext.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen::script {

void StatementTranslator::Yield::translate(ConsumerContext& context) const {
   const auto& statement = static_cast<const norda::script::Statement::Yield&>(getStatement());
   TranslationContext& translationContext = getTranslationContext();
   ScriptExecutionTarget& target = translationContext.getTarget();
   CompilationContext& compilation = translationContext.getCompilation();
   CodeGen& codegen = context.getCodeGen();
   const UDFResultRow row(target.getInterface());
   if (row.getColumns().size() != statement.getValues().size()) RuntimeException::throwAssertionFailed("a yield of another width than the result");

   std::vector<SqlValue> values;
   for (const auto& value : statement.getValues()) values.push_back(translationContext.evaluate(context, *value));
   // The operators above may keep the row's strings after the call (a sort, a hash table): they move to the query's memory.
   ir::IRValue tuple = codegen.createArrayAlloca(ir::Type(ir::Type::Int8), row.getSize(), "packedTuple", row.getAlignment()).value;
   row.emitStore(codegen, tuple, values);
   const values::RawValue arguments[] = {{&codegen, target.getOuterQueryState(compilation)}, {&codegen, target.getOuterThreadState(compilation)}, {&codegen, tuple}};
   const values::UInt1 goesOn(codegen.callIndirect({&codegen, target.getConsumer(compilation)}, ir::Type(ir::Type::Int1), arguments));
   const ir::BlockId more = values::BasicBlock(codegen, "yieldGoesOn").getId();
   const ir::BlockId stop = values::BasicBlock(codegen, "yieldStops").getId();
   codegen.condBr(goesOn, more, stop);
   codegen.setInsertBlock(stop);
   translationContext.emitReturn();
   codegen.setInsertBlock(more);
}

}
