// The new values of an update with their NOT NULL checks, and the values it passes on.
#include "cts/codegen/operator/UpdatePayload.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/operator/Update.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/NullGuard.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/operator/StoredValue.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

constexpr const char* modulePath = "norda/cts/codegen/operator/UpdateTranslator";

}

UpdatePayload::UpdatePayload(const algebra::Update& update, const std::vector<Type>& columns, const algebra::IUSet& requiredIUs)
   : update(update), columns(columns) {
   algebra::IUSet results;
   for (const auto& description : update.getValues()) {
      if (description.attribute >= columns.size())
         throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "An update assigns a column its table does not have."));
      if (SqlValue::getIRKind(description.value->getType()) != SqlValue::getIRKind(columns[description.attribute]))
         throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "A new value must have the storage class of its column."));
      types.push_back(description.value->getType());
      description.value->collectInputs(inputs);
      results.insert(description.result.get());
   }
   for (const algebra::IU* iu : requiredIUs) {
      if (results.contains(iu)) continue;
      passedOn.push_back(iu);
      types.push_back(iu->getType());
      inputs.insert(iu);
   }
}

std::vector<SqlValue> UpdatePayload::evaluate(CompilationContext& compilation, ConsumerContext& context) const {
   CodeGen& codegen = context.getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   std::vector<SqlValue> values;
   for (const auto& description : update.getValues()) {
      SqlValue value = evaluateStoredValue(compilation, context, *description.value, columns[description.attribute]);
      ir::IRValue null = value.nullIndicator.value;
      // Checked for every row before the first one changes.
      if (null != ir.constInt1(false) && !columns[description.attribute].isNullable())
         refuseNullInColumn(codegen, update.getRelationId(), description.attribute, null);
      values.push_back(value);
   }
   for (const algebra::IU* iu : passedOn) {
      const SqlValue* value = context.findIUValue(*iu);
      if (!value) RuntimeException::throwAssertionFailed("a value read above an update has none");
      values.push_back(*value);
   }
   return values;
}

void UpdatePayload::bind(ConsumerContext& row, std::span<const SqlValue> payload) const {
   const auto& descriptions = update.getValues();
   for (size_t i = 0; i < descriptions.size(); ++i) row.setIUValue(*descriptions[i].result, payload[i]);
   for (size_t i = 0; i < passedOn.size(); ++i) row.setIUValue(*passedOn[i], payload[descriptions.size() + i]);
}

}
