// The code of deletes from stored tables: the payload of the values read above, and the removal of each row
// through the partition's generated versioned removal.
#include "cts/codegen/operator/DeleteTranslator.hpp"

#include "cts/algebra/operator/Delete.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/ScriptTableId.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/operator/DeleteTempTranslator.hpp"
#include "cts/codegen/partition/Partition.hpp"
#include "cts/codegen/querycompilation/TranslationMapping.hpp"
#include "cts/codegen/relation/Relation.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

// A script's table variable is no stored table: its rows are the compiled script's own.
const bool registered = [] {
   TranslationMapping::registerTranslator(algebra::OperatorKind::Delete,
                                          [](const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline,
                                             const algebra::IUSet& requiredIUs) -> std::unique_ptr<OperatorTranslator> {
                                             if (algebra::isScriptTableId(static_cast<const algebra::Delete&>(op).getRelationId().id))
                                                return std::make_unique<DeleteTempTranslator>(op, context, pipeline, requiredIUs);
                                             return std::make_unique<DeleteTranslator>(op, context, pipeline, requiredIUs);
                                          });
   return true;
}();

const algebra::Delete& deleteOf(const algebra::Operator& op) { return static_cast<const algebra::Delete&>(op); }

}

DeleteTranslator::DeleteTranslator(const algebra::Operator& op, CompilationContext& context, Pipeline& pipeline, const algebra::IUSet& requiredIUs)
   : RowChangeTranslator("delete", requiredIUs.empty(), op, deleteOf(op).getRelationId(), *deleteOf(op).getTid(), context, pipeline,
                         requiredIUs) {
   std::vector<Type> types;
   for (const algebra::IU* iu : this->requiredIUs) {
      passedOn.push_back(iu);
      types.push_back(iu->getType());
   }
   buildInput(*deleteOf(op).getInput(), std::move(types), this->requiredIUs);
}

std::vector<SqlValue> DeleteTranslator::evaluatePayload(ConsumerContext& context) {
   std::vector<SqlValue> values;
   for (const algebra::IU* iu : passedOn) {
      const SqlValue* value = context.findIUValue(*iu);
      if (!value) RuntimeException::throwAssertionFailed("a value read above a delete has none");
      values.push_back(*value);
   }
   return values;
}

void DeleteTranslator::changeRow(ConsumerContext& row, values::RawValue partition, values::RawValue tupleId, std::span<const SqlValue> payload) {
   CodeGen& codegen = getCodeGen();
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // The null counts of the table stay as they were: a count above the true one only keeps reads from
   // taking a column as never NULL.
   const values::RawValue arguments[] = {partition, tupleId, values::RawValue{&codegen, getTransaction()},
                                         values::RawValue{&codegen, getQueryResources()}, values::RawValue{&codegen, ir.constInt1(true)},
                                         values::RawValue{&codegen, ir.constPtr(nullptr)}};
   relation.getPartitionGenerator().removePartitionVersioned.call(codegen, arguments);
   for (size_t i = 0; i < passedOn.size(); ++i) row.setIUValue(*passedOn[i], payload[i]);
}

}
