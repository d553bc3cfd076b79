// The code of updates of stored tables: the new values and their NOT NULL checks while the input is read,
// and the versioned change of each row with the null counts of its changed columns.
#include "cts/codegen/operator/UpdateTranslator.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/ScriptTableId.hpp"
#include "cts/algebra/operator/Update.hpp"
#include "cts/codegen/proxy/ChangedKeysProxy.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "cts/codegen/operator/UpdateTempTranslator.hpp"
#include "cts/codegen/partition/DirectAccessPartition.hpp"
#include "cts/codegen/partition/PartitionBlock.hpp"
#include "cts/codegen/partition/TupleIds.hpp"
#include "cts/codegen/querycompilation/CompilationContext.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "cts/codegen/relation/Relation.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/database/Database.hpp"

#include <map>
#include <set>

namespace norda::codegen {

namespace {

// A script's table variable is no stored table: its rows are the compiled script's own.
const bool registered = [] {
   // The lambda runs while static objects are initialised, which makes the operator known to the
   // mapping; the variable exists to trigger that. A factory is registered in place of a single
   // class because one operator kind has two translators.
   TranslationMapping::registerTranslator(algebra::OperatorKind::Update,
                                          [](const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                             const algebra::IUSet& requiredIUs) -> std::unique_ptr<OperatorTranslator> {
                                             // The choice depends on the relation id alone and is
                                             // made once per operator at compile time. The
                                             // generated code contains no test for it.
                                             if (algebra::isScriptTableId(static_cast<const algebra::Update&>(op).getRelationId().id))
                                                return std::make_unique<UpdateTempTranslator>(op, context, pipeline, requiredIUs);
                                             return std::make_unique<UpdateTranslator>(op, context, pipeline, requiredIUs);
                                          });
   return true;
}();

const algebra::Update& updateOf(const algebra::Operator& op) { return static_cast<const algebra::Update&>(op); }

}

UpdateTranslator::UpdateTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs)
   : RowChangeTranslator("update", false, op, updateOf(op).getRelationId(), *updateOf(op).getTid(), context, pipeline, requiredIUs),
     blockLayout(dynamic_cast<PartitionBlock*>(&relation.getPartitionGenerator())),
     payload(updateOf(op), relation.getColumnTypes(), this->requiredIUs) {
   const std::vector<Type>& columns = relation.getColumnTypes();
   // The set both sorts and removes duplicates. Assignments to columns 5 and 2, in that order, are
   // visited as 2 and 5.
   std::set<uint32_t> assigned;
   for (const auto& description : update().getValues()) assigned.insert(description.attribute);
   // The counters follow the updated nullable columns in ascending column order, as the layout's update
   // code counts them.
   if (relation.tracksNullCounts())
      for (uint32_t column : assigned)
         if (columns[column].isNullable()) {
            // A counter and its column are added in the same step, so the counter at position k
            // belongs to countedColumns[k]. If columns 4, 1 and 3 are assigned and 3 is NOT NULL,
            // the first counter is for column 1 and the second for column 4.
            declareNullCounter();
            countedColumns.push_back(column);
         }
   // The payload has to be complete at this point, since its types describe what is collected per
   // row and its inputs say what the child must deliver.
   buildInput(*update().getInput(), payload.getTypes(), payload.getInputs());
}

const algebra::Update& UpdateTranslator::update() const { return updateOf(op); }

std::vector<SqlValue> UpdateTranslator::evaluatePayload(ConsumerContext& consumerContext) { return payload.evaluate(context, consumerContext); }

