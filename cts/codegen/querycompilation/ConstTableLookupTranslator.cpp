// The code of lookups in tables of constants: the inputs' comparisons with each row's constants, combined by the
// boolean type's AND within a row and OR across the rows; a long table of one column is searched instead.
#include "cts/codegen/querycompilation/ConstTableLookupTranslator.hpp"

#include "cts/algebra/ConstTableLookup.hpp"
#include "cts/algebra/rewrite/SearchableConstants.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/querycompilation/ConstantSetSearch.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/SimpleExpressionTranslators.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"

#include <algorithm>
#include <vector>

namespace norda::codegen {

namespace {

const algebra::ConstTableLookup& lookupOf(const algebra::Expression& expression) { return static_cast<const algebra::ConstTableLookup&>(expression); }

}

ConstTableLookupTranslator::ConstTableLookupTranslator(const algebra::Expression& expression, CompilationContext& context)
   : ExpressionTranslator(expression, context) {
   const algebra::ConstTableLookup& lookup = lookupOf(expression);
   const auto& collates = lookup.getCollates();
   if (std::any_of(collates.begin(), collates.end(), [](const Collator* collate) { return collate != nullptr; })) refuseExpression(lookup);
   if (lookup.getInputs().empty() || lookup.getModes().size() != lookup.getInputs().size()) refuseExpression(lookup);
   for (const auto& input : lookup.getInputs()) prepareChild(*input);
}

SqlValue ConstTableLookupTranslator::deriveValue(ConsumerContext& consumer) {
   const algebra::ConstTableLookup& lookup = lookupOf(expression);
   CodeGen& codegen = consumer.getCodeGen();
   const TypeLogic::NaryFunctionLogic* both = TypeLogic::findNaryFunction(functionnumbers::And);
   const TypeLogic::NaryFunctionLogic* either = TypeLogic::findNaryFunction(functionnumbers::Or);
   if (!both || !either) refuseExpression(lookup);
   std::vector<SqlValue> inputs;
   for (const auto& input : lookup.getInputs()) inputs.push_back(evaluateChild(consumer, *input));
   const std::vector<norda::SqlValue>& values = lookup.getValues();
   size_t width = inputs.size();
   if (width == 1) {
      std::vector<const norda::SqlValue*> constants;
      for (const norda::SqlValue& constant : values) constants.push_back(&constant);
      if (auto sorted = algebra::sortConstantsForSearch(inputs[0].type, std::move(constants))) {
         SqlValue result;
         result.data = {&codegen, emitConstantSetSearch(codegen, lookup, inputs[0], *sorted)};
         // Under "=" a NULL input, which matches no constant, gives NULL; under "is" the answer is never NULL.
         bool nullable = lookup.getModes()[0] && inputs[0].nullIndicator.value != ir::IRValue::None;
         if (nullable) result.nullIndicator = inputs[0].nullIndicator;
         result.type = Type(TypeTag::Bool, nullable);
         return conformValue(codegen, lookup, result);
      }
   }
   // The neutral start of the OR, so that a table without rows gives FALSE.
   std::vector<TypeLogic::Value> rows{{codegen.getIRBuilder().constInt1(false), ir::IRValue::None, Type(TypeTag::Bool, false)}};
   for (size_t row = 0; row + width <= values.size(); row += width) {
      std::vector<TypeLogic::Value> columns;
      for (size_t c = 0; c < width; ++c) {
         auto mode = lookup.getModes()[c] ? TypeLogic::ComparisonMode::Equal : TypeLogic::ComparisonMode::Is;
         columns.push_back(emitValueComparison(codegen, lookup, mode, inputs[c], emitConstant(codegen, values[row + c])).toLogic());
      }
      rows.push_back(both->emitNary(codegen, columns));
   }
   return conformValue(codegen, lookup, SqlValue::fromLogic(codegen, either->emitNary(codegen, rows)));
}

}
