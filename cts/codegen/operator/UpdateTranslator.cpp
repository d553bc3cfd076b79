// The code of updates of stored tables: the new values and their NOT NULL checks while the input is read,
// and the versioned change of each row with the null counts of its changed columns.
#include "cts/codegen/operator/UpdateTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/Update.hpp"
#include "cts/codegen/ChangedKeysProxy.hpp"
#include "cts/codegen/ConsumerContext.hpp"
#include "cts/codegen/QueryMemoryProxy.hpp"
#include "cts/codegen/operator/StoredValue.hpp"
#include "cts/codegen/partition/DirectAccessPartition.hpp"
#include "cts/codegen/partition/PartitionBlock.hpp"
#include "cts/codegen/partition/TupleIds.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "cts/codegen/relation/Relation.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/database/Database.hpp"

#include <map>

namespace norda::codegen {

namespace {

constexpr const char* modulePath = "norda/cts/codegen/operator/UpdateTranslator";

const bool registered = [] {
   TranslationMapping::registerTranslator(algebra::OperatorKind::Update,
                                          [](const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                             const algebra::IUSet& requiredIUs) -> std::unique_ptr<OperatorTranslator> {
                                             return std::make_unique<UpdateTranslator>(op, context, pipeline, requiredIUs);
                                          });
   return true;
}();

const algebra::Update& updateOf(const algebra::Operator& op) { return static_cast<const algebra::Update&>(op); }

}

UpdateTranslator::UpdateTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs)
   : RowChangeTranslator("update", false, op, updateOf(op).getRelationId(), *updateOf(op).getTid(), context, pipeline, requiredIUs),
     blockLayout(dynamic_cast<PartitionBlock*>(&relation.getPartitionGenerator())) {
   const std::vector<Type>& columns = relation.getColumnTypes();
   std::vector<Type> types;
   algebra::IUSet inputs;
   algebra::IUSet results;
   std::map<uint32_t, bool> assigned;
   for (const auto& description : update().getValues()) {
      if (description.attribute >= columns.size())
         throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "An update assigns a column its table does not have."));
      if (SqlValue::getIRKind(description.value->getType()) != SqlValue::getIRKind(columns[description.attribute]))
         throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "A new value must have the storage class of its column."));
      types.push_back(description.value->getType());
      description.value->collectInputs(inputs);
      results.insert(description.result.get());
      assigned.emplace(description.attribute, true);
   }
   for (const algebra::IU* iu : this->requiredIUs) {
      if (results.contains(iu)) continue;
      passedOn.push_back(iu);
      types.push_back(iu->getType());
      inputs.insert(iu);
   }
   // The counters follow the updated nullable columns in ascending column order, as the layout's update
   // code counts them.
   if (relation.tracksNullCounts())
      for (const auto& [column, unused] : assigned)
         if (columns[column].isNullable()) {
            declareNullCounter();
            countedColumns.push_back(column);
         }
   buildInput(*update().getInput(), std::move(types), inputs);
}

const algebra::Update& UpdateTranslator::update() const { return updateOf(op); }

std::vector<SqlValue> UpdateTranslator::evaluatePayload(ConsumerContext& consumerContext) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   const std::vector<Type>& columns = relation.getColumnTypes();
   std::vector<SqlValue> values;
   for (const auto& description : update().getValues()) {
      SqlValue value = evaluateStoredValue(context, consumerContext, *description.value, columns[description.attribute]);
      ir::IRValue null = value.nullIndicator.value;
      // Checked for every row before the first one changes.
      if (null != ir::IRValue::None && null != ir.constInt1(false) && !columns[description.attribute].isNullable()) {
         ir::IRFunction function = ir.currentFunction();
         ir::BlockId violation = ir.createBlock("nullViolation", function), fine = ir.createBlock("notNull", function);
         ir.condBr(null, violation, fine);
         codegen.setInsertBlock(violation);
         proxy::RuntimeException::CthrowNullException::call(codegen);
         ir.unreachable();
         codegen.setInsertBlock(fine);
      }
      values.push_back(value);
   }
   for (const algebra::IU* iu : passedOn) {
      const SqlValue* value = consumerContext.findIUValue(*iu);
      if (!value) RuntimeException::throwAssertionFailed("a value read above an update has none");
      values.push_back(*value);
   }
   return values;
}

void UpdateTranslator::changeRow(ConsumerContext& row, values::RawValue partition, values::RawValue tupleId, std::span<const SqlValue> payload) {
   CodeGen& codegen = getCodeGen();
   const auto& descriptions = update().getValues();
   std::map<uint32_t, SqlValue> newValues;
   for (size_t i = 0; i < descriptions.size(); ++i) {
      newValues.emplace(descriptions[i].attribute, payload[i]);
      row.setIUValue(*descriptions[i].result, payload[i]);
   }
   std::vector<values::RawValue> counters;
   for (uint32_t counter : nullCounters) counters.push_back(values::RawValue{&codegen, getQueryStateEntry(counter)});
   const std::vector<uint32_t>& loggedKey = update().getLoggedKey();
   // Before the change, while the old key's strings are where the row keeps them.
   if (!loggedKey.empty())
      logKeyChange(loggedKey,
                   relation.getPartitionGenerator().generateRetrieveAttributes(
                      codegen, partition, loggedKey, decodeTupleId(codegen, relation.getDatabaseObject().getPartitionBits(), tupleId).second),
                   newValues);
   values::RawValue transaction{&codegen, getTransaction()}, queryResources{&codegen, getQueryResources()};
   if (blockLayout)
      blockLayout->generateInlineUpdateAttributes(codegen, partition, tupleId, newValues, transaction, queryResources, counters);
   else if (auto* inPlace = dynamic_cast<DirectAccessPartition*>(&relation.getPartitionGenerator()))
      inPlace->generateInlineUpdateAttributes(codegen, partition, tupleId, newValues, transaction, queryResources, counters);
   else
      RuntimeException::throwAssertionFailed("an update of a table whose layout has no update code");
   for (size_t i = 0; i < passedOn.size(); ++i) row.setIUValue(*passedOn[i], payload[descriptions.size() + i]);
}

void UpdateTranslator::logKeyChange(const std::vector<uint32_t>& key, const std::vector<SqlValue>& oldKey,
                                    const std::map<uint32_t, SqlValue>& newValues) {
   CodeGen& codegen = getCodeGen();
   values::RawValue transaction{&codegen, getTransaction()};
   values::RawValue database = relation.getDatabase(codegen);
   values::RawValue table{&codegen, codegen.getIRBuilder().constInt32(static_cast<int32_t>(relation.getRelationId()))};
   auto logValue = [&](const SqlValue& value) {
      // Key columns are never NULL, so the text is always a value.
      Type text(TypeTag::Varchar, false);
      TypeLogic::CastRequest request{{value.data.value, ir::IRValue::None, value.type.withNullable(false)}, text, InputErrorMode::Raise};
      ir::IRValue failure = ir::IRValue::None;
      TypeLogic::Value converted = TypeLogic::findCast(request.source.type, text)->emitCast(codegen, request, failure);
      proxy::ChangedKeys::ClogValue::call(transaction, database, table, values::RawValue{&codegen, converted.value});
   };
   for (const SqlValue& value : oldKey) logValue(value);
   for (size_t i = 0; i < key.size(); ++i) {
      auto assigned = newValues.find(key[i]);
      logValue(assigned == newValues.end() ? oldKey[i] : assigned->second);
   }
}

}
