// The code of a test of one string for several groups of substrings: a NULL value skips the scan, any other is
// scanned once by the run-time function over the automaton, which the module holds as constant data.
#include "cts/codegen/querycompilation/ContainsAnyTranslator.hpp"

#include "cts/algebra/ContainsAny.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/typelogic/ContainsAutomaton.hpp"
#include "cts/codegen/builder/StringRuntimeProxy.hpp"
#include "cts/codegen/querycompilation/SimpleExpressionTranslators.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

ContainsAnyTranslator::ContainsAnyTranslator(const algebra::Expression& expression, CompilationContext& context)
   : ExpressionTranslator(expression, context) {
   const auto& node = static_cast<const algebra::ContainsAny&>(expression);
   prepareChild(node.getValue());
   buildContainsAutomaton(automaton, node.getTerms(), node.getCollation(), true);
}

SqlValue ContainsAnyTranslator::deriveValue(ConsumerContext& consumer) {
   const auto& node = static_cast<const algebra::ContainsAny&>(expression);
   CodeGen& codegen = consumer.getCodeGen();
   ir::IRCodegen& builder = codegen.getIRBuilder();
   SqlValue value = evaluateChild(consumer, node.getValue());
   auto scan = [&] {
      ir::IRValue words =
         codegen.createGlobalConstant(ir::Type(ir::Type::Int32), automaton.data(), automaton.size() * sizeof(uint32_t), "automaton").value;
      values::RawValue collator{&codegen, builder.constPtr(node.getCollation())};
      SqlValue found;
      found.type = expression.getType();
      found.data = proxy::StringRuntime::CcontainsAny::call(codegen.emitStringAllocator(), value.data, values::RawValue{&codegen, words}, collator);
      return found;
   };
   if (value.nullIndicator.value == ir::IRValue::None) return conformValue(codegen, expression, scan());
   // A NULL value is NULL without a scan: its bytes are undefined.
   ir::BlockId scanned = values::BasicBlock(codegen, "containsAnyScan").getId();
   ir::BlockId done = values::BasicBlock(codegen, "containsAnyDone").getId();
   SqlValue null;
   null.type = expression.getType().withNullable(true);
   null.data = SqlValue::makeUndefined(codegen, null.type);
   null.nullIndicator = {&codegen, builder.constInt1(true)};
   std::vector<SqlValue::Incoming> incoming{{codegen.getCurrentBlock(), null}};
   codegen.condBr(values::UInt1(values::RawValue{&codegen, value.nullIndicator.value}), done, scanned);
   codegen.setInsertBlock(scanned);
   SqlValue found = scan();
   found.type = found.type.withNullable(true);
   found.nullIndicator = {&codegen, builder.constInt1(false)};
   incoming.emplace_back(codegen.getCurrentBlock(), found);
   codegen.br(done);
   codegen.setInsertBlock(done);
   return conformValue(codegen, expression, SqlValue::merge(codegen, incoming, values::RawValue{}, "containsAny"));
}

}