// Generates the change of one collected row in three steps: the key values are logged while the
// row still holds the old ones, the layout's code writes the new values, and the payload is bound
// for the operators above. The values arrive in the order evaluatePayload returned them.
void UpdateTranslator::changeRow(ConsumerContext& row, values::RawValue partition, values::RawValue tupleId, std::span<const SqlValue> values) {
   CodeGen& codegen = getCodeGen();
   const auto& descriptions = update().getValues();
   // Keyed by column, the new values can be looked up by the key logging and the row placement,
   // and they iterate in ascending column order, the order in which the constructor declared the
   // counters. The values behind the assignments, which are merely passed on, do not enter the
   // map.
   std::map<uint32_t, SqlValue> newValues;
   for (size_t i = 0; i < descriptions.size(); ++i) newValues.emplace(descriptions[i].attribute, values[i]);
   std::vector<values::RawValue> counters;
   // The entries are taken in declaration order, so the layout code can match them to the updated
   // nullable columns by position. The list stays empty for a table without null counts.
   for (uint32_t counter : nullCounters) counters.push_back(values::RawValue{&codegen, getQueryStateEntry(counter)});
   // An empty list means that the statement needs no key logging, and then no code for it is
   // generated.
   const std::vector<uint32_t>& loggedKey = update().getLoggedKey();
   // Before the change, while the old key's strings are where the row keeps them.
   if (!loggedKey.empty())
      logKeyChange(loggedKey,
                   relation.getPartitionGenerator().generateRetrieveAttributes(
                      codegen, partition, loggedKey, decodeTupleId(codegen, relation.getDatabaseObject().getPartitionBits(), tupleId).second),
                   newValues);
   values::RawValue transaction{&codegen, getTransaction()}, queryResources{&codegen, getQueryResources()};
   // A row whose partition key changes moves to the partition of its new key.
   const bool movesRows = relation.hasPartitionKey() && newValues.count(static_cast<uint32_t>(relation.getPartitionKeyColumn()));
   // Whether rows can move is decided from the assigned columns while code is generated, not from
   // the values of a row. An assignment that happens to repeat the old key still takes this path.
   // In other updates the function stays empty.
   PartitionBlock::RowPlacement placeRow;
   if (movesRows)
      placeRow = [&](const std::map<uint32_t, SqlValue>& assigned) {
         const auto key = static_cast<uint32_t>(relation.getPartitionKeyColumn());
         // The lookup by at relies on the condition above: the function is set up only if the
         // partition key column is among the new values.
         SqlValue value = assigned.at(key);
         // The partition is computed with the column's declared type in place of the expression's
         // type, since the column's type is the one the stored key has.
         value.type = relation.getColumnTypes()[key];
         values::RawValue number = relation.emitPartitionOfKey(codegen, value);
         return PartitionBlock::PlacedRow{relation.getPartition(codegen, relation.getDatabase(codegen), number), number};
      };
   // The block layout comes first because it is the one that receives placeRow. The refusal of key
   // changes must stand before the in-place branch: that code gets no placement, so a row would
   // keep its partition although its key says otherwise. Both failing branches raise while code is
   // generated, before a row is touched.
   if (blockLayout)
      blockLayout->generateInlineUpdateAttributes(codegen, partition, tupleId, newValues, transaction, queryResources, counters, placeRow);
   else if (movesRows)
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString("norda/cts/codegen/operator/UpdateTranslator",
                                                                    "Updates of the partition key are supported only for tables of the `block` layout."));
   else if (auto* inPlace = dynamic_cast<DirectAccessPartition*>(&relation.getPartitionGenerator()))
      inPlace->generateInlineUpdateAttributes(codegen, partition, tupleId, newValues, transaction, queryResources, counters);
   else
      RuntimeException::throwAssertionFailed("an update of a table whose layout has no update code");
   // The operators above read the collected values, not the stored row, so the binding works
   // whichever layout changed the row.
   payload.bind(row, values);
}

// Logs the complete old key and then the complete new key, both in the column order of the key.
// For the key columns 1 and 3 with an assignment to 3 alone, the calls carry old 1, old 3, old 1
// and new 3.
void UpdateTranslator::logKeyChange(const std::vector<uint32_t>& key, const std::vector<SqlValue>& oldKey,
                                    const std::map<uint32_t, SqlValue>& newValues) {
   CodeGen& codegen = getCodeGen();
   values::RawValue transaction{&codegen, getTransaction()};
   values::RawValue database = relation.getDatabase(codegen);
   values::RawValue table{&codegen, codegen.getIRBuilder().constInt32(static_cast<int32_t>(relation.getRelationId()))};
   auto logValue = [&](const SqlValue& value) {
      // Key columns are never NULL, so the text is always a value.
      Type text(TypeTag::Varchar, false);
      // The source type is made non-nullable and no null indicator is passed, which fits the
      // target type. With Raise, a value that cannot be converted ends in an error instead of a
      // NULL.
      TypeLogic::CastRequest request{{value.data.value, ir::IRValue::None, value.type.withNullable(false)}, text, InputErrorMode::Raise};
      ir::IRValue failure = ir::IRValue::None;
      TypeLogic::Value converted = TypeLogic::findCast(request.source.type, text)->emitCast(codegen, request, failure);
      // The call carries neither a column number nor a mark for old or new. The order of the calls
      // is all that tells the values apart, so it must not change on one side alone.
      proxy::ChangedKeys::ClogValue::call(transaction, database, table, values::RawValue{&codegen, converted.value});
   };
   for (const SqlValue& value : oldKey) logValue(value);
   for (size_t i = 0; i < key.size(); ++i) {
      auto assigned = newValues.find(key[i]);
      // The old values are indexed by position in the key, while the new values are looked up by
      // column number. An unassigned key column repeats its old value, so that the new key has as
      // many values as the old one.
      logValue(assigned == newValues.end() ? oldKey[i] : assigned->second);
   }
}

}
